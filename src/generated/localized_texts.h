// The localized texts as one QML object: `S.AList`, `S.home_my`, …
// Every bound text follows a change of language at once.
#pragma once

#include <QLocale>
#include <QQmlPropertyMap>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class LocalizedTexts : public QQmlPropertyMap
{
    Q_OBJECT
    QML_NAMED_ELEMENT(S)
    QML_SINGLETON
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
public:
    // The program starts in Chinese (AppServices); QML never builds its own.
    explicit LocalizedTexts(const QLocale &locale, QObject *parent = nullptr);

    QString localeName() const { return m_localeName; }
    // Loads the texts for a locale and updates every key.
    Q_INVOKABLE void setLocale(const QLocale &locale);

signals:
    void languageChanged();

private:
    QString m_localeName;
};

} // namespace halvane

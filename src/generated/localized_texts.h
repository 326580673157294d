// The localized texts as one QML object: `S.AList`, `S.home_my`, …
// Every bound text follows a change of language at once.
#pragma once

#include <QLocale>
#include <QQmlPropertyMap>

namespace halvane {

class LocalizedTexts : public QQmlPropertyMap
{
    Q_OBJECT
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
public:
    explicit LocalizedTexts(const QLocale &locale = QLocale(QLocale::Chinese), QObject *parent = nullptr);

    QString localeName() const { return m_localeName; }
    // Loads the texts for a locale and updates every key.
    Q_INVOKABLE void setLocale(const QLocale &locale);

signals:
    void languageChanged();

private:
    QString m_localeName;
};

} // namespace halvane

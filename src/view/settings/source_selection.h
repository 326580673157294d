// The audio source screen ("/sourceSelection"): which of the three sources
// the program uses. A choice is stored first, then the catalogue of the new
// source is loaded in the background while the new row is marked at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

namespace halvane {

class MessageLoad;
class SettingsStore;

class SourceSelection : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(halvane::MessageLoad *catalogueLoad MEMBER m_load NOTIFY catalogueLoadChanged)
    // The marked source: "" until the stored one has been read; a stored
    // value other than the three marks no row.
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
public:
    static inline const QStringList sources{QStringLiteral("32k"), QStringLiteral("128k"), QStringLiteral("32ke")};

    explicit SourceSelection(QObject *parent = nullptr);

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);
    void setCatalogueLoad(MessageLoad *load) { m_load = load; }
    QString selected() const { return m_selected; }

    void classBegin() override { m_complete = false; }
    void componentComplete() override;

    // A row was chosen: the selected one does nothing, another runs _changAudio.
    Q_INVOKABLE void choose(const QString &value);

    // Reads the stored source and marks it.
    QCoro::Task<> _fetchAudio();
    // Stores `value` (waiting for the write), starts a catalogue load without
    // waiting for it and marks `value`. A failed write changes nothing.
    QCoro::Task<> _changAudio(QString value);

Q_SIGNALS:
    void settingsChanged();
    void catalogueLoadChanged();
    void selectedChanged();

private:
    void setSelected(const QString &value);

    QPointer<SettingsStore> m_settings;
    QPointer<MessageLoad> m_load;
    QString m_selected;
    bool m_complete = true;
    bool m_fetched = false;
};

} // namespace halvane

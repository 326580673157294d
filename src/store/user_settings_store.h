// UserSettingsStore: the settings of the features the catalogue app does not
// have, kept in our own database (the catalogue's `settings` table keeps
// exactly its ten records). Each value is a text under its key; a value
// that cannot be read as its type counts as absent, so the default applies.
//
// The properties hold the defaults until load() has read the stored values,
// and the last value read or stored afterwards. A write publishes its value
// once it is stored; a failure is printed and the value stays as it was.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace halvane {

class SqlManager;

class UserSettingsStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a shared store, reached through Services")
    // Whether a message left part-way starts again where it stopped.
    Q_PROPERTY(bool resumeEnabled READ resumeEnabled NOTIFY resumeEnabledChanged)
    // The playback speed, 1.0 for normal.
    Q_PROPERTY(double playbackSpeed READ playbackSpeed NOTIFY playbackSpeedChanged)
    // The most the downloads may take on the disk, in MB; 0: no limit.
    Q_PROPERTY(int downloadLimitMb READ downloadLimitMb WRITE setDownloadLimitMb NOTIFY downloadLimitMbChanged)
    // Whether a message marked listened loses its kept file once it ends.
    Q_PROPERTY(bool removeListenedDownloads READ removeListenedDownloads WRITE setRemoveListenedDownloads
                   NOTIFY removeListenedDownloadsChanged)
    // Whether the words of every transcript are indexed for the search page.
    Q_PROPERTY(bool transcriptSearch READ transcriptSearch NOTIFY transcriptSearchChanged)
    // Whether load() has completed (with or without stored values).
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
public:
    // The keys and their texts in our own database.
    static inline const QString resumeKey = QStringLiteral("resumePlayback");
    static inline const QString speedKey = QStringLiteral("playbackSpeed");
    static inline const QString downloadLimitKey = QStringLiteral("downloadLimitMb");
    static inline const QString removeListenedKey = QStringLiteral("removeListenedDownloads");
    static inline const QString transcriptSearchKey = QStringLiteral("transcriptSearch");

    explicit UserSettingsStore(SqlManager &sql, QObject *parent = nullptr);

    bool resumeEnabled() const { return m_resumeEnabled; }
    double playbackSpeed() const { return m_playbackSpeed; }
    bool transcriptSearch() const { return m_transcriptSearch; }
    bool isLoaded() const { return m_loaded; }
    int downloadLimitMb() const { return m_downloadLimitMb; }
    bool removeListenedDownloads() const { return m_removeListened; }
    // Store the value (not waited for; a failure is printed).
    void setDownloadLimitMb(int megabytes);
    void setRemoveListenedDownloads(bool on);

    // Reads every stored value and publishes it; yields whether our own
    // database could be read (when not, the defaults stay and it is printed).
    QCoro::Task<bool> load();

    // Each yields whether the value was stored.
    QCoro::Task<bool> writeResumeEnabled(bool on);
    QCoro::Task<bool> writePlaybackSpeed(double speed);
    QCoro::Task<bool> writeTranscriptSearch(bool on);

    // The stored texts read as values; nothing for a text that is not one.
    static std::optional<bool> readFlag(const QString &text);
    static std::optional<double> readSpeed(const QString &text);
    static QString speedText(double speed);

Q_SIGNALS:
    void resumeEnabledChanged();
    void playbackSpeedChanged();
    void downloadLimitMbChanged();
    void removeListenedDownloadsChanged();
    void transcriptSearchChanged();
    void loadedChanged();

private:
    QCoro::Task<bool> write(QString key, QString value);
    void apply(const QString &key, const QString &value);

    SqlManager &m_sql;
    bool m_resumeEnabled = true;
    double m_playbackSpeed = 1.0;
    int m_downloadLimitMb = 0;
    bool m_removeListened = false;
    bool m_transcriptSearch = true;
    bool m_loaded = false;
};

} // namespace halvane

// The state of the transcript area of the AudioBook tab: the transcript of the
// current song, fetched from the content server and cached in the user's cache
// folder, and the display settings.
//
// The display settings are the settings store's (highlight, alignment): the
// view follows them at once, also while a settings screen changes them, and
// each load (the page is made or laid out anew, the song changes) refreshes
// them in the store. Each load also, for the source "32k" and a song, reads the cached
// transcript at once and downloads a fresh one, then reads it. Results that
// arrive after the song has changed again are dropped: every load carries the
// generation it was started for; and a read that ends after a later read has
// shown is dropped too.
//
// Files: <number>.lrc and <number>-ext.lrc in the cache folder, where the
// number is percent-encoded so that it can only name a file in that folder.
// Downloads are written beside the file and renamed into place; a download or
// a cached file larger than transcript_limits::maxFileBytes is refused, and a
// cached entry that is not a regular file or too large is removed. Files are
// read and parsed on a worker thread.
//
// Destroying it while a download runs aborts the download, so that its
// coroutine ends instead of waiting forever for an answer.
#pragma once

#include "common/guard.h"
#include "store/settings_store.h"
#include "platform/content_server.h"
#include "transcript/transcript_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QNetworkAccessManager;

namespace halvane {

class PlayingLrc : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(halvane::SettingsStore *settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer WRITE setContentServer NOTIFY contentServerChanged)
    // Where the files go; empty means the "transcripts" folder in the user's
    // cache folder (platform::privateCacheDirectory).
    Q_PROPERTY(QString cacheDirectory READ cacheDirectory WRITE setCacheDirectory NOTIFY cacheDirectoryChanged)
    // Where transcripts kept for offline listening lie (named as in the
    // cache folder); a transcript found there is read instead of the cached
    // one. Empty: none.
    Q_PROPERTY(QString offlineDirectory READ offlineDirectory WRITE setOfflineDirectory NOTIFY offlineDirectoryChanged)
    // The current song's number (its extras `number`); empty for no song.
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(halvane::TranscriptListModel *model READ model CONSTANT)
    Q_PROPERTY(bool hasExtension READ hasExtension NOTIFY hasExtensionChanged)
    // The current song's transcript could not be fetched (the server or the
    // network failed); what is shown is what was cached, if anything.
    Q_PROPERTY(bool fetchFailed READ fetchFailed NOTIFY fetchFailedChanged)
    Q_PROPERTY(bool highlight READ highlight NOTIFY highlightChanged)
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight (Text.AlignLeft, ...).
    Q_PROPERTY(int alignment READ alignment NOTIFY alignmentChanged)

public:
    explicit PlayingLrc(QObject *parent = nullptr);
    PlayingLrc(SettingsStore *settings, ContentServer *server, QObject *parent = nullptr);
    ~PlayingLrc() override;

    SettingsStore *settings() const { return m_settings; }
    void setSettings(SettingsStore *settings);
    ContentServer *contentServer() const { return m_server; }
    void setContentServer(ContentServer *server);
    QString cacheDirectory() const;
    void setCacheDirectory(const QString &path);
    QString offlineDirectory() const { return m_offlineDirectory; }
    void setOfflineDirectory(const QString &path);
    QString number() const { return m_number; }
    // A different number starts a new load (see reload).
    void setNumber(const QString &number);

    TranscriptListModel *model() { return &m_model; }
    bool hasExtension() const { return m_hasExtension; }
    bool fetchFailed() const { return m_fetchFailed; }
    // The store's; off and right without one.
    bool highlight() const;
    int alignment() const;

    // The file names for a number; the number is made safe for a file name.
    static QString safeFileStem(const QString &number);
    QString mainFilePath(const QString &number) const;
    QString extFilePath(const QString &number) const;

    // A load: forgets hasExtension, reads the display settings and, for the
    // source "32k" and a song, reads the cached transcript and downloads it
    // again; nothing of it waited for. Made from QML, the first load runs when
    // the object is complete; until then the setters start none.
    Q_INVOKABLE void reload();

    // Has the store read "isHighlight" and "lyricAlign" again.
    QCoro::Task<> _loadSetting();
    // Both settle the model only while `generation` is still the current one.
    QCoro::Task<> downloadLyric(QString number, quint64 generation);
    QCoro::Task<> readLyric(QString number, quint64 generation);

    // Download coroutines alive in all instances, for diagnostics and tests:
    // each one ends, in success or failure, also when its PlayingLrc goes.
    static int downloadsInFlight();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void settingsChanged();
    void contentServerChanged();
    void cacheDirectoryChanged();
    void offlineDirectoryChanged();
    void numberChanged();
    void hasExtensionChanged();
    void fetchFailedChanged();
    void highlightChanged();
    void alignmentChanged();
    // A download for `number` ended, in success or failure, whether or not
    // the song is still current; after a success the new files have been read.
    void downloadFinished(const QString &number, bool ok);
    // A read of the cached transcript for `number` has ended and, when it was
    // still wanted, set the model.
    void readFinished(const QString &number);

private:
    // Shows the display settings of `settings` from now on.
    void follow(SettingsStore *settings);
    QCoro::Task<> load(QString number, quint64 generation);
    QCoro::Task<QString> readSource();
    // Downloads `url` to `path` through a temporary file; throws on failure,
    // also when the answer passes the size limit (checked as it arrives).
    void setHasExtension(bool value);
    void setFetchFailed(bool value);
    // Whether a coroutine resumed for this object may still touch it: it
    // exists and is not being destroyed.
    static bool usable(const Guard<PlayingLrc> &self) { return self && !self->m_closing; }

    QPointer<SettingsStore> m_settings;
    QPointer<ContentServer> m_server;
    QNetworkAccessManager *m_network;
    mutable QString m_cacheDirectory;
    QString m_offlineDirectory;
    QString m_number;
    // Drops loads that a newer one has overtaken (the lifetime guard is Guard).
    quint64 m_generation = 0;
    quint64 m_readSerial = 0;  // the reads started
    quint64 m_shownSerial = 0; // the latest read that set the model
    TranscriptListModel m_model;
    bool m_hasExtension = false;
    QMetaObject::Connection m_highlightFollowed;
    QMetaObject::Connection m_alignmentFollowed;
    bool m_fetchFailed = false;
    bool m_complete = true;
    bool m_closing = false;
};

} // namespace halvane

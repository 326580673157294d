// The state of the transcript area of the AudioBook tab: the transcript of the
// current song, fetched from the content server and cached in the temporary
// directory, and the display settings.
//
// For the source "32k" only, each time the song changes (or reload() is
// called because the page was laid out anew) the cached transcript is read at
// once and a fresh one is downloaded, then read. Results that arrive after the
// song has changed again are dropped: every load carries the generation it
// was started for.
//
// Files: <number>.lrc and <number>-ext.lrc in the temporary directory, where
// the number is percent-encoded so that it can only name a file in that
// directory. Downloads are written beside the file and renamed into place.
#pragma once

#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "transcript/transcript_list_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class QNetworkAccessManager;

namespace halvane {

class PlayingLrc : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(halvane::SqlManager *sql READ sql WRITE setSql NOTIFY sqlChanged)
    Q_PROPERTY(halvane::ContentServer *contentServer READ contentServer WRITE setContentServer NOTIFY contentServerChanged)
    // Where the files go; empty means platform::temporaryDirectory().
    Q_PROPERTY(QString cacheDirectory READ cacheDirectory WRITE setCacheDirectory NOTIFY cacheDirectoryChanged)
    // The current song's number (its extras `number`); empty for no song.
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(halvane::TranscriptListModel *model READ model CONSTANT)
    Q_PROPERTY(bool hasExtension READ hasExtension NOTIFY hasExtensionChanged)
    Q_PROPERTY(bool highlight READ highlight NOTIFY highlightChanged)
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight (Text.AlignLeft, ...).
    Q_PROPERTY(int alignment READ alignment NOTIFY alignmentChanged)

public:
    explicit PlayingLrc(QObject *parent = nullptr);
    PlayingLrc(SqlManager *sql, ContentServer *server, QObject *parent = nullptr);
    ~PlayingLrc() override;

    SqlManager *sql() const { return m_sql; }
    void setSql(SqlManager *sql);
    ContentServer *contentServer() const { return m_server; }
    void setContentServer(ContentServer *server);
    QString cacheDirectory() const;
    void setCacheDirectory(const QString &path);
    QString number() const { return m_number; }
    // A different number starts a new load (see reload).
    void setNumber(const QString &number);

    TranscriptListModel *model() { return &m_model; }
    bool hasExtension() const { return m_hasExtension; }
    bool highlight() const { return m_highlight; }
    int alignment() const { return m_alignment; }

    // The file names for a number; the number is made safe for a file name.
    static QString safeFileStem(const QString &number);
    QString mainFilePath(const QString &number) const;
    QString extFilePath(const QString &number) const;

    // Forgets hasExtension and, for the source "32k" and a song, reads the
    // cached transcript and downloads it again, neither waited for.
    Q_INVOKABLE void reload();
    // Reads "isHighlight" and "lyricAlign" again; not waited for.
    Q_INVOKABLE void loadSetting();

    QCoro::Task<> _loadSetting();
    // Both settle the model only while `generation` is still the current one.
    QCoro::Task<> downloadLyric(QString number, quint64 generation);
    void readLyric(const QString &number, quint64 generation);

Q_SIGNALS:
    void sqlChanged();
    void contentServerChanged();
    void cacheDirectoryChanged();
    void numberChanged();
    void hasExtensionChanged();
    void highlightChanged();
    void alignmentChanged();
    // A download for `number` ended, in success or failure, whether or not
    // the song is still current.
    void downloadFinished(const QString &number, bool ok);

private:
    QCoro::Task<> load(QString number, quint64 generation);
    QCoro::Task<QString> readSource();
    // Downloads `url` to `path` through a temporary file; throws on failure.
    QCoro::Task<> downloadTo(QUrl url, QString path);
    void setHasExtension(bool value);

    QPointer<SqlManager> m_sql;
    QPointer<ContentServer> m_server;
    QNetworkAccessManager *m_network;
    QString m_cacheDirectory;
    QString m_number;
    quint64 m_generation = 0;
    TranscriptListModel m_model;
    bool m_hasExtension = false;
    bool m_highlight = false;
    int m_alignment = Qt::AlignLeft;
};

} // namespace halvane

// The download queue: messages kept for offline listening, each a file in the
// downloads folder of the user's data folder, with its transcript beside it.
//
// At most `maxConcurrent` downloads run at once (2), the rest wait in the
// order asked. Everything runs on the interface thread's event loop and never
// blocks it: the answer is written to "<file>.part" as it arrives, at most
// `readBuffer` bytes at a time, on a writer thread that also opens the part
// file. Only a regular file is written there: a link at its name is not
// followed and a FIFO is not waited on, the download fails instead. A finished file is flushed to the disk and
// renamed into place, so that a file under its own name is always whole.
//
// Each recording is kept on its own: a download is known by its recording
// (the address MediaItem::recordingKey spells), so the Chinese and the
// English recording of one number are two downloads with two files, named
// "<number's stem>-<8 hex digits of the address's SHA-1>.<suffix>". Files
// named by the number alone (kept before) get that name at start().
//
// A broken transfer (the network failed, the program quit) keeps its part
// file and goes on with "Range: bytes=N-" (and If-Range with the answer's
// ETag or Last-Modified, when the server gave one): a 206 whose Content-Range
// starts at N is appended, a 200 starts over, a 416 finishes the file when
// the server's length is what is already there (else starts over). A broken
// transfer (a stall, a 5xx, a lost connection) is tried again after
// `retryDelay`, at most `maxRetries` times in a row without new data; then it
// fails. A failed download (also a full disk or a folder that cannot be
// written) keeps its row, its reason and its part file: retry() goes on from
// there. Only a 4xx loses its part file (there is nothing to go on with).
// pause() ends the transfer and keeps the part file; resume() queues it again.
//
// remove() ends a download: a running one's transfer, transcript fetch and
// flush end first, and its files go after them, so that the same recording
// asked again at once starts only once the removed one is over, and its new
// part file is not taken by the old one's clean-up.
//
// Progress is told (changed()) at most `progressInterval` apart for each
// download, with the speed over that time.
//
// The table keeps what was asked; at start() finished downloads whose file is
// still there are known again (one whose file vanished is forgotten), paused
// and failed ones stay so, and unfinished ones are queued again in their order;
// each that has not finished has what its part file holds and the length its
// last answer told (kept in the row's size until it is finished).
//
// A message's number names its files only through safeFileStem(), which
// leaves no separator and no "." or "..": no number reaches outside the folder.
// The transcripts are the number's (every recording of it shares them): they
// go with the last kept recording of the number.
#pragma once

#include "common/guard.h"
#include "downloads/download_store.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

namespace halvane {

class ContentServer;

class DownloadQueue : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Downloads)
    QML_SINGLETON
    // Whether start() has read what is kept.
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    // Where the files are (the transcripts named as in the transcript cache).
    Q_PROPERTY(QString folder READ folder CONSTANT)
    // Downloads wait because the space limit is reached.
    Q_PROPERTY(bool waitingForSpace READ waitingForSpace NOTIFY waitingForSpaceChanged)
public:

    // Paused and Failed keep their part file and row.
    enum State { None, Queued, Downloading, Done, Paused, Failed };
    Q_ENUM(State)
    // Why a download failed, as the Downloads page says it.
    enum Reason { NoReason, DiskFull, NotWritable, ServerError, NotFound, Stalled, NetworkError };
    Q_ENUM(Reason)

    struct Options {
        int maxConcurrent = 2;
        std::chrono::milliseconds retryDelay{3000};
        int maxRetries = 3;
        qint64 readBuffer = 256 * 1024;
        // A transfer that receives nothing for this long counts as broken.
        std::chrono::milliseconds stallTimeout{30000};
        // The least time between two progress reports of one download.
        std::chrono::milliseconds progressInterval{250};
    };

    // What the Downloads page lists of one download.
    struct Entry {
        DownloadRecord record;
        State state = None;
        qint64 received = 0;
        qint64 total = -1;
        double bytesPerSecond = 0;
        Reason reason = NoReason;
    };

    // `folder` is made when missing; `transcripts` (may be null) answers
    // where a message's transcript is.
    DownloadQueue(DownloadStore &store, QString folder, ContentServer *transcripts, Options options,
                  QObject *parent = nullptr);
    DownloadQueue(DownloadStore &store, QString folder, ContentServer *transcripts, QObject *parent = nullptr)
        : DownloadQueue(store, std::move(folder), transcripts, Options{}, parent)
    {
    }
    // Ends every transfer; part files stay for the next start.
    ~DownloadQueue() override;

    QString folder() const { return m_folder; }

    // Reads what is kept (once); a read failure is printed and nothing is known.
    QCoro::Task<> start();
    bool isLoaded() const { return m_loaded; }

    // Asks for a recording (number and url needed; title, address and
    // messageId kept for the Downloads page). Yields false, doing nothing,
    // when it is already queued, running, paused, failed or done, or cannot be one.
    bool download(DownloadRecord message);
    // The same from a list row: the keys number, url, title, address, messageId.
    Q_INVOKABLE bool download(const QVariantMap &message);
    // Asks for each of a whole list that is not asked for already, as one
    // batch: batchFinished() tells once every one of it has ended. Yields
    // the batch's number, or 0 when nothing was asked.
    int downloadBatch(const QList<DownloadRecord> &messages);
    // Each takes the recording's address (as a list row or a media item
    // carries it) or its key.
    // Cancels a queued or running download, or removes a finished one: its
    // files (part file included; the transcripts when no other recording of
    // the number is kept) and its row go.
    Q_INVOKABLE void remove(const QString &url);
    // Stops a queued or running download, keeping its part file.
    Q_INVOKABLE void pause(const QString &url);
    // Queues a paused or failed download again; it goes on from its part file.
    Q_INVOKABLE void resume(const QString &url);

    // The key a recording's download is known by (MediaItem::recordingKey).
    Q_INVOKABLE static QString recordingOf(const QString &url);
    Q_INVOKABLE int stateOf(const QString &url) const;
    // 0 to 1 while downloading (0 while the length is unknown).
    Q_INVOKABLE double progressOf(const QString &url) const;
    // The finished file, when it is still there; a vanished one is
    // forgotten here (its row removed) and nothing is given.
    std::optional<QUrl> localFile(const QString &url);
    // The finished downloads, oldest first.
    QList<DownloadRecord> finished() const;
    // Every download, oldest first.
    QList<Entry> entries() const;
    std::optional<Entry> entry(const QString &url) const;
    // Bytes on the disk: finished files and part files.
    qint64 usedBytes() const;

    // File names inside the folder.
    static QString safeFileStem(const QString &number);
    // The recording's file name: the stem, the address's hash and the
    // address's own extension when it is a short plain one, else ".mp3".
    static QString mediaFileName(const QString &number, const QString &url);
    // The name files had when they were kept by number alone.
    static QString earlierMediaFileName(const QString &number, const QString &url);
    QString transcriptPath(const QString &number) const;
    QString transcriptExtPath(const QString &number) const;

    // The most the downloads may take (kept and part files); at it or
    // above it no new download starts. 0: no limit.
    void setSpaceLimit(qint64 bytes);
    qint64 spaceLimit() const { return m_spaceLimit; }
    bool waitingForSpace() const { return m_waitingForSpace; }

    int runningCount() const { return m_active; }
    // The recordings waiting to start, in order.
    QStringList waiting() const { return m_waiting; }

Q_SIGNALS:
    // The state or progress of `recording` changed; an empty one: of any.
    void changed(const QString &recording);
    // Finished and in place (the transcript tried too).
    void finishedDownload(const QString &recording);
    // Failed; `message` is for the console.
    void failed(const QString &recording, const QString &message);
    void loadedChanged();
    void waitingForSpaceChanged();
    // Every download of a batch has ended: `done` kept, `failed` not.
    void batchFinished(int batch, int done, int failed);

private:
    struct Job;
    struct PartFile;
    struct OpenedPart;
    enum class Outcome { Done, Broken, Failed, Stopped };
    struct Attempt {
        Outcome outcome = Outcome::Failed;
        bool progressed = false;
        QString message;
        Reason reason = NoReason;
    };

    void pump();
    // Runs `operation` on the writer thread, after those posted before it.
    void post(std::function<void()> operation);
    // Opens (or makes) the part file on the writer thread: only a regular
    // file of its own is taken, never a link, a FIFO or a device.
    QFuture<OpenedPart> openPart(QString partPath);
    // Once every write posted before is done: closes the part file and, when
    // `place`, flushes it to the disk and renames it to `target`. Yields why
    // it failed, or nothing.
    QFuture<std::pair<QString, int>> settle(std::shared_ptr<PartFile> part, bool place, QString partPath,
                                            QString target);
    void begin(std::shared_ptr<Job> job);
    QCoro::Task<> run(std::shared_ptr<Job> job);
    QCoro::Task<Attempt> transfer(std::shared_ptr<Job> job);
    QCoro::Task<> keepTranscript(std::shared_ptr<Job> job);
    void settle(const std::shared_ptr<Job> &job, const Attempt &attempt);
    // The run of `job` is over: its place among the running ones is free.
    void ended(const std::shared_ptr<Job> &job);
    void fail(const std::shared_ptr<Job> &job, Reason reason, const QString &message);
    void removeFilesOf(const std::shared_ptr<Job> &job);
    void reportProgress(Job &job, bool now);
    // A download of a batch ended (kept or not).
    void batchEnded(const QString &recording, bool kept);
    std::shared_ptr<Job> jobOf(const QString &url) const;
    QString pathOf(const QString &file) const;
    bool usable(const Guard<DownloadQueue> &self) const { return self && !m_closing; }

    DownloadStore &m_store;
    QString m_folder;
    QPointer<ContentServer> m_transcripts;
    Options m_options;
    QNetworkAccessManager *m_network;
    // Files are written on a thread of their own: a write can block while
    // the system flushes, and the interface must not wait for it.
    std::unique_ptr<QThread> m_writerThread;
    QObject *m_writer;
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    // Removed downloads whose run has not ended yet, by recording: the same
    // recording asked again waits for it.
    QHash<QString, std::shared_ptr<Job>> m_ending;
    QStringList m_waiting;
    struct Batch {
        QSet<QString> pending;
        int done = 0;
        int failed = 0;
    };
    QHash<int, Batch> m_batches;
    int m_lastBatch = 0;
    quint64 m_order = 0;
    qint64 m_spaceLimit = 0;
    bool m_waitingForSpace = false;
    int m_active = 0;
    bool m_loaded = false;
    bool m_starting = false;
    bool m_closing = false;
};

} // namespace halvane

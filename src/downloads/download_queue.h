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
// A broken transfer (the network failed, the program quit) keeps its part
// file and goes on with "Range: bytes=N-" (and If-Range with the answer's
// ETag or Last-Modified, when the server gave one): a 206 whose Content-Range
// starts at N is appended, a 200 starts over, a 416 finishes the file when
// the server's length is what is already there (else starts over). A broken
// transfer is tried again after `retryDelay`, at most `maxRetries` times in a
// row without new data; then it is reported as failed and its part file and
// row stay, so that "Download" again, or the next start, goes on from there.
// Any other answer (404 …) fails the download: one console line, failed(),
// and nothing of it is left, neither file nor row.
//
// The table keeps what was asked; at start() finished downloads whose file is
// still there are known again (one whose file vanished is forgotten), and
// unfinished ones are queued again in their order.
//
// A message's number names its files only through safeFileStem(), which
// leaves no separator and no "." or "..": no number reaches outside the folder.
#pragma once

#include "common/guard.h"
#include "downloads/download_store.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QQmlEngine;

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
public:
    // The running program's instance (ServiceLocator); QML never owns it.
    static DownloadQueue *create(QQmlEngine *, QJSEngine *);

    enum State { None, Queued, Downloading, Done };
    Q_ENUM(State)

    struct Options {
        int maxConcurrent = 2;
        std::chrono::milliseconds retryDelay{3000};
        int maxRetries = 3;
        qint64 readBuffer = 256 * 1024;
        // A transfer that receives nothing for this long counts as broken.
        std::chrono::milliseconds stallTimeout{30000};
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

    // Asks for a message (number and url needed; title, address and
    // messageId kept for the Downloads page). Yields false, doing nothing,
    // when it is already queued, running or done, or cannot be one.
    bool download(DownloadRecord message);
    // The same from a list row: the keys number, url, title, address, messageId.
    Q_INVOKABLE bool download(const QVariantMap &message);
    // Cancels a queued or running download, or removes a finished one: its
    // files (part file and transcripts included) and its row go.
    Q_INVOKABLE void remove(const QString &number);

    Q_INVOKABLE int stateOf(const QString &number) const;
    // 0 to 1 while downloading (0 while the length is unknown).
    Q_INVOKABLE double progressOf(const QString &number) const;
    // The finished file, when it is still there; a vanished one is
    // forgotten here (its row removed) and nothing is given.
    std::optional<QUrl> localFile(const QString &number);
    // The finished downloads, oldest first.
    QList<DownloadRecord> finished() const;

    // File names inside the folder.
    static QString safeFileStem(const QString &number);
    // The recording's file name: the stem and the address's own extension
    // when it is a short plain one, else ".mp3".
    static QString mediaFileName(const QString &number, const QString &url);
    QString transcriptPath(const QString &number) const;
    QString transcriptExtPath(const QString &number) const;

    int runningCount() const { return m_active; }
    // The numbers waiting to start, in order.
    QStringList waiting() const { return m_waiting; }

Q_SIGNALS:
    // The state or progress of `number` changed; an empty number: of any.
    void changed(const QString &number);
    // Finished and in place (the transcript tried too).
    void finishedDownload(const QString &number);
    // Failed; `message` is for the console.
    void failed(const QString &number, const QString &message);
    void loadedChanged();

private:
    struct Job;
    struct PartFile;
    struct OpenedPart;
    enum class Outcome { Done, Broken, Failed, Cancelled };
    struct Attempt {
        Outcome outcome = Outcome::Failed;
        bool progressed = false;
        QString message;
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
    QFuture<QString> settle(std::shared_ptr<PartFile> part, bool place, QString partPath, QString target);
    void begin(std::shared_ptr<Job> job);
    QCoro::Task<> run(std::shared_ptr<Job> job);
    QCoro::Task<Attempt> transfer(std::shared_ptr<Job> job);
    QCoro::Task<> keepTranscript(std::shared_ptr<Job> job);
    void settle(const std::shared_ptr<Job> &job, const Attempt &attempt);
    void removeFilesOf(const QString &number, const QString &file);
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
    QStringList m_waiting;
    int m_active = 0;
    bool m_loaded = false;
    bool m_starting = false;
    bool m_closing = false;
};

} // namespace halvane

#include "downloads/download_queue.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "common/service_locator.h"
#include "db_helpers/connection.h"
#include "db_helpers/db_future.h"
#include "platform/content_server.h"
#include "transcript/transcript_fetch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace halvane {

// The part file of one transfer: opened on the interface thread, written,
// cut and closed on the writer thread, in the order the operations are
// posted. Closed when the last holder goes.
struct DownloadQueue::PartFile {
    explicit PartFile(int descriptor)
        : fd(descriptor)
    {
    }
    ~PartFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Writer thread only.
    void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (!failed.load() && done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                fail(u"cannot write: "_s + QString::fromLocal8Bit(strerror(errno)));
                break;
            }
            done += n;
        }
        pending -= bytes.size();
    }
    void truncate()
    {
        if (!failed.load() && ::ftruncate(fd, 0) != 0) {
            fail(u"cannot cut: "_s + QString::fromLocal8Bit(strerror(errno)));
        }
    }
    void fail(const QString &why)
    {
        error = why;
        failed.store(true);
    }

    int fd = -1;
    std::atomic<qint64> pending{0};
    std::atomic<bool> failed{false};
    QString error; // written before `failed` is set, read after it is seen
};

struct DownloadQueue::OpenedPart {
    std::shared_ptr<PartFile> part; // null when it could not be opened
    qint64 size = 0;
    QString error;
};

struct DownloadQueue::Job {
    DownloadRecord record;
    State state = Queued;
    qint64 received = 0; // bytes in the part file
    qint64 total = -1;   // the whole file's length, when known
    int retries = 0;     // broken transfers in a row without new data
    int shownPercent = -1;
    bool cancelled = false;
    QPointer<QNetworkReply> reply;
};

namespace {

// The longest stem kept: file names stay far below the usual 255 bytes.
constexpr qsizetype maxStemLength = 180;

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Bytes handed to the writer thread and not yet written, above which no more
// is read from the network.
constexpr qint64 maxPendingWrites = 1024 * 1024;

// "bytes A-B/T" or "bytes */T": A (or -1 for "*") and T (or -1 for "*").
struct ContentRange {
    qint64 first = -1;
    qint64 length = -1;
};

std::optional<ContentRange> parseContentRange(const QByteArray &header)
{
    static const QRegularExpression pattern(u"^bytes (?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)$"_s);
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    ContentRange range;
    if (match.hasCaptured(1)) {
        range.first = match.captured(1).toLongLong();
    }
    if (match.captured(3) != u"*"_s) {
        range.length = match.captured(3).toLongLong();
    }
    return range;
}

} // namespace

DownloadQueue *DownloadQueue::create(QQmlEngine *, QJSEngine *)
{
    return ServiceLocator::qmlInstance<DownloadQueue>();
}

DownloadQueue::DownloadQueue(DownloadStore &store, QString folder, ContentServer *transcripts, Options options,
                             QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_folder(std::move(folder))
    , m_transcripts(transcripts)
    , m_options(options)
    , m_network(new QNetworkAccessManager(this))
    , m_writerThread(std::make_unique<QThread>())
    , m_writer(new QObject)
{
    m_options.maxConcurrent = std::max(1, m_options.maxConcurrent);
    m_writerThread->setObjectName(u"download writer"_s);
    m_writer->moveToThread(m_writerThread.get());
    m_writerThread->start();
}

DownloadQueue::~DownloadQueue()
{
    // Each transfer waits for its answer's end, which a reply deleted with
    // the network manager never announces: abort each one, so that its
    // coroutine resumes now, sees m_closing and ends. Part files stay.
    m_closing = true;
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
    // What was received is written before the thread ends: the next start
    // goes on from there.
    QThread *writer = m_writerThread.get();
    post([writer] { writer->quit(); });
    m_writerThread->wait();
    delete m_writer;
}

QString DownloadQueue::safeFileStem(const QString &number)
{
    return transcript_files::fileStem(number);
}

QString DownloadQueue::mediaFileName(const QString &number, const QString &url)
{
    static const QRegularExpression plain(u"^[a-z0-9]{1,5}$"_s);
    QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    if (!plain.match(suffix).hasMatch()) {
        suffix = u"mp3"_s;
    }
    return safeFileStem(number) + u'.' + suffix;
}

QString DownloadQueue::transcriptPath(const QString &number) const
{
    return transcript_files::mainPath(m_folder, number);
}

QString DownloadQueue::transcriptExtPath(const QString &number) const
{
    return transcript_files::extensionPath(m_folder, number);
}

QString DownloadQueue::pathOf(const QString &file) const
{
    return QDir(m_folder).filePath(file);
}

QCoro::Task<> DownloadQueue::start()
{
    if (m_starting) {
        co_return;
    }
    m_starting = true;
    const Guard self(this);
    QList<DownloadRecord> rows;
    try {
        auto read = m_store.all();
        rows = co_await std::move(read);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"reading the downloads failed: "_s + error.message();
    }
    if (!usable(self)) {
        co_return;
    }
    for (DownloadRecord &row : rows) {
        if (m_jobs.contains(row.number)) {
            continue;
        }
        // Only a name this program would give is used: a row from elsewhere
        // names no other file.
        if (row.number.isEmpty() || row.file != mediaFileName(row.number, row.url)) {
            qCWarning(lcLibrary).noquote() << u"the download row of %1 names no file of ours; it is dropped"_s.arg(row.number);
            runDetached(m_store.remove(row.number), u"removing a download"_s, lcLibrary());
            continue;
        }
        auto job = std::make_shared<Job>();
        if (row.state == DownloadRecord::done) {
            if (!QFileInfo(pathOf(row.file)).isFile()) {
                qCWarning(lcLibrary).noquote() << u"the downloaded file of %1 is gone; it counts as not downloaded"_s.arg(row.number);
                removeFilesOf(row.number, row.file);
                runDetached(m_store.remove(row.number), u"removing a download"_s, lcLibrary());
                continue;
            }
            job->state = Done;
        } else {
            job->state = Queued;
            m_waiting.append(row.number);
        }
        job->record = std::move(row);
        m_jobs.insert(job->record.number, job);
    }
    m_loaded = true;
    Q_EMIT loadedChanged();
    Q_EMIT changed(QString());
    pump();
}

bool DownloadQueue::download(DownloadRecord message)
{
    const QUrl url(message.url);
    if (message.number.isEmpty() || safeFileStem(message.number).size() > maxStemLength || !url.isValid()
        || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        qCWarning(lcLibrary).noquote() << u"cannot download %1 from \"%2\""_s.arg(message.number, message.url);
        return false;
    }
    std::shared_ptr<Job> job = m_jobs.value(message.number);
    if (job && job->state != None) {
        return false;
    }
    if (!job) {
        job = std::make_shared<Job>();
        message.file = mediaFileName(message.number, message.url);
        message.addedAt = QDateTime::currentMSecsSinceEpoch();
        message.state = DownloadRecord::queued;
        message.size = 0;
        message.validator.clear();
        job->record = std::move(message);
        m_jobs.insert(job->record.number, job);
    }
    // A download asked again after it broke off keeps its row and part file.
    job->state = Queued;
    job->retries = 0;
    runDetached(m_store.put(job->record), u"storing a download"_s, lcLibrary());
    m_waiting.append(job->record.number);
    Q_EMIT changed(job->record.number);
    pump();
    return true;
}

bool DownloadQueue::download(const QVariantMap &message)
{
    DownloadRecord record;
    record.number = message.value(u"number"_s).toString();
    record.url = message.value(u"url"_s).toString();
    record.title = message.value(u"title"_s).toString();
    const QVariant address = message.value(u"address"_s);
    record.address = address.isNull() ? QString() : address.toString();
    record.messageId = message.value(u"messageId"_s).toString();
    return download(std::move(record));
}

void DownloadQueue::remove(const QString &number)
{
    const std::shared_ptr<Job> job = m_jobs.take(number);
    m_waiting.removeAll(number);
    const QString file = job ? job->record.file : QString();
    if (job) {
        job->cancelled = true;
    }
    // The files go first: a transfer's file is open only in its coroutine,
    // which writes no more once it sees the cancellation.
    if (!file.isEmpty()) {
        removeFilesOf(number, file);
    }
    runDetached(m_store.remove(number), u"removing a download"_s, lcLibrary());
    if (job && job->reply) {
        job->reply->abort();
    }
    Q_EMIT changed(number);
}

int DownloadQueue::stateOf(const QString &number) const
{
    const std::shared_ptr<Job> job = m_jobs.value(number);
    return job ? job->state : None;
}

double DownloadQueue::progressOf(const QString &number) const
{
    const std::shared_ptr<Job> job = m_jobs.value(number);
    if (!job) {
        return 0;
    }
    if (job->state == Done) {
        return 1;
    }
    if (job->total <= 0) {
        return 0;
    }
    return std::clamp(double(job->received) / double(job->total), 0.0, 1.0);
}

std::optional<QUrl> DownloadQueue::localFile(const QString &number)
{
    const std::shared_ptr<Job> job = m_jobs.value(number);
    if (!job || job->state != Done) {
        return std::nullopt;
    }
    const QString path = pathOf(job->record.file);
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcLibrary).noquote() << u"the downloaded file of %1 is gone; it counts as not downloaded"_s.arg(number);
        remove(number);
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

QList<DownloadRecord> DownloadQueue::finished() const
{
    QList<DownloadRecord> records;
    for (const std::shared_ptr<Job> &job : m_jobs) {
        if (job->state == Done) {
            records.append(job->record);
        }
    }
    std::stable_sort(records.begin(), records.end(), [](const DownloadRecord &a, const DownloadRecord &b) {
        return a.addedAt != b.addedAt ? a.addedAt < b.addedAt : a.number < b.number;
    });
    return records;
}

void DownloadQueue::removeFilesOf(const QString &number, const QString &file)
{
    const QString path = pathOf(file);
    QFile::remove(path + u".part"_s);
    QFile::remove(path);
    QFile::remove(transcriptPath(number));
    QFile::remove(transcriptExtPath(number));
}

void DownloadQueue::post(std::function<void()> operation)
{
    QMetaObject::invokeMethod(m_writer, std::move(operation), Qt::QueuedConnection);
}

QFuture<DownloadQueue::OpenedPart> DownloadQueue::openPart(QString partPath)
{
    auto promise = std::make_shared<QPromise<OpenedPart>>();
    QFuture<OpenedPart> future = promise->future();
    promise->start();
    post([partPath, promise] {
        OpenedPart opened;
        const QByteArray name = QFile::encodeName(partPath);
        // O_NOFOLLOW: a link at the name fails (ELOOP) instead of being
        // followed out of the folder. O_NONBLOCK: a FIFO fails (ENXIO) or
        // opens at once, instead of waiting for a reader.
        int fd;
        do {
            fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        0644);
        } while (fd < 0 && errno == EINTR);
        struct stat status {};
        if (fd < 0) {
            opened.error = errno == ELOOP ? u"%1 is a link, not a file"_s.arg(partPath)
                                          : u"cannot write %1: %2"_s.arg(partPath, qt_error_string(errno));
        } else if (::fstat(fd, &status) != 0) {
            opened.error = u"cannot examine %1: %2"_s.arg(partPath, qt_error_string(errno));
        } else if (!S_ISREG(status.st_mode)) {
            opened.error = u"%1 is not a regular file"_s.arg(partPath);
        } else if (status.st_nlink != 1) {
            opened.error = u"%1 is a file with other names"_s.arg(partPath);
        } else if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
            opened.error = u"cannot write %1: %2"_s.arg(partPath, qt_error_string(errno));
        } else {
            opened.part = std::make_shared<PartFile>(fd);
            opened.size = qint64(status.st_size);
        }
        if (!opened.part && fd >= 0) {
            ::close(fd);
        }
        promise->addResult(opened);
        promise->finish();
    });
    return future;
}

QFuture<QString> DownloadQueue::settle(std::shared_ptr<PartFile> part, bool place, QString partPath, QString target)
{
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    const QString folder = m_folder;
    post([part, place, partPath, target, folder, promise] {
        QString error;
        if (part->failed.load()) {
            error = u"%1: %2"_s.arg(partPath, part->error);
        } else if (place && ::fsync(part->fd) != 0) {
            error = u"cannot write %1: %2"_s.arg(partPath, QString::fromLocal8Bit(strerror(errno)));
        }
        ::close(part->fd);
        part->fd = -1;
        if (place && error.isEmpty()) {
            if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(target).constData()) != 0) {
                error = u"cannot rename %1: %2"_s.arg(partPath, QString::fromLocal8Bit(strerror(errno)));
            } else {
                syncFolder(folder);
            }
        }
        promise->addResult(error);
        promise->finish();
    });
    return future;
}

void DownloadQueue::pump()
{
    while (!m_closing && m_active < m_options.maxConcurrent && !m_waiting.isEmpty()) {
        const QString number = m_waiting.takeFirst();
        const std::shared_ptr<Job> job = m_jobs.value(number);
        if (!job || job->cancelled || job->state != Queued) {
            continue;
        }
        ++m_active;
        begin(job);
    }
}

void DownloadQueue::begin(std::shared_ptr<Job> job)
{
    job->state = Downloading;
    Q_EMIT changed(job->record.number);
    runDetached(run(std::move(job)), u"a download"_s, lcLibrary());
}

QCoro::Task<> DownloadQueue::run(std::shared_ptr<Job> job)
{
    const Guard self(this);
    auto transferred = transfer(job);
    Attempt attempt = co_await std::move(transferred);
    if (!usable(self)) {
        co_return;
    }
    if (attempt.outcome == Outcome::Done && !job->cancelled) {
        auto kept = keepTranscript(job);
        co_await std::move(kept);
        if (!usable(self)) {
            co_return;
        }
    }
    if (job->cancelled) {
        // Removed while it ran: whatever it wrote since goes too.
        removeFilesOf(job->record.number, job->record.file);
        attempt.outcome = Outcome::Cancelled;
    }
    settle(job, attempt);
}

void DownloadQueue::settle(const std::shared_ptr<Job> &job, const Attempt &attempt)
{
    const QString number = job->record.number;
    switch (attempt.outcome) {
    case Outcome::Cancelled:
        break;
    case Outcome::Done:
        job->state = Done;
        job->record.state = DownloadRecord::done;
        job->record.size = QFileInfo(pathOf(job->record.file)).size();
        job->record.validator.clear();
        runDetached(m_store.markDone(number, job->record.size), u"storing a download"_s, lcLibrary());
        Q_EMIT changed(number);
        Q_EMIT finishedDownload(number);
        break;
    case Outcome::Failed:
        qCWarning(lcLibrary).noquote() << u"the download of %1 failed: %2"_s.arg(number, attempt.message);
        removeFilesOf(number, job->record.file);
        runDetached(m_store.remove(number), u"removing a download"_s, lcLibrary());
        m_jobs.remove(number);
        Q_EMIT changed(number);
        Q_EMIT failed(number, attempt.message);
        break;
    case Outcome::Broken:
        job->retries = attempt.progressed ? 0 : job->retries + 1;
        if (job->retries <= m_options.maxRetries) {
            // Keeps its place among the running ones while it waits.
            QTimer::singleShot(m_options.retryDelay, this, [this, job] {
                if (job->cancelled || m_closing) {
                    --m_active;
                    pump();
                    return;
                }
                runDetached(run(job), u"a download"_s, lcLibrary());
            });
            return;
        }
        qCWarning(lcLibrary).noquote()
            << u"the download of %1 broke off: %2; it goes on when asked again or at the next start"_s.arg(number, attempt.message);
        job->state = None;
        Q_EMIT changed(number);
        Q_EMIT failed(number, attempt.message);
        break;
    }
    --m_active;
    pump();
}

QCoro::Task<DownloadQueue::Attempt> DownloadQueue::transfer(std::shared_ptr<Job> job)
{
    const Guard self(this);
    const QString target = pathOf(job->record.file);
    const QString partPath = target + u".part"_s;
    if (!QDir().mkpath(m_folder)) {
        co_return Attempt{Outcome::Failed, false, u"cannot make the folder %1"_s.arg(m_folder)};
    }
    QFuture<OpenedPart> opening = openPart(partPath);
    OpenedPart opened = co_await opening;
    if (!usable(self) || job->cancelled) {
        co_return Attempt{Outcome::Cancelled, false, QString()};
    }
    if (!opened.part) {
        co_return Attempt{Outcome::Failed, false, opened.error};
    }
    const std::shared_ptr<PartFile> part = std::move(opened.part);
    const qint64 offset = opened.size;
    job->received = offset;

    QNetworkRequest request{QUrl(job->record.url)};
    // The bytes as stored: a range of a compressed form would not fit.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(int(m_options.stallTimeout.count()));
    if (offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        if (!job->record.validator.isEmpty()) {
            request.setRawHeader("If-Range", job->record.validator.toUtf8());
        }
    }
    QNetworkReply *raw = m_network->get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    raw->setReadBufferSize(m_options.readBuffer);
    job->reply = raw;

    struct Progress {
        bool writing = false;
        bool progressed = false;
        bool drainScheduled = false;
        QString problem;
    };
    auto progress = std::make_shared<Progress>();
    // What arrives goes to the writer thread as it comes, a bounded piece at
    // a time; while the writer is behind, nothing more is read, and the
    // reply's bounded buffer holds the network back.
    // Held by this coroutine alone: the reply's signals and timers reach it
    // only while it runs.
    auto drain = std::make_shared<std::function<void(bool)>>();
    const std::weak_ptr<std::function<void(bool)>> weakDrain = drain;
    *drain = [this, raw, part, job, progress, weakDrain](bool all) {
        if (!progress->writing || job->cancelled) {
            return;
        }
        while (raw->bytesAvailable() > 0) {
            if (!all && part->pending.load() >= maxPendingWrites) {
                if (!progress->drainScheduled) {
                    progress->drainScheduled = true;
                    QTimer::singleShot(5, raw, [progress, weakDrain] {
                        progress->drainScheduled = false;
                        if (const auto again = weakDrain.lock()) {
                            (*again)(false);
                        }
                    });
                }
                break;
            }
            QByteArray chunk = raw->read(64 * 1024);
            if (chunk.isEmpty()) {
                break;
            }
            job->received += chunk.size();
            progress->progressed = true;
            part->pending += chunk.size();
            post([part, chunk = std::move(chunk)] { part->write(chunk); });
        }
        if (part->failed.load()) {
            progress->writing = false;
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        if (job->total > 0) {
            const int percent = int(std::floor(100.0 * double(job->received) / double(job->total)));
            if (percent != job->shownPercent) {
                job->shownPercent = percent;
                Q_EMIT changed(job->record.number);
            }
        }
    };
    connect(raw, &QNetworkReply::metaDataChanged, raw, [this, raw, part, job, progress, offset] {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            return; // a redirect being followed
        }
        if (status == 206) {
            const auto range = parseContentRange(raw->rawHeader("Content-Range"));
            if (!range || range->first != offset) {
                progress->problem = u"the server sent another part (%1) than asked (from %2)"_s.arg(
                    QString::fromLatin1(raw->rawHeader("Content-Range")))
                                        .arg(offset);
                QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
                return;
            }
            job->total = range->length;
            progress->writing = true;
        } else if (status == 200) {
            // The whole file: what was there is not part of it.
            if (offset > 0) {
                post([part] { part->truncate(); });
            }
            job->received = 0;
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            job->total = length.isValid() ? length.toLongLong() : -1;
            progress->writing = true;
        } else {
            return;
        }
        QString validator = QString::fromLatin1(raw->rawHeader("ETag"));
        if (validator.isEmpty() || validator.startsWith(u"W/"_s)) {
            validator = QString::fromLatin1(raw->rawHeader("Last-Modified"));
        }
        if (validator != job->record.validator) {
            job->record.validator = validator;
            runDetached(m_store.setValidator(job->record.number, validator), u"storing a download"_s, lcLibrary());
        }
    });
    connect(raw, &QNetworkReply::readyRead, raw, [weakDrain] {
        if (const auto now = weakDrain.lock()) {
            (*now)(false);
        }
    });

    co_await raw;
    if (!usable(self) || job->cancelled) {
        // The writes already handed over still go to the (kept or removed) file.
        co_return Attempt{Outcome::Cancelled, false, QString()};
    }
    // The rest, at most one read buffer.
    (*drain)(true);
    job->reply = nullptr;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString url = job->record.url;

    // Every attempt ends with its writes done and the file closed: the next
    // one starts from the part file's real length.
    const auto closed = [&](bool place) -> QCoro::Task<QString> {
        QFuture<QString> done = settle(part, place, partPath, target);
        const QString error = co_await done;
        co_return error;
    };
    Attempt attempt{Outcome::Done, true, QString()};
    bool startOver = false;
    if (part->failed.load()) {
        attempt = {Outcome::Failed, progress->progressed, QString()};
    } else if (!progress->problem.isEmpty()) {
        attempt = {Outcome::Broken, false, progress->problem};
        startOver = true;
    } else if (status == 416) {
        const auto range = parseContentRange(raw->rawHeader("Content-Range"));
        if (!(range && offset > 0 && range->length == offset)) {
            // Not everything had arrived before the break: start over.
            attempt = {Outcome::Broken, false, u"%1: the range from %2 is not there"_s.arg(url).arg(offset)};
            startOver = true;
        }
    } else if (status >= 400 && status < 500) {
        attempt = {Outcome::Failed, false, u"%1: %2 (%3)"_s.arg(url, raw->errorString()).arg(status)};
    } else if (raw->error() != QNetworkReply::NoError) {
        attempt = {Outcome::Broken, progress->progressed, u"%1: %2"_s.arg(url, raw->errorString())};
    } else if (status != 200 && status != 206) {
        attempt = {Outcome::Failed, false, u"%1: unexpected answer %2"_s.arg(url).arg(status)};
    } else if (job->total >= 0 && job->received != job->total) {
        attempt = {Outcome::Broken, progress->progressed,
                   u"%1: ended after %2 of %3 bytes"_s.arg(url).arg(job->received).arg(job->total)};
    }
    if (startOver) {
        post([part] { part->truncate(); });
    }
    // Flushed to the disk before it takes its name (a file under its own
    // name is whole), on the writer thread: flushing a large file takes long.
    auto closing = closed(attempt.outcome == Outcome::Done);
    const QString error = co_await std::move(closing);
    if (!usable(self) || job->cancelled) {
        co_return Attempt{Outcome::Cancelled, false, QString()};
    }
    if (!error.isEmpty()) {
        co_return Attempt{Outcome::Failed, false, error};
    }
    if (attempt.outcome == Outcome::Done) {
        job->total = QFileInfo(target).size();
        job->received = job->total;
    }
    co_return attempt;
}

QCoro::Task<> DownloadQueue::keepTranscript(std::shared_ptr<Job> job)
{
    const Guard self(this);
    const Guard<ContentServer> server(m_transcripts);
    if (!server) {
        co_return;
    }
    const QString number = job->record.number;
    try {
        auto asked = askTranscriptUrls(*server, number);
        const TranscriptUrls urls = co_await std::move(asked);
        if (!usable(self) || job->cancelled) {
            co_return;
        }
        const QString mainPath = transcriptPath(number);
        auto main = fetchTranscriptFile(*m_network, urls.main, mainPath, m_options.stallTimeout);
        co_await std::move(main);
        if (!usable(self) || job->cancelled) {
            co_return;
        }
        const QString extPath = transcriptExtPath(number);
        if (urls.extension.isEmpty()) {
            QFile::remove(extPath);
        } else {
            auto ext = fetchTranscriptFile(*m_network, urls.extension, extPath, m_options.stallTimeout);
            co_await std::move(ext);
        }
    } catch (const std::exception &error) {
        if (usable(self)) {
            qCInfo(lcLibrary).noquote() << u"the transcript of %1 is not kept for offline listening: %2"_s.arg(
                number, QString::fromUtf8(error.what()));
        }
    }
}

} // namespace halvane

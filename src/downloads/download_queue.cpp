/*
 * Keeps one job per recording key in memory and mirrors each change to the download store through
 * detached writes. start() rebuilds the jobs from stored rows, and download() adds new ones.
 * pump() starts queued jobs while the count of running jobs is below maxConcurrent and the space
 * limit allows. Each started job goes through begin(), run(), transfer(), settle() and ended().
 * All file work for a transfer (open, write, cut, flush, rename) is posted to one writer thread in
 * order, so the interface thread never blocks on the disk. Broken transfers are retried on a
 * timer, and pause() and remove() stop a running transfer by aborting its reply.
 */
#include "downloads/download_queue.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "db_helpers/connection.h"
#include "db_helpers/db_future.h"
#include "platform/content_server.h"
#include "platform/media_item.h"
#include "transcript/transcript_fetch.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QCryptographicHash>
#include <QMetaEnum>
#include <QElapsedTimer>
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
    // Takes the descriptor as its own; settle() may close it earlier and set fd to -1, so the
    // destructor closes it at most once.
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
    // A copy would close the same descriptor a second time.
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Writer thread only.
    void write(const QByteArray &bytes)
    {
        // Writes until every byte is out or the file has failed; once failed, later chunks are
        // skipped unwritten.
        qsizetype done = 0;
        while (!failed.load() && done < bytes.size()) {
            // A short write is continued from the offset: for a 65536-byte chunk where the first
            // write returns 40000, the next write gets the remaining 25536.
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write that returns 0 for a non-empty request is reported as ENOSPC, so
            // reasonOfError() maps it to DiskFull.
            if (n <= 0) {
                const int why = n < 0 ? errno : ENOSPC;
                fail(u"cannot write: "_s + QString::fromLocal8Bit(strerror(why)), why);
                break;
            }
            done += n;
        }
        // The whole chunk is taken off pending even after a failure; otherwise drain() would keep
        // waiting for writes that never happen.
        pending -= bytes.size();
    }
    // Cuts the file to zero length; because the file was opened with O_APPEND, later writes start
    // again at the new end.
    void truncate()
    {
        if (!failed.load() && ::ftruncate(fd, 0) != 0) {
            fail(u"cannot cut: "_s + QString::fromLocal8Bit(strerror(errno)), errno);
        }
    }
    // Sets error and errorNumber before the atomic flag, so a thread that sees failed as true also
    // reads both of them.
    void fail(const QString &why, int number)
    {
        error = why;
        errorNumber = number;
        failed.store(true);
    }

    int fd = -1;
    // Bytes posted to the writer thread and not yet written: raised by drain() on the interface
    // thread and lowered by write().
    std::atomic<qint64> pending{0};
    std::atomic<bool> failed{false};
    QString error; // written before `failed` is set, read after it is seen
    int errorNumber = 0;
};

// Result of openPart(); size is the part file's length when it was opened, which is the offset the
// transfer resumes from.
struct DownloadQueue::OpenedPart {
    std::shared_ptr<PartFile> part; // null when it could not be opened
    qint64 size = 0;
    QString error;
    int errorNumber = 0;
};

// Held through shared_ptr, so the run coroutine, the retry timer and m_ending keep a job alive
// after it leaves m_jobs.
struct DownloadQueue::Job {
    DownloadRecord record;
    State state = Queued;
    qint64 received = 0; // bytes in the part file
    qint64 total = -1;   // the whole file's length, when known
    int retries = 0;     // broken transfers in a row without new data
    bool running = false;  // its run has begun and not ended
    bool stopped = false;  // this run was ended by pause() or remove()
    bool removed = false;  // removed: its run cleans up and ends
    Reason reason = NoReason;
    // The last progress report: when, and how much there was then.
    qint64 reportedAt = 0;
    qint64 reportedBytes = 0;
    double bytesPerSecond = 0;
    // Cleared automatically when the reply is deleted; pause() and remove() abort the transfer
    // through it.
    QPointer<QNetworkReply> reply;
    quint64 order = 0; // the order it was asked (or read) in
};

namespace {

// The longest stem kept: file names stay far below the usual 255 bytes.
constexpr qsizetype maxStemLength = 180;

// Flushes the folder entry so that a rename survives a crash; if the folder cannot be opened, the
// flush is skipped without error.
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

// Maps an errno to the reason stored with a failure: no space, quota or file too large gives
// DiskFull; any other value, including 0, gives NotWritable.
DownloadQueue::Reason reasonOfError(int number)
{
    switch (number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DownloadQueue::DiskFull;
    default:
        return DownloadQueue::NotWritable;
    }
}

// The enum key's name is what is stored in the row's reason column; NoReason is stored as an empty
// string.
QString reasonKey(DownloadQueue::Reason reason)
{
    if (reason == DownloadQueue::NoReason) {
        return {};
    }
    return QString::fromLatin1(QMetaEnum::fromType<DownloadQueue::Reason>().valueToKey(reason));
}

// Reverses reasonKey(): "DiskFull" gives DiskFull, while an empty or unknown key falls back to
// ServerError.
DownloadQueue::Reason reasonOfKey(const QString &key)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<DownloadQueue::Reason>().keyToValue(key.toLatin1().constData(), &ok);
    return ok ? DownloadQueue::Reason(value) : DownloadQueue::ServerError;
}

} // namespace

// The writer object has no parent because it is moved to another thread; the destructor deletes it
// after that thread has ended.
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
    // A value of 0 or less would let pump() start nothing; for example, 0 becomes 1.
    m_options.maxConcurrent = std::max(1, m_options.maxConcurrent);
    m_writerThread->setObjectName(u"download writer"_s);
    // Moved before the thread starts, so that every queued call made by post() runs on the writer
    // thread.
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
    // quit is queued behind every write already posted, so those writes run before the event loop
    // stops; wait() then blocks until they are done.
    post([writer] { writer->quit(); });
    m_writerThread->wait();
    delete m_writer;
}

QString DownloadQueue::safeFileStem(const QString &number)
{
    return transcript_files::fileStem(number);
}

// Takes the lowercased suffix of the URL's path and keeps it only if it is 1 to 5 letters or
// digits; otherwise the suffix is "mp3". A path ending "/Intro.M4A" gives "<stem>.m4a", and a path
// with no suffix gives "<stem>.mp3".
QString DownloadQueue::earlierMediaFileName(const QString &number, const QString &url)
{
    static const QRegularExpression plain(u"^[a-z0-9]{1,5}$"_s);
    QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    if (!plain.match(suffix).hasMatch()) {
        suffix = u"mp3"_s;
    }
    return safeFileStem(number) + u'.' + suffix;
}

// Puts the first 8 hex digits of the SHA-1 of the recording key between the stem and the suffix,
// giving "<stem>-<8 hex>.m4a". The suffix is cut from the earlier name at the stem's length, so it
// keeps its dot. URLs with the same recording key share a name.
QString DownloadQueue::mediaFileName(const QString &number, const QString &url)
{
    const QString earlier = earlierMediaFileName(number, url);
    const QString suffix = earlier.mid(safeFileStem(number).size());
    const QByteArray hash =
        QCryptographicHash::hash(MediaItem::recordingKey(url).toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return safeFileStem(number) + u'-' + QString::fromLatin1(hash) + suffix;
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

// Looks the string up as a key first, so callers may pass either a recording key or a URL;
// otherwise it uses the URL's recording key.
std::shared_ptr<DownloadQueue::Job> DownloadQueue::jobOf(const QString &url) const
{
    if (const std::shared_ptr<Job> job = m_jobs.value(url)) {
        return job;
    }
    return m_jobs.value(MediaItem::recordingKey(url));
}

// Runs once; later calls return at once. If the store read throws, the error is logged and the
// queue still counts as loaded, with no jobs.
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
    // The queue may be gone after the await; the rest runs only while usable(self) holds.
    if (!usable(self)) {
        co_return;
    }
    for (DownloadRecord &row : rows) {
        // When several rows share a recording, only the first one read becomes a job.
        if (m_jobs.contains(row.recording)) {
            continue;
        }
        const QString name = mediaFileName(row.number, row.url);
        // A file kept by number alone takes its recording's name; when it
        // cannot, it keeps the name it has.
        if (!row.number.isEmpty() && row.file == earlierMediaFileName(row.number, row.url)) {
            const QString earlier = pathOf(row.file);
            bool moved = true;
            for (const QString &ending : {QString(), u".part"_s}) {
                if (QFileInfo::exists(earlier + ending) && !QFile::rename(earlier + ending, pathOf(name) + ending)) {
                    moved = false;
                }
            }
            if (moved) {
                row.file = name;
                runDetached(m_store.setFile(row.recording, name), u"storing a download"_s, lcLibrary());
            }
        }
        // Only a name this program would give is used: a row from elsewhere
        // names no other file.
        if (row.number.isEmpty() || row.recording != MediaItem::recordingKey(row.url)
            || (row.file != name && row.file != earlierMediaFileName(row.number, row.url))) {
            qCWarning(lcLibrary).noquote() << u"the download row of %1 names no file of ours; it is dropped"_s.arg(row.number);
            runDetached(m_store.remove(row.recording), u"removing a download"_s, lcLibrary());
            continue;
        }
        auto job = std::make_shared<Job>();
        // A finished row whose file is missing loses its leftover part file, its row, and its
        // transcripts unless another job shares the number.
        if (row.state == DownloadRecord::done) {
            if (!QFileInfo(pathOf(row.file)).isFile()) {
                qCWarning(lcLibrary).noquote() << u"the downloaded file of %1 is gone; it counts as not downloaded"_s.arg(row.number);
                job->record = row;
                removeFilesOf(job);
                runDetached(m_store.remove(row.recording), u"removing a download"_s, lcLibrary());
                continue;
            }
            job->state = Done;
            job->received = row.size;
            job->total = row.size;
        } else {
            // Resumes the count from the part file on disk; a missing part file gives a size of 0.
            job->received = QFileInfo(pathOf(row.file) + u".part"_s).size();
            // A stored size of 0 means the total length is unknown, which is kept as -1.
            job->total = row.size > 0 ? row.size : -1;
            if (row.state == DownloadRecord::paused) {
                job->state = Paused;
            } else if (row.state == DownloadRecord::failed) {
                job->state = Failed;
                job->reason = reasonOfKey(row.reason);
            } else {
                job->state = Queued;
                m_waiting.append(row.recording);
            }
        }
        job->record = std::move(row);
        job->order = ++m_order;
        m_jobs.insert(job->record.recording, job);
    }
    m_loaded = true;
    Q_EMIT loadedChanged();
    Q_EMIT changed(QString());
    // Loaded queued rows join the waiting list in the order they were read, and may start now.
    pump();
}

// Refuses an empty number, a stem longer than maxStemLength, an invalid URL, or any scheme other
// than http and https. It also refuses a recording that already has a job, whatever that job's
// state. Fields the caller may have set are reset before the row is stored.
bool DownloadQueue::download(DownloadRecord message)
{
    const QUrl url(message.url);
    if (message.number.isEmpty() || safeFileStem(message.number).size() > maxStemLength || !url.isValid()
        || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) {
        qCWarning(lcLibrary).noquote() << u"cannot download %1 from \"%2\""_s.arg(message.number, message.url);
        return false;
    }
    const QString recording = MediaItem::recordingKey(message.url);
    if (m_jobs.contains(recording)) {
        return false;
    }
    auto job = std::make_shared<Job>();
    message.recording = recording;
    message.file = mediaFileName(message.number, message.url);
    message.addedAt = QDateTime::currentMSecsSinceEpoch();
    message.state = DownloadRecord::queued;
    message.size = 0;
    message.validator.clear();
    message.reason.clear();
    job->record = std::move(message);
    job->order = ++m_order;
    job->state = Queued;
    m_jobs.insert(recording, job);
    runDetached(m_store.put(job->record), u"storing a download"_s, lcLibrary());
    m_waiting.append(recording);
    Q_EMIT changed(recording);
    pump();
    return true;
}

// A null address, or the literal text "null", is stored as an empty address.
bool DownloadQueue::download(const QVariantMap &message)
{
    DownloadRecord record;
    record.number = message.value(u"number"_s).toString();
    record.url = message.value(u"url"_s).toString();
    record.title = message.value(u"title"_s).toString();
    const QVariant address = message.value(u"address"_s);
    record.address = address.isNull() || address.toString() == u"null"_s ? QString() : address.toString();
    record.messageId = message.value(u"messageId"_s).toString();
    return download(std::move(record));
}

// Returns 0 when no message was accepted; otherwise it returns the new batch's number.
// batchFinished is emitted once every recording counted in the batch has ended.
int DownloadQueue::downloadBatch(const QList<DownloadRecord> &messages)
{
    Batch batch;
    for (const DownloadRecord &message : messages) {
        if (download(message)) {
            batch.pending.insert(MediaItem::recordingKey(message.url));
        }
    }
    if (batch.pending.isEmpty()) {
        return 0;
    }
    const int number = ++m_lastBatch;
    m_batches.insert(number, std::move(batch));
    return number;
}

// Each batch that was still waiting for the recording counts it once. For example, in batch {a,
// b}, a finishing gives done 1, and b being removed gives failed 1; pending is then empty, so
// batchFinished(n, 1, 1) is emitted and the batch is dropped. The batch is copied before erase()
// because erasing invalidates the iterator.
void DownloadQueue::batchEnded(const QString &recording, bool kept)
{
    for (auto it = m_batches.begin(); it != m_batches.end();) {
        if (it->pending.remove(recording)) {
            (kept ? it->done : it->failed) += 1;
        }
        if (it->pending.isEmpty()) {
            const int number = it.key();
            const Batch ended = *it;
            it = m_batches.erase(it);
            Q_EMIT batchFinished(number, ended.done, ended.failed);
        } else {
            ++it;
        }
    }
}

// Takes a URL or a recording key. The job leaves m_jobs before its files are removed, so
// removeFilesOf() does not count it as another holder of the number's transcripts.
void DownloadQueue::remove(const QString &url)
{
    const std::shared_ptr<Job> job = jobOf(url);
    if (!job) {
        return;
    }
    const QString recording = job->record.recording;
    m_jobs.remove(recording);
    m_waiting.removeAll(recording);
    job->removed = true;
    runDetached(m_store.remove(recording), u"removing a download"_s, lcLibrary());
    batchEnded(recording, false);
    // m_ending keeps pump() from starting a newly asked job of the same recording until ended()
    // clears the entry.
    if (job->running) {
        // Its run ends its transfer (transcript fetch and flush included)
        // and then removes its files; until then the recording asked again
        // waits.
        job->stopped = true;
        m_ending.insert(recording, job);
        if (job->reply) {
            job->reply->abort();
        }
    } else {
        removeFilesOf(job);
    }
    Q_EMIT changed(recording);
    // Room made under the space limit.
    pump();
}

// Only queued or downloading jobs can be paused. A running job is aborted, and when its run
// settles as Stopped, the Paused state keeps it out of the waiting list.
void DownloadQueue::pause(const QString &url)
{
    const std::shared_ptr<Job> job = jobOf(url);
    if (!job || (job->state != Queued && job->state != Downloading)) {
        return;
    }
    m_waiting.removeAll(job->record.recording);
    job->state = Paused;
    job->bytesPerSecond = 0;
    runDetached(m_store.setState(job->record.recording, DownloadRecord::paused, QString()), u"storing a download"_s, lcLibrary());
    if (job->running) {
        job->stopped = true;
        if (job->reply) {
            job->reply->abort();
        }
    }
    Q_EMIT changed(job->record.recording);
}

// Only paused or failed jobs can be resumed. The job goes to the end of the waiting list with a
// fresh retry count; if its earlier run is still ending, pump() passes over it until ended() runs.
void DownloadQueue::resume(const QString &url)
{
    const std::shared_ptr<Job> job = jobOf(url);
    if (!job || (job->state != Paused && job->state != Failed)) {
        return;
    }
    job->state = Queued;
    job->reason = NoReason;
    job->retries = 0;
    runDetached(m_store.setState(job->record.recording, DownloadRecord::queued, QString()), u"storing a download"_s, lcLibrary());
    m_waiting.append(job->record.recording);
    Q_EMIT changed(job->record.recording);
    pump();
}

QString DownloadQueue::recordingOf(const QString &url)
{
    return MediaItem::recordingKey(url);
}

int DownloadQueue::stateOf(const QString &url) const
{
    const std::shared_ptr<Job> job = jobOf(url);
    return job ? job->state : None;
}

// Done gives 1 and an unknown total gives 0; otherwise the fraction is clamped, so 300 of 1200
// bytes gives 0.25.
double DownloadQueue::progressOf(const QString &url) const
{
    const std::shared_ptr<Job> job = jobOf(url);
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

// A finished job whose file has disappeared is removed entirely (row, part file, and transcripts
// unless another job shares the number), and nullopt is returned.
std::optional<QUrl> DownloadQueue::localFile(const QString &url)
{
    const std::shared_ptr<Job> job = jobOf(url);
    if (!job || job->state != Done) {
        return std::nullopt;
    }
    const QString path = pathOf(job->record.file);
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcLibrary).noquote() << u"the downloaded file of %1 is gone; it counts as not downloaded"_s.arg(
            job->record.number);
        remove(job->record.recording);
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

QList<DownloadQueue::Entry> DownloadQueue::entries() const
{
    QList<std::shared_ptr<Job>> jobs = m_jobs.values();
    // Sorted by order, which is the order the jobs were asked for or read in, not the hash order
    // of m_jobs.
    std::sort(jobs.begin(), jobs.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
    QList<Entry> all;
    all.reserve(jobs.size());
    for (const std::shared_ptr<Job> &job : jobs) {
        all.append(Entry{job->record, job->state, job->received, job->total, job->bytesPerSecond, job->reason});
    }
    return all;
}

std::optional<DownloadQueue::Entry> DownloadQueue::entry(const QString &url) const
{
    const std::shared_ptr<Job> job = jobOf(url);
    if (!job) {
        return std::nullopt;
    }
    return Entry{job->record, job->state, job->received, job->total, job->bytesPerSecond, job->reason};
}

QList<DownloadRecord> DownloadQueue::finished() const
{
    QList<DownloadRecord> records;
    for (const Entry &entry : entries()) {
        if (entry.state == Done) {
            records.append(entry.record);
        }
    }
    return records;
}

// Finished jobs count their stored size, and the others count the bytes in their part file;
// removed jobs are not in m_jobs, so they count nothing. For example, a finished 50 MB file and 4
// MB received of another job give 54 MB.
qint64 DownloadQueue::usedBytes() const
{
    qint64 used = 0;
    for (const std::shared_ptr<Job> &job : m_jobs) {
        used += job->state == Done ? job->record.size : std::max<qint64>(job->received, 0);
    }
    return used;
}

void DownloadQueue::removeFilesOf(const std::shared_ptr<Job> &job)
{
    const QString path = pathOf(job->record.file);
    QFile::remove(path + u".part"_s);
    QFile::remove(path);
    // The transcripts are the number's: they stay while another recording
    // of it is kept or on its way.
    const QString number = job->record.number;
    // Compares against other jobs by pointer, which also works when the job itself was never in
    // m_jobs, as happens in start().
    const bool shared = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const std::shared_ptr<Job> &other) {
        return other != job && other->record.number == number;
    });
    if (!shared) {
        QFile::remove(transcriptPath(number));
        QFile::remove(transcriptExtPath(number));
    }
}

// Queued calls from one thread to the same object run in the order they were posted, which is the
// order every file operation relies on.
void DownloadQueue::post(std::function<void()> operation)
{
    QMetaObject::invokeMethod(m_writer, std::move(operation), Qt::QueuedConnection);
}

// Opens or creates the part file on the writer thread; the future is fulfilled with either an open
// PartFile and its size, or an error with its errno.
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
            opened.errorNumber = errno;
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
        // Every refused case closes the descriptor that was opened.
        if (!opened.part && fd >= 0) {
            ::close(fd);
        }
        promise->addResult(opened);
        promise->finish();
    });
    return future;
}

// Runs after every write posted before it. An earlier write failure wins over everything else.
// With place set, the file is flushed, renamed to target and the folder synced; without it, the
// file is only closed. The result is (message, errno), with an empty message on success.
QFuture<std::pair<QString, int>> DownloadQueue::settle(std::shared_ptr<PartFile> part, bool place, QString partPath,
                                                      QString target)
{
    auto promise = std::make_shared<QPromise<std::pair<QString, int>>>();
    QFuture<std::pair<QString, int>> future = promise->future();
    promise->start();
    const QString folder = m_folder;
    post([part, place, partPath, target, folder, promise] {
        QString error;
        int number = 0;
        if (part->failed.load()) {
            error = u"%1: %2"_s.arg(partPath, part->error);
            number = part->errorNumber;
        } else if (place && ::fsync(part->fd) != 0) {
            number = errno;
            error = u"cannot write %1: %2"_s.arg(partPath, QString::fromLocal8Bit(strerror(number)));
        }
        ::close(part->fd);
        // Marked as closed, so the PartFile destructor does not close the descriptor again.
        part->fd = -1;
        if (place && error.isEmpty()) {
            if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(target).constData()) != 0) {
                number = errno;
                error = u"cannot rename %1: %2"_s.arg(partPath, QString::fromLocal8Bit(strerror(number)));
            } else {
                syncFolder(folder);
            }
        }
        promise->addResult(std::pair(error, number));
        promise->finish();
    });
    return future;
}

void DownloadQueue::setSpaceLimit(qint64 bytes)
{
    // Negative values become 0, which pump() treats as no limit.
    m_spaceLimit = std::max<qint64>(bytes, 0);
    pump();
}

// When the limit is reached, nothing starts, even with free slots, and waitingForSpaceChanged
// fires only when the flag changes. For example, with maxConcurrent 2, one job active and waiting
// [a paused, b still running, c], a is dropped from the list, b is skipped and c begins.
void DownloadQueue::pump()
{
    if (m_closing) {
        return;
    }
    const bool full = m_spaceLimit > 0 && usedBytes() >= m_spaceLimit;
    const bool waitingForSpace = full && !m_waiting.isEmpty();
    if (waitingForSpace != m_waitingForSpace) {
        m_waitingForSpace = waitingForSpace;
        Q_EMIT waitingForSpaceChanged();
    }
    if (full) {
        return;
    }
    // i moves forward only past jobs that are skipped; removing an entry shifts the next one into
    // place at i.
    for (qsizetype i = 0; m_active < m_options.maxConcurrent && i < m_waiting.size();) {
        const QString recording = m_waiting.at(i);
        const std::shared_ptr<Job> job = m_jobs.value(recording);
        if (!job || job->state != Queued) {
            m_waiting.removeAt(i);
            continue;
        }
        // A removed run of the same recording, or this one's own last run,
        // is still ending: it waits for it.
        if (job->running || m_ending.contains(recording)) {
            ++i;
            continue;
        }
        m_waiting.removeAt(i);
        ++m_active;
        begin(job);
    }
}

// reportedAt is reset to 0, so the first report of this run records a starting point instead of a
// speed.
void DownloadQueue::begin(std::shared_ptr<Job> job)
{
    job->state = Downloading;
    job->running = true;
    job->stopped = false;
    job->reportedAt = 0;
    Q_EMIT changed(job->record.recording);
    runDetached(run(std::move(job)), u"a download"_s, lcLibrary());
}

// The m_ending entry is cleared only if it belongs to this job; then the slot is freed and pump()
// may start the job that was waiting on it.
void DownloadQueue::ended(const std::shared_ptr<Job> &job)
{
    job->running = false;
    job->reply = nullptr;
    const QString recording = job->record.recording;
    if (m_ending.value(recording) == job) {
        m_ending.remove(recording);
    }
    --m_active;
    pump();
}

// Fetches the transcripts only after a whole file has arrived. A stopped run keeps Done once the
// file has its final name, but a removed job always settles as Stopped.
QCoro::Task<> DownloadQueue::run(std::shared_ptr<Job> job)
{
    const Guard self(this);
    auto transferred = transfer(job);
    Attempt attempt = co_await std::move(transferred);
    if (!usable(self)) {
        co_return;
    }
    // A recording that has arrived whole is kept: a pause asked since comes
    // too late, a removal does not.
    if (attempt.outcome == Outcome::Done && !job->removed) {
        auto kept = keepTranscript(job);
        co_await std::move(kept);
        if (!usable(self)) {
            co_return;
        }
    }
    if (job->removed || (job->stopped && attempt.outcome != Outcome::Done)) {
        attempt.outcome = Outcome::Stopped;
    }
    settle(job, attempt);
}

void DownloadQueue::fail(const std::shared_ptr<Job> &job, Reason reason, const QString &message)
{
    const QString recording = job->record.recording;
    qCWarning(lcLibrary).noquote() << u"the download of %1 failed: %2"_s.arg(job->record.number, message);
    job->state = Failed;
    job->reason = reason;
    job->bytesPerSecond = 0;
    job->record.reason = reasonKey(reason);
    runDetached(m_store.setState(recording, DownloadRecord::failed, job->record.reason), u"storing a download"_s, lcLibrary());
    Q_EMIT changed(recording);
    Q_EMIT failed(recording, message);
    batchEnded(recording, false);
}

// Decides the job's next state from the attempt; every branch except a pending retry ends with
// ended(), which frees the slot.
void DownloadQueue::settle(const std::shared_ptr<Job> &job, const Attempt &attempt)
{
    const QString recording = job->record.recording;
    switch (attempt.outcome) {
    case Outcome::Stopped:
        if (job->removed) {
            // Removed while it ran: its files go now that nothing of it
            // writes any more.
            removeFilesOf(job);
        } else if (job->state == Downloading) {
            job->state = Queued;
        }
        // A job resumed while its stopped run was ending is already Queued and waiting; the
        // contains check keeps it from being listed twice.
        if (job->state == Queued && !job->removed && !m_waiting.contains(recording)) {
            m_waiting.prepend(recording);
        }
        Q_EMIT changed(recording);
        break;
    case Outcome::Done:
        job->state = Done;
        job->record.state = DownloadRecord::done;
        // The stored size is read from the renamed file on disk, not from the reported total.
        job->record.size = QFileInfo(pathOf(job->record.file)).size();
        job->record.validator.clear();
        job->bytesPerSecond = 0;
        runDetached(m_store.markDone(recording, job->record.size), u"storing a download"_s, lcLibrary());
        Q_EMIT changed(recording);
        Q_EMIT finishedDownload(recording);
        batchEnded(recording, true);
        break;
    case Outcome::Failed:
        // For these reasons, the part file and the stored validator and size are dropped, so a
        // later resume starts from zero.
        if (attempt.reason == NotFound || attempt.reason == ServerError) {
            // Nothing to go on with: the server has no such file.
            QFile::remove(pathOf(job->record.file) + u".part"_s);
            job->received = 0;
            job->total = -1;
            job->record.validator.clear();
            job->record.size = 0;
            runDetached(m_store.setAnswer(recording, QString(), 0), u"storing a download"_s, lcLibrary());
        }
        fail(job, attempt.reason, attempt.message);
        break;
    case Outcome::Broken:
        // The count restarts whenever an attempt brought new bytes. With maxRetries 3, the fourth
        // broken attempt in a row without data gives retries 4, and the job fails.
        job->retries = attempt.progressed ? 0 : job->retries + 1;
        if (job->retries <= m_options.maxRetries) {
            // Keeps its place among the running ones while it waits.
            QTimer::singleShot(m_options.retryDelay, this, [this, job] {
                if (job->stopped || m_closing) {
                    if (!m_closing) {
                        settle(job, Attempt{Outcome::Stopped, false, QString()});
                    }
                    return;
                }
                runDetached(run(job), u"a download"_s, lcLibrary());
            });
            return;
        }
        // A broken attempt with no reason is reported as NetworkError.
        fail(job, attempt.reason == NoReason ? NetworkError : attempt.reason, attempt.message);
        break;
    }
    ended(job);
}

// Reports at most once per progressInterval unless now is set. The speed is the bytes since the
// last report times 1000, divided by the milliseconds since then: 512000 bytes in 500 ms gives
// 1024000 bytes per second.
void DownloadQueue::reportProgress(Job &job, bool now)
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    // The + 1 keeps the time from ever being 0, which reportedAt uses to mean no report yet.
    const qint64 at = clock.elapsed() + 1;
    const qint64 interval = m_options.progressInterval.count();
    if (!now && job.reportedAt != 0 && at - job.reportedAt < interval) {
        return;
    }
    if (job.reportedAt != 0 && at > job.reportedAt) {
        job.bytesPerSecond = double(std::max<qint64>(job.received - job.reportedBytes, 0)) * 1000.0
            / double(at - job.reportedAt);
    }
    job.reportedAt = at;
    job.reportedBytes = job.received;
    Q_EMIT changed(job.record.recording);
}

// Runs one HTTP attempt for a job, resuming from the part file's length, and returns how it ended;
// the file is always closed before it returns.
QCoro::Task<DownloadQueue::Attempt> DownloadQueue::transfer(std::shared_ptr<Job> job)
{
    const Guard self(this);
    const QString target = pathOf(job->record.file);
    const QString partPath = target + u".part"_s;
    if (!QDir().mkpath(m_folder)) {
        co_return Attempt{Outcome::Failed, false, u"cannot make the folder %1"_s.arg(m_folder), NotWritable};
    }
    QFuture<OpenedPart> opening = openPart(partPath);
    OpenedPart opened = co_await opening;
    // A pause or removal during the open ends the attempt; dropping the opened part file closes
    // it.
    if (!usable(self) || job->stopped) {
        co_return Attempt{Outcome::Stopped, false, QString()};
    }
    if (!opened.part) {
        co_return Attempt{Outcome::Failed, false, opened.error, reasonOfError(opened.errorNumber)};
    }
    const std::shared_ptr<PartFile> part = std::move(opened.part);
    const qint64 offset = opened.size;
    job->received = offset;

    QNetworkRequest request{QUrl(job->record.url)};
    // The bytes as stored: a range of a compressed form would not fit.
    request.setRawHeader("Accept-Encoding", "identity");
    // A transfer that receives no data for this long is aborted by the network layer; the code
    // below counts the resulting cancel or timeout error as Stalled.
    request.setTransferTimeout(int(m_options.stallTimeout.count()));
    if (offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        // If the file has changed since the validator was stored, the server sends the whole file
        // with 200, which the metadata handler handles by cutting the part file.
        if (!job->record.validator.isEmpty()) {
            request.setRawHeader("If-Range", job->record.validator.toUtf8());
        }
    }
    QNetworkReply *raw = m_network->get(request);
    // The reply is deleted later, after the coroutine has left, and not while one of its own
    // signals is running.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });
    // A bounded read buffer, together with drain() pausing, holds the network back while the
    // writer is behind.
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
        if (!progress->writing || job->stopped) {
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
        // The abort is queued because drain() may be running inside one of the reply's own
        // signals.
        if (part->failed.load()) {
            progress->writing = false;
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        reportProgress(*job, false);
    };
    // A 206 answer must start at the offset that was asked for; for example, when asking from
    // 4096, "bytes 4096-9999/10000" is accepted with a total of 10000. Any other answer besides
    // 200 and a redirect leaves writing off, so its body is ignored.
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
            // Counting restarts at zero because the cut of the part file is posted ahead of any
            // new write.
            job->received = 0;
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            job->total = length.isValid() ? length.toLongLong() : -1;
            progress->writing = true;
        } else {
            return;
        }
        // A strong ETag is preferred; a weak or missing one is replaced by Last-Modified, which
        // may itself be empty.
        QString validator = QString::fromLatin1(raw->rawHeader("ETag"));
        if (validator.isEmpty() || validator.startsWith(u"W/"_s)) {
            validator = QString::fromLatin1(raw->rawHeader("Last-Modified"));
        }
        // Kept with the row, so that after a restart a download that has
        // not finished still shows how much of how much it has.
        const qint64 length = std::max<qint64>(job->total, 0);
        if (validator != job->record.validator || length != job->record.size) {
            job->record.validator = validator;
            job->record.size = length;
            runDetached(m_store.setAnswer(job->record.recording, validator, length), u"storing a download"_s,
                        lcLibrary());
        }
    });
    connect(raw, &QNetworkReply::readyRead, raw, [weakDrain] {
        if (const auto now = weakDrain.lock()) {
            (*now)(false);
        }
    });

    // Waits until the reply has finished, whether it completed, failed or was aborted.
    co_await raw;
    if (!usable(self)) {
        co_return Attempt{Outcome::Stopped, false, QString()};
    }
    // The rest, at most one read buffer.
    (*drain)(true);
    job->reply = nullptr;
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString url = job->record.url;

    // Every attempt ends with its writes done and the file closed: the next
    // one starts from the part file's real length.
    const auto closed = [&](bool place) -> QCoro::Task<std::pair<QString, int>> {
        QFuture<std::pair<QString, int>> done = settle(part, place, partPath, target);
        const std::pair<QString, int> error = co_await done;
        co_return error;
    };
    // The default outcome applies to a complete 200 or 206 whose length matched, or whose length
    // was unknown.
    Attempt attempt{Outcome::Done, true, QString()};
    bool startOver = false;
    const QNetworkReply::NetworkError networkError = raw->error();
    // The order of these checks decides the outcome. When a write failed, the message and reason
    // come from the closing step, which reports the part file's own error.
    if (job->stopped) {
        // Paused or removed: what was handed over is written and the file
        // closed before the run ends.
        attempt = {Outcome::Stopped, false, QString()};
    } else if (part->failed.load()) {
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
        attempt = {Outcome::Failed, false, u"%1: %2 (%3)"_s.arg(url, raw->errorString()).arg(status),
                   status == 404 || status == 410 ? NotFound : ServerError};
    } else if (status >= 500) {
        attempt = {Outcome::Broken, progress->progressed, u"%1: %2 (%3)"_s.arg(url, raw->errorString()).arg(status),
                   ServerError};
    } else if (networkError != QNetworkReply::NoError) {
        const bool stalled =
            networkError == QNetworkReply::OperationCanceledError || networkError == QNetworkReply::TimeoutError;
        attempt = {Outcome::Broken, progress->progressed, u"%1: %2"_s.arg(url, raw->errorString()),
                   stalled ? Stalled : NetworkError};
    } else if (status != 200 && status != 206) {
        attempt = {Outcome::Failed, false, u"%1: unexpected answer %2"_s.arg(url).arg(status), ServerError};
    } else if (job->total >= 0 && job->received != job->total) {
        attempt = {Outcome::Broken, progress->progressed,
                   u"%1: ended after %2 of %3 bytes"_s.arg(url).arg(job->received).arg(job->total), NetworkError};
    }
    // Posted before the closing step, so the part file is cut before it is closed, and the next
    // attempt starts from zero.
    if (startOver) {
        post([part] { part->truncate(); });
    }
    // Flushed to the disk before it takes its name (a file under its own
    // name is whole), on the writer thread: flushing a large file takes long.
    auto closing = closed(attempt.outcome == Outcome::Done);
    const auto [error, errorNumber] = co_await std::move(closing);
    // Once paused, only an attempt whose file was already renamed without error still counts as
    // Done.
    if (!usable(self) || job->removed || (job->stopped && !(attempt.outcome == Outcome::Done && error.isEmpty()))) {
        co_return Attempt{Outcome::Stopped, false, QString()};
    }
    if (!error.isEmpty()) {
        co_return Attempt{Outcome::Failed, false, error, reasonOfError(errorNumber)};
    }
    if (attempt.outcome == Outcome::Done) {
        job->total = QFileInfo(target).size();
        job->received = job->total;
    }
    co_return attempt;
}

// Fetches the number's transcript and its extension next to the recording when a content server is
// set. Any failure is logged at info level and the recording stays Done; an empty extension URL
// removes an extension file left from before.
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
        if (!usable(self) || job->removed) {
            co_return;
        }
        const QString mainPath = transcriptPath(number);
        auto main = fetchTranscriptFile(*m_network, urls.main, mainPath, m_options.stallTimeout);
        co_await std::move(main);
        if (!usable(self) || job->removed) {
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

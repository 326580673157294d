/*
 * Keeps the transcript index in step with the catalogue in the background. run() reads the source
 * setting, the catalogue and what the index already knows, then builds one shared queue: new
 * numbers (locally kept ones first), then known ones not checked recently. Several work()
 * coroutines take numbers from that queue and hand each to indexOne. indexOne uses a kept copy or
 * downloads the files, parses them on a worker thread, and stores, marks checked or marks failed.
 * A generation counter, bumped by stop() and by disabling, makes every suspended coroutine drop
 * its result, and a busy server ends the run with a timed retry.
 */
#include "search/transcript_indexer.h"

#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "common/worker.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "transcript/lyrics_model_builder.h"
#include "db_helpers/search_text.h"
#include "transcript/transcript_fetch.h"
#include "transcript/transcript_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoroFuture>
#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

qint64 now()
{
    // Milliseconds since the epoch, the same clock as Document::checkedAt.
    return QDateTime::currentMSecsSinceEpoch();
}

// The server asks us to wait, or is not there.
bool serverBusy(int status)
{
    // Status 0 (no answer), 429 or any 5xx pauses indexing for a retry instead of marking the
    // transcript failed.
    return status == 0 || status == 429 || (status >= 500 && status <= 599);
}

// What parseFiles hands back from the worker thread.
struct Parsed {
    QString error; // empty when parsed
    QString fingerprint;
    QList<TranscriptIndex::Line> lines;
};

// On a worker thread: reads the files, parses them and keeps the lines that
// hold a word.
Parsed parseFiles(const QString &mainPath, const QString &extPath)
{
    Parsed parsed;
    TranscriptFile main = TranscriptFile::open(mainPath);
    TranscriptFile::Result mainText = main.read();
    if (mainText.status != TranscriptFile::Status::Ok) {
        // An unreadable main file gives an error with no fingerprint; the extension is not looked
        // at.
        parsed.error = mainText.error.isEmpty() ? u"%1: cannot be read"_s.arg(mainPath) : mainText.error;
        return parsed;
    }
    QString extText; // an unreadable extension leaves the main lines alone
    if (!extPath.isEmpty()) {
        TranscriptFile ext = TranscriptFile::open(extPath);
        TranscriptFile::Result read = ext.read();
        if (read.status == TranscriptFile::Status::Ok) {
            extText = read.text;
        }
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(mainText.text.toUtf8());
    // The zero byte separates the two texts, so a main "ab" with no extension does not hash like
    // main "a" with extension "b".
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(extText.toUtf8());
    // The hex digest is what indexOne compares with the stored fingerprint to tell an unchanged
    // transcript.
    parsed.fingerprint = QString::fromLatin1(hash.result().toHex());
    try {
        auto builder = LyricsModelBuilder::create();
        builder.bindLyricToMain(mainText.text);
        if (!extText.isEmpty()) {
            try {
                builder.bindLyricToExt(extText);
            } catch (const LyricParseError &) {
                // a damaged extension: the main lines alone
            }
        }
        const TranscriptModel model = builder.getModel();
        parsed.lines.reserve(model.lines.size());
        auto add = [&](const std::optional<qint64> &start, const std::optional<QString> &line) {
            // Lines are cut to maxLineChars before counting, and the count travels with the line
            // so the index need not count again.
            QString text = line.value_or(QString()).left(transcript_limits::maxLineChars);
            const qsizetype words = search_text::wordCount(text);
            // A line with no word, such as a missing extension text, is left out.
            if (words > 0) {
                parsed.lines.append({start, std::move(text), words});
            }
        };
        // The extension's line (the translation) is found as a line of its
        // own, at the same time.
        for (const TranscriptLine &line : model.lines) {
            // Main and extension texts each become their own line with the same start time.
            add(line.startTime, line.mainText);
            add(line.startTime, line.extText);
        }
    } catch (const std::exception &error) {
        // Any parse error becomes the failure text, and the transcript is then marked failed.
        parsed.error = QString::fromUtf8(error.what());
        return parsed;
    }
    if (parsed.lines.isEmpty()) {
        // Files that parse but yield no line with a word also count as a failure.
        parsed.error = u"no timed line"_s;
    }
    return parsed;
}

} // namespace

TranscriptIndexer::TranscriptIndexer(TranscriptIndex &index, CatalogueStore &catalogue, SettingsStore &settings,
                                     ContentServer &server, Options options, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_catalogue(&catalogue)
    , m_settings(&settings)
    , m_server(&server)
    , m_options(options)
    , m_network(new QNetworkAccessManager(this))
{
    m_retry.setSingleShot(true);
    // The single-shot retry timer simply calls start() again.
    connect(&m_retry, &QTimer::timeout, this, &TranscriptIndexer::start);
}

TranscriptIndexer::~TranscriptIndexer() = default;

void TranscriptIndexer::start()
{
    if (!m_enabled || m_stopped) {
        return;
    }
    // A start request during a run is remembered and acted on when the run ends, so two runs never
    // overlap.
    if (m_running) {
        m_again = true;
        return;
    }
    m_retry.stop();
    // Running is set before the coroutine begins, so a start() arriving while it is suspended sees
    // m_running.
    setRunning(true, false);
    runDetached(run(), u"indexing the transcripts"_s, lcTranscript());
}

void TranscriptIndexer::stop()
{
    // Nothing here sets m_stopped back, so every later start() returns at once.
    m_stopped = true;
    // Bumping the generation makes each run, work and indexOne coroutine stop at its next
    // current() check.
    ++m_generation;
    m_queue.clear();
    m_retry.stop();
    // The transfers under way end now: each waiter sees its reply fail.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
}

void TranscriptIndexer::setEnabled(bool on)
{
    if (on == m_enabled) {
        return;
    }
    m_enabled = on;
    Q_EMIT enabledChanged();
    if (on) {
        start();
        return;
    }
    // Disabling drops all pending work and empties the index, and resets the indexed and failed
    // counters to zero.
    ++m_generation;
    m_queue.clear();
    m_again = false;
    m_retry.stop();
    // Issued after every store of the work begun before: the index ends empty.
    auto cleared = m_index.clear();
    m_indexed = 0;
    m_failed = 0;
    Q_EMIT progressChanged();
}

QCoro::Task<> TranscriptIndexer::finished()
{
    // Returns at once when no run is going; otherwise waits for that run's runEnded signal.
    if (m_running) {
        co_await qCoro(this, &TranscriptIndexer::runEnded);
    }
}

bool TranscriptIndexer::current(const Guard<TranscriptIndexer> &self, quint64 generation) const
{
    // False when the object was destroyed while a coroutine was suspended, or when stop() or
    // disabling bumped the generation since the coroutine began.
    return self && generation == m_generation;
}

void TranscriptIndexer::setRunning(bool running, bool waiting)
{
    // The signal is emitted only when either flag actually changes.
    if (m_running != running || m_waiting != waiting) {
        m_running = running;
        m_waiting = waiting;
        Q_EMIT runningChanged();
    }
}

QCoro::Task<> TranscriptIndexer::run()
{
    // Taken before any co_await, because the object may be destroyed while this coroutine is
    // suspended.
    const Guard self(this);
    const quint64 generation = m_generation;
    m_busy = false;
    try {
        // The source defaults to "32k" when there is no settings store. With "32ke" the catalogue
        // is not read, messages stays empty and the run ends without work.
        QString source = u"32k"_s;
        if (m_settings) {
            auto read = m_settings->readSource();
            source = co_await std::move(read);
        }
        QList<Message> messages;
        if (current(self, generation) && m_catalogue && source != u"32ke"_s) {
            auto all = m_catalogue->all();
            messages = co_await std::move(all);
        }
        QHash<QString, TranscriptIndex::Document> known;
        if (current(self, generation) && !messages.isEmpty()) {
            auto documents = m_index.documents();
            known = co_await std::move(documents);
        }
        if (current(self, generation) && !messages.isEmpty()) {
            // For example, with now() at 1000000 and a recheckAfter of 600000, documents last
            // checked before 400000 are queued again.
            const qint64 stale = now() - m_options.recheckAfter.count();
            // This snapshot is what work() reads to tell whether a number is known and whether it
            // had failed.
            m_known = known;
            m_queue.clear();
            QStringList rechecks;
            QSet<QString> seen;
            m_total = 0;
            m_indexed = 0;
            m_failed = 0;
            for (const Message &message : std::as_const(messages)) {
                // A number listed twice in the catalogue is counted and queued once.
                if (seen.contains(message.number)) {
                    continue;
                }
                seen.insert(message.number);
                ++m_total;
                const auto found = known.constFind(message.number);
                if (found == known.constEnd()) {
                    // New; a kept one first, as it needs no transfer.
                    if (m_kept && m_kept(message.number)) {
                        m_queue.prepend(message.number);
                    } else {
                        m_queue.append(message.number);
                    }
                    continue;
                }
                // Known transcripts start out counted by their note, as failed or as indexed.
                found->failed ? ++m_failed : ++m_indexed;
                if (found->checkedAt < stale) {
                    rechecks.append(message.number);
                }
            }
            // Stale rechecks go after every new number, so unindexed messages come first.
            m_queue.append(rechecks);
            Q_EMIT progressChanged();
            std::vector<QCoro::Task<>> workers;
            // At least one worker, even when transfers is zero or less. Workers share m_queue, so
            // up to `transfers` transcripts are handled at once.
            for (int i = 0; i < std::max(1, m_options.transfers); ++i) {
                workers.push_back(work(generation));
            }
            for (auto &worker : workers) {
                co_await std::move(worker);
            }
        }
    } catch (const std::exception &error) {
        // The error is logged and the run still ends normally below.
        qCWarning(lcTranscript).noquote() << u"indexing the transcripts failed: "_s + QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    // A busy server counts only for a run still current, so a stopped or disabled run never
    // schedules a retry.
    const bool busy = m_busy && current(self, generation);
    setRunning(false, busy);
    Q_EMIT runEnded();
    if (busy && !m_stopped && m_enabled) {
        // The retry's start() builds the queue again from the catalogue, so numbers dropped from a
        // busy run are picked up then.
        m_retry.start(m_options.retryAfter);
    } else if (std::exchange(m_again, false)) {
        // Otherwise a start request made during this run is carried out now.
        start();
    }
}

QCoro::Task<> TranscriptIndexer::work(quint64 generation)
{
    const Guard self(this);
    // m_busy is shared, so once one worker hits a busy server, every worker stops taking numbers.
    while (current(self, generation) && !m_busy && !m_queue.isEmpty()) {
        const QString number = m_queue.takeFirst();
        const auto found = m_known.constFind(number);
        const bool isKnown = found != m_known.constEnd();
        // An unknown number gets a default Document, which work() only uses together with isKnown.
        const TranscriptIndex::Document known = isKnown ? *found : TranscriptIndex::Document{};
        auto one = indexOne(number, known, isKnown);
        const Outcome outcome = co_await std::move(one);
        // After a stop or disable, the counters are left as they were.
        if (!current(self, generation)) {
            co_return;
        }
        switch (outcome) {
        case Outcome::Stored:
            if (!isKnown) {
                ++m_indexed;
            } else if (known.failed) {
                // A previously failed transcript moves from failed to indexed: failed 3 and
                // indexed 10 become 2 and 11. A re-stored good one changes neither.
                --m_failed;
                ++m_indexed;
            }
            break;
        case Outcome::Failed:
            if (!isKnown) {
                ++m_failed;
            } else if (!known.failed) {
                --m_indexed;
                ++m_failed;
            }
            break;
        case Outcome::ServerBusy:
            // The number is not put back in the queue; the retry run queues it again.
            m_busy = true;
            break;
        case Outcome::Unchanged:
        case Outcome::Dropped:
            break;
        }
        Q_EMIT progressChanged();
    }
}

QCoro::Task<TranscriptIndexer::Outcome> TranscriptIndexer::indexOne(QString number, TranscriptIndex::Document known,
                                                                    bool isKnown)
{
    const Guard self(this);
    // Captured at entry, so a stop or disable during any await makes the result Dropped.
    const quint64 generation = m_generation;
    QString mainPath;
    QString extPath;
    bool fetched = false;
    if (m_kept) {
        // A kept copy is used only if its main file exists, and its extension only if that file
        // exists too.
        if (const auto kept = m_kept(number); kept && QFile::exists(kept->first)) {
            mainPath = kept->first;
            extPath = QFile::exists(kept->second) ? kept->second : QString();
        }
    }
    QString failure;
    if (mainPath.isEmpty()) {
        if (!m_server) {
            // Without a kept copy or a server nothing is noted, so the number stays new and is
            // queued again on the next run.
            co_return Outcome::Dropped;
        }
        try {
            auto ask = askTranscriptUrls(*m_server, number);
            const TranscriptUrls urls = co_await std::move(ask);
            if (!current(self, generation)) {
                co_return Outcome::Dropped;
            }
            mainPath = transcript_files::mainPath(m_folder.path(), number);
            auto main = fetchTranscriptFile(*m_network, urls.main, mainPath, m_options.stall);
            co_await std::move(main);
            // Marks that the files were downloaded, so they are deleted after parsing; kept copies
            // are not.
            fetched = true;
            if (!urls.extension.isEmpty() && current(self, generation)) {
                extPath = transcript_files::extensionPath(m_folder.path(), number);
                auto ext = fetchTranscriptFile(*m_network, urls.extension, extPath, m_options.stall);
                co_await std::move(ext);
            }
        } catch (const ContentError &error) {
            // A busy status makes the result ServerBusy; any other status becomes a failure text
            // and a failed note.
            if (serverBusy(error.status())) {
                co_return Outcome::ServerBusy;
            }
            failure = error.message();
        } catch (const TranscriptFetchError &error) {
            // A file that was too large is a failure even when its status looks busy.
            if (!error.tooLarge() && serverBusy(error.status())) {
                co_return Outcome::ServerBusy;
            }
            failure = QString::fromUtf8(error.what());
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!current(self, generation)) {
            co_return Outcome::Dropped;
        }
    }
    Parsed parsed;
    if (failure.isEmpty()) {
        // Parsing runs off this thread, with the paths captured by value.
        QFuture<Parsed> future = runOnWorker([mainPath, extPath] { return parseFiles(mainPath, extPath); });
        parsed = co_await future;
        if (fetched) {
            QFile::remove(mainPath);
            if (!extPath.isEmpty()) {
                QFile::remove(extPath);
            }
        }
        if (!current(self, generation)) {
            co_return Outcome::Dropped;
        }
        failure = parsed.error;
    }
    try {
        if (!failure.isEmpty()) {
            qCWarning(lcTranscript).noquote() << u"the transcript of %1 cannot be indexed: "_s.arg(number) + failure;
            auto marked = m_index.markFailed(number, now());
            co_await std::move(marked);
            co_return Outcome::Failed;
        }
        // A good transcript whose fingerprint has not changed only gets its checked time updated;
        // its lines are not written again.
        if (isKnown && !known.failed && known.fingerprint == parsed.fingerprint) {
            auto checked = m_index.markChecked(number, now());
            co_await std::move(checked);
            co_return Outcome::Unchanged;
        }
        // store() replaces whatever the index held for this number.
        auto stored = m_index.store(number, parsed.fingerprint, parsed.lines, now());
        co_await std::move(stored);
        co_return Outcome::Stored;
    } catch (const DbError &error) {
        // On a database error nothing is noted and the counters stay as they were; the result is
        // Dropped.
        qCWarning(lcTranscript).noquote() << u"the transcript of %1 cannot be stored: "_s.arg(number) + error.message();
    }
    co_return Outcome::Dropped;
}

} // namespace halvane

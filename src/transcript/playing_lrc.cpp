/*
 * Runs the loads of the transcript area. reload bumps m_generation, resets the flags, refreshes
 * the display settings and, for a song, starts load. After reading the source setting, load starts
 * a cache read and a download side by side. readLyric opens offline or cached files, parses them
 * on a worker and sets the model only for the current generation and the newest read.
 * downloadLyric fetches fresh files into the cache and then reads them through readLyric. Each
 * coroutine checks usable(self) after every await, because the object may have gone or be closing
 * by then.
 */
#include "transcript/playing_lrc.h"

#include "common/logging.h"

#include "common/detached.h"
#include "common/worker.h"
#include "db_helpers/settings_records.h"
#include "platform/directories.h"
#include "transcript/lyrics_model_builder.h"
#include "transcript/transcript_fetch.h"
#include "transcript/transcript_file.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Shared by all instances and read by downloadsInFlight.
std::atomic<int> liveDownloads{0};

// Counts a download coroutine for as long as its frame exists.
struct DownloadInFlight {
    // A DownloadInFlight local lives as long as the coroutine frame, so the count drops however
    // the coroutine ends: an early co_return, a caught exception or the end. Copying is deleted so
    // that one frame counts once.
    DownloadInFlight() { ++liveDownloads; }
    ~DownloadInFlight() { --liveDownloads; }
    DownloadInFlight(const DownloadInFlight &) = delete;
    DownloadInFlight &operator=(const DownloadInFlight &) = delete;
};

// What a read of the cache yields: the model, and the files that must go.
struct CacheRead {
    TranscriptModel transcript;
    QStringList errors;
    // Each unusable file keeps the Result it was read with, so that removeIfUnchanged is given
    // both the path and that result.
    QList<std::pair<QString, TranscriptFile::Result>> unusable;
};

// The files of one read, opened together on the interface thread, where the
// downloads rename theirs into place: no rename can come between them.
struct OpenedTranscript {
    TranscriptFile main;
    std::optional<TranscriptFile> ext;
};

// Reads and parses on a worker thread. Nothing cached yet is the ordinary
// case: an empty transcript, no message.
CacheRead readCached(OpenedTranscript &files)
{
    CacheRead read;
    // With the main file missing the extension is not read either, and no error is recorded.
    if (files.main.missing()) {
        return read;
    }
    // Only an Ok status yields text. Missing becomes a message naming the path, and any other
    // status contributes result.error. Unusable files are also queued for removal.
    const auto take = [&read](TranscriptFile &file) -> std::optional<QString> {
        TranscriptFile::Result result = file.read();
        if (result.status == TranscriptFile::Status::Ok) {
            return std::move(result.text);
        }
        if (result.status == TranscriptFile::Status::Missing) {
            read.errors.append(u"%1 is missing"_s.arg(file.path()));
        } else {
            read.errors.append(result.error);
        }
        if (result.status == TranscriptFile::Status::Unusable) {
            read.unusable.append({file.path(), result});
        }
        return std::nullopt;
    };
    const std::optional<QString> main = take(files.main);
    const std::optional<QString> ext = files.ext ? take(*files.ext) : std::nullopt;
    // When either wanted file failed, nothing is parsed and the transcript stays empty, rather
    // than showing the main text without its extension.
    if (!main || (files.ext && !ext)) {
        return read;
    }
    // A parse error becomes one more message, and read.transcript stays empty.
    try {
        auto builder = LyricsModelBuilder::create();
        builder.bindLyricToMain(*main);
        if (ext) {
            builder.bindLyricToExt(*ext);
        }
        read.transcript = builder.getModel();
    } catch (const LyricParseError &error) {
        read.errors.append(error.message());
    }
    return read;
}

} // namespace

PlayingLrc::PlayingLrc(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

// follow is used rather than setSettings, so construction emits no settingsChanged and starts no
// load.
PlayingLrc::PlayingLrc(SettingsStore *settings, ContentServer *server, QObject *parent)
    : PlayingLrc(parent)
{
    follow(settings);
    // The server is set directly, without contentServerChanged.
    m_server = server;
}

PlayingLrc::~PlayingLrc()
{
    // A download waits for its answer's end, which a reply deleted with the
    // network manager never announces: abort each one, so that its coroutine
    // resumes now, sees m_closing and ends.
    m_closing = true;
    // Replies are found as children of m_network, which is where QNetworkAccessManager parents the
    // replies it creates.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        reply->abort();
    }
}

int PlayingLrc::downloadsInFlight()
{
    return liveDownloads.load();
}

void PlayingLrc::classBegin()
{
    // m_complete starts true, so objects made in C++ load on each setter. QML creation clears it
    // here until componentComplete, which runs the first load once.
    m_complete = false;
}

void PlayingLrc::componentComplete()
{
    m_complete = true;
    reload();
}

void PlayingLrc::setSettings(SettingsStore *settings)
{
    if (m_settings == settings) {
        return;
    }
    follow(settings);
    Q_EMIT settingsChanged();
    reload();
}

void PlayingLrc::follow(SettingsStore *settings)
{
    // The values are captured before the switch so that a signal fires only when the visible value
    // changes. For example, moving between two stores with equal alignment emits no
    // alignmentChanged.
    const bool highlightBefore = highlight();
    const int alignmentBefore = alignment();
    // Dropping the old connections stops changes in the previous store from reaching this object.
    disconnect(m_highlightFollowed);
    disconnect(m_alignmentFollowed);
    m_settings = settings;
    if (settings) {
        m_highlightFollowed = connect(settings, &SettingsStore::highlightChanged, this, &PlayingLrc::highlightChanged);
        m_alignmentFollowed = connect(settings, &SettingsStore::lyricAlignChanged, this, &PlayingLrc::alignmentChanged);
    }
    if (highlight() != highlightBefore) {
        Q_EMIT highlightChanged();
    }
    if (alignment() != alignmentBefore) {
        Q_EMIT alignmentChanged();
    }
}

bool PlayingLrc::highlight() const
{
    return m_settings && m_settings->highlight();
}

int PlayingLrc::alignment() const
{
    return m_settings ? m_settings->transcriptAlignment() : SettingsStore::alignmentFor(QString());
}

void PlayingLrc::setContentServer(ContentServer *server)
{
    if (m_server == server) {
        return;
    }
    m_server = server;
    Q_EMIT contentServerChanged();
    // Only a song's load uses the server, so without a number nothing is reloaded.
    if (!m_number.isEmpty()) {
        reload();
    }
}

QString PlayingLrc::cacheDirectory() const
{
    // The default folder is resolved lazily and kept in the mutable member. After setting an empty
    // path, the default is resolved again on the next read.
    if (m_cacheDirectory.isEmpty()) {
        m_cacheDirectory = platform::privateCacheDirectory(u"transcripts"_s);
    }
    return m_cacheDirectory;
}

void PlayingLrc::setCacheDirectory(const QString &path)
{
    if (m_cacheDirectory == path) {
        return;
    }
    // Changing the folder starts no load; the next load uses it.
    m_cacheDirectory = path;
    Q_EMIT cacheDirectoryChanged();
}

void PlayingLrc::setOfflineDirectory(const QString &path)
{
    if (m_offlineDirectory == path) {
        return;
    }
    m_offlineDirectory = path;
    Q_EMIT offlineDirectoryChanged();
    if (!m_number.isEmpty()) {
        reload();
    }
}

void PlayingLrc::setNumber(const QString &number)
{
    if (m_number == number) {
        return;
    }
    m_number = number;
    Q_EMIT numberChanged();
    reload();
}

QString PlayingLrc::safeFileStem(const QString &number)
{
    return transcript_files::fileStem(number);
}

QString PlayingLrc::mainFilePath(const QString &number) const
{
    return transcript_files::mainPath(cacheDirectory(), number);
}

QString PlayingLrc::extFilePath(const QString &number) const
{
    return transcript_files::extensionPath(cacheDirectory(), number);
}

void PlayingLrc::setHasExtension(bool value)
{
    if (m_hasExtension != value) {
        m_hasExtension = value;
        Q_EMIT hasExtensionChanged();
    }
}

void PlayingLrc::setFetchFailed(bool value)
{
    if (m_fetchFailed != value) {
        m_fetchFailed = value;
        Q_EMIT fetchFailedChanged();
    }
}

void PlayingLrc::reload()
{
    if (!m_complete) {
        return;
    }
    // The generation is bumped first, so any coroutine started earlier drops its result even when
    // this reload stops early for lack of settings or a song.
    const quint64 generation = ++m_generation;
    setHasExtension(false);
    setFetchFailed(false);
    if (!m_settings) {
        return;
    }
    // This refresh is not awaited, and it runs whether or not a song is set.
    runDetached(_loadSetting(), u"reading the transcript settings"_s, lcTranscript());
    if (m_number.isEmpty()) {
        return;
    }
    runDetached(load(m_number, generation), u"loading the transcript"_s, lcTranscript());
}

QCoro::Task<QString> PlayingLrc::readSource()
{
    const Guard<SettingsStore> settings(m_settings);
    if (!settings) {
        // Without a store the source counts as "32k", so a load whose store went away still goes
        // on.
        co_return u"32k"_s;
    }
    auto read = settings->readSource();
    const QString source = co_await std::move(read);
    co_return source;
}

QCoro::Task<> PlayingLrc::load(QString number, quint64 generation)
{
    const Guard self(this);
    auto sourceQuery = readSource();
    const QString source = co_await std::move(sourceQuery);
    // A load stops when the object has gone or is closing, when a newer reload has started, or
    // when the source is anything but "32k".
    if (!usable(self) || generation != m_generation || source != u"32k"_s) {
        co_return;
    }
    if (cacheDirectory().isEmpty()) {
        co_return; // already reported: without a folder there is nothing to show or keep
    }
    // The cached transcript shows at once; the download brings the current one.
    runDetached(readLyric(number, generation), u"reading the transcript"_s, lcTranscript());
    runDetached(downloadLyric(number, generation), u"downloading the transcript"_s, lcTranscript());
}

QCoro::Task<> PlayingLrc::readLyric(QString number, quint64 generation)
{
    if (generation != m_generation) {
        co_return;
    }
    const Guard self(this);
    // The serial is taken when the read starts, so the order of starting, not of finishing,
    // decides which read may show.
    const quint64 serial = ++m_readSerial;
    OpenedTranscript files;
    // A transcript kept with a downloaded message comes first: it is there
    // with no network and whatever the cache folder lost.
    bool offline = false;
    // When the offline folder holds the main file, both files come from there, and an offline
    // extension sets hasExtension.
    if (!m_offlineDirectory.isEmpty()) {
        TranscriptFile main = TranscriptFile::open(transcript_files::mainPath(m_offlineDirectory, number));
        if (!main.missing()) {
            offline = true;
            files.main = std::move(main);
            TranscriptFile ext = TranscriptFile::open(transcript_files::extensionPath(m_offlineDirectory, number));
            if (!ext.missing()) {
                files.ext = std::move(ext);
                setHasExtension(true);
            }
        }
    }
    if (!offline) {
        files.main = TranscriptFile::open(mainFilePath(number));
        // The cached extension is opened only once hasExtension is already true. Right after a
        // reload, which clears it, the first cache read opens the main file alone. The later read
        // after a download that fetched an extension includes it.
        if (m_hasExtension) {
            files.ext = TranscriptFile::open(extFilePath(number));
        }
    }
    // The opened files move into the worker task, and nothing of this object is captured, so the
    // worker never touches it.
    auto work = [files = std::make_shared<OpenedTranscript>(std::move(files))] { return readCached(*files); };
    QFuture<CacheRead> future = runOnWorker(std::move(work));
    const CacheRead read = co_await future;

    // A file that fails the checks is never used again: the next download
    // brings a new one.
    for (const QString &error : read.errors) {
        // Logging and removal use only locals, so they run before the usable check, even when the
        // object has gone.
        qCWarning(lcTranscript).noquote() << u"reading the transcript of %1 failed: "_s.arg(number) + error;
    }
    for (const auto &[path, result] : read.unusable) {
        if (TranscriptFile::removeIfUnchanged(path, result)) {
            qCWarning(lcTranscript).noquote() << u"removed the cached transcript %1"_s.arg(path);
        }
    }
    if (!usable(self)) {
        co_return;
    }
    // Reads finish in any order: one shows unless a later one has shown.
    if (generation == m_generation && serial > m_shownSerial) {
        m_shownSerial = serial;
        m_model.setTranscript(read.transcript);
    }
    // Emitted also when the result was dropped as outdated.
    Q_EMIT readFinished(number);
}

QCoro::Task<> PlayingLrc::downloadLyric(QString number, quint64 generation)
{
    // Declared first so that it counts for the whole frame, including every early return.
    const DownloadInFlight counted;
    const Guard self(this);
    const Guard<ContentServer> server(m_server);
    if (!server) {
        co_return;
    }
    bool ok = false;
    try {
        auto asked = askTranscriptUrls(*server, number);
        const TranscriptUrls urls = co_await std::move(asked);
        if (!usable(self)) {
            co_return;
        }
        // Downloads always go to the cache folder, never to the offline folder.
        const QString mainPath = mainFilePath(number);
        auto mainDownload = fetchTranscriptFile(*m_network, urls.main, mainPath);
        co_await std::move(mainDownload);
        if (!usable(self)) {
            co_return;
        }
        // An empty extension URL means the song has none, and hasExtension stays as reload left
        // it.
        if (!urls.extension.isEmpty()) {
            const QString extPath = extFilePath(number);
            auto extDownload = fetchTranscriptFile(*m_network, urls.extension, extPath);
            co_await std::move(extDownload);
            if (!usable(self)) {
                co_return;
            }
            // Only the current generation sets the flag, so a late download for an earlier song
            // does not mark the new one.
            if (generation == m_generation) {
                setHasExtension(true);
            }
        }
        ok = true;
    } catch (const std::exception &) {
        // Download failures are dropped; the view keeps what it shows.
    }
    if (!usable(self)) {
        co_return;
    }
    // fetchFailed is set only while the song is still current.
    if (!ok && generation == m_generation) {
        setFetchFailed(true);
    }
    if (ok) {
        // After a success the new files are read with the same generation. If the song has changed
        // meanwhile, that read returns without touching the model, and downloadFinished still
        // follows.
        auto reading = readLyric(number, generation);
        co_await std::move(reading);
        if (!usable(self)) {
            co_return;
        }
    }
    // Emitted for earlier generations too, with the number the download was started for.
    Q_EMIT downloadFinished(number, ok);
}

QCoro::Task<> PlayingLrc::_loadSetting()
{
    const Guard<SettingsStore> settings(m_settings);
    if (!settings) {
        co_return;
    }
    // The store publishes what the rows hold; the view follows it.
    auto read = settings->readTranscript();
    // The result is not used here; awaiting only keeps the coroutine alive until the store has
    // read its rows.
    co_await std::move(read);
}

} // namespace halvane

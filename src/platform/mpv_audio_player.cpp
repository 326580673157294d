/*
 * Plays a queue of audio entries through an embedded mpv engine, one file at a time, and keeps the
 * AudioPlayer base's published playing flag, processing state, position, duration and buffered
 * position in step with it. mpv's wakeup callback queues drainEvents on this object's thread,
 * which passes each engine event to handleEvent. Only events for the playlist entry held in
 * m_fileId are heeded, so files that were replaced or stopped are ignored. A load is finished by
 * the engine's playback-restart event; a broken network stream instead enters a reconnection loop
 * timed by m_reconnectTimer until its budget runs out, and the player is then held at the break.
 * The transport coroutines await m_loadDone or m_seekDone, which the ending, failing and replacing
 * paths settle.
 */
#include "platform/mpv_audio_player.h"

#include <mpv/client.h>

#include "common/logging.h"

#include <QtGlobal>

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <clocale>
#include <cmath>

namespace halvane {

namespace {

using namespace std::chrono_literals;
using Duration = AudioPlayer::Duration;

// How far short of the end a stream may stop and still count as played to its end.
constexpr Duration kEndSlack = 3s;
// The byte slack never drops below 8 KiB, even where the share of the file proportional to
// kEndSlack would be smaller.
constexpr qint64 kMinByteSlack = 8 * 1024;
// How often the position is sampled while playing (well inside kEndSlack).
constexpr std::chrono::milliseconds kSampleInterval = 500ms;
// How far the buffered position moves before a playback event tells it.
constexpr Duration kBufferedStep = 1s;

double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }
// Negative seconds clamp to zero and the result rounds to the nearest microsecond; for example,
// 1.2345678 s gives 1234568 µs.
Duration fromSeconds(double s) { return Duration(std::llround(std::max(s, 0.0) * 1e6)); }

// Formats whole minutes, never wrapped into hours, and zero-padded seconds; for example, 3725 s
// gives "62:05".
QString clock(Duration d)
{
    const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The previous file's read-ahead was freed by mpv's own threads, in small
// blocks that the C library keeps for them unless asked to hand them back;
// without that each message's cache stayed resident. A new file has just
// been opened: its predecessor is gone.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    // Asks glibc to return free heap memory to the system; on other C libraries the call is left
    // out.
    malloc_trim(0);
#endif
}

QByteArray engineUrl(const QUrl &url)
{
    // Local files go to mpv as plain filesystem paths in UTF-8; any other URL goes fully
    // percent-encoded.
    return url.isLocalFile() ? url.toLocalFile().toUtf8() : url.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

MpvAudioPlayer::MpvAudioPlayer(QObject *parent) : MpvAudioPlayer(Options{}, parent) {}

MpvAudioPlayer::MpvAudioPlayer(const Options &options, QObject *parent)
    : AudioPlayer(parent), m_options(options)
{
    // Single-shot, because scheduleReconnect starts each wait itself with its own length.
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &MpvAudioPlayer::reconnectNow);
    m_sampler.setInterval(kSampleInterval);
    connect(&m_sampler, &QTimer::timeout, this, &MpvAudioPlayer::samplePosition);
    // Sampling depends on both the playing flag and the processing state, so a change of either
    // restarts or stops the sampler.
    connect(this, &AudioPlayer::playingChanged, this, &MpvAudioPlayer::updateSampling);
    connect(this, &AudioPlayer::processingStateChanged, this, &MpvAudioPlayer::updateSampling);

    // mpv refuses to start unless numbers are formatted the C way; Qt may have
    // set the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    // When creation fails, the object stays alive with m_mpv null: transport calls check m_mpv,
    // and startLoad then fails the entry with "the audio engine is not available".
    m_mpv = mpv_create();
    if (!m_mpv) {
        reportFailure({-1, {}, QStringLiteral("cannot create the mpv audio engine")});
        return;
    }

    // The output comes from Options, otherwise from HALVANE_AUDIO_OUTPUT; if both are empty, the
    // setting is skipped below and mpv chooses.
    QString output = options.audioOutput;
    if (output.isEmpty())
        output = qEnvironmentVariable("HALVANE_AUDIO_OUTPUT");
    const QString agent = options.userAgent.isEmpty()
                              ? QStringLiteral("Halvane/" HALVANE_VERSION)
                              : options.userAgent;
    const QList<std::pair<const char *, QByteArray>> settings = {
        // no user configuration, scripts, terminal, windows or key bindings
        {"config", "no"},
        {"load-scripts", "no"},
        // nor the built-in scripts, each a Lua thread of its own
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"osc", "no"},
        {"vid", "no"},
        {"audio-display", "no"},
        {"ytdl", "no"},
        // one file at a time, chosen by us; stay alive between files
        {"idle", "yes"},
        {"keep-open", "no"},
        {"pause", "yes"},
        {"audio-client-name", "halvane"},
        {"audio-fallback-to-null", "yes"},
        // at any speed but 1 the engine stretches time (scaletempo2) and keeps the pitch
        {"audio-pitch-correction", "yes"},
        {"ao", output.toUtf8()},
        // network and cache
        {"cache", "yes"},
        {"cache-pause", "yes"},
        {"cache-secs", QByteArray::number(options.readAheadSeconds)},
        {"demuxer-readahead-secs", QByteArray::number(options.readAheadSeconds)},
        {"demuxer-max-bytes", QByteArray::number(options.readAheadBytes)},
        {"demuxer-max-back-bytes", QByteArray::number(options.keepBehindBytes)},
        {"network-timeout", QByteArray::number(options.networkTimeoutSeconds)},
        // FFmpeg reconnects a broken HTTP stream with a range request, also
        // one the server called unseekable, for a few seconds; our own
        // reconnection takes over after that.
        {"stream-lavf-o", "reconnect=1,reconnect_streamed=1,reconnect_delay_max="
                              + QByteArray::number(std::max(0, options.streamReconnectSeconds))},
        {"user-agent", agent.toUtf8()},
    };
    for (const auto &[name, value] : settings) {
        // Empty values are skipped rather than sent, so anything left unset keeps mpv's default. A
        // refused option is reported, but the remaining options are still applied.
        if (value.isEmpty())
            continue;
        if (const int rc = mpv_set_option_string(m_mpv, name, value.constData()); rc < 0)
            reportFailure({-1, {}, QStringLiteral("mpv option %1=%2 refused: %3")
                                       .arg(QLatin1String(name), QString::fromUtf8(value),
                                            QString::fromUtf8(mpv_error_string(rc)))});
    }

    // Not time-pos: it changes with every audio frame, and each change would
    // wake us. The position is read from mpv when asked (position()).
    mpv_observe_property(m_mpv, 0, "duration", MPV_FORMAT_DOUBLE);
    // The cache time feeds the buffered position and paused-for-cache feeds the Buffering state;
    // both arrive as property-change events.
    mpv_observe_property(m_mpv, 0, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, 0, "paused-for-cache", MPV_FORMAT_FLAG);
    // Warnings and errors arrive as log events; handleEvent keeps the last ffmpeg line and the
    // last error line as detail for failure messages.
    mpv_request_log_messages(m_mpv, "warn");
    mpv_set_wakeup_callback(m_mpv, &MpvAudioPlayer::wakeup, this);
    if (const int rc = mpv_initialize(m_mpv); rc < 0) {
        // The callback is cleared before the handle is destroyed, so it cannot reach this object
        // through a freed handle.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(std::exchange(m_mpv, nullptr));
        reportFailure({-1, {}, QStringLiteral("cannot start the mpv audio engine: %1")
                                   .arg(QString::fromUtf8(mpv_error_string(rc)))});
    }
}

MpvAudioPlayer::~MpvAudioPlayer()
{
    shutdown();
}

QString MpvAudioPlayer::currentAudioOutput() const
{
    // Returns empty without an engine; the string mpv hands out is released with mpv_free.
    if (!m_mpv)
        return {};
    char *value = mpv_get_property_string(m_mpv, "current-ao");
    const QString result = QString::fromUtf8(value);
    mpv_free(value);
    return result;
}

// --- engine events -------------------------------------------------------

void MpvAudioPlayer::wakeup(void *context)
{
    // Any thread: only schedule the draining on ours.
    auto *self = static_cast<MpvAudioPlayer *>(context);
    // The atomic flag keeps at most one drain queued, however many times mpv's threads call in.
    if (!self->m_drainQueued.exchange(true))
        QMetaObject::invokeMethod(self, &MpvAudioPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvAudioPlayer::drainEvents()
{
    // The flag is cleared before reading, so a wakeup that arrives during the drain queues a fresh
    // one and no event is left behind.
    m_drainQueued = false;
    // Polls with a zero timeout until MPV_EVENT_NONE; m_mpv is checked again on every round.
    while (m_mpv) {
        const mpv_event *event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
    // mpv hands out log messages after its other events: the ones explaining
    // a failed load have only now been read.
    if (const auto failed = std::exchange(m_failedLoad, std::nullopt)) {
        // The ffmpeg line is preferred as detail. A network entry that had already played is
        // reopened rather than failed.
        const QString detail = !m_networkDetail.isEmpty() ? m_networkDetail : m_errorDetail;
        const QString reason = QString::fromUtf8(mpv_error_string(failed->error));
        if (failed->wasReady && isNetworkEntry())
            beginReconnecting(detail.isEmpty() ? reason : detail);
        else
            failEntry(detail.isEmpty() ? reason : QStringLiteral("%1 (%2)").arg(reason, detail),
                      reasonOfFailedLoad(failed->error));
    }
}

void MpvAudioPlayer::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        // A started file is ours only when its entry id is the one startLoad received; an m_fileId
        // of 0 means no file is awaited.
        if (static_cast<const mpv_event_start_file *>(event.data)->playlist_entry_id == m_fileId && m_fileId)
            m_fileStarted = true;
        break;
    case MPV_EVENT_FILE_LOADED:
        // FILE_LOADED for a file that is not ours is ignored; for ours, the state is read and the
        // previous file's freed memory is handed back.
        if (m_fileStarted) {
            readFileState();
            giveBackFreedMemory();
        }
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        onPlaybackRestart();
        break;
    case MPV_EVENT_END_FILE:
        onEndFile(*static_cast<const mpv_event_end_file *>(event.data));
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        onPropertyChange(*static_cast<const mpv_event_property *>(event.data));
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto *log = static_cast<const mpv_event_log_message *>(event.data);
        const QString text = QString::fromUtf8(log->text).trimmed();
        if (qstrcmp(log->prefix, "ffmpeg") == 0)
            m_networkDetail = text;
        else if (log->log_level <= MPV_LOG_LEVEL_ERROR)
            m_errorDetail = text;
        break;
    }
    default:
        break;
    }
}

// Property notifications are coalesced and may be dropped while we ignore a
// file; read the values that matter when the file is loaded and after seeks.
void MpvAudioPlayer::readFileState()
{
    // Each value is applied only when mpv answers, so a property not known yet leaves the
    // published value as it was; m_fileSize stays -1 when the size is unknown.
    double seconds = 0;
    if (mpv_get_property(m_mpv, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0)
        updateDuration(fromSeconds(seconds));
    if (mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0)
        updatePosition(fromSeconds(seconds));
    if (mpv_get_property(m_mpv, "demuxer-cache-time", MPV_FORMAT_DOUBLE, &seconds) >= 0)
        updateBufferedPosition(fromSeconds(seconds));
    int64_t size = 0;
    if (mpv_get_property(m_mpv, "file-size", MPV_FORMAT_INT64, &size) >= 0)
        m_fileSize = size;
    int flag = 0;
    if (mpv_get_property(m_mpv, "paused-for-cache", MPV_FORMAT_FLAG, &flag) >= 0)
        m_pausedForCache = flag;
}

void MpvAudioPlayer::onPlaybackRestart()
{
    // A restart belonging to a replaced file is ignored.
    if (!m_fileStarted)
        return;
    readFileState();
    // The first restart after a load completes it: waiters on m_loadDone are released, and a
    // reconnection ends because the stream is open again. Later restarts come from seeks and
    // settle only m_seekDone.
    const bool firstStart = !m_fileReady;
    m_fileReady = true;
    if (firstStart && reconnecting())
        endReconnecting();
    refreshProcessingState();
    publishPlaybackEvent();
    if (firstStart)
        m_loadDone.settle();
    m_seekDone.settle();
}

void MpvAudioPlayer::onEndFile(const mpv_event_end_file &end)
{
    // Files we replaced or stopped ourselves no longer carry m_fileId.
    if (m_fileId == 0 || end.playlist_entry_id != m_fileId)
        return;
    // wasReady is read before the reset because it decides between a file that never started and a
    // stream that broke off.
    const bool wasReady = m_fileReady;
    // With m_fileId cleared, any further events of this file are ignored.
    m_fileId = 0;
    m_fileStarted = m_fileReady = m_pausedForCache = false;

    switch (end.reason) {
    case MPV_END_FILE_REASON_EOF:
        // An end of file before any playback restart means mpv found nothing it could play.
        if (!wasReady) {
            failEntry(QStringLiteral("no playable audio"), FailureReason::NotAudio);
        } else if (endedEarly()) {
            const QString why = QStringLiteral("the stream broke off at %1 of %2")
                                    .arg(clock(position()), clock(duration().value_or(Duration{0})));
            if (isNetworkEntry())
                beginReconnecting(why);
            else
                failEntry(why, FailureReason::NotAudio);
        } else {
            onEntryFinished();
        }
        break;
    case MPV_END_FILE_REASON_ERROR:
        // The failure is reported later because the log lines that explain it are read later in
        // the same drain.
        m_failedLoad = FailedLoad{end.error, wasReady}; // reported at the end of drainEvents()
        break;
    default:
        // Ended by something other than us: nothing is loaded any more.
        updateProcessingState(ProcessingState::Idle);
        publishPlaybackEvent();
        // Waiters are released with no failure attached.
        m_loadDone.settle();
        m_seekDone.settle();
        break;
    }
}

bool MpvAudioPlayer::endedEarly() const
{
    // Each check applies only when its total is known. Time needs a positive duration; bytes need
    // the file size and a sampled stream position. With both checks, the file is short only if
    // both agree; with one, that one decides; with neither, the end is taken as real.
    std::optional<bool> shortInTime;
    std::optional<bool> shortInBytes;
    const auto total = duration();
    if (total && *total > Duration{0})
        shortInTime = position() + kEndSlack < *total;
    if (m_fileSize > 0 && m_streamPos >= 0) {
        qint64 slack = kMinByteSlack;
        if (total && *total > Duration{0})
            slack = std::max(slack, qint64(double(m_fileSize) * toSeconds(kEndSlack) / toSeconds(*total)));
        shortInBytes = m_streamPos + slack < m_fileSize;
    }
    if (!shortInTime && !shortInBytes)
        return false;
    return shortInTime.value_or(true) && shortInBytes.value_or(true);
}

void MpvAudioPlayer::onEntryFinished()
{
    // The position is first set to the full duration, so the finished entry reads as played
    // through.
    if (const auto total = duration())
        updatePosition(*total);
    // A negative next index means the queue has none; the player then becomes Completed and its
    // waiters are released.
    const int next = m_queue.nextIndex();
    if (next >= 0) {
        startLoad(next, Duration{0});
        return;
    }
    updateProcessingState(ProcessingState::Completed);
    publishPlaybackEvent();
    m_loadDone.settle();
    m_seekDone.settle();
}

void MpvAudioPlayer::onPropertyChange(const mpv_event_property &property)
{
    if (!m_fileStarted)
        return; // a file we have replaced, or none at all
    // A property with format NONE, or with no data, is unavailable; for the duration, that makes
    // it unknown.
    const bool has = property.format != MPV_FORMAT_NONE && property.data;
    if (qstrcmp(property.name, "duration") == 0) {
        if (!has && reconnecting())
            return; // the same recording, opened again: its length is known
        updateDuration(has ? std::optional(fromSeconds(*static_cast<double *>(property.data))) : std::nullopt);
        publishPlaybackEvent();
    } else if (qstrcmp(property.name, "demuxer-cache-time") == 0) {
        // It changes with every packet read ahead; a playback event tells it
        // once it has moved a visible step, or reached the end.
        if (has)
            updateBufferedPosition(fromSeconds(*static_cast<double *>(property.data)));
        const Duration buffered = bufferedPosition();
        const auto total = duration();
        // Published when the cache moved at least kBufferedStep from the last published value,
        // reached the duration, or became unavailable. For example, after 10 s was published, 10.6
        // s is held back and 11 s is published.
        const bool stepped = std::chrono::abs(buffered - m_publishedBuffered) >= kBufferedStep;
        if (buffered != m_publishedBuffered && (stepped || (total && buffered >= *total) || !has)) {
            m_publishedBuffered = buffered;
            publishPlaybackEvent();
        }
    } else if (qstrcmp(property.name, "paused-for-cache") == 0) {
        // While mpv waits for data, the processing state reads Buffering.
        m_pausedForCache = has && *static_cast<int *>(property.data);
        refreshProcessingState();
        publishPlaybackEvent();
    }
}

// --- the clock ----------------------------------------------------------------

// mpv's clock runs: a file is playing, not held by a seek or the network.
bool MpvAudioPlayer::clockRunning() const
{
    // While the clock is stopped, position() gives the stored value instead of asking mpv.
    return m_mpv && m_fileReady && playing() && processingState() == ProcessingState::Ready
           && !m_seekDone.isPending();
}

Duration MpvAudioPlayer::position() const
{
    double seconds = 0;
    // The live time-pos is read only while the clock runs; otherwise the stored value is returned,
    // which pause, stop, seeks and sampling keep current.
    if (clockRunning() && mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0)
        return fromSeconds(seconds);
    return AudioPlayer::position();
}

void MpvAudioPlayer::samplePosition()
{
    // Skipped while a seek is pending, so that a stale time-pos cannot overwrite the target that
    // seek() has stored.
    if (!m_mpv || !m_fileReady || m_seekDone.isPending())
        return;
    double seconds = 0;
    if (mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0)
        updatePosition(fromSeconds(seconds));
    int64_t pos = 0;
    // The stream position feeds endedEarly's byte check.
    if (mpv_get_property(m_mpv, "stream-pos", MPV_FORMAT_INT64, &pos) >= 0)
        m_streamPos = pos;
}

void MpvAudioPlayer::updateSampling()
{
    // The sampler runs only while playing and either Ready or Buffering; it is stopped when
    // paused, Loading, Idle or Completed.
    const bool active = playing() && (processingState() == ProcessingState::Ready
                                      || processingState() == ProcessingState::Buffering);
    if (active && !m_sampler.isActive())
        m_sampler.start();
    else if (!active)
        m_sampler.stop();
}

// --- loading ----------------------------------------------------------------

void MpvAudioPlayer::startLoad(int index, Duration position)
{
    // When the queue refuses the index, the load is abandoned with no state changed.
    if (!m_queue.setCurrentIndex(index))
        return;
    publishQueue();
    m_held = false;
    updatePosition(position);
    if (reconnecting()) {
        // The same recording at the same place: its duration stays known.
        updateBufferedPosition(position);
    } else {
        updateBufferedPosition(Duration{0});
        updateDuration(std::nullopt);
    }
    // Per-file state is reset; -1 marks the size and the stream position as unknown for
    // endedEarly.
    m_fileStarted = m_fileReady = m_pausedForCache = false;
    m_fileSize = m_streamPos = -1;
    m_networkDetail.clear();
    m_errorDetail.clear();
    m_failedLoad.reset();
    // A pending completion is kept, so callers already awaiting an earlier load are released by
    // this one; only a settled completion is replaced.
    if (!m_loadDone.isPending())
        m_loadDone = Completion();
    if (!m_mpv) {
        endReconnecting();
        failEntry(QStringLiteral("the audio engine is not available"), FailureReason::NotAudio);
        return;
    }

    // The engine's pause follows the playing flag, so the new file either plays at once or waits
    // paused at its start.
    setEnginePaused(!playing());
    const QByteArray url = engineUrl(m_queue.currentEntry()->url);
    // The start position goes to mpv in seconds with three decimals; for example, 83.5 s gives
    // "start=83.500".
    const QByteArray start = "start=" + QByteArray::number(toSeconds(position), 'f', 3);
    // "replace" drops the current file. Its END_FILE carries the old entry id and is therefore
    // ignored.
    const char *args[] = {"loadfile", url.constData(), "replace", start.constData(), nullptr};
    mpv_node result{};
    const int rc = mpv_command_ret(m_mpv, args, &result);
    m_fileId = 0;
    // mpv answers with a map whose playlist_entry_id names this file in later events; without that
    // id, the load counts as failed.
    if (rc >= 0 && result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i)
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0)
                m_fileId = result.u.list->values[i].u.int64;
    }
    mpv_free_node_contents(&result);
    if (rc < 0 || m_fileId == 0) {
        failEntry(QString::fromUtf8(mpv_error_string(rc)), FailureReason::NotAudio);
        return;
    }
    // While reconnecting, the state shows Buffering rather than Loading, so the break looks like a
    // stall and not like a new load.
    updateProcessingState(reconnecting() ? ProcessingState::Buffering : ProcessingState::Loading);
    publishPlaybackEvent();
}

void MpvAudioPlayer::unload()
{
    m_failedLoad.reset();
    m_fileStarted = m_fileReady = m_pausedForCache = false;
    // The per-file flags are cleared even when nothing is loaded.
    if (m_fileId == 0 || !m_mpv)
        return;
    m_fileId = 0; // its END_FILE (reason stop) is ours and ignored
    const char *args[] = {"stop", nullptr};
    mpv_command(m_mpv, args);
}

void MpvAudioPlayer::failEntry(const QString &reason, FailureReason why)
{
    // Sampled first, so the failure and any hold keep the last position the engine reached.
    samplePosition();
    if (reconnecting()) {
        // One attempt of the reconnection failed; the next one is due later.
        unload();
        scheduleReconnect();
        return;
    }
    const QueueEntry *entry = m_queue.currentEntry();
    // The failure names the current index and URL. The player ends paused and Idle, the failure is
    // reported, and both completions settle with it so that awaiting transport calls return.
    PlayerFailure failure{currentIndex(), entry ? entry->url : QUrl(), {}, why};
    failure.message = QStringLiteral("cannot play %1: %2").arg(failure.url.toDisplayString(), reason);
    unload();
    m_held = false;
    setEnginePaused(true);
    updatePlaying(false);
    updateProcessingState(ProcessingState::Idle);
    publishPlaybackEvent();
    reportFailure(failure);
    m_loadDone.settle(failure);
    m_seekDone.settle(failure);
}

FailureReason MpvAudioPlayer::reasonOfFailedLoad(int error) const
{
    // Server refusals are recognized from the last ffmpeg line. Other errors count as unplayable
    // content, or as a lost connection for an http(s) entry.
    if (m_networkDetail.contains(QLatin1String("HTTP error")) || m_networkDetail.contains(QLatin1String("Server returned")))
        return FailureReason::ServerRefused;
    if (error == MPV_ERROR_UNKNOWN_FORMAT || error == MPV_ERROR_NOTHING_TO_PLAY)
        return FailureReason::NotAudio;
    return isNetworkEntry() ? FailureReason::NoConnection : FailureReason::NotAudio;
}

bool MpvAudioPlayer::isNetworkEntry() const
{
    const QueueEntry *entry = m_queue.currentEntry();
    return entry && !entry->url.isLocalFile() && entry->url.scheme().startsWith(QLatin1String("http"));
}

// --- reconnection -------------------------------------------------------------

void MpvAudioPlayer::beginReconnecting(const QString &why)
{
    // The reason is kept for the give-up message; the clock, the attempt count and the budget from
    // Options all start afresh.
    m_breakReason = why;
    qCInfo(lcPlayer).noquote() << QStringLiteral("audio player: %1: %2; reconnecting")
                                      .arg(m_queue.currentEntry()->url.toDisplayString(), why);
    m_reconnectClock.start();
    m_reconnectAttempts = 0;
    m_reconnectBudget = m_options.reconnectBudget;
    updateReconnecting(true);
    updateProcessingState(ProcessingState::Buffering);
    publishPlaybackEvent();
    scheduleReconnect();
}

void MpvAudioPlayer::scheduleReconnect()
{
    // Waits double with each attempt, from reconnectFirstWait up to reconnectLongestWait, and
    // never run past the end of the budget. For example, with 500 ms, 8 s and a 20 s budget, the
    // waits are 0.5, 1, 2, 4 and 8 s, then whatever remains.
    const auto spent = std::chrono::milliseconds(m_reconnectClock.elapsed());
    const auto left = m_reconnectBudget - spent;
    if (left <= std::chrono::milliseconds{0}) {
        // A budget of zero, as play() sets for a held entry, gives up on the first failure.
        giveUpReconnecting();
        return;
    }
    auto wait = m_options.reconnectFirstWait;
    for (int i = 0; i < m_reconnectAttempts && wait < m_options.reconnectLongestWait; ++i)
        wait *= 2;
    // The last attempt comes when the budget ends.
    m_reconnectTimer.start(std::clamp(std::min(wait, m_options.reconnectLongestWait),
                                      std::chrono::milliseconds{0}, left));
}

void MpvAudioPlayer::reconnectNow()
{
    // Ignored when the reconnection has ended in the meantime or there is no current entry;
    // otherwise the same entry is reloaded at the stored position.
    if (!reconnecting() || m_queue.currentIndex() < 0)
        return;
    ++m_reconnectAttempts;
    startLoad(currentIndex(), position());
}

void MpvAudioPlayer::giveUpReconnecting()
{
    endReconnecting();
    const QueueEntry *entry = m_queue.currentEntry();
    PlayerFailure failure{currentIndex(), entry ? entry->url : QUrl(), {}, FailureReason::ConnectionLost};
    failure.message = QStringLiteral("cannot play %1: %2; no answer for %3 s, held at %4")
                          .arg(failure.url.toDisplayString(), m_breakReason)
                          .arg(m_reconnectClock.elapsed() / 1000)
                          .arg(clock(position()));
    // Instead of going Idle, the player is held: not playing, Ready at the break with the buffered
    // position equal to it. play() then tries once more from there, and seek() on the same entry
    // only moves the held position.
    unload();
    m_held = true;
    setEnginePaused(true);
    updatePlaying(false);
    updateBufferedPosition(position());
    updateProcessingState(ProcessingState::Ready);
    publishPlaybackEvent();
    reportFailure(failure);
    m_loadDone.settle(failure);
    m_seekDone.settle(failure);
}

void MpvAudioPlayer::endReconnecting()
{
    m_reconnectTimer.stop();
    m_reconnectAttempts = 0;
    updateReconnecting(false);
}

void MpvAudioPlayer::refreshProcessingState()
{
    // An m_fileId of 0 means no file of ours, and the state stays as the caller set it. Before the
    // file is ready: Loading, or Buffering while reconnecting. After: Buffering while waiting for
    // cache, otherwise Ready.
    if (m_fileId == 0)
        return;
    updateProcessingState(!m_fileReady       ? (reconnecting() ? ProcessingState::Buffering : ProcessingState::Loading)
                          : m_pausedForCache ? ProcessingState::Buffering
                                             : ProcessingState::Ready);
}

void MpvAudioPlayer::setEnginePaused(bool paused)
{
    if (!m_mpv)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

// --- the queue ------------------------------------------------------------------

QCoro::Task<> MpvAudioPlayer::setSource(QList<QueueEntry> entries, int initialIndex,
                                        Duration initialPosition, bool preload)
{
    // Any reconnection or hold is dropped and the old file unloaded before the queue is replaced.
    endReconnecting();
    m_held = false;
    unload();
    m_queue.replace(std::move(entries), initialIndex);
    publishQueue();
    // A negative initial position becomes zero, and an empty queue starts at zero.
    updatePosition(m_queue.isEmpty() ? Duration{0} : std::max(initialPosition, Duration{0}));
    updateBufferedPosition(Duration{0});
    updateDuration(std::nullopt);
    // Whoever waited for the old queue's entry is done with it.
    m_loadDone.settle();
    m_seekDone.settle();
    // Without preload, the new entry waits Idle; play() loads it from the stored position.
    if (m_queue.isEmpty() || !preload) {
        updateProcessingState(ProcessingState::Idle);
        publishPlaybackEvent();
        co_return;
    }
    startLoad(currentIndex(), position());
    co_await settled(m_loadDone);
}

void MpvAudioPlayer::add(const QueueEntry &entry)
{
    addAll({entry});
}

void MpvAudioPlayer::addAll(const QList<QueueEntry> &entries)
{
    // An entry that becomes current here (the queue was empty) is not loaded:
    // an empty queue means the player is idle, and play() loads it.
    m_queue.addAll(entries);
    publishQueue();
    publishPlaybackEvent();
}

void MpvAudioPlayer::removeAt(int index)
{
    removeRange(index, index + 1);
}

void MpvAudioPlayer::removeRange(int start, int end)
{
    // removeRange reports whether the current entry was among those removed.
    const bool currentRemoved = m_queue.removeRange(start, end);
    publishQueue();
    if (currentRemoved)
        currentEntryRemoved();
    publishPlaybackEvent();
}

void MpvAudioPlayer::currentEntryRemoved()
{
    // If the player was Idle or held, the new current entry is not loaded but reset to nothing
    // loaded, and playing is cleared only when the queue is empty. Otherwise the new current entry
    // is loaded from zero.
    const bool idle = processingState() == ProcessingState::Idle || m_held;
    endReconnecting();
    m_held = false;
    if (m_queue.isEmpty() || idle) {
        unload();
        if (m_queue.isEmpty())
            updatePlaying(false);
        updateProcessingState(ProcessingState::Idle);
        updatePosition(Duration{0});
        updateBufferedPosition(Duration{0});
        updateDuration(std::nullopt);
        m_loadDone.settle();
        m_seekDone.settle();
        return;
    }
    startLoad(currentIndex(), Duration{0}); // its failure is reported by the load itself
}

// --- transport ---------------------------------------------------------------------

QCoro::Task<> MpvAudioPlayer::play()
{
    // Does nothing without an engine or without entries. The playing flag is set before any load,
    // so startLoad starts the file unpaused.
    if (!m_mpv || m_queue.isEmpty())
        co_return;
    updatePlaying(true);
    setEnginePaused(false);
    // A held entry gets one attempt with a zero budget. An Idle entry loads from the stored
    // position, a Completed one restarts at zero, and a file already loaded is only unpaused.
    if (m_held) {
        // Held after a broken stream: one more attempt from there.
        m_reconnectClock.start();
        m_reconnectAttempts = 0;
        m_reconnectBudget = std::chrono::milliseconds{0}; // a failure holds it again
        updateReconnecting(true);
        startLoad(currentIndex(), position());
    } else if (processingState() == ProcessingState::Idle)
        startLoad(currentIndex(), position());
    else if (processingState() == ProcessingState::Completed)
        startLoad(currentIndex(), Duration{0});
    publishPlaybackEvent();
    // Waits on m_loadDone, which the load's first restart or its failure settles.
    co_await settled(m_loadDone);
}

QCoro::Task<> MpvAudioPlayer::pause()
{
    updatePlaying(false);
    setEnginePaused(true);
    // Held where the clock stopped.
    samplePosition();
    publishPlaybackEvent();
    co_return;
}

QCoro::Task<> MpvAudioPlayer::seek(Duration position, int index)
{
    // An index of -1 means the current entry. Negative positions become zero, and an index outside
    // the queue is ignored.
    if (index < 0)
        index = currentIndex();
    if (!m_mpv || index < 0 || index >= m_queue.size())
        co_return;
    position = std::max(position, Duration{0});
    const bool sameEntry = index == currentIndex();

    if (reconnecting() && sameEntry) {
        // The stream is being opened again: from this position. An attempt
        // under way starts over there.
        updatePosition(position);
        updateBufferedPosition(position);
        publishPlaybackEvent();
        // With no file open between attempts, only the position is stored; the scheduled attempt
        // reads it through position().
        if (m_fileId != 0)
            startLoad(index, position);
        co_return;
    }
    // Seeking to another entry abandons the reconnection.
    if (!sameEntry)
        endReconnecting();
    if (processingState() == ProcessingState::Idle || (m_held && sameEntry)) {
        // Nothing loaded: remember where the next play() starts.
        m_queue.setCurrentIndex(index);
        publishQueue();
        // Another entry's duration stays unknown until that entry loads.
        if (!sameEntry)
            updateDuration(std::nullopt);
        updatePosition(position);
        publishPlaybackEvent();
        co_return;
    }
    // A different entry, a file not ready yet or a completed queue needs a fresh load at the
    // target; only a ready file of the same entry is seeked in place.
    if (!sameEntry || !m_fileReady || processingState() == ProcessingState::Completed) {
        startLoad(index, position);
        co_await settled(m_loadDone);
        co_return;
    }
    const QByteArray target = QByteArray::number(toSeconds(position), 'f', 3);
    // "absolute+exact" lands on the requested time itself rather than on a nearby keyframe; the
    // next playback restart settles m_seekDone.
    const char *args[] = {"seek", target.constData(), "absolute+exact", nullptr};
    // A refused seek returns with the position unchanged.
    if (mpv_command(m_mpv, args) < 0)
        co_return;
    updatePosition(position);
    publishPlaybackEvent();
    // A pending seek completion is shared, so an earlier waiter is also released by this seek's
    // restart.
    if (!m_seekDone.isPending())
        m_seekDone = Completion();
    co_await settled(m_seekDone);
}

QCoro::Task<> MpvAudioPlayer::stop()
{
    endReconnecting();
    m_held = false;
    updatePlaying(false);
    setEnginePaused(true);
    // Queue, stored position and duration are kept, so play() from Idle reloads the current entry
    // where it stopped.
    samplePosition();
    unload();
    updateProcessingState(ProcessingState::Idle);
    updateBufferedPosition(Duration{0});
    publishPlaybackEvent();
    m_loadDone.settle();
    m_seekDone.settle();
    co_return;
}

QCoro::Task<> MpvAudioPlayer::seekToNext()
{
    // A negative index means there is no such entry, and playback is left unchanged.
    const int next = m_queue.nextIndex();
    if (next >= 0)
        co_await seek(Duration{0}, next);
}

QCoro::Task<> MpvAudioPlayer::seekToPrevious()
{
    const int previous = m_queue.previousIndex();
    if (previous >= 0)
        co_await seek(Duration{0}, previous);
}

void MpvAudioPlayer::setLoopMode(LoopMode mode)
{
    m_queue.setLoopMode(mode);
    publishQueue();
    publishPlaybackEvent();
}

QCoro::Task<> MpvAudioPlayer::shuffle()
{
    // Only the play order changes, so just the queue is published.
    m_queue.reshuffle();
    publishQueue();
    co_return;
}

void MpvAudioPlayer::setShuffleModeEnabled(bool enabled)
{
    m_queue.setShuffleEnabled(enabled);
    publishQueue();
    publishPlaybackEvent();
}

void MpvAudioPlayer::setSpeed(double speed)
{
    // Clamped to 0.01–100 before mpv sees it, so 0 becomes 0.01; the clamped value is published
    // even without an engine.
    speed = std::clamp(speed, 0.01, 100.0);
    if (m_mpv)
        mpv_set_property(m_mpv, "speed", MPV_FORMAT_DOUBLE, &speed);
    updateSpeed(speed);
    publishPlaybackEvent();
}

void MpvAudioPlayer::setVolume(double volume)
{
    // mpv's volume is in percent; a global property, kept across files.
    volume = std::clamp(volume, 0.0, 1.0);
    // For example, 0.35 becomes 35 percent.
    double percent = volume * 100.0;
    if (m_mpv)
        mpv_set_property(m_mpv, "volume", MPV_FORMAT_DOUBLE, &percent);
    updateVolume(volume);
}

QCoro::Task<> MpvAudioPlayer::release()
{
    shutdown();
    co_return;
}

void MpvAudioPlayer::shutdown()
{
    // A second call returns here, so release() followed by destruction does nothing more.
    if (!m_mpv)
        return;
    // Sampled before the handle goes, so the last place reached stays published.
    samplePosition();
    mpv_handle *handle = std::exchange(m_mpv, nullptr);
    // The callback is removed first, so no drain can be queued for a destroyed handle; the player
    // then ends Idle and not playing, with every waiter released.
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    mpv_terminate_destroy(handle);
    endReconnecting();
    m_held = false;
    m_fileId = 0;
    m_fileStarted = m_fileReady = m_pausedForCache = false;
    updatePlaying(false);
    updateProcessingState(ProcessingState::Idle);
    updateBufferedPosition(Duration{0});
    publishPlaybackEvent();
    m_loadDone.settle();
    m_seekDone.settle();
}

} // namespace halvane

/*
 * Keeps a position per number and recording in the library store, and seeks there when that
 * message starts. onMediaItem and onPlaybackState track the current message, its duration and the
 * player's state; they record the position being left and call started(). The repeating timer
 * calls onTick while playing. record() skips a value equal to the last one sent and runs write()
 * detached. started() raises a generation and runs lookUp() detached, which seeks only if that
 * generation is still current and the listener is within three seconds of the start.
 */
#include "audio_helpers/resume_keeper.h"

#include "audio_helpers/my_audio_handler.h"
#include "common/detached.h"
#include "common/guard.h"
#include "common/logging.h"
#include "db_helpers/db_future.h"
#include "store/library_store.h"
#include "store/user_settings_store.h"

#include <QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace halvane {

namespace {

// A start counts as one from the beginning while the position is below this:
// a listener who has moved further meanwhile keeps the place chosen.
constexpr std::chrono::microseconds startSlack = 3s;

// Truncates: 95 400 999 µs becomes 95 400 ms.
qint64 toMs(std::chrono::microseconds d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

ResumeKeeper::ResumeKeeper(MyAudioHandler &handler, LibraryStore &library, UserSettingsStore &settings,
                           std::chrono::milliseconds writeInterval, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
    , m_library(library)
    , m_settings(settings)
{
    m_timer.setInterval(writeInterval);
    connect(&m_timer, &QTimer::timeout, this, &ResumeKeeper::onTick);
    connect(&m_handler, &MyAudioHandler::mediaItemChanged, this, &ResumeKeeper::onMediaItem);
    connect(&m_handler, &MyAudioHandler::playbackStateChanged, this, &ResumeKeeper::onPlaybackState);
    // The item is seeded before the state: onMediaItem sees the initial Idle and starts no lookup,
    // so a player already active gets one lookup, from onPlaybackState.
    onMediaItem(m_handler.mediaItem());
    onPlaybackState(m_handler.playbackState());
}

ResumeKeeper::~ResumeKeeper() = default;

bool ResumeKeeper::worthKeeping(Duration position, std::optional<Duration> duration)
{
    // Example with a 40-minute duration: 20 s and 39:40 are not kept, while 31 s and 39:29 are.
    // With no duration, or a zero one, only the lower bound applies.
    if (position <= margin) {
        return false;
    }
    if (duration && *duration > Duration{0}) {
        return position < *duration - margin;
    }
    return true;
}

void ResumeKeeper::onMediaItem(const std::optional<MediaItem> &item)
{
    const QString number = item ? item->number() : QString();
    const QString recording = item ? item->recording() : QString();
    // Both keys are compared, so the same number in another recording counts as another message.
    if (number == m_number && recording == m_recording) {
        // The same message, republished (its duration is now known).
        if (item && item->duration) {
            m_duration = item->duration;
        }
        return;
    }
    // Another message: the one that is left keeps its place. The player
    // publishes the new message before it moves the position, so the
    // position is still the old message's.
    if (!m_number.isEmpty() && m_processing != ProcessingState::Idle) {
        record(m_number, m_recording, m_handler.position(), m_duration);
    }
    m_number = number;
    m_recording = recording;
    m_duration = item ? item->duration : std::nullopt;
    // A new current message clears the resumed mark; only a lookup for this message sets it again.
    setResumedNumber({});
    if (!m_number.isEmpty() && m_processing != ProcessingState::Idle) {
        started();
    }
}

void ResumeKeeper::onPlaybackState(const PlaybackState &state)
{
    const bool wasPlaying = m_playing;
    const bool wasIdle = m_processing == ProcessingState::Idle;
    m_playing = state.playing;
    m_processing = state.processingState;

    if (wasIdle && m_processing != ProcessingState::Idle && !m_number.isEmpty()) {
        started();
    }
    // The timer is started only when it is not running, so republished playing states do not put
    // off the next write.
    if (wasPlaying && !m_playing) {
        m_timer.stop();
        if (!m_number.isEmpty()) {
            record(m_number, m_recording, m_handler.position(), m_duration);
        }
    } else if (m_playing && !m_timer.isActive()) {
        m_timer.start();
    }
}

void ResumeKeeper::onTick()
{
    // Ticks outside the Ready state write nothing.
    if (m_playing && m_processing == ProcessingState::Ready && !m_number.isEmpty()) {
        record(m_number, m_recording, m_handler.position(), m_duration);
    }
}

void ResumeKeeper::flush()
{
    if (!m_number.isEmpty() && m_processing != ProcessingState::Idle) {
        record(m_number, m_recording, m_handler.position(), m_duration);
    }
}

void ResumeKeeper::record(const QString &number, const QString &recording, Duration position, std::optional<Duration> duration)
{
    if (!m_settings.resumeEnabled() || m_writeFailed) {
        return;
    }
    // Example: at 12 s the value is nothing, so the kept place is forgotten; at 95.4 s it is 95
    // 400 ms.
    const std::optional<qint64> kept = worthKeeping(position, duration) ? std::optional(toMs(position)) : std::nullopt;
    // The same message, recording and value as the last write sends nothing, so repeated states
    // while paused do not rewrite the store.
    if (number == m_writtenNumber && recording == m_writtenRecording && kept == m_writtenMs) {
        return;
    }
    // Set when the write is sent, not when it completes, so later calls compare against the value
    // in flight.
    m_writtenNumber = number;
    m_writtenRecording = recording;
    m_writtenMs = kept;
    runDetached(write(number, recording, kept), u"keeping the resume position"_s, lcPlayer());
}

QCoro::Task<> ResumeKeeper::write(QString number, QString recording, std::optional<qint64> positionMs)
{
    // After the await, members are touched only if the guard says the keeper still exists.
    const Guard self(this);
    QCoro::Task<bool> written = positionMs ? m_library.saveResumePosition(number, recording, *positionMs)
                                           : m_library.forgetResumePosition(number, recording);
    const bool stored = co_await std::move(written);
    if (!stored && self) {
        // Printed once by the store; nothing more is tried in this run.
        m_writeFailed = true;
    }
}

void ResumeKeeper::started()
{
    // The generation rises even with resume off, so a lookup still pending from an earlier start
    // is dropped.
    ++m_generation;
    if (!m_settings.resumeEnabled()) {
        return;
    }
    runDetached(lookUp(m_number, m_recording, m_generation), u"reading the resume position"_s, lcPlayer());
}

QCoro::Task<> ResumeKeeper::lookUp(QString number, QString recording, quint64 generation)
{
    const Guard self(this);
    auto read = m_library.resumePosition(number, recording);
    std::optional<qint64> stored;
    try {
        stored = co_await std::move(read);
    } catch (const DbError &error) {
        qCWarning(lcPlayer).noquote() << u"reading the resume position of %1 failed: "_s.arg(number) + error.message();
        co_return;
    }
    // Another start since, or the listener moved on: the lookup is stale.
    if (!self || !stored || generation != m_generation || number != m_number || recording != m_recording) {
        co_return;
    }
    // A stored place outside the kept range is not applied. Nor is it applied once the listener is
    // more than three seconds in.
    const Duration at = std::chrono::milliseconds(*stored);
    if (m_handler.position() > startSlack || !worthKeeping(at, m_duration)) {
        co_return;
    }
    // The stored value is marked as written, so a record at that same place right after the seek
    // sends nothing.
    m_writtenNumber = number;
    m_writtenRecording = recording;
    m_writtenMs = *stored;
    setResumedNumber(number);
    // The seek runs detached; resumed is emitted without waiting for it.
    runDetached(m_handler.seek(at), u"resuming"_s, lcPlayer());
    Q_EMIT resumed(number, *stored);
}

void ResumeKeeper::startFromBeginning()
{
    // Only the message currently marked as resumed can be restarted; any other call does nothing.
    if (m_resumedNumber.isEmpty() || m_resumedNumber != m_number) {
        return;
    }
    const QString number = m_resumedNumber;
    // Raising the generation drops any lookup still pending, so it cannot seek back to the old
    // place after this restart.
    ++m_generation;
    setResumedNumber({});
    m_writtenNumber = number;
    m_writtenRecording = m_recording;
    // Marking the forgotten value as written keeps record, near the start, from sending the same
    // forget again.
    m_writtenMs.reset();
    // After a failed write the forget is skipped, but the seek to the beginning still happens.
    if (!m_writeFailed) {
        runDetached(write(number, m_recording, std::nullopt), u"forgetting the resume position"_s, lcPlayer());
    }
    runDetached(m_handler.seek(Duration{0}), u"starting from the beginning"_s, lcPlayer());
}

void ResumeKeeper::setResumedNumber(const QString &number)
{
    // Emits only on a real change.
    if (m_resumedNumber != number) {
        m_resumedNumber = number;
        Q_EMIT resumedNumberChanged();
    }
}

} // namespace halvane

/*
 * Implements a scripted audio player for tests: each operation records a line in calls(), changes
 * the PlayQueue and the published values through the base class's update methods, publishes an
 * event, and for the asynchronous operations awaits a Completion made by outcome(). outcome() is
 * where failNext() and holdOperations() take effect. A pending failure is reported at once and
 * carried by the completion, and held completions wait in m_held until settlePending(). Both
 * seek() and completeCurrent() change the current entry through enterEntry(), which resets the
 * per-entry values only when the index really changes.
 */
#include "platform/fake_audio_player.h"

#include <algorithm>

#include <QMetaEnum>

namespace halvane {

namespace {
// Gives a Q_ENUM value's key for calls(); for example, LoopMode::One gives "One".
template<typename E>
QString enumName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}
} // namespace

FakeAudioPlayer::FakeAudioPlayer(QObject *parent, quint64 shuffleSeed) : AudioPlayer(parent)
{
    // The seed fixes the shuffle order, so tests see the same order on every run.
    m_queue = PlayQueue(shuffleSeed);
}

FakeAudioPlayer::~FakeAudioPlayer()
{
    // Both values change before the one event is published, so the last event shows idle and not
    // playing.
    updatePlaying(false);
    updateProcessingState(ProcessingState::Idle);
    publishPlaybackEvent();
}

// --- driving ---------------------------------------------------------------------------

void FakeAudioPlayer::setProcessingState(ProcessingState state)
{
    updateProcessingState(state);
    publishPlaybackEvent();
}

void FakeAudioPlayer::setPosition(Duration position)
{
    updatePosition(position);
}

void FakeAudioPlayer::setBufferedPosition(Duration position)
{
    updateBufferedPosition(position);
    publishPlaybackEvent();
}

void FakeAudioPlayer::setDuration(std::optional<Duration> duration)
{
    updateDuration(duration);
    publishPlaybackEvent();
}

void FakeAudioPlayer::completeCurrent()
{
    // Without a known duration the position is left as it was.
    if (const auto total = duration())
        updatePosition(*total);
    // A negative index means there is no next entry. The current entry then stays, and the state
    // becomes Completed.
    const int next = m_queue.nextIndex();
    if (next >= 0) {
        // If the next index equals the current one, enterEntry only rewinds the position and keeps
        // the duration and buffered position.
        enterEntry(next, Duration{0});
        updateProcessingState(ProcessingState::Ready);
    } else {
        updateProcessingState(ProcessingState::Completed);
    }
    publishPlaybackEvent();
}

void FakeAudioPlayer::failCurrent(const QString &message, FailureReason reason)
{
    // A failure ends any reconnecting.
    updateReconnecting(false);
    PlayerFailure failure = failureOfCurrent(message);
    // failureOfCurrent() builds the index, URL and message, and the reason is set afterwards.
    failure.reason = reason;
    updatePlaying(false);
    // A stream that broke off for good is held where it stopped.
    updateProcessingState(reason == FailureReason::ConnectionLost ? ProcessingState::Ready : ProcessingState::Idle);
    // The event goes out before the failure is reported, so a failure handler already reads the
    // stopped state.
    publishPlaybackEvent();
    reportFailure(failure);
}

void FakeAudioPlayer::setReconnecting(bool reconnecting)
{
    updateReconnecting(reconnecting);
    // Only turning reconnecting on changes the state. Turning it off leaves Buffering for the test
    // to replace.
    if (reconnecting)
        updateProcessingState(ProcessingState::Buffering);
    publishPlaybackEvent();
}

void FakeAudioPlayer::settlePending(const QString &message)
{
    // m_held is emptied before any completion settles, so an operation started by a continuation
    // appends to the new list and not to the one being walked.
    for (auto &[completion, failure] : std::exchange(m_held, {})) {
        // A message replaces the stored failure, including no failure, with one for the entry that
        // is current now. An empty message keeps what outcome() stored.
        if (!message.isEmpty())
            failure = failureOfCurrent(message);
        completion.settle(failure);
    }
}

Completion FakeAudioPlayer::outcome(bool loads)
{
    std::optional<PlayerFailure> failure;
    // Only a loading operation consumes failNext(), and only once. A pause or stop leaves it
    // waiting for the next load.
    if (loads && !m_failNext.isEmpty()) {
        failure = failureOfCurrent(std::exchange(m_failNext, {}));
        // The state change and the report happen now even when operations are held; only the
        // task's result waits.
        updatePlaying(false);
        updateProcessingState(ProcessingState::Idle);
        publishPlaybackEvent();
        reportFailure(*failure);
    }
    Completion completion;
    // With holding on, the completion is kept for settlePending(); otherwise it settles now.
    if (m_hold)
        m_held.append({completion, failure});
    else
        completion.settle(failure);
    return completion;
}

PlayerFailure FakeAudioPlayer::failureOfCurrent(const QString &message) const
{
    const QueueEntry *entry = m_queue.currentEntry();
    const QUrl url = entry ? entry->url : QUrl();
    // With no current entry the URL is empty; for example, the message "gone" reads "cannot play :
    // gone".
    return {currentIndex(), url, QStringLiteral("cannot play %1: %2").arg(url.toDisplayString(), message)};
}

void FakeAudioPlayer::enterEntry(int index, Duration position)
{
    // This is read before setCurrentIndex() changes the index. A seek within the same entry keeps
    // its duration and buffered position.
    const bool other = index != currentIndex();
    m_queue.setCurrentIndex(index);
    publishQueue();
    updatePosition(position);
    if (other) {
        updateDuration(std::nullopt);
        updateBufferedPosition(Duration{0});
    }
}

// --- the queue ------------------------------------------------------------------------

QCoro::Task<> FakeAudioPlayer::setSource(QList<QueueEntry> entries, int initialIndex,
                                         Duration initialPosition, bool preload)
{
    record(QStringLiteral("setSource %1 %2 %3 %4")
               .arg(entries.size()).arg(initialIndex).arg(initialPosition.count()).arg(preload));
    updateReconnecting(false);
    m_queue.replace(std::move(entries), initialIndex);
    publishQueue();
    // An empty queue puts the position at 0, whatever initialPosition says.
    updatePosition(m_queue.isEmpty() ? Duration{0} : initialPosition);
    updateDuration(std::nullopt);
    updateBufferedPosition(Duration{0});
    // For example, preload with an empty list stays Idle and does not use up failNext().
    const bool loads = preload && !m_queue.isEmpty();
    updateProcessingState(loads ? ProcessingState::Ready : ProcessingState::Idle);
    publishPlaybackEvent();
    co_await settled(outcome(loads));
}

void FakeAudioPlayer::add(const QueueEntry &entry)
{
    record(QStringLiteral("add %1").arg(entry.id));
    m_queue.add(entry);
    publishQueue();
    publishPlaybackEvent();
}

void FakeAudioPlayer::addAll(const QList<QueueEntry> &entries)
{
    record(QStringLiteral("addAll %1").arg(entries.size()));
    m_queue.addAll(entries);
    publishQueue();
    publishPlaybackEvent();
}

void FakeAudioPlayer::removeAt(int index)
{
    record(QStringLiteral("removeAt %1").arg(index));
    // A single index becomes the half-open range [index, index + 1).
    applyRemoval(index, index + 1);
}

void FakeAudioPlayer::removeRange(int start, int end)
{
    record(QStringLiteral("removeRange %1 %2").arg(start).arg(end));
    applyRemoval(start, end);
}

void FakeAudioPlayer::applyRemoval(int start, int end)
{
    // Returns whether the current entry was among those removed. If it was, the values are reset
    // as for a fresh entry.
    const bool currentRemoved = m_queue.removeRange(start, end);
    publishQueue();
    if (currentRemoved) {
        updatePosition(Duration{0});
        updateDuration(std::nullopt);
        updateBufferedPosition(Duration{0});
    }
    // Emptying the queue stops playback.
    if (m_queue.isEmpty()) {
        updatePlaying(false);
        updateProcessingState(ProcessingState::Idle);
    }
    publishPlaybackEvent();
}

// --- transport ---------------------------------------------------------------------------

QCoro::Task<> FakeAudioPlayer::play()
{
    record(QStringLiteral("play"));
    // This only records the call. No outcome is made, so failNext() stays pending.
    if (m_released || m_queue.isEmpty())
        co_return;
    updatePlaying(true);
    // Only Idle and Completed count as loading. From Ready or Buffering, play only sets playing.
    // From Completed, the current entry restarts at 0.
    const bool loads = processingState() == ProcessingState::Idle
                       || processingState() == ProcessingState::Completed;
    if (processingState() == ProcessingState::Completed)
        updatePosition(Duration{0});
    if (loads)
        updateProcessingState(ProcessingState::Ready);
    publishPlaybackEvent();
    co_await settled(outcome(loads));
}

QCoro::Task<> FakeAudioPlayer::pause()
{
    record(QStringLiteral("pause"));
    updatePlaying(false);
    publishPlaybackEvent();
    co_await settled(outcome(false));
}

QCoro::Task<> FakeAudioPlayer::seek(Duration position, int index)
{
    record(QStringLiteral("seek %1 %2").arg(position.count()).arg(index));
    // An index of -1 means the current entry; when there is none, the seek does nothing.
    if (index < 0)
        index = currentIndex();
    if (m_released || index < 0 || index >= m_queue.size())
        co_return;
    // This is read before enterEntry() moves the index. For example, seeking to entry 2 from entry
    // 1 while Ready loads, but the same seek while Idle only moves the index.
    const bool loads = index != currentIndex() && processingState() != ProcessingState::Idle;
    // A negative position is clamped to 0.
    enterEntry(index, std::max(position, Duration{0}));
    if (processingState() == ProcessingState::Completed)
        updateProcessingState(ProcessingState::Ready);
    publishPlaybackEvent();
    co_await settled(outcome(loads));
}

QCoro::Task<> FakeAudioPlayer::stop()
{
    record(QStringLiteral("stop"));
    updateReconnecting(false);
    updatePlaying(false);
    updateProcessingState(ProcessingState::Idle);
    updateBufferedPosition(Duration{0});
    publishPlaybackEvent();
    co_await settled(outcome(false));
}

QCoro::Task<> FakeAudioPlayer::seekToNext()
{
    record(QStringLiteral("seekToNext"));
    const int next = m_queue.nextIndex();
    // Going through seek() also records "seek 0 n" after "seekToNext". With no next entry, only
    // "seekToNext" is recorded.
    if (next >= 0)
        co_await seek(Duration{0}, next);
}

QCoro::Task<> FakeAudioPlayer::seekToPrevious()
{
    record(QStringLiteral("seekToPrevious"));
    const int previous = m_queue.previousIndex();
    if (previous >= 0)
        co_await seek(Duration{0}, previous);
}

void FakeAudioPlayer::setLoopMode(LoopMode mode)
{
    record(QStringLiteral("setLoopMode %1").arg(enumName(mode)));
    m_queue.setLoopMode(mode);
    publishQueue();
    publishPlaybackEvent();
}

QCoro::Task<> FakeAudioPlayer::shuffle()
{
    record(QStringLiteral("shuffle"));
    // Only the queue is published; no playback event follows.
    m_queue.reshuffle();
    publishQueue();
    co_await settled(outcome(false));
}

void FakeAudioPlayer::setShuffleModeEnabled(bool enabled)
{
    record(QStringLiteral("setShuffleModeEnabled %1").arg(enabled));
    m_queue.setShuffleEnabled(enabled);
    publishQueue();
    publishPlaybackEvent();
}

void FakeAudioPlayer::setSpeed(double speed)
{
    record(QStringLiteral("setSpeed %1").arg(speed));
    updateSpeed(speed);
    publishPlaybackEvent();
}

void FakeAudioPlayer::setVolume(double volume)
{
    record(QStringLiteral("setVolume %1").arg(volume));
    // The volume is clamped, so 1.5 becomes 1.0. No playback event follows.
    updateVolume(std::clamp(volume, 0.0, 1.0));
}

QCoro::Task<> FakeAudioPlayer::release()
{
    record(QStringLiteral("release"));
    // From now on play() and seek() do nothing. The other operations still act.
    m_released = true;
    updatePlaying(false);
    updateProcessingState(ProcessingState::Idle);
    publishPlaybackEvent();
    co_await settled(outcome(false));
}

} // namespace halvane

/*
 * Counts down either listening minutes or what is left of the current message, lowers the volume
 * over the last seconds, then pauses the handler. The handler's playback-state, media-item and
 * position signals feed setPlaying, onMediaItem and onPosition. A 200 ms ticker calls tick, which
 * asks timeLeft for the time left and then fades or fires. Minute choices keep their budget in
 * m_leftMs and m_playingSince. The end-of-message choice records m_messageLeft on each tick, so
 * that a change of message can be told apart as a natural end or a skip by the listener.
 */
#include "audio_helpers/sleep_timer.h"

#include "audio_helpers/my_audio_handler.h"
#include "common/detached.h"
#include "common/logging.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace halvane {

namespace {

// A message changed with this little left played to its end.
constexpr std::chrono::microseconds naturalEnd = 1500ms;
// The end of the message: paused this close to it, before the next begins.
constexpr qint64 endSlackMs = 150;

} // namespace

SleepTimer::SleepTimer(MyAudioHandler &handler, Clock clock, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
    , m_clock(std::move(clock))
{
    // An empty Clock falls back to the steady clock in milliseconds; only differences between
    // readings are used, so its epoch does not matter.
    if (!m_clock) {
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    m_ticker.setInterval(tickInterval);
    connect(&m_ticker, &QTimer::timeout, this, &SleepTimer::tick);
    connect(&m_handler, &MyAudioHandler::playbackStateChanged, this, &SleepTimer::onPlaybackState);
    connect(&m_handler, &MyAudioHandler::mediaItemChanged, this, &SleepTimer::onMediaItem);
    connect(&m_handler, &MyAudioHandler::positionChanged, this, &SleepTimer::onPosition);
    // The first notifications are compared against the handler's real state, not the defaults, so
    // a repeated report of the same item is not taken for a change.
    m_playing = m_handler.playbackState().playing;
    const auto &item = m_handler.mediaItem();
    m_number = item ? item->number() : QString();
}

QList<int> SleepTimer::choices()
{
    return {off, 5, 15, 30, 45, 60, endOfMessage};
}

void SleepTimer::choose(int choice)
{
    // A value such as 10 or -2 is ignored, and the running timer is left as it was.
    if (!choices().contains(choice)) {
        return;
    }
    // A change cancels what runs, its fade included.
    restoreVolume();
    m_messageLeft.reset();
    // For 15 the budget becomes 900000 ms; it starts draining now only if playing, otherwise
    // setPlaying(true) starts it.
    if (choice > 0) {
        m_leftMs = qint64(choice) * 60 * 1000;
        m_playingSince = m_playing ? std::optional<qint64>(m_clock()) : std::nullopt;
    }
    setChoice(choice);
    if (isActive()) {
        m_ticker.start();
        // Publishes the remaining time at once rather than 200 ms later.
        tick();
    } else {
        m_ticker.stop();
        setRemaining(-1);
    }
}

std::optional<qint64> SleepTimer::timeLeft() const
{
    if (m_choice > 0) {
        // With 900000 ms left and playing since clock 1000, a reading of 61000 gives 840000.
        return m_playingSince ? m_leftMs - (m_clock() - *m_playingSince) : m_leftMs;
    }
    if (m_choice == endOfMessage) {
        const auto &item = m_handler.mediaItem();
        if (!item || !item->duration || *item->duration <= 0us) {
            return std::nullopt;
        }
        // A speed of zero or less counts as 1 so the division stays defined; at speed 2.0, 60 s of
        // media left gives 30000 ms.
        const double speed = m_handler.playbackState().speed > 0 ? m_handler.playbackState().speed : 1.0;
        const auto left = std::max(*item->duration - m_handler.position(), 0us);
        return qint64(double(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) / speed);
    }
    return std::nullopt;
}

void SleepTimer::tick()
{
    if (!isActive()) {
        return;
    }
    if (m_choice == endOfMessage) {
        const auto &item = m_handler.mediaItem();
        if (item && item->duration) {
            // Kept for onMediaItem, which uses the last look to decide whether the message ended
            // by itself or was changed.
            m_messageLeft = *item->duration - m_handler.position();
        }
    }
    const std::optional<qint64> left = timeLeft();
    setRemaining(left ? std::max<qint64>(*left, 0) : -1);
    if (!left) {
        return;
    }
    // The end of the message fires 150 ms early so the pause lands before the next message begins;
    // minutes fire at 0.
    const qint64 threshold = m_choice == endOfMessage ? endSlackMs : 0;
    if (*left <= threshold) {
        fire();
        return;
    }
    // The volume follows the time left: 5000 ms left gives 0.5. A held timer leaves the volume
    // alone.
    if (*left <= fadeLength.count() && m_playing) {
        m_fading = true;
        m_handler.setVolume(double(*left) / double(fadeLength.count()));
    }
}

void SleepTimer::setPlaying(bool playing)
{
    if (m_playing == playing) {
        return;
    }
    // The minutes count only while playing: a pause keeps what is left.
    if (m_choice > 0) {
        if (playing) {
            m_playingSince = m_clock();
        } else {
            // The time played is folded in before m_playingSince is cleared, because timeLeft
            // reads it.
            m_leftMs = timeLeft().value_or(m_leftMs);
            m_playingSince.reset();
        }
    }
    const bool wasHeld = isHeld();
    m_playing = playing;
    if (isHeld() != wasHeld) {
        Q_EMIT heldChanged();
    }
}

void SleepTimer::onPlaybackState(const PlaybackState &state)
{
    const bool wasPlaying = m_playing;
    setPlaying(state.playing);
    // wasPlaying was read before setPlaying, so only a change from paused to playing counts.
    if (!wasPlaying && m_playing && (m_fading || m_faded)) {
        // A play while the volume is down: the listener is awake.
        const bool wasFading = m_fading;
        restoreVolume();
        // After firing, m_fading is already false and the choice is off, so only the volume comes
        // back.
        if (wasFading) {
            choose(off);
        }
        return;
    }
    // When the last message completes, no item change follows, so completion fires instead.
    if (m_choice == endOfMessage && state.processingState == ProcessingState::Completed) {
        fire();
    }
}

void SleepTimer::onMediaItem(const std::optional<MediaItem> &item)
{
    const QString number = item ? item->number() : QString();
    // Repeated reports for the same number return here, so m_messageLeft survives them.
    if (number == m_number) {
        return;
    }
    m_number = number;
    if (m_choice != endOfMessage) {
        return;
    }
    // If 1.2 s was left at the last tick, this counts as a natural end and fires; if 30 s was
    // left, the listener moved on and the new message is followed.
    const bool playedToItsEnd = m_messageLeft && *m_messageLeft <= naturalEnd;
    m_messageLeft.reset();
    if (playedToItsEnd) {
        fire();
    } else {
        tick();
    }
}

void SleepTimer::onPosition(std::chrono::microseconds position)
{
    if (m_choice != endOfMessage) {
        return;
    }
    // The player stands at the end of the message as it finishes it, before
    // whatever comes next (the next message, or this one again when it
    // repeats) begins.
    const auto &item = m_handler.mediaItem();
    if (item && item->duration && *item->duration > 0us
        && *item->duration - position <= std::chrono::milliseconds(endSlackMs)) {
        fire();
    }
}

void SleepTimer::fire()
{
    if (!isActive()) {
        return;
    }
    // A timer that is held and not fading fires without touching the volume or pausing.
    const bool pausing = m_playing || m_fading;
    m_fading = false;
    m_ticker.stop();
    if (pausing) {
        m_faded = true;
        m_handler.setVolume(0.0);
        // The handler's pause task goes to runDetached instead of being awaited, so the state
        // below is set at once.
        runDetached(m_handler.pause(), u"pausing for the sleep timer"_s, lcPlayer());
    }
    setChoice(off);
    setRemaining(-1);
    Q_EMIT fired();
}

void SleepTimer::restoreVolume()
{
    // The volume is reset to 1.0 only when this timer lowered it.
    if (m_fading || m_faded) {
        m_fading = false;
        m_faded = false;
        m_handler.setVolume(1.0);
    }
}

void SleepTimer::setChoice(int choice)
{
    if (m_choice != choice) {
        const bool wasHeld = isHeld();
        m_choice = choice;
        Q_EMIT choiceChanged();
        if (isHeld() != wasHeld) {
            Q_EMIT heldChanged();
        }
    }
}

void SleepTimer::setRemaining(qint64 ms)
{
    // Whole seconds, rounded up: the display changes once a second.
    const qint64 shown = ms < 0 ? -1 : (ms + 999) / 1000 * 1000;
    if (m_remainingMs != shown) {
        m_remainingMs = shown;
        Q_EMIT remainingChanged();
    }
}

} // namespace halvane

#include "platform/audio_player.h"

#include "common/logging.h"

namespace halvane {

AudioPlayer::AudioPlayer(QObject *parent) : QObject(parent)
{
    // Starting from the queue's present revision keeps publishQueue silent until the queue really
    // changes.
    m_publishedRevision = m_queue.revision();
}

AudioPlayer::~AudioPlayer() = default;

bool AudioPlayer::moveInPlayOrder(int from, int to)
{
    // A rejected move leaves the queue as it was, so nothing is published.
    if (!m_queue.moveInPlayOrder(from, to))
        return false;
    publishQueue();
    publishPlaybackEvent();
    return true;
}

void AudioPlayer::insertNext(const QList<QueueEntry> &entries)
{
    m_queue.insertNext(entries);
    publishQueue();
    publishPlaybackEvent();
}

void AudioPlayer::append(const QList<QueueEntry> &entries)
{
    m_queue.append(entries);
    publishQueue();
    publishPlaybackEvent();
}

void AudioPlayer::removeUpcoming()
{
    // Removes every entry after the current one in play order, the current entry itself staying.
    m_queue.removeEntries(m_queue.upcoming());
    publishQueue();
    publishPlaybackEvent();
}

bool AudioPlayer::setShuffleOrder(const QList<int> &order)
{
    if (!m_queue.setShuffleOrder(order))
        return false;
    publishQueue();
    publishPlaybackEvent();
    return true;
}

// Takes the last reported position, not the virtual position(), so snapshots compare equal between
// engine reports.
PlaybackEvent AudioPlayer::playbackEventSnapshot() const
{
    PlaybackEvent e;
    e.processingState = m_processingState;
    e.playing = m_playing;
    e.updatePosition = m_position;
    e.bufferedPosition = m_bufferedPosition;
    e.duration = m_duration;
    e.speed = m_speed;
    e.currentIndex = m_queue.currentIndex();
    e.loopMode = m_queue.loopMode();
    e.shuffleEnabled = m_queue.shuffleEnabled();
    e.reconnecting = m_reconnecting;
    return e;
}

void AudioPlayer::updatePlaying(bool playing)
{
    if (playing != m_playing) {
        m_playing = playing;
        Q_EMIT playingChanged(playing);
    }
}

void AudioPlayer::updateProcessingState(ProcessingState state)
{
    if (state != m_processingState) {
        m_processingState = state;
        Q_EMIT processingStateChanged(state);
    }
}

void AudioPlayer::updateReconnecting(bool reconnecting)
{
    if (reconnecting != m_reconnecting) {
        m_reconnecting = reconnecting;
        Q_EMIT reconnectingChanged(reconnecting);
    }
}

void AudioPlayer::updatePosition(Duration position)
{
    if (position != m_position) {
        m_position = position;
        Q_EMIT positionChanged(position);
    }
}

void AudioPlayer::updateBufferedPosition(Duration position)
{
    if (position != m_bufferedPosition) {
        m_bufferedPosition = position;
        Q_EMIT bufferedPositionChanged(position);
    }
}

void AudioPlayer::updateDuration(std::optional<Duration> duration)
{
    // An unknown duration (nullopt) differs from any known one, so becoming unknown emits too.
    if (duration != m_duration) {
        m_duration = duration;
        Q_EMIT durationChanged(duration);
    }
}

void AudioPlayer::updateSpeed(double speed)
{
    // Compared exactly: any different value, however small the difference, emits.
    if (speed != m_speed) {
        m_speed = speed;
        Q_EMIT speedChanged(speed);
    }
}

void AudioPlayer::updateVolume(double volume)
{
    if (volume != m_volume) {
        m_volume = volume;
        Q_EMIT volumeChanged(volume);
    }
}

void AudioPlayer::publishQueue()
{
    // An unchanged revision means no queue edit since the last publication, so none of the signals
    // below is emitted.
    if (m_queue.revision() == m_publishedRevision)
        return;
    m_publishedRevision = m_queue.revision();
    Q_EMIT sequenceStateChanged(m_queue.state());
    // The index, loop mode and shuffle flag are compared with their own last published values, so
    // an edit that keeps the current index emits only sequenceStateChanged and whatever else
    // moved.
    if (m_queue.currentIndex() != m_publishedIndex) {
        m_publishedIndex = m_queue.currentIndex();
        Q_EMIT currentIndexChanged(m_publishedIndex);
    }
    if (m_queue.loopMode() != m_publishedLoopMode) {
        m_publishedLoopMode = m_queue.loopMode();
        Q_EMIT loopModeChanged(m_publishedLoopMode);
    }
    if (m_queue.shuffleEnabled() != m_publishedShuffle) {
        m_publishedShuffle = m_queue.shuffleEnabled();
        Q_EMIT shuffleModeEnabledChanged(m_publishedShuffle);
    }
}

void AudioPlayer::publishPlaybackEvent()
{
    const PlaybackEvent e = playbackEventSnapshot();
    // m_lastEvent is empty at first, so the first call always emits.
    if (m_lastEvent == e)
        return;
    m_lastEvent = e;
    Q_EMIT playbackEvent(e);
}

void AudioPlayer::reportFailure(const PlayerFailure &failure)
{
    // Logged under the lcPlayer category as a warning before the signal goes out.
    qCWarning(lcPlayer).noquote() << QStringLiteral("audio player: ") + failure.message;
    Q_EMIT errorOccurred(failure);
}

} // namespace halvane

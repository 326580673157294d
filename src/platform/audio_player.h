// The audio player that the audio handler drives: a queue of network
// recordings played one after another in the order of the loop mode and the
// shuffle order.
#pragma once

#include "platform/play_queue.h"
#include "platform/player_types.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <optional>

namespace halvane {

// Operations that complete later return a QCoro::Task; it starts at once and
// may be left unawaited. A task that waits for an entry to load throws
// PlayerError when that entry cannot be played; every such failure is also
// reported through errorOccurred() and as one line on standard output.
//
// The readable values below always hold the current state; each has a change
// signal, emitted only when the value changes. Entry indices are positions in
// entries() (the order of adding); -1 stands for "no entry".
class AudioPlayer : public QObject {
    Q_OBJECT

public:
    using Duration = std::chrono::microseconds;

    explicit AudioPlayer(QObject *parent = nullptr);
    ~AudioPlayer() override;

    // --- the queue -------------------------------------------------------
    // Replaces the whole queue and makes `initialIndex` current at
    // `initialPosition`. With preload, the entry is opened (without starting
    // playback unless playing() is set) and the task completes once it is
    // ready; otherwise the player stays idle until play().
    virtual QCoro::Task<> setSource(QList<QueueEntry> entries, int initialIndex = 0,
                                    Duration initialPosition = Duration{0}, bool preload = true) = 0;
    virtual void add(const QueueEntry &entry) = 0;
    virtual void addAll(const QList<QueueEntry> &entries) = 0;
    // Removing the current entry moves on to the entry that follows it in play
    // order (or the one before, at the end), keeping the playing flag.
    virtual void removeAt(int index) = 0;
    virtual void removeRange(int start, int end) = 0; // entries [start, end)
    // Edits that leave the current entry where it is (loaded and playing on,
    // without a gap); each publishes the queue once.
    //  - moveInPlayOrder: positions in play order (PlayQueue::moveInPlayOrder);
    //    false for a position out of range.
    //  - insertNext: right after the current entry in both orders.
    //  - append: at the end of both orders.
    //  - removeUpcoming: every entry after the current one in play order.
    //  - setShuffleOrder: a saved shuffle order (a permutation of the entry
    //    indices; false and nothing changed for anything else).
    // An entry that becomes current in an empty queue is not loaded; play() loads it.
    bool moveInPlayOrder(int from, int to);
    void insertNext(const QList<QueueEntry> &entries);
    void append(const QList<QueueEntry> &entries);
    void removeUpcoming();
    bool setShuffleOrder(const QList<int> &order);

    // --- transport ------------------------------------------------------
    // Plays the current entry; completes once it is playing (at once when it
    // already is) and throws when it cannot be loaded. With an empty queue it
    // does nothing. After completion it starts the current entry again from 0.
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Seeks to a position in the current entry, or in entry `index`. Completes
    // when playback can go on from there. While idle it only moves the
    // position (and index), to be used by the next play().
    virtual QCoro::Task<> seek(Duration position, int index = -1) = 0;
    // Stops playing and unloads the entry: processing state idle, not playing;
    // the current index and position are kept.
    virtual QCoro::Task<> stop() = 0;
    // Position 0 of the next / previous entry in play order (see
    // PlayQueue::nextIndex()); nothing happens when there is none.
    virtual QCoro::Task<> seekToNext() = 0;
    virtual QCoro::Task<> seekToPrevious() = 0;
    virtual void setLoopMode(LoopMode mode) = 0;
    // Draws a new random shuffle order, the current entry first.
    virtual QCoro::Task<> shuffle() = 0;
    virtual void setShuffleModeEnabled(bool enabled) = 0;
    virtual void setSpeed(double speed) = 0;
    // The output volume, 0 (silent) to 1 (full, the start value); kept
    // across entries.
    virtual void setVolume(double volume) = 0;
    // Releases the engine; the player is idle and does nothing afterwards.
    virtual QCoro::Task<> release() = 0;

    // --- readable values -------------------------------------------------
    // The wish to play: set by play(), cleared by pause(), stop() and a failure.
    // It stays set while loading, buffering and after completion.
    bool playing() const { return m_playing; }
    ProcessingState processingState() const { return m_processingState; }
    // A stream broke off in the middle and is being opened again at its
    // position (the processing state is buffering meanwhile).
    bool reconnecting() const { return m_reconnecting; }
    // The playback position now. An engine whose clock moves on between its
    // reports answers from the clock itself.
    virtual Duration position() const { return m_position; }
    Duration bufferedPosition() const { return m_bufferedPosition; }
    std::optional<Duration> duration() const { return m_duration; }
    double speed() const { return m_speed; }
    double volume() const { return m_volume; }
    int currentIndex() const { return m_queue.currentIndex(); }
    LoopMode loopMode() const { return m_queue.loopMode(); }
    bool shuffleModeEnabled() const { return m_queue.shuffleEnabled(); }
    QList<int> shuffleIndices() const { return m_queue.shuffleIndices(); }
    QList<QueueEntry> entries() const { return m_queue.entries(); }
    SequenceState sequenceState() const { return m_queue.state(); }
    PlaybackEvent playbackEventSnapshot() const;

Q_SIGNALS:
    void playingChanged(bool playing);
    void processingStateChanged(halvane::ProcessingState state);
    void reconnectingChanged(bool reconnecting);
    void positionChanged(std::chrono::microseconds position);
    void bufferedPositionChanged(std::chrono::microseconds position);
    void durationChanged(std::optional<std::chrono::microseconds> duration);
    void speedChanged(double speed);
    void volumeChanged(double volume);
    void currentIndexChanged(int index);
    void loopModeChanged(halvane::LoopMode mode);
    void shuffleModeEnabledChanged(bool enabled);
    void playbackEvent(const halvane::PlaybackEvent &event);
    void sequenceStateChanged(const halvane::SequenceState &state);
    void errorOccurred(const halvane::PlayerFailure &failure);

protected:
    // State holders for the implementations; each emits its change signal.
    void updatePlaying(bool playing);
    void updateProcessingState(ProcessingState state);
    void updateReconnecting(bool reconnecting);
    void updatePosition(Duration position);
    void updateBufferedPosition(Duration position);
    void updateDuration(std::optional<Duration> duration);
    void updateSpeed(double speed);
    void updateVolume(double volume);
    // After changing m_queue: emits sequenceStateChanged, then
    // currentIndexChanged, loopModeChanged and shuffleModeEnabledChanged as
    // far as they changed.
    void publishQueue();
    // Emits playbackEvent when the snapshot differs from the last one emitted.
    void publishPlaybackEvent();
    // Prints the failure as one line on standard output and emits errorOccurred.
    void reportFailure(const PlayerFailure &failure);

    PlayQueue m_queue;

private:
    bool m_playing = false;
    ProcessingState m_processingState = ProcessingState::Idle;
    bool m_reconnecting = false;
    Duration m_position{0};
    Duration m_bufferedPosition{0};
    std::optional<Duration> m_duration;
    double m_speed = 1.0;
    double m_volume = 1.0;
    quint64 m_publishedRevision = 0;
    int m_publishedIndex = -1;
    LoopMode m_publishedLoopMode = LoopMode::Off;
    bool m_publishedShuffle = false;
    std::optional<PlaybackEvent> m_lastEvent;
};

} // namespace halvane

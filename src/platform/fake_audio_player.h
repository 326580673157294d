// A stand-in for the audio player in tests of its users: no engine, every
// event comes from the test.
#pragma once

#include "platform/audio_player.h"
#include "platform/completion.h"

#include <QStringList>

namespace halvane {

// Keeps the queue, loop mode and shuffle order exactly like MpvAudioPlayer
// (the same PlayQueue) and publishes the same signals, but loads nothing:
//  - play() sets playing and, when idle, makes the processing state ready;
//    pause(), stop(), seek() and the skips change the values the way the real
//    player does once its engine has answered.
//  - Each operation is recorded in calls(), e.g. "play", "seek 1500000 2"
//    (microseconds, index), "setLoopMode One".
//  - The test drives the rest: the processing state, position, buffered
//    position and duration setters, completeCurrent() (the entry plays to its
//    end) and failCurrent() (the entry cannot be played).
//  - failNext() makes the next loading operation (play, seek to another entry,
//    setSource with preload) fail; holdOperations(true) keeps the tasks of
//    operations pending until settlePending().
//  - Like the real player, destroying it shuts it down: idle and not playing,
//    published as a playback event.
class FakeAudioPlayer final : public AudioPlayer {
    Q_OBJECT

public:
    explicit FakeAudioPlayer(QObject *parent = nullptr, quint64 shuffleSeed = 1);
    ~FakeAudioPlayer() override;

    // --- what the player was asked to do
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    bool isReleased() const { return m_released; }

    // --- driving it from the test (each publishes a playback event when it changes something)
    void setProcessingState(ProcessingState state);
    void setPosition(Duration position); // a continuous position report: no playback event
    void setBufferedPosition(Duration position);
    void setDuration(std::optional<Duration> duration);
    // The current entry plays to its end: the next one in play order becomes
    // current (at 0, ready), or with none the state becomes completed.
    void completeCurrent();
    // The current entry cannot be played: idle, not playing, failure reported.
    // With ConnectionLost (a broken stream, given up): held ready, not playing.
    void failCurrent(const QString &message, FailureReason reason = FailureReason::NotAudio);
    // The stream broke off and is opened again (buffering meanwhile), or not any more.
    void setReconnecting(bool reconnecting);
    void failNext(const QString &message) { m_failNext = message; }
    void holdOperations(bool hold) { m_hold = hold; }
    // Completes the held tasks (with a failure when message is not empty).
    void settlePending(const QString &message = QString());

    QCoro::Task<> setSource(QList<QueueEntry> entries, int initialIndex = 0,
                            Duration initialPosition = Duration{0}, bool preload = true) override;
    void add(const QueueEntry &entry) override;
    void addAll(const QList<QueueEntry> &entries) override;
    void removeAt(int index) override;
    void removeRange(int start, int end) override;

    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(Duration position, int index = -1) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seekToNext() override;
    QCoro::Task<> seekToPrevious() override;
    void setLoopMode(LoopMode mode) override;
    QCoro::Task<> shuffle() override;
    void setShuffleModeEnabled(bool enabled) override;
    void setSpeed(double speed) override;
    void setVolume(double volume) override;
    QCoro::Task<> release() override;

private:
    void record(const QString &call) { m_calls.append(call); }
    // The outcome of an operation: failed when failNext() asked for it
    // (loading operations only), held when holdOperations() is on.
    Completion outcome(bool loads);
    PlayerFailure failureOfCurrent(const QString &message) const;
    void enterEntry(int index, Duration position);
    void applyRemoval(int start, int end);

    QStringList m_calls;
    QString m_failNext;
    bool m_hold = false;
    bool m_released = false;
    QList<std::pair<Completion, std::optional<PlayerFailure>>> m_held;
};

} // namespace halvane

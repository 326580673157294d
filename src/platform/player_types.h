// Value types shared by the audio players and their users.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace halvane {
Q_NAMESPACE

// What the player is doing with the current entry.
//  Idle:      nothing loaded (at start, after stop(), after a failure, with an empty queue).
//  Loading:   the current entry is being opened.
//  Buffering: loaded, but waiting for data from the network.
//  Ready:     loaded and able to play (playing or paused).
//  Completed: the last entry in play order has played to its end (loop off).
enum class ProcessingState { Idle, Loading, Buffering, Ready, Completed };
Q_ENUM_NS(ProcessingState)

enum class LoopMode { Off, One, All };
Q_ENUM_NS(LoopMode)

// One entry of the queue: a recording to stream. The tag is carried along
// untouched for the owner of the queue (the audio handler keeps its media item there).
struct QueueEntry {
    QString id;
    QUrl url;
    QVariant tag;

    friend bool operator==(const QueueEntry &, const QueueEntry &) = default;
};

// The whole queue as the player will play it. Delivered whenever the entries,
// the shuffle order, shuffle on/off, the current entry index or the loop mode change.
struct SequenceState {
    QList<QueueEntry> entries;           // in entry order (the order in which they were added)
    QList<int> shuffleIndices;           // position k of the shuffled order holds entry shuffleIndices[k]
    QList<int> playOrder;                // entry indices in play order: shuffleIndices when shuffled, else 0..n-1
    QList<QueueEntry> effectiveSequence; // the entries in play order
    int currentIndex = -1;               // entry index, -1 when there is no current entry
    bool shuffleEnabled = false;
    LoopMode loopMode = LoopMode::Off;

    friend bool operator==(const SequenceState &, const SequenceState &) = default;
};

// A snapshot of the player, delivered on every change of processing state,
// playing flag, position jump (seek, load), buffered position, duration, speed,
// current entry, loop mode or shuffle. Continuous position progress is
// reported through positionChanged() only.
struct PlaybackEvent {
    ProcessingState processingState = ProcessingState::Idle;
    bool playing = false;
    std::chrono::microseconds updatePosition{0};
    std::chrono::microseconds bufferedPosition{0};
    std::optional<std::chrono::microseconds> duration;
    double speed = 1.0;
    int currentIndex = -1;
    LoopMode loopMode = LoopMode::Off;
    bool shuffleEnabled = false;
    // A stream broke off and is being opened again at its position.
    bool reconnecting = false;

    friend bool operator==(const PlaybackEvent &, const PlaybackEvent &) = default;
};

// What kept an entry from playing, as far as the player can tell.
//  NoConnection:   the host could not be reached.
//  ServerRefused:  the server answered, but not with the recording (an HTTP error).
//  NotAudio:       what came cannot be played.
//  ConnectionLost: the stream broke off and could not be opened again in
//                  time; the entry is held, paused, where it stopped.
enum class FailureReason { NoConnection, ServerRefused, NotAudio, ConnectionLost };
Q_ENUM_NS(FailureReason)

// Why an entry could not be played.
struct PlayerFailure {
    int index = -1; // entry index that failed
    QUrl url;
    QString message; // for the log
    FailureReason reason = FailureReason::NotAudio;

    friend bool operator==(const PlayerFailure &, const PlayerFailure &) = default;
};

// Thrown by the player's asynchronous operations when the entry they wait for cannot be played.
class PlayerError : public std::runtime_error {
public:
    explicit PlayerError(PlayerFailure failure)
        : std::runtime_error(failure.message.toStdString()), m_failure(std::move(failure)) {}
    const PlayerFailure &failure() const { return m_failure; }

private:
    PlayerFailure m_failure;
};

} // namespace halvane

Q_DECLARE_METATYPE(halvane::QueueEntry)
Q_DECLARE_METATYPE(halvane::SequenceState)
Q_DECLARE_METATYPE(halvane::PlaybackEvent)
Q_DECLARE_METATYPE(halvane::PlayerFailure)

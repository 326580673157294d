// The two sides of the player that a media session (MPRIS on the desktop)
// deals with, in platform terms, so that the session knows nothing of the
// objects above it:
//  - PlaybackPublisher: the published values it shows (the playback state, the
//    queue in play order, the current media item and the live position), each
//    with a change signal. The audio handler publishes them.
//  - PlayerRequests: the transport requests it passes on. The owner of the
//    player state carries them out by the same path as the screens' controls,
//    so a request from the desktop shows on the buttons like a press would.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <optional>

namespace halvane {

// Each entry of a published queue has a key of its own (its media item's
// extras "entry"), kept while it stays in the queue: the same message queued
// twice is two entries with two keys. Empty for an item outside the queue.
inline QString queueEntryKey(const MediaItem &item)
{
    return item.extras.value(QStringLiteral("entry")).toString();
}

// How a published queue came from the one published before it, in queue
// positions (play order), so that a list can move, insert or remove its rows
// instead of starting over. Reset: anything else (a new list, a new shuffle order).
struct QueueChange {
    enum class Kind { Reset, Insert, Remove, Move, Update };
    Kind kind = Kind::Reset;
    int first = 0; // Insert, Remove, Update: the first position; Move: where the row was
    int count = 0; // Insert, Remove, Update: how many rows
    int to = 0;    // Move: where the row is now

    friend bool operator==(const QueueChange &, const QueueChange &) = default;
};

class PlaybackPublisher : public QObject
{
    Q_OBJECT
public:
    using Duration = std::chrono::microseconds;

    using QObject::QObject;

    virtual const PlaybackState &playbackState() const = 0;
    // Media items in play order.
    virtual const QList<MediaItem> &queue() const = 0;
    virtual const std::optional<MediaItem> &mediaItem() const = 0;
    // The playback position now (it moves on while playing without a signal
    // of the three values above).
    virtual Duration position() const = 0;
    // The current entry's place in the queue (play order); -1 for none.
    virtual int queuePosition() const = 0;
    // How the queue of the latest queueChanged() differs from the one before.
    virtual QueueChange lastQueueChange() const { return {}; }

Q_SIGNALS:
    void playbackStateChanged(const halvane::PlaybackState &state);
    void queueChanged(const QList<halvane::MediaItem> &queue);
    void mediaItemChanged(const std::optional<halvane::MediaItem> &item);
    void positionChanged(std::chrono::microseconds position);
};

// Requests are fire-and-forget: their effect shows in the published values.
class PlayerRequests
{
public:
    virtual ~PlayerRequests() = default;

    virtual void requestPlay() = 0;
    virtual void requestPause() = 0;
    virtual void requestStop() = 0;
    virtual void requestNext() = 0;
    virtual void requestPrevious() = 0;
    // A position in the current entry.
    virtual void requestSeek(std::chrono::microseconds position) = 0;
    virtual void requestRepeatMode(RepeatMode mode) = 0;
    virtual void requestShuffleMode(ShuffleMode mode) = 0;
    // Goes to the entry at a queue position (play order) and plays it.
    virtual void requestQueueItem(int position) = 0;
};

} // namespace halvane

// The audio handler: the one object that plays audio. It owns the audio
// player and its queue, carries out the transport requests of the player
// state and of the media session, and publishes three values built from the
// player's events: the playback state, the queue (media items in play order)
// and the current media item.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"
#include "platform/player_session.h"
#include "platform/player_types.h"

#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace halvane {

class AudioPlayer;
struct PlaybackEvent;
struct QueueEntry;
struct SequenceState;

class MyAudioHandler : public PlaybackPublisher
{
    Q_OBJECT
public:
    // Takes the player; call initialize() once before use.
    explicit MyAudioHandler(std::unique_ptr<AudioPlayer> player, QObject *parent = nullptr);
    // Releases the player first, without listening to it any more: its
    // shutdown publishes nothing from a half-destroyed handler.
    ~MyAudioHandler() override;

    // Sets the empty queue as the player's source (a failure is printed and
    // passed over), then starts listening to the player.
    QCoro::Task<> initialize();

    // --- published values (the change signals are PlaybackPublisher's) --------
    const PlaybackState &playbackState() const override { return m_playbackState; }
    const QList<MediaItem> &queue() const override { return m_queue; }
    const std::optional<MediaItem> &mediaItem() const override { return m_mediaItem; }
    Duration position() const override;
    int queuePosition() const override;
    QueueChange lastQueueChange() const override { return m_lastChange; }
    AudioPlayer &player() const { return *m_player; }
    bool isReleased() const { return m_released; }

    // --- transport -------------------------------------------------------------
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> seek(Duration position);
    QCoro::Task<> stop();
    QCoro::Task<> skipToNext();
    QCoro::Task<> skipToPrevious();
    QCoro::Task<> skipToQueueItem(int queuePosition);
    QCoro::Task<> setRepeatMode(RepeatMode mode);
    QCoro::Task<> setShuffleMode(ShuffleMode mode);
    QCoro::Task<> addQueueItem(const MediaItem &item);
    QCoro::Task<> addQueueItems(const QList<MediaItem> &items);
    QCoro::Task<> removeQueueItemAt(int index);
    QCoro::Task<> setNewPlaylist(QList<MediaItem> items, int startPosition);

    // --- editing the queue (positions in play order) -----------------------------
    // Each keeps the current entry playing and publishes the queue once, with
    // its QueueChange. Out-of-range positions are passed over.
    // The entry at `from` goes to `to`.
    void moveQueueItem(int from, int to);
    // Removes the entry at a position; removing the current one goes on with
    // the entry after it (or, at the end, the one before).
    void removeQueueItem(int position);
    // Right after the current entry, in both the play order and the shuffle order.
    void insertNext(const QList<MediaItem> &items);
    // At the end of the play order.
    void appendToQueue(const QList<MediaItem> &items);
    // Removes every entry after the current one in play order.
    void clearUpcoming();
    // A saved session: the queue (in entry order), its shuffle order, the
    // current entry at `position`, loop and shuffle; nothing loads or plays
    // until play(). A shuffle order that does not fit the entries is drawn anew.
    QCoro::Task<> restoreQueue(QList<MediaItem> items, QList<int> shuffleOrder, int currentIndex,
                               Duration position, RepeatMode repeat, bool shuffle);
    QCoro::Task<> customAction(const QString &name, const QVariantMap &extras = {});
    // The playback speed (1.0 normal; the pitch stays), published in the
    // playback state; kept across entries.
    void setSpeed(double speed);
    // The output volume, 0 to 1; kept across entries.
    void setVolume(double volume);
    double volume() const;
    // Where an item's recording is kept on the disk, if it is: items added
    // to the queue afterwards play from that file (their `url` is its file
    // URL, their extras "recording" the recording's address).
    using LocalFiles = std::function<std::optional<QUrl>(const MediaItem &item)>;
    void setLocalFiles(LocalFiles localFiles);

Q_SIGNALS:
    // An entry could not be played, or its stream broke off for good (the
    // player's errorOccurred).
    void playbackFailed(const halvane::PlayerFailure &failure);

private:
    QueueEntry createAudioSource(MediaItem item) const;
    QList<QueueEntry> createAudioSources(const QList<MediaItem> &items) const;
    void publishPlaybackState(PlaybackState state);
    void publishQueue(QList<MediaItem> queue, QueueChange change = {});
    // Runs a player edit whose sequence report publishes the queue with `change`.
    template<typename Edit>
    void editQueue(QueueChange change, Edit edit);
    void publishMediaItem(std::optional<MediaItem> item);
    void baseStop();
    // The queue position of an entry index: where it stands in the play order.
    int queuePositionOf(int entryIndex) const;
    // The media items of the player's entries, in play order.
    QList<MediaItem> queueInPlayOrder() const;

    void _notifyAudioHandlerAboutPlaybackEvents(const PlaybackEvent &event);
    void _listenForDurationChanges(std::optional<Duration> duration);
    void _listenForCurrentSongIndexChanges(int index);
    void _listenForSequenceStateChanges(const SequenceState &state);

    std::unique_ptr<AudioPlayer> m_player;
    PlaybackState m_playbackState;
    QList<MediaItem> m_queue;
    std::optional<MediaItem> m_mediaItem;
    bool m_released = false;
    QueueChange m_lastChange;
    std::optional<QueueChange> m_pendingChange;
    LocalFiles m_localFiles;
};

// Creates the audio handler over the real player and initializes it.
QCoro::Task<std::unique_ptr<MyAudioHandler>> initAudioService();

} // namespace halvane

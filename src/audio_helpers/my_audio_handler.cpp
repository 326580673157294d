/*
 * Wraps an AudioPlayer and turns its signals into three published values: the playback state, the
 * queue of media items in play order, and the current media item. Only position changes are
 * forwarded from construction; the other player signals start reaching the handler once
 * initialize() has run. Positional edits go through editQueue(), which sets a pending QueueChange
 * that the player's sequence report, made during the edit, publishes with. Other paths republish
 * the whole queue through queueInPlayOrder(). With shuffle on, queue positions and entry indices
 * differ and are mapped through the player's shuffle indices.
 */
#include "audio_helpers/my_audio_handler.h"

#include "common/logging.h"
#include "platform/audio_player.h"
#include "platform/mpv_audio_player.h"

#include <QHash>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {


// Maps the player's loop mode onto the published repeat mode; the trailing return covers a value
// outside the three enumerators.
RepeatMode repeatModeOf(LoopMode mode)
{
    switch (mode) {
    case LoopMode::Off:
        return RepeatMode::None;
    case LoopMode::One:
        return RepeatMode::One;
    case LoopMode::All:
        return RepeatMode::All;
    }
    return RepeatMode::None;
}

} // namespace

// The item is taken by value so its extras can be rewritten before url() is read, letting the
// entry load the local file the extras now name.
QueueEntry MyAudioHandler::createAudioSource(MediaItem item) const
{
    // A recording kept on the disk plays from its file, also with no
    // network; the item says which recording it is (extras "recording").
    if (m_localFiles) {
        if (const std::optional<QUrl> file = m_localFiles(item)) {
            // "recording" keeps the address the item had before "url" is replaced by the file's
            // URL.
            item.extras.insert(u"recording"_s, item.url());
            item.extras.insert(u"url"_s, file->toString(QUrl::FullyEncoded));
        }
    }
    const QUrl url(item.url());
    // The whole item rides along as the entry's tag, which queueInPlayOrder() later unpacks back
    // into media items.
    return QueueEntry{item.id, url, QVariant::fromValue(item)};
}

QList<QueueEntry> MyAudioHandler::createAudioSources(const QList<MediaItem> &items) const
{
    QList<QueueEntry> entries;
    entries.reserve(items.size());
    for (const MediaItem &item : items) {
        entries.append(createAudioSource(item));
    }
    return entries;
}

void MyAudioHandler::setLocalFiles(LocalFiles localFiles)
{
    m_localFiles = std::move(localFiles);
}

MyAudioHandler::MyAudioHandler(std::unique_ptr<AudioPlayer> player, QObject *parent)
    : PlaybackPublisher(parent)
    , m_player(std::move(player))
{
    // Only position is forwarded this early; the other player signals are connected in
    // initialize().
    connect(m_player.get(), &AudioPlayer::positionChanged, this, &PlaybackPublisher::positionChanged);
}

MyAudioHandler::~MyAudioHandler()
{
    // The player would otherwise go last, after the published values, and the
    // playback event of its shutdown would reach the listeners of this object.
    m_player->disconnect(this);
    m_player.reset();
}

MyAudioHandler::Duration MyAudioHandler::position() const
{
    return m_player->position();
}

int MyAudioHandler::queuePosition() const
{
    const int index = m_player->currentIndex();
    // No current entry (a negative index) gives -1 directly rather than looking it up in the
    // shuffle indices.
    return index < 0 ? -1 : queuePositionOf(index);
}

QCoro::Task<> MyAudioHandler::initialize()
{
    // The empty source is set before any listener is connected, so its events publish nothing. If
    // it throws, the error is logged and the connections below are still made.
    QCoro::Task<> emptied = m_player->setSource({}, 0, Duration{0}, false);
    try {
        co_await std::move(emptied);
    } catch (const std::exception &error) {
        qCInfo(lcPlayer).noquote() << u"Error: "_s + QString::fromUtf8(error.what());
    }
    connect(m_player.get(), &AudioPlayer::playbackEvent, this, &MyAudioHandler::_notifyAudioHandlerAboutPlaybackEvents);
    connect(m_player.get(), &AudioPlayer::durationChanged, this, &MyAudioHandler::_listenForDurationChanges);
    connect(m_player.get(), &AudioPlayer::currentIndexChanged, this,
            &MyAudioHandler::_listenForCurrentSongIndexChanges);
    connect(m_player.get(), &AudioPlayer::sequenceStateChanged, this,
            &MyAudioHandler::_listenForSequenceStateChanges);
    connect(m_player.get(), &AudioPlayer::errorOccurred, this, &MyAudioHandler::playbackFailed);
}

void MyAudioHandler::publishPlaybackState(PlaybackState state)
{
    m_playbackState = std::move(state);
    Q_EMIT playbackStateChanged(m_playbackState);
}

void MyAudioHandler::publishQueue(QList<MediaItem> queue, QueueChange change)
{
    m_queue = std::move(queue);
    m_lastChange = change;
    Q_EMIT queueChanged(m_queue);
}

void MyAudioHandler::publishMediaItem(std::optional<MediaItem> item)
{
    m_mediaItem = std::move(item);
    Q_EMIT mediaItemChanged(m_mediaItem);
}

int MyAudioHandler::queuePositionOf(int entryIndex) const
{
    // In shuffle mode the position is where the entry index stands in shuffleIndices. For example,
    // with [2, 0, 1], entry 0 stands at position 1. An index that is absent gives -1.
    return m_player->shuffleModeEnabled() ? int(m_player->shuffleIndices().indexOf(entryIndex)) : entryIndex;
}

QList<MediaItem> MyAudioHandler::queueInPlayOrder() const
{
    // The tags carry the items as they were added; the durations learnt since
    // are kept (items with equal ids are the same item).
    QHash<QString, Duration> durations;
    // Durations learnt after an item was added live only in m_queue. For example, if an item was
    // tagged with no duration and m_queue holds 3 minutes for the same id, the rebuilt item gets
    // the 3 minutes.
    for (const MediaItem &item : m_queue) {
        if (item.duration) {
            durations.insert(item.id, *item.duration);
        }
    }
    const QList<QueueEntry> sequence = m_player->sequenceState().effectiveSequence;
    QList<MediaItem> queue;
    queue.reserve(sequence.size());
    for (const QueueEntry &entry : sequence) {
        MediaItem item = entry.tag.value<MediaItem>();
        if (!item.duration) {
            if (const auto known = durations.constFind(item.id); known != durations.cend()) {
                item.duration = *known;
            }
        }
        queue.append(std::move(item));
    }
    return queue;
}

void MyAudioHandler::_notifyAudioHandlerAboutPlaybackEvents(const PlaybackEvent &event)
{
    const bool playing = m_player->playing();
    // The previous state is copied, so any field not set below carries over unchanged.
    PlaybackState state = m_playbackState;
    state.controls = {
        {MediaAction::SkipToPrevious, u"Previous"_s},
        playing ? MediaControl{MediaAction::Pause, u"Pause"_s} : MediaControl{MediaAction::Play, u"Play"_s},
        {MediaAction::Stop, u"Stop"_s},
        {MediaAction::SkipToNext, u"Next"_s},
    };
    state.systemActions = {MediaAction::Seek};
    // These pick Previous, Play/Pause and Next out of the four controls, leaving Stop out of the
    // compact view.
    state.compactViewIndices = {0, 1, 3};
    state.processingState = m_player->processingState();
    state.repeatMode = repeatModeOf(m_player->loopMode());
    state.shuffleMode = m_player->shuffleModeEnabled() ? ShuffleMode::All : ShuffleMode::None;
    state.playing = playing;
    state.updatePosition = m_player->position();
    state.bufferedPosition = m_player->bufferedPosition();
    state.speed = m_player->speed();
    // A negative index from the event means no current entry.
    state.queueIndex = event.currentIndex < 0 ? std::nullopt : std::optional<int>(event.currentIndex);
    state.reconnecting = m_player->reconnecting();
    publishPlaybackState(std::move(state));
}

void MyAudioHandler::_listenForDurationChanges(std::optional<Duration> duration)
{
    const int index = m_player->currentIndex();
    // Works on a copy so the queue is replaced and announced through publishQueue() as one Update
    // of a single item.
    QList<MediaItem> queue = m_queue;
    // Nothing is updated when there is no current entry, the queue is empty, or the index lies
    // beyond the published queue.
    if (index < 0 || queue.isEmpty() || index >= queue.size()) {
        return;
    }
    const int position = queuePositionOf(index);
    if (position < 0 || position >= queue.size()) {
        return;
    }
    MediaItem item = queue.at(position);
    item.duration = duration;
    queue[position] = item;
    publishQueue(std::move(queue), {QueueChange::Kind::Update, position, 1, 0});
    // The current item is published again so its listeners see the new duration too.
    publishMediaItem(item);
}

void MyAudioHandler::_listenForCurrentSongIndexChanges(int index)
{
    // The guard covers a player with no current entry and the time before any queue has been
    // published.
    if (index < 0 || m_queue.isEmpty()) {
        return;
    }
    const int position = queuePositionOf(index);
    if (position >= 0 && position < m_queue.size()) {
        publishMediaItem(m_queue.at(position));
    }
}

void MyAudioHandler::_listenForSequenceStateChanges(const SequenceState &state)
{
    // An empty sequence only drops the pending change. removeQueueItem publishes the empty queue
    // itself, because emptying the player publishes no sequence.
    if (state.effectiveSequence.isEmpty()) {
        m_pendingChange.reset();
        return;
    }
    QList<MediaItem> queue = queueInPlayOrder();
    QueueChange change;
    // A pending change set by editQueue() wins. Otherwise identical items give an Update over the
    // whole queue, and any other difference publishes with a default QueueChange.
    if (m_pendingChange) {
        change = *std::exchange(m_pendingChange, std::nullopt);
    } else if (queue.size() == m_queue.size()
               && std::equal(queue.cbegin(), queue.cend(), m_queue.cbegin())) {
        // The same items in the same order (a change of loop mode or of the
        // current entry): nothing moved.
        change = {QueueChange::Kind::Update, 0, int(queue.size()), 0};
    }
    publishQueue(std::move(queue), change);
}

template<typename Edit>
void MyAudioHandler::editQueue(QueueChange change, Edit edit)
{
    // The pending change is read by _listenForSequenceStateChanges() while edit() runs.
    m_pendingChange = change;
    edit();
    // An edit the player turned down reports no sequence.
    m_pendingChange.reset();
}

void MyAudioHandler::moveQueueItem(int from, int to)
{
    const int size = int(m_queue.size());
    // Both positions must lie in the published queue, and a move onto itself is ignored.
    if (from < 0 || from >= size || to < 0 || to >= size || from == to) {
        return;
    }
    editQueue({QueueChange::Kind::Move, from, 1, to}, [&] { m_player->moveInPlayOrder(from, to); });
}

void MyAudioHandler::removeQueueItem(int position)
{
    if (position < 0 || position >= m_queue.size()) {
        return;
    }
    // playOrder maps play-order positions to entry indices, so order[position] is the entry to
    // remove.
    const QList<int> order = m_player->sequenceState().playOrder;
    if (position >= order.size()) {
        return;
    }
    if (order.size() == 1) {
        // The last entry: the player empties, which publishes no sequence.
        m_player->removeAt(order[position]);
        publishQueue({}, {QueueChange::Kind::Remove, position, 1, 0});
        publishMediaItem(std::nullopt);
        return;
    }
    // Taken before the removal, because afterwards the current position may already point at
    // another entry.
    const bool wasCurrent = position == queuePosition();
    editQueue({QueueChange::Kind::Remove, position, 1, 0}, [&] { m_player->removeAt(order[position]); });
    // The entry after it may have taken the same entry index, which the player
    // does not report as a change of the current entry.
    const int now = queuePosition();
    if (wasCurrent && now >= 0 && now < m_queue.size()) {
        publishMediaItem(m_queue.at(now));
    }
}

void MyAudioHandler::insertNext(const QList<MediaItem> &items)
{
    if (items.isEmpty()) {
        return;
    }
    QList<QueueEntry> entries = createAudioSources(items);
    // With no current entry the items go at the end. Otherwise they go after the current one: with
    // the current item at position 2 of 5, they start at 3.
    const int at = m_player->currentIndex() < 0 ? int(m_queue.size()) : queuePosition() + 1;
    editQueue({QueueChange::Kind::Insert, at, int(items.size()), 0}, [&] { m_player->insertNext(entries); });
}

void MyAudioHandler::appendToQueue(const QList<MediaItem> &items)
{
    if (items.isEmpty()) {
        return;
    }
    QList<QueueEntry> entries = createAudioSources(items);
    const int at = int(m_queue.size());
    editQueue({QueueChange::Kind::Insert, at, int(items.size()), 0}, [&] { m_player->append(entries); });
}

void MyAudioHandler::clearUpcoming()
{
    const int position = queuePosition();
    // For example, with 5 items and the current one at position 1, count is 3 and positions 2 to 4
    // are removed. A position of -1 is caught by the guard even though count would then equal the
    // queue size.
    const int count = int(m_queue.size()) - position - 1;
    if (position < 0 || count <= 0) {
        return;
    }
    editQueue({QueueChange::Kind::Remove, position + 1, count, 0}, [&] { m_player->removeUpcoming(); });
}

QCoro::Task<> MyAudioHandler::restoreQueue(QList<MediaItem> items, QList<int> shuffleOrder, int currentIndex,
                                           Duration position, RepeatMode repeat, bool shuffle)
{
    QList<QueueEntry> entries = createAudioSources(items);
    m_queue.clear(); // the new sequence publishes the new queue
    QCoro::Task<> loaded = m_player->setSource(std::move(entries), currentIndex, position, false);
    co_await std::move(loaded);
    // setShuffleOrder() refusing the saved order draws a new shuffle, but only when shuffle is
    // wanted.
    if (!m_player->setShuffleOrder(shuffleOrder) && shuffle) {
        co_await m_player->shuffle();
    }
    co_await setRepeatMode(repeat);
    m_player->setShuffleModeEnabled(shuffle);
    // Published here after shuffle mode is set, because the play order depends on it. The current
    // item follows only when its position is inside the new queue.
    publishQueue(queueInPlayOrder());
    const int at = queuePosition();
    if (at >= 0 && at < m_queue.size()) {
        publishMediaItem(m_queue.at(at));
    }
}

QCoro::Task<> MyAudioHandler::play()
{
    auto playing = m_player->play();
    co_await std::move(playing);
}

QCoro::Task<> MyAudioHandler::pause()
{
    auto pausing = m_player->pause();
    co_await std::move(pausing);
}

QCoro::Task<> MyAudioHandler::seek(Duration position)
{
    auto seeking = m_player->seek(position);
    co_await std::move(seeking);
}

void MyAudioHandler::baseStop()
{
    PlaybackState state = m_playbackState;
    state.processingState = ProcessingState::Idle;
    publishPlaybackState(std::move(state));
}

QCoro::Task<> MyAudioHandler::stop()
{
    auto stopping = m_player->stop();
    co_await std::move(stopping);
    baseStop();
}

QCoro::Task<> MyAudioHandler::skipToNext()
{
    auto moving = m_player->seekToNext();
    co_await std::move(moving);
}

QCoro::Task<> MyAudioHandler::skipToPrevious()
{
    auto moving = m_player->seekToPrevious();
    co_await std::move(moving);
}

QCoro::Task<> MyAudioHandler::skipToQueueItem(int queuePosition)
{
    if (queuePosition < 0 || queuePosition >= m_queue.size()) {
        co_return;
    }
    // The position is bounds-checked against the published queue before it is mapped.
    int entryIndex = queuePosition;
    if (m_player->shuffleModeEnabled()) {
        // The queue is in play order: position k holds entry shuffleIndices[k].
        entryIndex = m_player->shuffleIndices().value(queuePosition, queuePosition);
    }
    m_player->seek(Duration{0}, entryIndex); // not waited for
}

QCoro::Task<> MyAudioHandler::setRepeatMode(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::None:
        m_player->setLoopMode(LoopMode::Off);
        break;
    case RepeatMode::One:
        m_player->setLoopMode(LoopMode::One);
        break;
    case RepeatMode::All:
    // Group has no loop mode of its own in the player and is played as All.
    case RepeatMode::Group:
        m_player->setLoopMode(LoopMode::All);
        break;
    }
    co_return;
}

QCoro::Task<> MyAudioHandler::setShuffleMode(ShuffleMode mode)
{
    // Turning shuffle off leaves the drawn order in the player. Turning it on draws a fresh
    // shuffle first, so each enabling reshuffles.
    if (mode == ShuffleMode::None) {
        m_player->setShuffleModeEnabled(false);
        co_return;
    }
    auto shuffling = m_player->shuffle();
    co_await std::move(shuffling);
    m_player->setShuffleModeEnabled(true);
}

// Adding and removing publish the queue in play order: with shuffle on, a new
// entry takes its own place in the shuffle order and an entry index is not a
// queue position.
QCoro::Task<> MyAudioHandler::addQueueItem(const MediaItem &item)
{
    // The queue is published right after the player call, with a default QueueChange and no
    // pending change set.
    m_player->add(createAudioSource(item));
    publishQueue(queueInPlayOrder());
    co_return;
}

QCoro::Task<> MyAudioHandler::addQueueItems(const QList<MediaItem> &items)
{
    QList<QueueEntry> entries = createAudioSources(items);
    m_player->addAll(entries);
    publishQueue(queueInPlayOrder());
    co_return;
}

QCoro::Task<> MyAudioHandler::removeQueueItemAt(int index)
{
    // This takes an entry index, checked against the player's entries, not a play-order position.
    if (index < 0 || index >= m_player->entries().size()) {
        co_return;
    }
    m_player->removeAt(index);
    publishQueue(queueInPlayOrder());
}

QCoro::Task<> MyAudioHandler::setNewPlaylist(QList<MediaItem> items, int startPosition)
{
    const int count = int(m_queue.size());
    // The count is bounded by the player's entry count so the range never passes its end.
    m_player->removeRange(0, std::min<int>(count, int(m_player->entries().size())));
    m_queue.clear(); // not published: the new sequence publishes the new queue
    auto added = addQueueItems(items);
    co_await std::move(added);
    // startPosition is a play-order position in the new queue; one outside it leaves the current
    // entry where the player put it.
    auto moved = skipToQueueItem(startPosition);
    co_await std::move(moved);
}

QCoro::Task<> MyAudioHandler::customAction(const QString &name, const QVariantMap &extras)
{
    Q_UNUSED(extras)
    if (name != u"dispose"_s) {
        co_return;
    }
    auto releasing = m_player->release();
    co_await std::move(releasing);
    // Marked released only after the player's release has finished; the Idle state is published
    // afterwards.
    m_released = true;
    baseStop();
}

void MyAudioHandler::setSpeed(double speed)
{
    m_player->setSpeed(speed);
}

void MyAudioHandler::setVolume(double volume)
{
    m_player->setVolume(volume);
}

double MyAudioHandler::volume() const
{
    return m_player->volume();
}

QCoro::Task<std::unique_ptr<MyAudioHandler>> initAudioService()
{
    // The handler is handed out only after initialize() has finished, so callers get it already
    // listening to the player.
    auto handler = std::make_unique<MyAudioHandler>(std::make_unique<MpvAudioPlayer>());
    auto initializing = handler->initialize();
    co_await std::move(initializing);
    co_return handler;
}

} // namespace halvane

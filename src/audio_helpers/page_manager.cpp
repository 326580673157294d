/*
 * Turns what the audio handler publishes into the observable player state the screens bind to, and
 * passes the screens' and media session's controls on to the handler. init connects the handler's
 * queue, playback-state and media-item signals, plus a position reporter, to the _listenTo
 * methods. Each listener writes ObservableValue members whose setters emit the matching change
 * signal only on a real change. The skip flags depend on the handler's queue, its current item and
 * the repeat button together, so they are recomputed from the queue, song and repeat paths.
 * Controls start handler tasks through runDetached and return at once, while the QCoro::Task
 * methods let play requests await the same steps.
 */
#include "audio_helpers/page_manager.h"

#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/play_request.h"
#include "audio_helpers/position_reporter.h"
#include "common/detached.h"
#include "common/logging.h"
#include "store/library_store.h"

#include <QMetaEnum>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// "Paused" -> "paused", "RepeatSong" -> "repeatSong".
template<typename E>
QString valueName(E value)
{
    // A value that has no key in the enum's meta-object gives an empty text, which is returned as
    // is, so toString then yields only the prefix, such as "ButtonState.".
    QString key = QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
    if (!key.isEmpty()) {
        key[0] = key[0].toLower();
    }
    return key;
}

qint64 wholeSeconds(std::chrono::microseconds duration)
{
    // Integer division truncates toward zero: 90 999 999 µs gives 90, so every report within one
    // second maps to the same whole second.
    return duration.count() / 1000000;
}

PageManager::RepeatState repeatStateOf(RepeatMode mode)
{
    // Group has no button state of its own and shows as RepeatPlaylist; repeatModeOf never yields
    // Group, so cycling the button asks for All instead.
    switch (mode) {
    case RepeatMode::None:
        return PageManager::RepeatState::Off;
    case RepeatMode::One:
        return PageManager::RepeatState::RepeatSong;
    case RepeatMode::All:
    case RepeatMode::Group:
        return PageManager::RepeatState::RepeatPlaylist;
    }
    // Reached only for a value outside the enumerators, like the fallback returns after the other
    // switches.
    return PageManager::RepeatState::Off;
}

RepeatMode repeatModeOf(PageManager::RepeatState state)
{
    switch (state) {
    case PageManager::RepeatState::Off:
        return RepeatMode::None;
    case PageManager::RepeatState::RepeatSong:
        return RepeatMode::One;
    case PageManager::RepeatState::RepeatPlaylist:
        return RepeatMode::All;
    }
    return RepeatMode::None;
}

} // namespace

// Each value starts at its initial state without notifying. Its callback emits the one signal for
// its property, so a signal means the stored value changed, or for playlist and progress that it
// was set at all.
PageManager::PageManager(MyAudioHandler &audioHandler, LibraryStore &library, QObject *parent)
    : QObject(parent)
    , m_audioHandler(audioHandler)
    , m_library(library)
    , m_currentSong(std::nullopt, [this] { Q_EMIT currentSongChanged(); })
    , m_processingState(ProcessingState::Idle, [this] { Q_EMIT processingStateChanged(); })
    , m_playlist({}, [this] { Q_EMIT playlistChanged(); })
    , m_progress({}, [this] { Q_EMIT progressChanged(); })
    , m_repeatButton(RepeatState::Off, [this] { Q_EMIT repeatButtonChanged(); })
    , m_isFirstSong(true, [this] { Q_EMIT isFirstSongChanged(); })
    , m_playButton(ButtonState::Paused, [this] { Q_EMIT playButtonChanged(); })
    , m_isLastSong(true, [this] { Q_EMIT isLastSongChanged(); })
    , m_shuffleEnabled(false, [this] { Q_EMIT shuffleEnabledChanged(); })
    , m_isPlaying(false, [this] { Q_EMIT isPlayingChanged(); })
    , m_reconnecting(false, [this] { Q_EMIT reconnectingChanged(); })
{
}

PageManager::~PageManager() = default;

QString PageManager::toString(ButtonState state)
{
    return u"ButtonState."_s + valueName(state);
}

QString PageManager::toString(RepeatState state)
{
    return u"RepeatState."_s + valueName(state);
}

PageManager::RepeatState PageManager::nextState(RepeatState state)
{
    switch (state) {
    case RepeatState::Off:
        return RepeatState::RepeatSong;
    case RepeatState::RepeatSong:
        return RepeatState::RepeatPlaylist;
    case RepeatState::RepeatPlaylist:
        return RepeatState::Off;
    }
    return RepeatState::Off;
}

QVariantMap PageManager::toVariantMap(const std::optional<MediaItem> &item)
{
    if (!item) {
        return {};
    }
    // duration_cast truncates, so 1 500 999 µs becomes 1500 ms; -1 tells QML the duration is not
    // known.
    const qint64 durationMs =
        item->duration ? std::chrono::duration_cast<std::chrono::milliseconds>(*item->duration).count() : -1;
    return {
        {u"id"_s, item->id},
        {u"title"_s, item->title},
        {u"album"_s, item->album},
        {u"artist"_s, item->artist},
        {u"artUri"_s, item->artUri.toString()},
        {u"duration"_s, durationMs},
        {u"url"_s, item->url()},
        {u"recording"_s, item->recording()},
        {u"number"_s, item->number()},
        {u"address"_s, item->extras.value(u"address"_s).toString()},
    };
}

QVariantList PageManager::playlistList() const
{
    QVariantList list;
    list.reserve(playlist().size());
    for (const MediaItem &item : playlist()) {
        list.append(toVariantMap(item));
    }
    return list;
}

// --- lifecycle ------------------------------------------------------------------

void PageManager::init()
{
    // Without this guard a second call would connect every listener again, and each would then run
    // twice per handler signal.
    if (m_initialized) {
        return;
    }
    m_initialized = true;

    connect(&m_audioHandler, &MyAudioHandler::queueChanged, this, &PageManager::_listenToChangesInPlaylist);
    // Each listener is called by hand right after its connect, so the values reflect the handler's
    // current state instead of waiting for its next change.
    _listenToChangesInPlaylist(m_audioHandler.queue());

    connect(&m_audioHandler, &MyAudioHandler::playbackStateChanged, this, &PageManager::_listenToPlaybackState);
    _listenToPlaybackState(m_audioHandler.playbackState());

    // Position reports are not replayed: the first arrives once playing.
    m_positionReporter = std::make_unique<PositionReporter>(m_audioHandler);
    connect(m_positionReporter.get(), &PositionReporter::positionReported, this,
            &PageManager::_listenToCurrentPosition);

    // This is connected after _listenToPlaybackState, so on one playback-state signal the buttons
    // are updated before the buffered position.
    connect(&m_audioHandler, &MyAudioHandler::playbackStateChanged, this, &PageManager::_listenToBufferedPosition);
    _listenToBufferedPosition(m_audioHandler.playbackState());

    connect(&m_audioHandler, &MyAudioHandler::mediaItemChanged, this, &PageManager::_listenToTotalDuration);
    _listenToTotalDuration(m_audioHandler.mediaItem());

    connect(&m_audioHandler, &MyAudioHandler::mediaItemChanged, this, &PageManager::_listenToChangesInSong);
    // Runs last, after the repeat button has been set from the handler's state, so the skip flags
    // computed here use the current repeat mode.
    _listenToChangesInSong(m_audioHandler.mediaItem());

    connect(&m_audioHandler, &MyAudioHandler::playbackFailed, this, &PageManager::_listenToFailures);
}

QString PageManager::failureTextKey(FailureReason reason)
{
    switch (reason) {
    case FailureReason::NoConnection:
        return u"playNoConnection"_s;
    case FailureReason::ServerRefused:
        return u"playNotDelivered"_s;
    case FailureReason::NotAudio:
        return u"playUnreadable"_s;
    case FailureReason::ConnectionLost:
        return u"playConnectionLost"_s;
    }
    // Fallback for a value outside the enumerators.
    return u"playUnreadable"_s;
}

void PageManager::_listenToFailures(const PlayerFailure &failure)
{
    Q_EMIT playbackFailed(failureTextKey(failure.reason));
}

void PageManager::dispose()
{
    runDetached(m_audioHandler.customAction(u"dispose"_s), u"dispose"_s);
}

// --- listeners ------------------------------------------------------------------

void PageManager::_listenToChangesInPlaylist(const QList<MediaItem> &queue)
{
    // An empty queue also clears the current song. Lists never compare equal, so every publication
    // emits playlistChanged, even of an unchanged queue.
    if (queue.isEmpty()) {
        m_playlist.set({});
        m_currentSong.set(std::nullopt);
    } else {
        m_playlist.set(queue);
    }
    _updateSkipButtons();
}

void PageManager::_listenToPlaybackState(const PlaybackState &state)
{
    // Repeat and shuffle are the handler's. The handler republishes its queue
    // before the state that carries a new repeat mode, so the skip flags are
    // recomputed here once the mode is known.
    m_shuffleEnabled.set(state.shuffleMode != ShuffleMode::None);
    // Only a changed repeat state recomputes the skip flags, because _updateSkipButtons does not
    // read the shuffle mode.
    const RepeatState repeat = repeatStateOf(state.repeatMode);
    if (repeat != m_repeatButton.value()) {
        m_repeatButton.set(repeat);
        _updateSkipButtons();
    }

    const ProcessingState processing = state.processingState;
    m_processingState.set(processing);
    m_reconnecting.set(state.reconnecting);
    // A broken stream that is being opened again while paused waits paused.
    const bool waitingPaused = state.reconnecting && !state.playing;
    // The branches are tried in order. Loading or buffering shows Loading and leaves isPlaying as
    // it was. For example, reconnecting while paused with Buffering skips this branch and lands in
    // the Paused branch below.
    if ((processing == ProcessingState::Loading || processing == ProcessingState::Buffering) && !waitingPaused) {
        m_playButton.set(ButtonState::Loading);
    } else if (!state.playing) {
        m_playButton.set(ButtonState::Paused);
        m_isPlaying.set(false);
    } else if (processing == ProcessingState::Completed) {
        // Back to the start of the last message, paused; the paused state
        // that follows sets the buttons.
        runDetached(m_audioHandler.seek(Duration{0}), u"seek"_s);
        // The seek is issued before the pause, and neither is waited for.
        runDetached(m_audioHandler.pause(), u"pause"_s);
    } else {
        m_playButton.set(ButtonState::Playing);
        m_isPlaying.set(true);
    }
}

void PageManager::_listenToCurrentPosition(Duration position)
{
    const ProgressBarState old = m_progress.value();
    // Buffered and total are carried over from the last record. Progress records never compare
    // equal, so each report emits progressChanged.
    m_progress.set(ProgressBarState{position, old.buffered, old.total});

    const qint64 current = wholeSeconds(position);
    const qint64 total = wholeSeconds(old.total);
    // The mark falls on the whole second 15 before the end. For a total of 300.4 s, which counts
    // as 300, it fires on reports during second 285.
    if (current == total - 15) {
        markListened();
    }
}

void PageManager::_listenToBufferedPosition(const PlaybackState &state)
{
    const ProgressBarState old = m_progress.value();
    m_progress.set(ProgressBarState{old.current, state.bufferedPosition, old.total});
}

void PageManager::_listenToTotalDuration(const std::optional<MediaItem> &item)
{
    const ProgressBarState old = m_progress.value();
    // Zero stands for no item, or for an item whose duration is not known yet.
    const Duration total = item && item->duration ? *item->duration : Duration{0};
    m_progress.set(ProgressBarState{old.current, old.buffered, total});
}

void PageManager::_listenToChangesInSong(const std::optional<MediaItem> &item)
{
    // An equal item does not notify, but the skip flags are still recomputed, since the queue may
    // have changed around the same item.
    m_currentSong.set(item);
    _updateSkipButtons();
}

void PageManager::_updateSkipButtons()
{
    // Reads the handler's own values rather than m_playlist and m_currentSong, so the result does
    // not depend on which listener ran first for a change.
    const std::optional<MediaItem> &item = m_audioHandler.mediaItem();
    const QList<MediaItem> &queue = m_audioHandler.queue();
    const RepeatState repeat = m_repeatButton.value();
    // With either repeat mode on, both skip buttons stay enabled whatever the position.
    if (repeat == RepeatState::RepeatSong || repeat == RepeatState::RepeatPlaylist) {
        m_isFirstSong.set(false);
        m_isLastSong.set(false);
    } else if (queue.size() < 2 || !item) {
        m_isFirstSong.set(true);
        m_isLastSong.set(true);
    } else {
        m_isFirstSong.set(*item == queue.first());
        m_isLastSong.set(*item == queue.last());
    }
}

void PageManager::markListened()
{
    const std::optional<MediaItem> &song = m_currentSong.value();
    // The number comes from the extras that mediaItemFromPlayRequest copies. A map without
    // "number" leaves an invalid QVariant there, which is logged and not sent to the library.
    const QVariant number = song ? song->extras.value(u"number"_s) : QVariant();
    if (!number.isValid() || number.isNull()) {
        qCWarning(lcPlayer).noquote() << u"noteListen failed: no message number"_s;
        return;
    }
    m_library.noteListen(number.toString());
}

// --- controls -------------------------------------------------------------------

void PageManager::play()
{
    // The label is what runDetached uses when it reports a failure of the task; the call returns
    // before the handler finishes.
    runDetached(m_audioHandler.play(), u"play"_s);
}

void PageManager::stopPlaying()
{
    runDetached(stop(), u"stop"_s);
}

void PageManager::pause()
{
    runDetached(m_audioHandler.pause(), u"pause"_s);
}

void PageManager::seek(qint64 positionMs)
{
    // The chrono conversion turns QML's milliseconds into microseconds, so 1500 ms becomes 1 500
    // 000 µs.
    requestSeek(std::chrono::milliseconds(positionMs));
}

QCoro::Task<> PageManager::seekTo(Duration position)
{
    auto seeking = m_audioHandler.seek(position);
    co_await std::move(seeking);
}

void PageManager::previous()
{
    runDetached(m_audioHandler.skipToPrevious(), u"previous"_s);
}

void PageManager::next()
{
    runDetached(m_audioHandler.skipToNext(), u"next"_s);
}

void PageManager::repeat()
{
    // From RepeatSong this asks for All and from RepeatPlaylist for None. The button moves only
    // when the handler publishes the new mode.
    setRepeatMode(repeatModeOf(nextState(m_repeatButton.value())));
}

void PageManager::setRepeatMode(RepeatMode mode)
{
    runDetached(m_audioHandler.setRepeatMode(mode), u"repeat"_s);
}

void PageManager::shuffle()
{
    requestShuffleMode(m_shuffleEnabled.value() ? ShuffleMode::None : ShuffleMode::All);
}

QCoro::Task<> PageManager::setShuffleMode(ShuffleMode mode)
{
    auto shuffling = m_audioHandler.setShuffleMode(mode);
    co_await std::move(shuffling);
}

void PageManager::requestSeek(Duration position)
{
    runDetached(seekTo(position), u"seek"_s);
}

void PageManager::requestShuffleMode(ShuffleMode mode)
{
    runDetached(setShuffleMode(mode), u"shuffle"_s);
}

QCoro::Task<> PageManager::stop()
{
    auto stopping = m_audioHandler.stop();
    co_await std::move(stopping);
    auto seeking = m_audioHandler.seek(Duration{0});
    co_await std::move(seeking);
    // Cleared only after both handler steps have completed, so currentSong still names the message
    // while it is being stopped.
    m_currentSong.set(std::nullopt);
}

void PageManager::playQueueItem(int position)
{
    // The lambda has no captures and takes the handler and position as parameters. Coroutine
    // parameters are copied into the coroutine frame, whereas captures would live in the temporary
    // lambda, which is destroyed once the call returns.
    runDetached(
        [](MyAudioHandler &handler, int position) -> QCoro::Task<> {
            auto skipped = handler.skipToQueueItem(position);
            co_await std::move(skipped);
            auto played = handler.play();
            co_await std::move(played);
        }(m_audioHandler, position),
        u"playing from the queue"_s);
}

void PageManager::moveQueueItem(int from, int to)
{
    m_audioHandler.moveQueueItem(from, to);
}

void PageManager::removeQueueItem(int position)
{
    m_audioHandler.removeQueueItem(position);
}

void PageManager::clearUpcoming()
{
    m_audioHandler.clearUpcoming();
}

void PageManager::enqueue(const QList<QVariantMap> &playList,
                          void (MyAudioHandler::*add)(const QList<MediaItem> &), const QString &what)
{
    // An empty request starts no task and emits no signal.
    if (playList.isEmpty()) {
        return;
    }
    // On this path enqueued is not emitted. playList is passed by value, so the coroutine frame
    // owns a copy that outlives the caller's list.
    if (m_audioHandler.queue().isEmpty()) {
        // Nothing to add to: the items are played as a list is.
        runDetached(
            [](PageManager &self, QList<QVariantMap> playList) -> QCoro::Task<> {
                auto loaded = self.loadPlaylistAndSet(std::move(playList), 0);
                co_await std::move(loaded);
                auto played = self.playAS();
                co_await std::move(played);
            }(*this, playList),
            what);
        return;
    }
    QList<MediaItem> items;
    items.reserve(playList.size());
    for (const QVariantMap &map : playList) {
        items.append(mediaItemFromPlayRequest(map));
    }
    (m_audioHandler.*add)(items);
    // next is true only when the insertNext member pointer was passed in.
    Q_EMIT enqueued(int(items.size()), add == &MyAudioHandler::insertNext);
}

const PlaybackPublisher &PageManager::published() const
{
    return m_audioHandler;
}

void PageManager::playNext(const QList<QVariantMap> &playList)
{
    enqueue(playList, &MyAudioHandler::insertNext, u"play next"_s);
}

void PageManager::addToQueue(const QList<QVariantMap> &playList)
{
    enqueue(playList, &MyAudioHandler::appendToQueue, u"adding to the queue"_s);
}

namespace {
QList<QVariantMap> mapsOf(const QVariantList &list)
{
    QList<QVariantMap> maps;
    maps.reserve(list.size());
    for (const QVariant &value : list) {
        // A value that is not a map becomes an empty map, and so a media item with empty texts.
        maps.append(value.toMap());
    }
    return maps;
}
} // namespace

void PageManager::playNext(const QVariantList &playList)
{
    playNext(mapsOf(playList));
}

void PageManager::addToQueue(const QVariantList &playList)
{
    addToQueue(mapsOf(playList));
}

QCoro::Task<> PageManager::loadPlaylistAndSet(QList<QVariantMap> playList, int startPosition)
{
    QList<MediaItem> items;
    items.reserve(playList.size());
    for (const QVariantMap &map : playList) {
        items.append(mediaItemFromPlayRequest(map));
    }
    // startPosition is handed to the handler as given, without any check here.
    QCoro::Task<> loaded = m_audioHandler.setNewPlaylist(std::move(items), startPosition);
    co_await std::move(loaded);
}

QCoro::Task<> PageManager::playAS()
{
    auto playing = m_audioHandler.play();
    co_await std::move(playing);
}

} // namespace halvane

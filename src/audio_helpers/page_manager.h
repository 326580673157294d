// The player state that every screen observes, and the controls they use.
//
// PageManager listens to the audio handler's three published values (playback
// state, queue, current media item) and to the position reports while playing,
// and keeps ten observable values: currentSong, processingState, playlist,
// progress, repeatButton, isFirstSong, playButton, isLastSong, shuffleEnabled
// and isPlaying. Setting one to a value equal to the current one neither
// stores nor notifies; media items are equal by id, lists and progress records
// are never equal. Each value is a property with a change signal for QML.
//
// The player state has one owner: the audio handler. repeatButton and
// shuffleEnabled, like the rest, follow what the handler publishes; repeat and
// shuffle only ask the handler. The media session's requests (PlayerRequests)
// take the same controls as the screens, so a change from the desktop shows on
// the buttons and in the skip flags.
//
// The home page calls init when it is created; on quit the application
// releases the player (AppServices::releasePlayer; dispose asks the same
// without waiting). At the last 15 seconds of a message the
// message is marked listened (LibraryStore::noteListen).
#pragma once

#include "audio_helpers/observable_value.h"
#include "platform/media_item.h"
#include "platform/playback_state.h"
#include "platform/player_session.h"
#include "platform/player_types.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace halvane {

class MyAudioHandler;
class PositionReporter;
class LibraryStore;

// The progress bar's record: position, buffered position and the duration of
// the current media item (zero while it has none). A new record is made for
// every change. QML reads the three values in milliseconds.
struct ProgressBarState {
    Q_GADGET
    Q_PROPERTY(qint64 current READ currentMs CONSTANT)
    Q_PROPERTY(qint64 buffered READ bufferedMs CONSTANT)
    Q_PROPERTY(qint64 total READ totalMs CONSTANT)
public:
    std::chrono::microseconds current{0};
    std::chrono::microseconds buffered{0};
    std::chrono::microseconds total{0};

    qint64 currentMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(current).count(); }
    qint64 bufferedMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(buffered).count(); }
    qint64 totalMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(total).count(); }
};

class PageManager : public QObject, public PlayerRequests
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap currentSong READ currentSongMap NOTIFY currentSongChanged)
    Q_PROPERTY(halvane::ProcessingState processingState READ processingState NOTIFY processingStateChanged)
    Q_PROPERTY(QVariantList playlist READ playlistList NOTIFY playlistChanged)
    Q_PROPERTY(halvane::ProgressBarState progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(RepeatState repeatButton READ repeatButton NOTIFY repeatButtonChanged)
    Q_PROPERTY(bool isFirstSong READ isFirstSong NOTIFY isFirstSongChanged)
    Q_PROPERTY(ButtonState playButton READ playButton NOTIFY playButtonChanged)
    Q_PROPERTY(bool isLastSong READ isLastSong NOTIFY isLastSongChanged)
    Q_PROPERTY(bool shuffleEnabled READ shuffleEnabled NOTIFY shuffleEnabledChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    // A stream broke off and is being opened again at its place.
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY reconnectingChanged)

public:
    // The play button. Text form: "ButtonState.paused" and so on.
    enum class ButtonState { Paused, Playing, Loading };
    Q_ENUM(ButtonState)
    // The repeat button, in the order of its cycle. Text form: "RepeatState.off",
    // "RepeatState.repeatSong", "RepeatState.repeatPlaylist".
    enum class RepeatState { Off, RepeatSong, RepeatPlaylist };
    Q_ENUM(RepeatState)

    using Duration = std::chrono::microseconds;

    // Both outlive the PageManager. The library receives the listened marks.
    PageManager(MyAudioHandler &audioHandler, LibraryStore &library, QObject *parent = nullptr);
    ~PageManager() override;

    static QString toString(ButtonState state);
    static QString toString(RepeatState state);
    // The state that follows in the cycle off, repeat one, repeat all, off.
    static RepeatState nextState(RepeatState state);

    // --- the observable values ---------------------------------------------------
    const std::optional<MediaItem> &currentSong() const { return m_currentSong.value(); }
    ProcessingState processingState() const { return m_processingState.value(); }
    const QList<MediaItem> &playlist() const { return m_playlist.value(); }
    ProgressBarState progress() const { return m_progress.value(); }
    RepeatState repeatButton() const { return m_repeatButton.value(); }
    bool isFirstSong() const { return m_isFirstSong.value(); }
    ButtonState playButton() const { return m_playButton.value(); }
    bool isLastSong() const { return m_isLastSong.value(); }
    bool shuffleEnabled() const { return m_shuffleEnabled.value(); }
    bool isPlaying() const { return m_isPlaying.value(); }
    bool reconnecting() const { return m_reconnecting.value(); }
    // The text key (localized texts) that says a failure to a listener.
    static QString failureTextKey(FailureReason reason);

    // For QML: a media item as a map (id, title, album, artist, artUri,
    // duration in ms or -1, url, number, address); an empty map for none.
    static QVariantMap toVariantMap(const std::optional<MediaItem> &item);
    QVariantMap currentSongMap() const { return toVariantMap(currentSong()); }
    QVariantList playlistList() const;

    // --- lifecycle -----------------------------------------------------------------
    // Registers the six listeners in order; the handler's current values take
    // effect at once. Called once.
    Q_INVOKABLE void init();
    // Sends the handler the custom action "dispose" (not waited for).
    Q_INVOKABLE void dispose();
    bool isInitialized() const { return m_initialized; }

    // --- controls for the screens (not waited for; failures are printed) -------
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void seek(qint64 positionMs);
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    // Asks the handler for the repeat mode of the state that follows
    // repeatButton; the button follows when the handler publishes it.
    Q_INVOKABLE void repeat();
    // Asks the handler for shuffle all when shuffleEnabled is off, else none.
    Q_INVOKABLE void shuffle();
    // The handler's setRepeatMode, not waited for.
    void setRepeatMode(RepeatMode mode);
    // stop, not waited for: the mini player's downward swipe.
    Q_INVOKABLE void stopPlaying();

    // --- the queue ("Up next"): positions in play order; not waited for -----------
    // Goes to the entry and plays it.
    Q_INVOKABLE void playQueueItem(int position);
    Q_INVOKABLE void moveQueueItem(int from, int to);
    // Removing the playing entry goes on with the next.
    Q_INVOKABLE void removeQueueItem(int position);
    Q_INVOKABLE void clearUpcoming();
    // Play-request maps right after the playing entry ("Play next") or at the
    // end of the queue ("Add to queue"). With an empty queue they become the
    // queue and play, as a list's play request does.
    void playNext(const QList<QVariantMap> &playList);
    void addToQueue(const QList<QVariantMap> &playList);
    Q_INVOKABLE void playNext(const QVariantList &playList);
    Q_INVOKABLE void addToQueue(const QVariantList &playList);

    // The published queue and its changes (for the "Up next" list).
    const PlaybackPublisher &published() const;

    // --- operations that play requests wait for ----------------------------------
    // The handler's seek.
    QCoro::Task<> seekTo(Duration position);
    // The handler's setShuffleMode; shuffleEnabled follows what it publishes.
    QCoro::Task<> setShuffleMode(ShuffleMode mode);
    // The handler's stop, then its seek to zero; then currentSong is none.
    QCoro::Task<> stop();
    // Each play-request map becomes a media item; the handler takes them as
    // its new queue at `startPosition`.
    QCoro::Task<> loadPlaylistAndSet(QList<QVariantMap> playList, int startPosition);
    // The handler's play.
    QCoro::Task<> playAS();

    // --- the media session's requests: the controls above ---------------------
    void requestPlay() override { play(); }
    void requestPause() override { pause(); }
    void requestStop() override { stopPlaying(); }
    void requestNext() override { next(); }
    void requestPrevious() override { previous(); }
    void requestSeek(Duration position) override;
    void requestRepeatMode(RepeatMode mode) override { setRepeatMode(mode); }
    void requestShuffleMode(ShuffleMode mode) override;
    void requestQueueItem(int position) override { playQueueItem(position); }

Q_SIGNALS:
    void currentSongChanged();
    void processingStateChanged();
    void playlistChanged();
    void progressChanged();
    void repeatButtonChanged();
    void isFirstSongChanged();
    void playButtonChanged();
    void isLastSongChanged();
    void shuffleEnabledChanged();
    void isPlayingChanged();
    void reconnectingChanged();
    // A message could not be played, or its stream broke off for good: the
    // text key of what to tell the listener (play() tries again).
    void playbackFailed(const QString &textKey);
    // Messages were put into the queue that plays (not started as a new one):
    // right after the playing one (`next`) or at its end.
    void enqueued(int count, bool next);

private:
    void _listenToChangesInPlaylist(const QList<MediaItem> &queue);
    void _listenToPlaybackState(const PlaybackState &state);
    void _listenToCurrentPosition(Duration position);
    void _listenToBufferedPosition(const PlaybackState &state);
    void _listenToTotalDuration(const std::optional<MediaItem> &item);
    void _listenToChangesInSong(const std::optional<MediaItem> &item);
    void _updateSkipButtons();
    void _listenToFailures(const PlayerFailure &failure);
    void markListened();
    // Adds to the queue by `add`, or with an empty queue plays the items.
    void enqueue(const QList<QVariantMap> &playList, void (MyAudioHandler::*add)(const QList<MediaItem> &),
                 const QString &what);

    MyAudioHandler &m_audioHandler;
    LibraryStore &m_library;
    std::unique_ptr<PositionReporter> m_positionReporter;
    bool m_initialized = false;

    ObservableValue<std::optional<MediaItem>> m_currentSong;
    ObservableValue<ProcessingState> m_processingState;
    ObservableValue<QList<MediaItem>, NeverEqual> m_playlist;
    ObservableValue<ProgressBarState, NeverEqual> m_progress;
    ObservableValue<RepeatState> m_repeatButton;
    ObservableValue<bool> m_isFirstSong;
    ObservableValue<ButtonState> m_playButton;
    ObservableValue<bool> m_isLastSong;
    ObservableValue<bool> m_shuffleEnabled;
    ObservableValue<bool> m_isPlaying;
    ObservableValue<bool> m_reconnecting;
};

using ButtonState = PageManager::ButtonState;
using RepeatState = PageManager::RepeatState;

} // namespace halvane

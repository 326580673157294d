// The media session on the desktop: publishes the player's published playback
// state, current media item and position over MPRIS2 on the session bus and
// passes the desktop's transport requests (media keys, now-playing controls,
// playerctl) on as PlayerRequests. It only reads what is published and only
// asks; it changes nothing itself.
//
// Usage (once, after the audio handler is initialized):
//     MprisMediaSession session(handler, playerState, [&] { window->raise(); });
//     session.start(); // false without a session bus: the program runs on without it
#pragma once

#include "platform/mpris/mpris_values.h"
#include "platform/player_session.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace halvane {

class MprisPlayerAdaptor;
class MprisTrackListAdaptor;
namespace platform {
class CoverFiles;
}

class MprisMediaSession : public QObject
{
    Q_OBJECT
public:
    static constexpr auto objectPath = "/org/mpris/MediaPlayer2";
    static constexpr auto serviceBaseName = "org.mpris.MediaPlayer2.halvane";

    // Both outlive the session. `raiseWindow` brings the application's window
    // forward (the Raise request).
    MprisMediaSession(const PlaybackPublisher &published, PlayerRequests &requests,
                      std::function<void()> raiseWindow, QObject *parent = nullptr);
    ~MprisMediaSession() override;

    // Connects to the session bus, exports the object and takes the name
    // org.mpris.MediaPlayer2.halvane, or org.mpris.MediaPlayer2.halvane.instance<pid>
    // when another player holds it. Without a session bus (or when neither name
    // can be had) prints one line and returns false; calling it again after
    // success does nothing and returns true.
    bool start();
    bool isStarted() const { return !m_serviceName.isEmpty(); }
    // The bus name taken by start(); empty before.
    QString serviceName() const { return m_serviceName; }

    // Local copies of the covers, published as mpris:artUrl in place of their
    // remote addresses (desktop widgets read covers by file). Outlives the session.
    void setCoverFiles(platform::CoverFiles *covers);
    // Plays the catalogue's recording at `uri` and answers true, or answers
    // false for anything else; `answer` may come later. Without an opener
    // every OpenUri is refused.
    using UriOpener = std::function<void(const QString &uri, std::function<void(bool accepted)> answer)>;
    void setUriOpener(UriOpener opener);
    // The playback rates the player can take (MinimumRate, MaximumRate); 1 to 1 until told.
    void setRateRange(double minimum, double maximum);
    double minimumRate() const { return m_minimumRate; }
    double maximumRate() const { return m_maximumRate; }

    // --- for the adaptors ---------------------------------------------------
    // The Player properties announced through PropertiesChanged, as they are now.
    QVariantMap playerProperties() const;
    qlonglong positionMicroseconds() const;
    void raise();
    void quit();
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    // Relative to the current position; past the end goes to the next track.
    void seekBy(qlonglong offsetMicroseconds);
    // Ignored unless `trackId` names the current media item and the position
    // lies within it.
    void setPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds);
    void setLoopStatus(const QString &status);
    void setShuffle(bool on);
    // The TrackList interface: the queue's track ids in play order, the
    // metadata of those of them in the queue (in the order asked), and a
    // request to go to one and play it (an id not in the queue is ignored).
    QList<QDBusObjectPath> tracks() const;
    QList<QVariantMap> tracksMetadata(const QList<QDBusObjectPath> &trackIds) const;
    void goTo(const QDBusObjectPath &trackId);
    // Replies to `message` (an OpenUri call) once the opener has answered.
    void openUri(const QString &uri, const QDBusMessage &message);

private:
    QUrl artFile() const;
    mpris::PlayerInput playerInput() const;
    void scheduleCheck();
    void announceChanges();
    void checkForJump(bool announce);
    // Tells the TrackList's clients how the queue changed (TrackAdded,
    // TrackRemoved, TrackMetadataChanged, or TrackListReplaced).
    void followQueue(const QList<MediaItem> &queue);

    const PlaybackPublisher &m_published;
    PlayerRequests &m_requests;
    std::function<void()> m_raiseWindow;
    QString m_connectionName;
    QDBusConnection m_connection;
    QString m_serviceName;
    double m_minimumRate = 1.0;
    double m_maximumRate = 1.0;
    MprisPlayerAdaptor *m_playerAdaptor = nullptr;
    MprisTrackListAdaptor *m_trackListAdaptor = nullptr;
    // The track ids as last announced.
    QList<QDBusObjectPath> m_tracks;
    QVariantMap m_announced;
    mpris::PositionJumpDetector m_jumps;
    QElapsedTimer m_clock;
    bool m_checkPending = false;
    platform::CoverFiles *m_covers = nullptr;
    // The cover's copy as last looked up: its remote address and its file.
    mutable QUrl m_artFor;
    mutable QUrl m_artFile;
    UriOpener m_uriOpener;
};

} // namespace halvane

// The three MPRIS2 interfaces on /org/mpris/MediaPlayer2. Each adaptor only
// forwards to its MprisMediaSession, which owns the behaviour.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace halvane {

// Declares the D-Bus faces of MprisMediaSession: each adaptor is a QDBusAbstractAdaptor made as
// the session's child, and all three are exported when the session registers its object with
// ExportAdaptors. Q_CLASSINFO names the interface, each Q_PROPERTY becomes a bus property read
// through its getter (writable only where a setter is given), public slots become bus methods and
// signals become bus signals. The adaptors keep nothing but the session pointer; which values are
// announced, and when, the session decides, and it emits Seeked and the track-list signals through
// these objects.
class MprisMediaSession;

// org.mpris.MediaPlayer2: who the player is, and the Raise and Quit requests.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRootAdaptor(MprisMediaSession *session);

    // Fixed answers: Quit and Raise are offered, and the TrackList interface is exported
    // alongside.
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return true; }
    QString identity() const;
    QString desktopEntry() const;
    // OpenUri takes the catalogue's recordings: MP3 over HTTP.
    QStringList supportedUriSchemes() const { return {QStringLiteral("http"), QStringLiteral("https")}; }
    QStringList supportedMimeTypes() const { return {QStringLiteral("audio/mpeg")}; }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    MprisMediaSession *m_session;
};

// org.mpris.MediaPlayer2.Player: playback state, controls and position; LoopStatus and Shuffle are
// the only properties a client can write.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayerAdaptor(MprisMediaSession *session);

    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString &status);
    double rate() const;
    bool shuffle() const;
    void setShuffle(bool on);
    QVariantMap metadata() const;
    // A fixed, read-only volume of 1.0.
    double volume() const { return 1.0; }
    qlonglong position() const;
    double minimumRate() const;
    double maximumRate() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    // True, so clients act on the Can* flags and offer the controls.
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    // TrackId must name the playing item and Position is in microseconds; the session ignores any
    // other call.
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    // Answered once the address is looked up: an error for anything but a
    // recording of the catalogue.
    void OpenUri(const QString &Uri, const QDBusMessage &message);

Q_SIGNALS:
    // Emitted by the session when the position jumps, with the new position in microseconds.
    void Seeked(qlonglong Position);

private:
    // Reads one named entry of the session's player property map.
    QVariant value(const char *name) const;

    // Not owned: the session is the adaptor's QObject parent.
    MprisMediaSession *m_session;
};

// The queue, in play order. The desktop can go to an entry; it edits nothing
// (CanEditTracks false: AddTrack and RemoveTrack do nothing).
class MprisTrackListAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.TrackList")
    Q_PROPERTY(QList<QDBusObjectPath> Tracks READ tracks)
    Q_PROPERTY(bool CanEditTracks READ canEditTracks)

public:
    explicit MprisTrackListAdaptor(MprisMediaSession *session);

    QList<QDBusObjectPath> tracks() const;
    bool canEditTracks() const { return false; }

public Q_SLOTS:
    QList<QVariantMap> GetTracksMetadata(const QList<QDBusObjectPath> &TrackIds);
    void AddTrack(const QString &Uri, const QDBusObjectPath &AfterTrack, bool SetAsCurrent);
    void RemoveTrack(const QDBusObjectPath &TrackId);
    void GoTo(const QDBusObjectPath &TrackId);

Q_SIGNALS:
    // Sent when the queue changed in a way no single add, remove or move accounts for.
    void TrackListReplaced(const QList<QDBusObjectPath> &Tracks, const QDBusObjectPath &CurrentTrack);
    // AfterTrack is the NoTrack path when the entry goes to the start of the list.
    void TrackAdded(const QVariantMap &Metadata, const QDBusObjectPath &AfterTrack);
    void TrackRemoved(const QDBusObjectPath &TrackId);
    void TrackMetadataChanged(const QDBusObjectPath &TrackId, const QVariantMap &Metadata);

private:
    MprisMediaSession *m_session;
};

} // namespace halvane

/*
 * Implements the three MPRIS2 adaptors as plain forwarders: each getter reads either an entry of
 * the session's player property map or a session method, and each D-Bus method calls the matching
 * session request. Reading through playerProperties keeps the values a client reads equal to those
 * the session compares when it sends PropertiesChanged.
 */
#include "platform/mpris/mpris_adaptors.h"

#include "platform/mpris/mpris_media_session.h"

using namespace Qt::StringLiterals;

namespace halvane {

// --- org.mpris.MediaPlayer2 ------------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(MprisMediaSession *session)
    : QDBusAbstractAdaptor(session)
    , m_session(session)
{
}

QString MprisRootAdaptor::identity() const
{
    // The player's name as the desktop shows it.
    return u"Halvane"_s;
}

QString MprisRootAdaptor::desktopEntry() const
{
    // The desktop entry's name without its ".desktop" ending, as MPRIS expects it.
    return u"halvane"_s;
}

void MprisRootAdaptor::Raise()
{
    m_session->raise();
}

void MprisRootAdaptor::Quit()
{
    m_session->quit();
}

// --- org.mpris.MediaPlayer2.Player ---------------------------------------------

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisMediaSession *session)
    : QDBusAbstractAdaptor(session)
    , m_session(session)
{
}

QVariant MprisPlayerAdaptor::value(const char *name) const
{
    // The map is built anew at each call; a key missing from it gives an invalid QVariant, which
    // converts to an empty string, 0 or false.
    return m_session->playerProperties().value(QString::fromLatin1(name));
}

QString MprisPlayerAdaptor::playbackStatus() const { return value("PlaybackStatus").toString(); }
QString MprisPlayerAdaptor::loopStatus() const { return value("LoopStatus").toString(); }
void MprisPlayerAdaptor::setLoopStatus(const QString &status) { m_session->setLoopStatus(status); }
double MprisPlayerAdaptor::rate() const { return value("Rate").toDouble(); }
// The rate bounds come from setRateRange, not from the property map.
double MprisPlayerAdaptor::minimumRate() const { return m_session->minimumRate(); }
double MprisPlayerAdaptor::maximumRate() const { return m_session->maximumRate(); }
bool MprisPlayerAdaptor::shuffle() const { return value("Shuffle").toBool(); }
void MprisPlayerAdaptor::setShuffle(bool on) { m_session->setShuffle(on); }
QVariantMap MprisPlayerAdaptor::metadata() const { return value("Metadata").toMap(); }
// Position is read live from the publisher, not from the property map.
qlonglong MprisPlayerAdaptor::position() const { return m_session->positionMicroseconds(); }
bool MprisPlayerAdaptor::canGoNext() const { return value("CanGoNext").toBool(); }
bool MprisPlayerAdaptor::canGoPrevious() const { return value("CanGoPrevious").toBool(); }
bool MprisPlayerAdaptor::canPlay() const { return value("CanPlay").toBool(); }
bool MprisPlayerAdaptor::canPause() const { return value("CanPause").toBool(); }
bool MprisPlayerAdaptor::canSeek() const { return value("CanSeek").toBool(); }

// Each control is passed on unchanged; whether it has an effect is left to the session and the
// player.
void MprisPlayerAdaptor::Next() { m_session->next(); }
void MprisPlayerAdaptor::Previous() { m_session->previous(); }
void MprisPlayerAdaptor::Pause() { m_session->pause(); }
void MprisPlayerAdaptor::PlayPause() { m_session->playPause(); }
void MprisPlayerAdaptor::Stop() { m_session->stop(); }
void MprisPlayerAdaptor::Play() { m_session->play(); }
// Offset is in microseconds, relative to the current position.
void MprisPlayerAdaptor::Seek(qlonglong Offset) { m_session->seekBy(Offset); }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    m_session->setPosition(TrackId, Position);
}

void MprisPlayerAdaptor::OpenUri(const QString &Uri, const QDBusMessage &message)
{
    // The message goes along so the session can hold back the reply until the address is looked
    // up.
    m_session->openUri(Uri, message);
}

// --- org.mpris.MediaPlayer2.TrackList ------------------------------------------

MprisTrackListAdaptor::MprisTrackListAdaptor(MprisMediaSession *session)
    : QDBusAbstractAdaptor(session)
    , m_session(session)
{
}

QList<QDBusObjectPath> MprisTrackListAdaptor::tracks() const
{
    return m_session->tracks();
}

QList<QVariantMap> MprisTrackListAdaptor::GetTracksMetadata(const QList<QDBusObjectPath> &TrackIds)
{
    // Ids not in the queue are left out, so the answer can be shorter than TrackIds.
    return m_session->tracksMetadata(TrackIds);
}

void MprisTrackListAdaptor::AddTrack(const QString &, const QDBusObjectPath &, bool) {}

void MprisTrackListAdaptor::RemoveTrack(const QDBusObjectPath &) {}

void MprisTrackListAdaptor::GoTo(const QDBusObjectPath &TrackId)
{
    // Only an id of the current queue has an effect.
    m_session->goTo(TrackId);
}

} // namespace halvane

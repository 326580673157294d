/*
 * Publishes the player on the session bus under the MPRIS2 interfaces and turns bus requests into
 * PlayerRequests calls. start has to run first: it opens a private bus connection, makes the
 * adaptors, exports the object, takes the base name or a per-process one, and records what clients
 * first read. From then on the PlaybackPublisher's signals queue one check per turn of the event
 * loop, which compares the player property map with the last one announced and reports position
 * jumps as Seeked; queue edits go out as track-list signals. Cover art comes through an optional
 * CoverFiles, and OpenUri through an optional opener.
 */
#include "platform/mpris/mpris_media_session.h"

#include "common/logging.h"
#include "common/detached.h"
#include "platform/image_cache.h"
#include "platform/mpris/mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QHash>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {
constexpr auto playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr auto trackListInterface = "org.mpris.MediaPlayer2.TrackList";

QList<QDBusObjectPath> trackIdsOf(const QList<MediaItem> &queue)
{
    QList<QDBusObjectPath> ids;
    ids.reserve(queue.size());
    for (const MediaItem &item : queue) {
        // One track path per queue entry, in queue order.
        ids.append(mpris::trackIdOf(item));
    }
    return ids;
}

// "The beginning of the list" for TrackAdded.
const QDBusObjectPath noTrack(u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s);
} // namespace

// m_connection starts as an unconnected connection with an empty name; start replaces it with the
// private one.
MprisMediaSession::MprisMediaSession(const PlaybackPublisher &published, PlayerRequests &requests,
                                     std::function<void()> raiseWindow, QObject *parent)
    : QObject(parent)
    , m_published(published)
    , m_requests(requests)
    , m_raiseWindow(std::move(raiseWindow))
    , m_connection(QString())
{
    // The clock gives the jump detector its time base from construction on.
    m_clock.start();
}

MprisMediaSession::~MprisMediaSession()
{
    // The name and the object are given back only after a start that took them.
    if (isStarted()) {
        m_connection.unregisterService(m_serviceName);
        m_connection.unregisterObject(QString::fromLatin1(objectPath));
    }
    if (!m_connectionName.isEmpty()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

bool MprisMediaSession::start()
{
    if (isStarted()) {
        return true;
    }
    // A connection of our own: the name and the object belong to this session
    // alone, whatever else of the program uses the session bus.
    if (m_connectionName.isEmpty()) {
        // The name carries this object's address in hex, so two sessions in one process get
        // separate connections.
        m_connectionName = u"halvane-media-session-%1"_s.arg(quintptr(this), 0, 16);
        m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    }
    // A later start reuses the same named connection and checks it again.
    if (!m_connection.isConnected()) {
        qCInfo(lcMpris).noquote() << u"media session: no session bus (%1); going on without the desktop's media controls"_s.arg(m_connection.lastError().message());
        return false;
    }
    // Adaptors and signal connections are made once, even when start fails past this point and is
    // called again.
    if (!m_playerAdaptor) {
        // The root adaptor lives as the session's child; no pointer is kept since nothing is
        // emitted on it.
        new MprisRootAdaptor(this);
        m_playerAdaptor = new MprisPlayerAdaptor(this);
        m_trackListAdaptor = new MprisTrackListAdaptor(this);
        // Lets QList<QVariantMap> cross the bus, as GetTracksMetadata returns it.
        qDBusRegisterMetaType<QList<QVariantMap>>();
        // queueChanged drives both the track-list signals here and the property check below.
        connect(&m_published, &PlaybackPublisher::queueChanged, this, &MprisMediaSession::followQueue);
        connect(&m_published, &PlaybackPublisher::playbackStateChanged, this, &MprisMediaSession::scheduleCheck);
        connect(&m_published, &PlaybackPublisher::queueChanged, this, &MprisMediaSession::scheduleCheck);
        connect(&m_published, &PlaybackPublisher::mediaItemChanged, this, &MprisMediaSession::scheduleCheck);
        connect(&m_published, &PlaybackPublisher::positionChanged, this, &MprisMediaSession::scheduleCheck);
    }
    const QString path = QString::fromLatin1(objectPath);
    if (!m_connection.registerObject(path, this, QDBusConnection::ExportAdaptors)) {
        qCInfo(lcMpris).noquote() << u"media session: cannot export %1 on the session bus; going on without the desktop's media controls"_s.arg(path);
        return false;
    }
    const QString base = QString::fromLatin1(serviceBaseName);
    // The plain name first, then one such as "<base>.instance4321" for process 4321, so a second
    // running copy can still publish itself.
    const QString names[] = {base, base + u".instance"_s + QString::number(QCoreApplication::applicationPid())};
    for (const QString &name : names) {
        if (m_connection.registerService(name)) {
            m_serviceName = name;
            break;
        }
    }
    if (m_serviceName.isEmpty()) {
        // Without a name the object is withdrawn, so a later start can register it afresh.
        m_connection.unregisterObject(path);
        qCInfo(lcMpris).noquote() << u"media session: the bus names %1 and %2 are taken (%3); going on without the desktop's media controls"_s.arg(names[0], names[1], m_connection.lastError().message());
        return false;
    }
    // What the clients read at once is the baseline of later announcements.
    m_announced = playerProperties();
    // The ids clients first see are the base for followQueue's comparisons.
    m_tracks = trackIdsOf(m_published.queue());
    // Feeds the jump detector the current track and position without emitting Seeked.
    checkForJump(false);
    return true;
}

// --- values ---------------------------------------------------------------------

mpris::PlayerInput MprisMediaSession::playerInput() const
{
    return {m_published.playbackState(), m_published.mediaItem(), int(m_published.queue().size()),
            m_published.queuePosition(), artFile()};
}

QUrl MprisMediaSession::artFile() const
{
    const std::optional<MediaItem> &item = m_published.mediaItem();
    // No CoverFiles, no current item or no art address: no art file.
    if (!m_covers || !item || item->artUri.isEmpty()) {
        return {};
    }
    // Looked up once per cover (and again when its copy arrives), not at every position report.
    if (m_artFor != item->artUri) {
        m_artFor = item->artUri;
        // fileFor may start a fetch and answer with the fallback; coverReady then clears m_artFor
        // so the next call picks up the copy.
        m_artFile = m_covers->fileFor(item->artUri);
    }
    return m_artFile;
}

void MprisMediaSession::setCoverFiles(platform::CoverFiles *covers)
{
    if (m_covers) {
        // The old source's coverReady no longer reaches this session.
        disconnect(m_covers, nullptr, this, nullptr);
    }
    m_covers = covers;
    // Cleared so the next artFile call asks the new source.
    m_artFor.clear();
    if (m_covers) {
        connect(m_covers, &platform::CoverFiles::coverReady, this, [this](const QUrl &cover) {
            // Only the current item's cover matters; ready copies of other addresses are ignored.
            if (cover == m_artFor) {
                m_artFor.clear();
                scheduleCheck();
            }
        });
    }
    scheduleCheck();
}

void MprisMediaSession::setUriOpener(UriOpener opener)
{
    m_uriOpener = std::move(opener);
}

void MprisMediaSession::openUri(const QString &uri, const QDBusMessage &message)
{
    // A long address is named by its start: the answer need not carry it back.
    constexpr qsizetype shown = 200;
    // An address of 250 characters is named by its first 200 followed by "… (250 characters)".
    const QString named = uri.size() > shown ? uri.left(shown) + u"… (%1 characters)"_s.arg(uri.size()) : uri;
    const QString refusal = u"Halvane plays only the recordings of its catalogue, not %1"_s.arg(named);
    // The reply is sent by hand, now or when the opener answers, instead of the empty reply Qt
    // would send on return.
    message.setDelayedReply(true);
    if (!m_uriOpener) {
        // NotSupported: with no opener set, no address can be played.
        m_connection.send(message.createErrorReply(QDBusError::NotSupported, refusal));
        return;
    }
    // The callback holds its own copies of the connection and the message, so it can answer after
    // this call has returned; a refusal comes back as InvalidArgs.
    m_uriOpener(uri, [connection = m_connection, message, refusal](bool accepted) {
        connection.send(accepted ? message.createReply()
                                 : message.createErrorReply(QDBusError::InvalidArgs, refusal));
    });
}

QVariantMap MprisMediaSession::playerProperties() const
{
    return mpris::playerPropertiesOf(playerInput());
}

void MprisMediaSession::setRateRange(double minimum, double maximum)
{
    m_minimumRate = minimum;
    m_maximumRate = maximum;
}

qlonglong MprisMediaSession::positionMicroseconds() const
{
    // Microseconds, as MPRIS counts position.
    return m_published.position().count();
}

// --- announcements -------------------------------------------------------------------

// Changes are gathered until the event loop comes round, so that one request
// that moves several values is announced once, with its final values.
void MprisMediaSession::scheduleCheck()
{
    // At most one check is queued at a time, and none before start.
    if (m_checkPending || !isStarted()) {
        return;
    }
    m_checkPending = true;
    QTimer::singleShot(0, this, [this] {
        m_checkPending = false;
        announceChanges();
        // Jumps are checked after the properties, so a Seeked follows the PropertiesChanged of the
        // same turn.
        checkForJump(true);
    });
}

void MprisMediaSession::announceChanges()
{
    const QVariantMap now = playerProperties();
    // Only the entries that differ are sent; the new map becomes the baseline even when nothing
    // changed.
    const QVariantMap changed = mpris::changedProperties(m_announced, now);
    m_announced = now;
    if (changed.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    // The body: the interface, the changed values, and an empty list of invalidated names.
    signal << QString::fromLatin1(playerInterface) << changed << QStringList();
    m_connection.send(signal);
}

void MprisMediaSession::checkForJump(bool announce)
{
    const std::optional<MediaItem> &item = m_published.mediaItem();
    // An empty track path when there is no current item.
    const QString track = item ? mpris::trackIdOf(*item).path() : QString();
    const PlaybackState &state = m_published.playbackState();
    // Playing is judged by the same status clients read as PlaybackStatus.
    const bool playing = mpris::playbackStatusOf(state, item.has_value()) == u"Playing"_s;
    const auto position = m_published.position();
    // The detector gets the track, position, playing state, speed and the time since construction,
    // and answers whether the position jumped.
    const bool jump = m_jumps.report(track, position, playing, state.speed,
                                     std::chrono::milliseconds(m_clock.elapsed()));
    if (jump && announce) {
        Q_EMIT m_playerAdaptor->Seeked(qlonglong(position.count()));
    }
}

// --- the track list -------------------------------------------------------------------

QList<QDBusObjectPath> MprisMediaSession::tracks() const
{
    return trackIdsOf(m_published.queue());
}

QList<QVariantMap> MprisMediaSession::tracksMetadata(const QList<QDBusObjectPath> &trackIds) const
{
    const QList<MediaItem> &queue = m_published.queue();
    QHash<QString, int> positions;
    // Walking backwards lets an id that occurs twice end up mapped to its first position, since
    // later inserts overwrite earlier ones.
    for (int position = int(queue.size()) - 1; position >= 0; --position) {
        positions.insert(mpris::trackIdOf(queue.at(position)).path(), position);
    }
    QList<QVariantMap> metadata;
    for (const QDBusObjectPath &id : trackIds) {
        // Ids not in the queue are skipped, not answered with empty metadata.
        if (const auto found = positions.constFind(id.path()); found != positions.cend()) {
            metadata.append(mpris::metadataOf(queue.at(*found)));
        }
    }
    return metadata;
}

void MprisMediaSession::goTo(const QDBusObjectPath &trackId)
{
    const QList<QDBusObjectPath> ids = tracks();
    // The first entry with this id is asked for by its queue index.
    if (const qsizetype position = ids.indexOf(trackId); position >= 0) {
        m_requests.requestQueueItem(int(position));
    }
}

void MprisMediaSession::followQueue(const QList<MediaItem> &queue)
{
    QList<QDBusObjectPath> now = trackIdsOf(queue);
    // m_tracks takes the new ids even before start, so the next comparison is against this queue.
    const QList<QDBusObjectPath> before = std::exchange(m_tracks, now);
    if (!isStarted()) {
        return;
    }
    // The last edit the publisher reports is believed only when the old and new lists agree with
    // it; otherwise the whole list is sent as replaced.
    const QueueChange change = m_published.lastQueueChange();
    // The entry an added track follows: the one before it in the new list, or NoTrack at position
    // 0.
    const auto after = [&](int position) { return position > 0 ? now.at(position - 1) : noTrack; };
    // True when count entries from first lie inside a list of size entries: first 2, count 3 fits
    // a size of 5 but not 4.
    const auto within = [](int first, int count, qsizetype size) {
        return count > 0 && first >= 0 && first + count <= size;
    };
    bool told = false;
    switch (change.kind) {
    case QueueChange::Kind::Insert:
        // Inserting 2 at position 1 into [a,b,c] gives [a,x,y,b,c]: TrackAdded x after a, then y
        // after x.
        if (now.size() == before.size() + change.count && within(change.first, change.count, now.size())) {
            for (int k = 0; k < change.count; ++k) {
                const int position = change.first + k;
                Q_EMIT m_trackListAdaptor->TrackAdded(mpris::metadataOf(queue.at(position)), after(position));
            }
            told = true;
        }
        break;
    case QueueChange::Kind::Remove:
        if (now.size() == before.size() - change.count && within(change.first, change.count, before.size())) {
            for (int k = 0; k < change.count; ++k) {
                // Removed ids are taken from the old list, the only one that still has them.
                Q_EMIT m_trackListAdaptor->TrackRemoved(before.at(change.first + k));
            }
            told = true;
        }
        break;
    case QueueChange::Kind::Move:
        // A move is told as a removal from its old index and an addition after the entry now
        // before its new index.
        if (now.size() == before.size() && within(change.first, 1, before.size()) && within(change.to, 1, now.size())) {
            Q_EMIT m_trackListAdaptor->TrackRemoved(before.at(change.first));
            Q_EMIT m_trackListAdaptor->TrackAdded(mpris::metadataOf(queue.at(change.to)), after(change.to));
            told = true;
        }
        break;
    case QueueChange::Kind::Update:
        if (now == before) {
            // A duration learnt is the one change of an entry's own values.
            if (change.count == 1 && within(change.first, 1, now.size())) {
                Q_EMIT m_trackListAdaptor->TrackMetadataChanged(now.at(change.first),
                                                                mpris::metadataOf(queue.at(change.first)));
            }
            // An update that keeps the ids neither replaces the list nor announces Tracks.
            return;
        }
        break;
    case QueueChange::Kind::Reset:
        if (now == before) {
            // A reset to the same ids changes nothing a client can see.
            return;
        }
        break;
    }
    if (!told) {
        // The current track is the id at queuePosition, or NoTrack when that index is out of
        // range.
        Q_EMIT m_trackListAdaptor->TrackListReplaced(now, now.value(m_published.queuePosition(), noTrack));
    }
    // Tracks is announced as changed, without its value.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                     u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    // Tracks goes in the invalidated names, so clients read it again through tracks().
    signal << QString::fromLatin1(trackListInterface) << QVariantMap() << QStringList{u"Tracks"_s};
    m_connection.send(signal);
}

// --- requests ------------------------------------------------------------------------

void MprisMediaSession::raise()
{
    if (m_raiseWindow) {
        m_raiseWindow();
    }
}

void MprisMediaSession::quit()
{
    // Leaves the program's event loop.
    QCoreApplication::quit();
}

void MprisMediaSession::play()
{
    m_requests.requestPlay();
}

void MprisMediaSession::pause()
{
    m_requests.requestPause();
}

void MprisMediaSession::playPause()
{
    // Decided by the same status string clients see, so PlayPause matches what the desktop shows.
    if (playerProperties().value(u"PlaybackStatus"_s).toString() == u"Playing"_s) {
        pause();
    } else {
        play();
    }
}

void MprisMediaSession::stop()
{
    m_requests.requestStop();
}

void MprisMediaSession::next()
{
    m_requests.requestNext();
}

void MprisMediaSession::previous()
{
    m_requests.requestPrevious();
}

void MprisMediaSession::seekBy(qlonglong offsetMicroseconds)
{
    const std::optional<MediaItem> &item = m_published.mediaItem();
    if (!item) {
        return;
    }
    // Results below 0 become 0: at 5 s, a seek of -10 s goes to the start.
    const qlonglong target = std::max<qlonglong>(0, positionMicroseconds() + offsetMicroseconds);
    // Past the known end it moves to the next entry, as MPRIS asks of Seek; with no known duration
    // it seeks anyway.
    if (item->duration && target > item->duration->count()) {
        next();
        return;
    }
    m_requests.requestSeek(std::chrono::microseconds{target});
}

void MprisMediaSession::setPosition(const QDBusObjectPath &trackId, qlonglong positionMicroseconds)
{
    const std::optional<MediaItem> &item = m_published.mediaItem();
    // Ignored unless the id names the current item and the position lies between 0 and the known
    // duration, so a request for a stale track does nothing.
    if (!item || mpris::trackIdOf(*item) != trackId || positionMicroseconds < 0
        || (item->duration && positionMicroseconds > item->duration->count())) {
        return;
    }
    m_requests.requestSeek(std::chrono::microseconds{positionMicroseconds});
}

void MprisMediaSession::setLoopStatus(const QString &status)
{
    // A status repeatModeOf does not know is ignored.
    if (const std::optional<RepeatMode> mode = mpris::repeatModeOf(status)) {
        m_requests.requestRepeatMode(*mode);
    }
}

void MprisMediaSession::setShuffle(bool on)
{
    // Any shuffle mode but None counts as on, so on while already shuffling sends nothing; turning
    // it on always asks for All.
    if (on == (m_published.playbackState().shuffleMode != ShuffleMode::None)) {
        return;
    }
    m_requests.requestShuffleMode(on ? ShuffleMode::All : ShuffleMode::None);
}

} // namespace halvane

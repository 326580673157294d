/*
 * Turns the audio handler's published playback state, current media item and queue place into the
 * MPRIS2 values that the D-Bus side publishes: status and loop strings, object paths used as track
 * ids, the Metadata map and the Player property map. changedProperties compares two such property
 * maps so that only the entries that differ are announced. Apart from the PositionJumpDetector,
 * every function depends only on its arguments. The detector keeps the previous position report,
 * so it can tell a seek or a track change from playback moving on by itself.
 */
#include "platform/mpris/mpris_values.h"

#include "platform/player_session.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace halvane::mpris {

QString playbackStatusOf(const PlaybackState &state, bool hasMediaItem)
{
    // Idle and Completed count as Stopped even while the playing flag is still set, so a queue
    // that has played to its end reads Stopped rather than Playing.
    if (!hasMediaItem || state.processingState == ProcessingState::Idle
        || state.processingState == ProcessingState::Completed) {
        return u"Stopped"_s;
    }
    return state.playing ? u"Playing"_s : u"Paused"_s;
}

QString loopStatusOf(RepeatMode mode)
{
    switch (mode) {
    case RepeatMode::None:
        return u"None"_s;
    case RepeatMode::One:
        return u"Track"_s;
    // Group has no MPRIS counterpart, so it is published as Playlist; repeatModeOf turns Playlist
    // back into All.
    case RepeatMode::All:
    case RepeatMode::Group:
        return u"Playlist"_s;
    }
    // Reached only for a value outside the listed enumerators.
    return u"None"_s;
}

// Any other string gives nullopt, including one that differs only in case, so the caller can
// refuse it.
std::optional<RepeatMode> repeatModeOf(const QString &loopStatus)
{
    if (loopStatus == u"None"_s) {
        return RepeatMode::None;
    }
    if (loopStatus == u"Track"_s) {
        return RepeatMode::One;
    }
    if (loopStatus == u"Playlist"_s) {
        return RepeatMode::All;
    }
    return std::nullopt;
}

QDBusObjectPath trackIdOf(const QString &mediaItemId)
{
    // Object path elements may hold only letters, digits and underscores, so every other UTF-8
    // byte becomes "_" plus two uppercase hex digits. For example, "a-b" becomes "a_2Db". Because
    // "_" is escaped as well (to "_5F"), two different ids never map to the same path.
    static constexpr char hex[] = "0123456789ABCDEF";
    QString element;
    for (const char byte : mediaItemId.toUtf8()) {
        // The cast to unsigned char keeps bytes of 0x80 and above positive, so the shift and the
        // mask index the hex table correctly.
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            element.append(QLatin1Char(char(c)));
        } else {
            element.append(u'_');
            element.append(QLatin1Char(hex[c >> 4]));
            element.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    // An empty id would leave the path ending in a slash, and D-Bus does not accept that as an
    // object path.
    if (element.isEmpty()) {
        element = u"_"_s;
    }
    return QDBusObjectPath(u"/org/halvane/track/"_s + element);
}

QDBusObjectPath trackIdOf(const MediaItem &item)
{
    const QDBusObjectPath byId = trackIdOf(item.id);
    const QString key = queueEntryKey(item);
    if (key.isEmpty()) {
        return byId;
    }
    // The key is the handler's counter: digits only, a valid element.
    static const QString base = u"/org/halvane/track/"_s;
    // The escaped id is taken back out of byId's path by cutting off the base. For example, key 7
    // and id "a-b" give /org/halvane/track/7/a_2Db, so the same recording queued twice gets two
    // distinct ids.
    return QDBusObjectPath(base + key + u'/' + byId.path().mid(base.size()));
}

QVariantMap metadataOf(const std::optional<MediaItem> &item, const QUrl &artFile)
{
    QVariantMap metadata;
    if (!item) {
        return metadata;
    }
    // The track id goes out as a D-Bus object path, not as a string.
    metadata.insert(u"mpris:trackid"_s, QVariant::fromValue(trackIdOf(*item)));
    if (item->duration) {
        metadata.insert(u"mpris:length"_s, qlonglong(item->duration->count()));
    }
    metadata.insert(u"xesam:title"_s, item->title);
    metadata.insert(u"xesam:album"_s, item->album);
    if (!item->artist.isEmpty()) {
        metadata.insert(u"xesam:artist"_s, QStringList{item->artist});
    }
    // A local cover file takes precedence over the item's remote art address; it is sent fully
    // encoded, so spaces and non-ASCII characters arrive percent-escaped.
    if (!artFile.isEmpty()) {
        metadata.insert(u"mpris:artUrl"_s, artFile.toString(QUrl::FullyEncoded));
    } else if (!item->artUri.isEmpty()) {
        metadata.insert(u"mpris:artUrl"_s, item->artUri.toString());
    }
    if (!item->url().isEmpty()) {
        metadata.insert(u"xesam:url"_s, item->url());
    }
    return metadata;
}

QVariantMap playerPropertiesOf(const PlayerInput &input)
{
    const bool hasItem = input.mediaItem.has_value();
    const bool loops = input.state.repeatMode != RepeatMode::None;
    // A queuePosition of -1, or one at or past queueLength, counts as outside the queue; then
    // skipping is offered only when a repeat mode is on. For example, position 2 of 3 with no
    // repeat gives CanGoNext false (3 < 3 fails) and CanGoPrevious true.
    const bool inQueue = input.queuePosition >= 0 && input.queuePosition < input.queueLength;
    const bool canGoNext = hasItem && (loops || (inQueue && input.queuePosition + 1 < input.queueLength));
    const bool canGoPrevious = hasItem && (loops || (inQueue && input.queuePosition > 0));
    return {
        {u"PlaybackStatus"_s, playbackStatusOf(input.state, hasItem)},
        {u"LoopStatus"_s, loopStatusOf(input.state.repeatMode)},
        {u"Shuffle"_s, input.state.shuffleMode != ShuffleMode::None},
        {u"Metadata"_s, metadataOf(input.mediaItem, input.artFile)},
        {u"Rate"_s, input.state.speed},
        {u"CanGoNext"_s, canGoNext},
        {u"CanGoPrevious"_s, canGoPrevious},
        {u"CanPlay"_s, hasItem},
        {u"CanPause"_s, hasItem},
        {u"CanSeek"_s, hasItem},
    };
}

QVariantMap changedProperties(const QVariantMap &before, const QVariantMap &after)
{
    QVariantMap changed;
    // Only the keys of `after` are walked, so a key present only in `before` is never reported.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || old.value() != it.value()) {
            changed.insert(it.key(), it.value());
        }
    }
    return changed;
}

bool PositionJumpDetector::report(const QString &trackId, Duration position, bool playing, double rate,
                                  std::chrono::milliseconds now)
{
    bool jump = false;
    // The first report only sets the baseline and is never a jump.
    if (m_hasBaseline) {
        if (trackId != m_trackId) {
            // A switch to an empty id (no current track any more) is not a jump; a switch to any
            // other id is.
            jump = !trackId.isEmpty();
        } else if (position < m_position) {
            jump = true;
        } else {
            // While playing, the allowed reach grows by the elapsed time multiplied by the
            // previous rate. For example, from 10 s at rate 1.5, a report 2 s later may reach 10 +
            // 1 + 3 = 14 s; 14 s is not a jump, but 14.1 s is.
            Duration reach = m_position + tolerance;
            if (m_playing) {
                const auto elapsed = std::chrono::duration_cast<Duration>(now - m_time);
                reach += Duration{qint64(double(elapsed.count()) * m_rate)};
            }
            jump = position > reach;
        }
    }
    // The baseline always moves to this report, jump or not, so the next report is measured from
    // here.
    m_hasBaseline = true;
    m_trackId = trackId;
    m_position = position;
    m_playing = playing;
    m_rate = rate;
    m_time = now;
    return jump;
}

} // namespace halvane::mpris

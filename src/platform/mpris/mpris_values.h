// What the desktop's now-playing controls see of the audio handler, as MPRIS2
// values. Plain functions over the handler's published values, kept apart from
// the D-Bus plumbing so that they can be checked on their own.
#pragma once

#include "platform/media_item.h"
#include "platform/playback_state.h"

#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace halvane::mpris {

// "Playing", "Paused" or "Stopped". Stopped when there is no current media
// item, when nothing is loaded (idle) and when the queue has played to its end
// (completed); otherwise the playing flag decides.
QString playbackStatusOf(const PlaybackState &state, bool hasMediaItem);

// RepeatMode none/one/all(group) <-> "None"/"Track"/"Playlist".
QString loopStatusOf(RepeatMode mode);
std::optional<RepeatMode> repeatModeOf(const QString &loopStatus);

// The object path that names a media item: /org/halvane/track/<id>, where
// every byte of the id's UTF-8 that is not an ASCII letter or digit is written
// as "_" and two hex digits; an empty id becomes "_".
QDBusObjectPath trackIdOf(const QString &mediaItemId);
// The object path of a queue entry: /org/halvane/track/<key>/<id>, its own
// for each entry (queueEntryKey()); as above for an item outside the queue.
QDBusObjectPath trackIdOf(const MediaItem &item);

// The Metadata map: mpris:trackid, mpris:length (µs, qlonglong, only when the
// duration is known), xesam:title, xesam:album, xesam:artist (a list, only
// when there is an artist), mpris:artUrl and xesam:url (only when known).
// Empty without a media item. `artFile`, when given, is published as
// mpris:artUrl in place of the item's own art address (a local copy).
QVariantMap metadataOf(const std::optional<MediaItem> &item, const QUrl &artFile = QUrl());

// The handler's state that the Player interface is derived from.
struct PlayerInput {
    PlaybackState state;
    std::optional<MediaItem> mediaItem;
    int queueLength = 0;
    int queuePosition = -1; // the current entry's place in play order, -1 for none
    QUrl artFile;           // a local copy of the item's art, when there is one
};

// The Player interface's properties that are announced through
// PropertiesChanged (all but Position and CanControl), by their MPRIS names.
//
// CanGoNext / CanGoPrevious follow what skipToNext / skipToPrevious would do:
// with a current media item, true when the loop status is "Track" or
// "Playlist" (the current entry restarts or the queue wraps around), otherwise
// only when there is an entry after / before the current one in play order.
// CanPlay, CanPause and CanSeek are true whenever there is a current media item.
QVariantMap playerPropertiesOf(const PlayerInput &input);

// The names whose values differ between two property maps (or are missing in
// `before`), with their values in `after`.
QVariantMap changedProperties(const QVariantMap &before, const QVariantMap &after);

// Tells jumps of the playback position (a seek, a new track, a restart) from
// the position moving on by itself during playback. Fed with every position
// report; the first report sets the baseline and is no jump.
class PositionJumpDetector
{
public:
    using Duration = std::chrono::microseconds;
    // How far the position may run ahead of the clock before it counts as a jump.
    static constexpr Duration tolerance{1'000'000};

    // `trackId` empty: no current track. `now` is a monotonic clock reading;
    // `playing` and `rate` describe playback from this report on.
    bool report(const QString &trackId, Duration position, bool playing, double rate,
                std::chrono::milliseconds now);

private:
    bool m_hasBaseline = false;
    QString m_trackId;
    Duration m_position{0};
    bool m_playing = false;
    double m_rate = 1.0;
    std::chrono::milliseconds m_time{0};
};

} // namespace halvane::mpris

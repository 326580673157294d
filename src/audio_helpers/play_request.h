// The play-request map: how a list screen describes one message to play, as
// texts under the keys id, title, album, artist, artUri, number, address and
// url; and the media item made from it.
#pragma once

#include "platform/media_item.h"

#include <QString>
#include <QVariantMap>

namespace halvane {

// The media item of one play-request map: a missing id, title or album
// becomes the empty text; extras url, number and address hold the map's
// values (none when missing); no duration yet.
MediaItem mediaItemFromPlayRequest(const QVariantMap &map);

// A recording's address percent-encoded as a full URI: ASCII letters and
// digits and !#$&'()*+,-./:;=?@_~ stay, every other character becomes the
// percent-encoding of its UTF-8 bytes (so an existing "%" becomes "%25").
QString encodeFullUri(const QString &url);

// The preacher's name for an audio source setting: English for "32ke",
// otherwise Chinese.
QString preacherName(const QString &source);

} // namespace halvane

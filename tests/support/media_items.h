// Media items for tests of the player side: a message of the "All" list with
// the preacher's English name, the demo cover and a recording address.
#pragma once

#include "platform/media_item.h"

namespace halvane::testing {

inline MediaItem mediaItem(const QString &id, const QString &url = QString())
{
    using namespace Qt::StringLiterals;
    MediaItem media;
    media.id = id;
    media.title = u"Title "_s + id;
    media.album = u"All"_s;
    media.artist = u"Tobiah Arvel Quense"_s;
    media.artUri = QUrl(u"http://127.0.0.1:8731/player/img/taq.jpg"_s);
    media.extras = {{u"url"_s, url.isEmpty() ? u"http://127.0.0.1:9/"_s + id + u".mp3"_s : url},
                    {u"number"_s, id},
                    {u"address"_s, u""_s}};
    return media;
}

} // namespace halvane::testing

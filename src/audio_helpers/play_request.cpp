/*
 * Builds a media item from a list screen's play-request map, percent-encodes a recording's address
 * byte by byte, and picks the preacher's name for a source setting.
 */
#include "audio_helpers/play_request.h"

#include <string_view>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

QString textOf(const QVariantMap &map, const QString &key)
{
    return map.value(key).toString();
}

bool keptAsIs(char byte)
{
    // Bytes above 0x7F, which every non-ASCII UTF-8 character is made of, fall outside these
    // ranges and the kept set, so they are always encoded.
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
        return true;
    }
    static constexpr std::string_view kept = "!#$&'()*+,-./:;=?@_~";
    return kept.find(byte) != std::string_view::npos;
}

} // namespace

MediaItem mediaItemFromPlayRequest(const QVariantMap &map)
{
    MediaItem item;
    item.id = textOf(map, u"id"_s);
    item.title = textOf(map, u"title"_s);
    item.album = textOf(map, u"album"_s);
    item.artist = textOf(map, u"artist"_s);
    item.artUri = QUrl(textOf(map, u"artUri"_s));
    item.extras = {
        {u"url"_s, map.value(u"url"_s)},
        {u"number"_s, map.value(u"number"_s)},
        {u"address"_s, map.value(u"address"_s)},
    };
    return item;
}

QString encodeFullUri(const QString &url)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = url.toUtf8();
    QString encoded;
    encoded.reserve(bytes.size());
    for (const char byte : bytes) {
        if (keptAsIs(byte)) {
            encoded.append(QLatin1Char(byte));
        } else {
            // The unsigned cast gives 0–255, and the high nibble and then the low nibble index the
            // table. For example, "é" (bytes C3 A9) becomes "%C3%A9" and a space becomes "%20".
            const auto value = static_cast<unsigned char>(byte);
            encoded.append(u'%');
            encoded.append(QLatin1Char(hex[value >> 4]));
            encoded.append(QLatin1Char(hex[value & 0xF]));
        }
    }
    return encoded;
}

QString preacherName(const QString &source)
{
    return source == u"32ke"_s ? u"Tobiah Arvel Quense"_s : u"托比亚.阿维尔.昆斯"_s;
}

} // namespace halvane

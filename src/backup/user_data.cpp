/*
 * Reads, writes and trims the exported user-data document: favourites, playlists, listened
 * messages, resume places and two sets of settings. fromJson sorts a failure into a refusal kind:
 * unparsable, not ours, newer, damaged or too many. It then hands the root to readDocument, whose
 * helpers throw Damage or Excess with a path such as "playlists[2].entries[5]". toJson writes the
 * same layout. portable trims in-memory data to the bounds readDocument enforces, logging each
 * thing it drops and counting it in leftOut, so an exported file reads back.
 */
#include "backup/user_data.h"

#include "common/logging.h"
#include "store/library_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace halvane::backup {

namespace {

// 2100-01-01 UTC: no record is stamped later.
constexpr qint64 latestTime = 4102444800000LL;

// Thrown for a value of the wrong shape; fromJson turns it into Refusal::Damaged, and Excess into
// Refusal::TooMany.
struct Damage {
    QString detail;
};

// More entries of a kind than the limits allow.
struct Excess {
    QString detail;
};

// Only a count strictly above the limit is refused; equal is allowed.
void bound(qsizetype count, qsizetype limit, const QString &what)
{
    if (count > limit) {
        throw Excess{u"%1: %2 entries, more than %3"_s.arg(what).arg(count).arg(limit)};
    }
}

// The value is returned only so a call can stand as a check; the message reads like "favourites[3]
// is not a message number".
const QJsonValue &need(const QJsonValue &value, bool ok, const QString &what, const QString &shape)
{
    if (!ok) {
        throw Damage{u"%1 is not %2"_s.arg(what, shape)};
    }
    return value;
}

QJsonArray arrayAt(const QJsonObject &object, const QString &key, const QString &where)
{
    const QJsonValue value = object.value(key);
    // A missing key yields an undefined value, which fails here, so every list must be present,
    // even when empty.
    need(value, value.isArray(), where + key, u"a list"_s);
    return value.toArray();
}

QStringList numbersAt(const QJsonObject &object, const QString &key, const QString &where, qsizetype limit)
{
    QStringList numbers;
    const QJsonArray array = arrayAt(object, key, where);
    // The size is bounded before any element is read, so an oversized list is refused as too many
    // even if its elements are also malformed.
    bound(array.size(), limit, where + key);
    numbers.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        need(value, value.isString() && isMessageNumber(value.toString()), u"%1%2[%3]"_s.arg(where, key).arg(i),
             u"a message number"_s);
        numbers.append(value.toString());
    }
    return numbers;
}

// A whole number of milliseconds within [0, limit].
qint64 millisecondsAt(const QJsonObject &object, const QString &key, qint64 limit, const QString &where)
{
    const QJsonValue value = object.value(key);
    // The -1 default makes a non-number fail the range test; 1.5, -1 and values above limit are
    // refused.
    const double number = value.toDouble(-1);
    need(value, value.isDouble() && std::isfinite(number) && number == std::floor(number) && number >= 0
                    && number <= double(limit),
         where + key, u"a whole number from 0 to %1"_s.arg(limit));
    return qint64(number);
}

QMap<QString, QString> settingsAt(const QJsonObject &object, const QString &key, const QStringList &known,
                                  bool (*valid)(const QString &, const QString &))
{
    const QJsonValue value = object.value(key);
    need(value, value.isObject(), key, u"a set of settings"_s);
    const QJsonObject settings = value.toObject();
    QMap<QString, QString> read;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString where = u"%1.%2"_s.arg(key, it.key());
        // Every value must be text, including keys this program does not know.
        need(it.value(), it.value().isString(), where, u"a text"_s);
        // Keys a later program may add are passed over; the known ones must
        // hold one of their values.
        if (known.contains(it.key())) {
            need(it.value(), valid(it.key(), it.value().toString()), where, u"one of its values"_s);
            read.insert(it.key(), it.value().toString());
        }
    }
    return read;
}

UserData readDocument(const QJsonObject &root)
{
    UserData data;
    const QJsonValue exportedAt = root.value(u"exported_at"_s);
    // exported_at must parse as an ISO time, but it is not kept in UserData.
    need(exportedAt, exportedAt.isString() && QDateTime::fromString(exportedAt.toString(), Qt::ISODate).isValid(),
         u"exported_at"_s, u"a time"_s);
    // An empty where leaves top-level paths plain, as in "favourites[0]".
    data.favourites = numbersAt(root, u"favourites"_s, {}, limits.favourites);

    const QJsonArray playlists = arrayAt(root, u"playlists"_s, {});
    bound(playlists.size(), limits.playlists, u"playlists"_s);
    qsizetype entries = 0;
    for (qsizetype i = 0; i < playlists.size(); ++i) {
        const QString where = u"playlists[%1]"_s.arg(i);
        const QJsonValue value = playlists.at(i);
        need(value, value.isObject(), where, u"a playlist"_s);
        const QJsonObject playlist = value.toObject();
        const QJsonValue name = playlist.value(u"name"_s);
        need(name, name.isString() && isPlaylistName(name.toString()), where + u".name"_s, u"a playlist name"_s);
        Playlist read{name.toString(), numbersAt(playlist, u"entries"_s, where + u'.', limits.playlistEntries)};
        entries += read.entries.size();
        // The total runs across playlists, so the refusal names the range up to the playlist that
        // crossed it, for example "playlists[0…3].entries".
        bound(entries, limits.allPlaylistEntries, u"playlists[0…%1].entries"_s.arg(i));
        data.playlists.append(std::move(read));
    }

    // Sections are checked in this order, and the first failure is the one reported.
    data.listened = numbersAt(root, u"listened"_s, {}, limits.listened);

    const QJsonArray resume = arrayAt(root, u"resume"_s, {});
    bound(resume.size(), limits.resume, u"resume"_s);
    for (qsizetype i = 0; i < resume.size(); ++i) {
        const QString where = u"resume[%1]."_s.arg(i);
        const QJsonValue value = resume.at(i);
        need(value, value.isObject(), u"resume[%1]"_s.arg(i), u"a place"_s);
        const QJsonObject place = value.toObject();
        const QJsonValue number = place.value(u"number"_s);
        need(number, number.isString() && isMessageNumber(number.toString()), where + u"number"_s,
             u"a message number"_s);
        data.resume.append({number.toString(), millisecondsAt(place, u"position_ms"_s, maximumPositionMs, where),
                            millisecondsAt(place, u"updated_at"_s, latestTime, where)});
    }

    // Unknown keys are dropped; known keys must hold one of their listed values.
    data.settings = settingsAt(root, u"settings"_s, portableSettings(), isPortableSettingValue);
    data.ownSettings = settingsAt(root, u"own_settings"_s, portableOwnSettings(), isPortableOwnSettingValue);
    return data;
}

} // namespace

const QStringList &portableSettings()
{
    // The ones a screen lets the user choose; the transfer code and its
    // time belong to one upload from one computer, and the seed-only
    // records are nobody's choice.
    static const QStringList keys{u"source"_s, u"themeMode"_s, u"language"_s,
                                  u"noteListen"_s, u"isHighlight"_s, u"lyricAlign"_s};
    return keys;
}

bool isPortableSettingValue(const QString &key, const QString &value)
{
    static const QMap<QString, QStringList> values{
        {u"source"_s, {u"32k"_s, u"128k"_s, u"32ke"_s}},
        {u"themeMode"_s, {u"system"_s, u"light"_s, u"dark"_s}},
        {u"language"_s, {u"zh"_s, u"en"_s}},
        {u"noteListen"_s, {u"open"_s, u"close"_s}},
        {u"isHighlight"_s, {u"open"_s, u"close"_s}},
        {u"lyricAlign"_s, {u"1.left"_s, u"2.center"_s, u"3.right"_s}},
    };
    // An unlisted key looks up an empty list and fails, so portable drops such settings too.
    return values.value(key).contains(value);
}

const QStringList &portableOwnSettings()
{
    static const QStringList keys{u"resumePlayback"_s, u"playbackSpeed"_s};
    return keys;
}

bool isPortableOwnSettingValue(const QString &key, const QString &value)
{
    if (key == u"resumePlayback"_s) {
        return value == u"open"_s || value == u"close"_s;
    }
    if (key == u"playbackSpeed"_s) {
        // One decimal from 0.5 to 3.0, as the player stores it.
        static const QRegularExpression shape(u"^[0-3]\\.[0-9]$"_s);
        bool ok = false;
        const double speed = value.toDouble(&ok);
        // "1.5" passes; "1.50" fails the shape; "3.5" and "0.4" match the shape but fail the
        // range.
        return ok && shape.match(value).hasMatch() && speed >= 0.5 && speed <= 3.0;
    }
    return false;
}

bool isMessageNumber(const QString &text)
{
    // Only the length and well-formed UTF-16 are checked, so an empty number passes.
    return text.size() <= maximumNumberLength && text.isValidUtf16();
}

bool isPlaylistName(const QString &text)
{
    return text.size() <= LibraryStore::maximumNameLength && text.isValidUtf16();
}

QByteArray toJson(const UserData &data, const QDateTime &exportedAt)
{
    QJsonObject root;
    root.insert(u"format"_s, formatName);
    root.insert(u"version"_s, formatVersion);
    // Written in UTC with milliseconds; reading accepts any valid ISO time.
    root.insert(u"exported_at"_s, exportedAt.toUTC().toString(Qt::ISODateWithMs));
    root.insert(u"favourites"_s, QJsonArray::fromStringList(data.favourites));
    QJsonArray playlists;
    for (const Playlist &playlist : data.playlists) {
        playlists.append(QJsonObject{{u"name"_s, playlist.name},
                                     {u"entries"_s, QJsonArray::fromStringList(playlist.entries)}});
    }
    root.insert(u"playlists"_s, playlists);
    root.insert(u"listened"_s, QJsonArray::fromStringList(data.listened));
    QJsonArray resume;
    for (const ResumePlace &place : data.resume) {
        resume.append(QJsonObject{{u"number"_s, place.number},
                                  {u"position_ms"_s, place.positionMs},
                                  {u"updated_at"_s, place.updatedAt}});
    }
    root.insert(u"resume"_s, resume);
    QJsonObject settings;
    for (auto it = data.settings.cbegin(); it != data.settings.cend(); ++it) {
        settings.insert(it.key(), it.value());
    }
    root.insert(u"settings"_s, settings);
    QJsonObject own;
    for (auto it = data.ownSettings.cbegin(); it != data.ownSettings.cend(); ++it) {
        own.insert(it.key(), it.value());
    }
    root.insert(u"own_settings"_s, own);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::variant<UserData, Refused> fromJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // Cut short or spoilt: it still starts as our document does.
        const bool ours = bytes.trimmed().startsWith('{') && bytes.contains(formatName.toUtf8());
        return Refused{ours ? Refusal::Damaged : Refusal::NotOurs,
                       u"not JSON: %1 at byte %2"_s.arg(error.errorString()).arg(error.offset)};
    }
    if (!document.isObject() || document.object().value(u"format"_s).toString() != formatName) {
        return Refused{Refusal::NotOurs, u"no \"format\": \"%1\""_s.arg(formatName)};
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(u"version"_s);
    const double number = version.toDouble(-1);
    // JSON numbers carry no integer type, so 2.0 passes while 1.5, 0 and text are Damaged.
    if (!version.isDouble() || !std::isfinite(number) || number != std::floor(number) || number < 1) {
        return Refused{Refusal::Damaged, u"version is not a whole number from 1"_s};
    }
    // A newer version is refused before reading, so a later layout is never read with these rules;
    // this or an older version is read as the current one.
    if (number > formatVersion) {
        return Refused{Refusal::Newer, u"version %1 is newer than %2"_s.arg(number).arg(formatVersion)};
    }
    // Only Damage and Excess are caught here.
    try {
        return readDocument(root);
    } catch (const Damage &damage) {
        return Refused{Refusal::Damaged, damage.detail};
    } catch (const Excess &excess) {
        return Refused{Refusal::TooMany, excess.detail};
    }
}

namespace {

// A user's text in a console line: its start, on that one line.
QString shown(const QString &text)
{
    // Keeps the first 80 UTF-16 units, turns control characters such as a newline into the
    // replacement character so the log entry stays one line, and adds '…' only when text was cut.
    QString start = text.left(80);
    for (QChar &c : start) {
        if (c.category() == QChar::Other_Control) {
            c = QChar::ReplacementCharacter;
        }
    }
    return text.size() > start.size() ? start + u'…' : start;
}

} // namespace

Portable portable(const UserData &data)
{
    Portable result;
    UserData &kept = result.data;
    qint64 &leftOut = result.leftOut;
    // Logs one left-out item and counts it.
    auto leave = [&leftOut](const QString &what) {
        qCWarning(lcLibrary).noquote() << u"exporting: %1; left out"_s.arg(what);
        ++leftOut;
    };
    // At most `limit` of them, each a text a file carries.
    auto numbers = [&leave, &leftOut](const QStringList &all, const QString &what, qsizetype limit) {
        QStringList good;
        qsizetype beyond = 0;
        for (const QString &number : all) {
            // Once the limit is reached, the remaining items are counted as beyond without
            // checking them; invalid numbers take no room. With a limit of 2, [a, overlong, b, c]
            // keeps a and b, logs the overlong one and counts c as beyond.
            if (good.size() >= limit) {
                ++beyond;
            } else if (!isMessageNumber(number)) {
                leave(u"%1 \"%2\" is longer than %3 characters"_s.arg(what, shown(number),
                                                                        QString::number(maximumNumberLength)));
            } else {
                good.append(number);
            }
        }
        if (beyond > 0) {
            // One line for all of them.
            qCWarning(lcLibrary).noquote() << u"exporting: %1 of %2 beyond the %3 a file holds; left out"_s.arg(
                QString::number(beyond), what, QString::number(limit));
            leftOut += beyond;
        }
        return good;
    };
    kept.favourites = numbers(data.favourites, u"the favourite"_s, limits.favourites);
    qsizetype entries = 0;
    for (const Playlist &playlist : data.playlists) {
        // Dropping a playlist counts the playlist through leave and its entries through records -
        // 1; a playlist with 4 entries adds 5.
        const qsizetype records = 1 + playlist.entries.size();
        if (!isPlaylistName(playlist.name) || kept.playlists.size() >= limits.playlists) {
            leave(u"the playlist \"%1\" (with its %2 entries) has a name longer than %3 characters or is beyond "
                  "the %4 playlists a file holds"_s.arg(shown(playlist.name), QString::number(playlist.entries.size()),
                                                        QString::number(LibraryStore::maximumNameLength),
                                                        QString::number(limits.playlists)));
            leftOut += records - 1;
            continue;
        }
        // The room is the smaller of the per-playlist cap and what is left of the total; a cap of
        // 1000 with 500 of a 5000 total left gives 500.
        const qsizetype room = std::min(limits.playlistEntries, limits.allPlaylistEntries - entries);
        Playlist portablePlaylist{playlist.name, numbers(playlist.entries, u"an entry of \"%1\""_s.arg(shown(playlist.name)), room)};
        // Only kept entries use up the total, matching the running count in readDocument.
        entries += portablePlaylist.entries.size();
        kept.playlists.append(std::move(portablePlaylist));
    }
    kept.listened = numbers(data.listened, u"the listened message"_s, limits.listened);
    for (const ResumePlace &place : data.resume) {
        // These are the same bounds readDocument applies to number, position_ms and updated_at.
        if (kept.resume.size() >= limits.resume || !isMessageNumber(place.number) || place.positionMs < 0
            || place.positionMs > maximumPositionMs || place.updatedAt < 0 || place.updatedAt > latestTime) {
            leave(u"the resume position of \"%1\" (%2 ms, at %3) is beyond what a file holds"_s.arg(
                shown(place.number), QString::number(place.positionMs), QString::number(place.updatedAt)));
        } else {
            kept.resume.append(place);
        }
    }
    // A setting with an unknown key or an unlisted value is left out and counted.
    for (auto it = data.settings.cbegin(); it != data.settings.cend(); ++it) {
        if (isPortableSettingValue(it.key(), it.value())) {
            kept.settings.insert(it.key(), it.value());
        } else {
            leave(u"the setting %1 holds \"%2\", none of its values"_s.arg(it.key(), shown(it.value())));
        }
    }
    for (auto it = data.ownSettings.cbegin(); it != data.ownSettings.cend(); ++it) {
        if (isPortableOwnSettingValue(it.key(), it.value())) {
            kept.ownSettings.insert(it.key(), it.value());
        } else {
            leave(u"the setting %1 holds \"%2\", none of its values"_s.arg(it.key(), shown(it.value())));
        }
    }
    return result;
}

} // namespace halvane::backup

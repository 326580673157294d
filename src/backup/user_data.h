// What the user made, as one portable document: favourites, playlists with
// their entries, the listening record, the places where listening stopped,
// the catalogue settings the user chose and our own settings. Records are
// keyed by what names them on any computer (message numbers, playlist
// names), never by a database's row ids.
//
// The document is JSON:
//   {"format": "halvane-user-data", "version": 1, "exported_at": "<ISO time>",
//    "favourites": ["<number>", …],
//    "playlists": [{"name": "…", "entries": ["<number>", …]}, …],   (order of creation)
//    "listened": ["<number>", …],                                   (as held, repeats included)
//    "resume": [{"number": "…", "position_ms": n, "updated_at": n}, …],
//    "settings": {"<key>": "<value>", …},
//    "own_settings": {"<key>": "<value>", …}}
//
// Reading checks the whole document before anything uses it: a file that is
// not ours, a damaged one and one from a newer format are told apart; a
// document that passes holds only well-formed values.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>

namespace halvane::backup {

inline const QString formatName = QStringLiteral("halvane-user-data");
inline constexpr int formatVersion = 1;
// Larger files are refused before they are read.
inline constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

struct Playlist {
    QString name;
    QStringList entries;
    bool operator==(const Playlist &) const = default;
};

struct ResumePlace {
    QString number;
    qint64 positionMs = 0;
    // Milliseconds since 1970-01-01 UTC.
    qint64 updatedAt = 0;
    bool operator==(const ResumePlace &) const = default;
};

struct UserData {
    QStringList favourites;
    QList<Playlist> playlists;
    QStringList listened;
    QList<ResumePlace> resume;
    // The catalogue's settings records the user chooses, by key.
    QMap<QString, QString> settings;
    // Our own settings, by key.
    QMap<QString, QString> ownSettings;
    bool operator==(const UserData &) const = default;
};

// Why a file was refused.
enum class Refusal {
    NotOurs,   // not JSON at all, or JSON of another kind
    Damaged,   // ours, but cut short or with a value of the wrong kind
    Newer,     // ours, from a later format version
    TooLarge,  // larger than maximumFileSize
    Unreadable // could not be opened or read
};

struct Refused {
    Refusal why;
    // What was wrong, for the console ("playlists[2].entries[0] is not a message number").
    QString detail;
};

// The catalogue settings that travel, and the values each may take.
const QStringList &portableSettings();
bool isPortableSettingValue(const QString &key, const QString &value);
// Our own settings that travel, and the values each may take.
const QStringList &portableOwnSettings();
bool isPortableOwnSettingValue(const QString &key, const QString &value);

// A catalogue number: 1 to 64 characters, letters, digits and "-._/",
// starting with a letter or digit ("65-0718M").
bool isMessageNumber(const QString &text);
// A playlist name: 1 to 500 characters, none of them a control character.
bool isPlaylistName(const QString &text);
// A place within a message: from 0 to a week, in milliseconds.
inline constexpr qint64 maximumPositionMs = 7LL * 24 * 3600 * 1000;

// The document, indented for people who open it.
QByteArray toJson(const UserData &data, const QDateTime &exportedAt);
// The document's data, or why it is refused.
std::variant<UserData, Refused> fromJson(const QByteArray &bytes);
// Leaves out what fromJson would refuse (printing each), so that an export
// always reads back.
UserData portable(const UserData &data);

} // namespace halvane::backup

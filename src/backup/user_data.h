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
// not ours, a damaged one, one from a newer format and one holding more than
// the program can show are told apart; a document that passes holds only
// well-formed values. Numbers and names are texts of any characters, up to
// their lengths: whatever the stores hold goes into the document and comes
// back from it as it was.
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

// The most of each kind a document holds: about twice what a listener of
// the largest catalogue (100,000 messages) gathers, far beyond any real
// record, and little enough for the lists to open at once.
struct Limits {
    qsizetype favourites = 200000;
    qsizetype listened = 200000;
    qsizetype playlists = 1000;
    // Per playlist, and over all playlists together.
    qsizetype playlistEntries = 10000;
    qsizetype allPlaylistEntries = 200000;
    qsizetype resume = 200000;
};
inline constexpr Limits limits{};
// A message number is a text of at most this many characters (the
// catalogue's are about ten); a playlist name one of at most
// LibraryStore::maximumNameLength.
inline constexpr qsizetype maximumNumberLength = 1000;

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
    TooMany,   // more entries of a kind than `limits` allows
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

// A message number a file carries: at most maximumNumberLength characters,
// any of them (the stores take any text), as long as they are whole
// characters (no half of a surrogate pair, which UTF-8 cannot write).
bool isMessageNumber(const QString &text);
// A playlist name a file carries: the same, at most
// LibraryStore::maximumNameLength characters.
bool isPlaylistName(const QString &text);
// A place within a message: from 0 to a week, in milliseconds.
inline constexpr qint64 maximumPositionMs = 7LL * 24 * 3600 * 1000;

// The document, indented for people who open it.
QByteArray toJson(const UserData &data, const QDateTime &exportedAt);
// The document's data, or why it is refused.
std::variant<UserData, Refused> fromJson(const QByteArray &bytes);

// What an export writes: everything fromJson takes back, and how many
// records had to be left out (printing each): a text longer than its limit,
// a value outside its range, the entries of a kind beyond its limit.
struct Portable {
    UserData data;
    qint64 leftOut = 0;
};
Portable portable(const UserData &data);

} // namespace halvane::backup

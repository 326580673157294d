/*
 * Keeps the user's favourites, listening record, playlists and resume positions in SQL tables.
 * Each operation is a closure over a Connection, handed to SqlManager as a transaction or a read.
 * The void methods issue their write and drop the returned future. The coroutine methods co_await
 * the DbFuture, and either print a DbError and yield a fallback or let it reach the caller.
 * Inserts that must not duplicate a row go through insertOnce, which does its check and its insert
 * inside one closure. Resume positions use the user database through userTransaction and userRead,
 * and countByYear is a pure static helper that listenedByYear feeds with two reads.
 */
#include "store/library_store.h"

#include "platform/media_item.h"
#include "common/logging.h"

#include "common/detached.h"
#include "db_helpers/schema.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Table and column names shared by the helpers below: collect holds favourites, listened the
// listening record, playlist is both the playlists table and its name column, and number is the
// message-number column.
const QString collect = u"collect"_s;
const QString listened = u"listened"_s;
const QString playlist = u"playlist"_s;
const QString number = u"number"_s;

// Inserts a row with `value` in `column` of `table` unless one exists; runs
// on the database thread as one write. Yields whether it inserted.
bool insertOnce(Connection &db, const QString &table, const QString &column, const QString &value)
{
    // Table and column are looked up in the schema before being spliced into the SQL text, while
    // `value` stays a bound parameter; a name the schema lacks throws DbError, which fails the
    // whole transaction.
    const auto name = schema::tableName(table);
    const auto field = name ? schema::columnName(*name, column) : std::nullopt;
    if (!name || !field) {
        throw DbError(u"no such table or column: %1.%2"_s.arg(table, column));
    }
    // The SELECT and the INSERT share one Connection inside one closure, so no other closure's
    // insert falls between the check and the write; values match only when the stored text is
    // equal.
    const Rows existing = db.query(u"SELECT id FROM %1 WHERE %2=? LIMIT 1"_s.arg(*name, *field), {value});
    if (!existing.isEmpty()) {
        return false;
    }
    db.execute(u"INSERT INTO %1 (%2) VALUES (?)"_s.arg(*name, *field), {value});
    return true;
}

} // namespace

LibraryStore::LibraryStore(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
}

// The setting check and the insert run in the same transaction, so the insert only happens when
// the setting reads as on at that moment.
void LibraryStore::noteListen(const QString &value)
{
    // Dropped: the database runs it in issue order and prints a failure.
    m_sql.transaction<bool>(u"noteListen"_s, [value](Connection &db) {
        // A key can have several settings rows; any one equal to on is enough, and the loop
        // returns at the first such row, so a key with no rows yields false.
        const Rows rows = db.query(u"SELECT setup FROM settings WHERE project=?"_s, {settings::noteListen});
        for (const Row &row : rows) {
            if (row.value(u"setup"_s).toString() == settings::on) {
                return insertOnce(db, listened, number, value);
            }
        }
        return false;
    });
}

// The DbFuture is dropped, so callers learn neither whether a row was added nor whether the write
// failed.
void LibraryStore::addOnce(const QString &operation, const QString &table, const QString &column, const QString &value)
{
    m_sql.transaction<bool>(operation, [table, column, value](Connection &db) {
        return insertOnce(db, table, column, value);
    });
}

void LibraryStore::addFavourite(const QString &value)
{
    // Uses the same operation label as markListened; the label only names the transaction, and the
    // table decides what is written.
    addOnce(u"addLike"_s, collect, number, value);
}

void LibraryStore::removeFavourite(const QString &value)
{
    // Deletes every collect row with this number, and nothing waits for the result.
    m_sql.deleteByParams(collect, number, value);
}

void LibraryStore::clearFavourites()
{
    m_sql.deleteAll(collect);
}

void LibraryStore::markListened(const QString &value)
{
    addOnce(u"addLike"_s, listened, number, value);
}

void LibraryStore::unmarkListened(const QString &value)
{
    m_sql.deleteByParams(listened, number, value);
}

// The name is taken by value so that the coroutine frame owns its copy across the suspension. The
// length counts UTF-16 code units, so a name of 501 units is printed and never reaches the
// database.
QCoro::Task<> LibraryStore::addPlaylist(QString name)
{
    if (name.size() > maximumNameLength) {
        qCWarning(lcLibrary).noquote() << u"addPlayList: a name of %1 characters is longer than %2; not added"_s.arg(
            QString::number(name.size()), QString::number(maximumNameLength));
        co_return;
    }
    // The playlist name serves as both table and column, so the duplicate check compares whole
    // names exactly.
    DbFuture<bool> added = m_sql.transaction<bool>(u"addPlayList"_s, [name](Connection &db) {
        return insertOnce(db, playlist, playlist, name);
    });
    // A DbError is caught and printed here, so the task always completes without an exception, as
    // the detached run in createPlaylist needs.
    try {
        co_await std::move(added);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"addPlayList failed: "_s + error.message();
    }
}

void LibraryStore::createPlaylist(const QString &name)
{
    // The call starts the task and returns without waiting; `name` is copied into addPlaylist's
    // by-value parameter.
    runDetached(addPlaylist(name), u"addPlayList"_s);
}

QCoro::Task<bool> LibraryStore::has(QString table, QString value)
{
    // True when at least one row of `table` has this number; a failed query throws out of the
    // co_await to the caller.
    auto query = m_sql.queryByParams(table, number, value);
    const Rows rows = co_await std::move(query);
    co_return !rows.isEmpty();
}

QCoro::Task<bool> LibraryStore::isFavourite(QString value)
{
    // This is not a coroutine itself: it returns has's task, and `value` is copied into has's own
    // parameter.
    return has(collect, value);
}

QCoro::Task<bool> LibraryStore::isListened(QString value)
{
    return has(listened, value);
}

QCoro::Task<QStringList> LibraryStore::column(QString table, QString name)
{
    // Reads only the named column of every row, and columnTexts turns each value into text, in
    // query order.
    auto query = m_sql.queryListColumns(table, {name});
    const Rows rows = co_await std::move(query);
    co_return columnTexts(rows, name);
}

QCoro::Task<QStringList> LibraryStore::favouriteNumbers()
{
    return column(collect, number);
}

QCoro::Task<QStringList> LibraryStore::listenedNumbers()
{
    return column(listened, number);
}

// Both counts are requested before either is awaited. Example: 30 listened rows and 120 message
// rows give figures {30, 120}, whose ratio() is 0.25.
QCoro::Task<LibraryStore::ListeningFigures> LibraryStore::listeningFigures()
{
    // Both issued at once, so they run one after the other.
    auto listenedQuery = m_sql.queryCount(listened);
    auto totalQuery = m_sql.queryCount(u"message"_s);
    ListeningFigures figures;
    figures.listened = co_await std::move(listenedQuery);
    figures.total = co_await std::move(totalQuery);
    co_return figures;
}

QCoro::Task<QStringList> LibraryStore::playlists()
{
    return column(playlist, playlist);
}

// Yields false instead of throwing when opening or upgrading fails, so a caller can go on without
// the user database.
QCoro::Task<bool> LibraryStore::openOwnDatabase()
{
    auto opened = m_sql.openUserData();
    try {
        co_await std::move(opened);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"opening our own database failed: "_s + error.message();
        co_return false;
    }
    co_return true;
}

// The timestamp is taken once, when the call is made, not when the write runs; INSERT OR REPLACE
// replaces a row that clashes with a uniqueness rule of resume_position instead of failing the
// write.
QCoro::Task<bool> LibraryStore::saveResumePosition(QString value, QString recording, qint64 positionMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::function<bool(Connection &)> save = [value, recording, positionMs, now](Connection &db) {
        db.execute(u"INSERT OR REPLACE INTO resume_position(number, recording, position_ms, updated_at) "
                   u"VALUES (?,?,?,?)"_s,
                   {value, recording, positionMs, now});
        return true;
    };
    auto saved = m_sql.userTransaction<bool>(u"saving the resume position"_s, std::move(save));
    try {
        co_await std::move(saved);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"saving the resume position of %1 failed: "_s.arg(value) + error.message();
        co_return false;
    }
    co_return true;
}

// Only the first matching row is used. A missing row and a NULL position both give nullopt, and a
// DbError is not caught here.
QCoro::Task<std::optional<qint64>> LibraryStore::resumePosition(QString value, QString recording)
{
    std::function<Rows(Connection &)> read = [value, recording](Connection &db) {
        return db.query(u"SELECT position_ms FROM resume_position WHERE number=? AND recording=?"_s,
                        {value, recording});
    };
    auto query = m_sql.userRead<Rows>(u"reading the resume position"_s, std::move(read));
    const Rows rows = co_await std::move(query);
    if (rows.isEmpty() || rows.constFirst().value(u"position_ms"_s).isNull()) {
        co_return std::nullopt;
    }
    co_return rows.constFirst().value(u"position_ms"_s).toLongLong();
}

// Yields true even when no row matched, because a DELETE that removes nothing is not an error.
QCoro::Task<bool> LibraryStore::forgetResumePosition(QString value, QString recording)
{
    std::function<bool(Connection &)> forget = [value, recording](Connection &db) {
        db.execute(u"DELETE FROM resume_position WHERE number=? AND recording=?"_s, {value, recording});
        return true;
    };
    auto forgotten = m_sql.userTransaction<bool>(u"forgetting the resume position"_s, std::move(forget));
    try {
        co_await std::move(forgotten);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"forgetting the resume position of %1 failed: "_s.arg(value) + error.message();
        co_return false;
    }
    co_return true;
}

// Works in three steps, each awaited before the next: read the unplaced numbers from the user
// database, look up a recording URL for each in the catalogue, then move each found place in one
// user transaction; any DbError along the way is printed and the result is 0.
QCoro::Task<int> LibraryStore::placeEarlierResumePositions()
{
    try {
        // Rows whose recording is the empty text are the ones not yet tied to a recording.
        std::function<QStringList(Connection &)> unplaced = [](Connection &db) {
            return columnTexts(db.query(u"SELECT number FROM resume_position WHERE recording = ''"_s), u"number"_s);
        };
        auto readUnplaced = m_sql.userRead<QStringList>(u"reading the resume positions"_s, std::move(unplaced));
        const QStringList numbers = co_await std::move(readUnplaced);
        // With nothing unplaced, the catalogue is not read at all.
        if (numbers.isEmpty()) {
            co_return 0;
        }
        // This closure runs through read(), against the catalogue connection, not the user
        // database; it makes one query per number, each giving at most one row.
        std::function<Rows(Connection &)> catalogue = [numbers](Connection &db) {
            Rows found;
            for (const QString &number : numbers) {
                // A number with no message row, or only rows whose url is NULL, adds no row, so
                // its place keeps the empty recording and waits for a later run.
                found += db.query(u"SELECT number, url FROM message WHERE number = ? AND url IS NOT NULL LIMIT 1"_s,
                                  {number});
            }
            return found;
        };
        auto readCatalogue = m_sql.read<Rows>(u"reading the recordings of resume positions"_s, std::move(catalogue));
        const Rows recordings = co_await std::move(readCatalogue);
        // When the catalogue knows none of the numbers, no write is issued.
        if (recordings.isEmpty()) {
            co_return 0;
        }
        // Example: unplaced A and B, with only A found in the catalogue. A's row is copied under
        // recordingKey(A's url) unless that pair already exists, the empty-recording row of A is
        // deleted, B is left alone, and the result is 1.
        std::function<int(Connection &)> place = [recordings](Connection &db) {
            int placed = 0;
            for (const Row &row : recordings) {
                const QString number = row.value(u"number"_s).toString();
                // The key is derived from the URL the catalogue holds now, so it matches what
                // saveResumePosition gets for the same source.
                const QString recording = MediaItem::recordingKey(row.value(u"url"_s).toString());
                // A place kept for that recording already is the newer one.
                db.execute(u"INSERT OR IGNORE INTO resume_position(number, recording, position_ms, updated_at) "
                           u"SELECT number, ?, position_ms, updated_at FROM resume_position "
                           u"WHERE number = ? AND recording = ''"_s,
                           {recording, number});
                // The unplaced row is deleted even when INSERT OR IGNORE skipped the copy, so the
                // older place is dropped in favour of the kept one.
                db.execute(u"DELETE FROM resume_position WHERE number = ? AND recording = ''"_s, {number});
                // Counts each catalogue row handled, whether or not the copy was inserted.
                ++placed;
            }
            return placed;
        };
        auto placing = m_sql.userTransaction<int>(u"placing the earlier resume positions"_s, std::move(place));
        co_return co_await std::move(placing);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"placing the earlier resume positions failed: "_s + error.message();
        co_return 0;
    }
}

// --- playlists ---

QCoro::Task<QList<LibraryStore::PlaylistCount>> LibraryStore::playlistCounts()
{
    // One read for every playlist: the entries are counted by a join, not
    // one query per playlist.
    std::function<Rows(Connection &)> work = [](Connection &db) {
        // The LEFT JOIN keeps playlists with no entries, and count(d.id) counts only matched
        // entries, so an empty playlist reports 0. Entries are matched to playlists by name, and
        // rows come out in rising id order.
        return db.query(u"SELECT p.playlist AS name, count(d.id) AS entries FROM playlist p "
                        "LEFT JOIN plDetail d ON d.category = p.playlist GROUP BY p.id ORDER BY p.id"_s);
    };
    auto query = m_sql.read<Rows>(u"reading the playlists"_s, std::move(work));
    const Rows rows = co_await std::move(query);
    QList<PlaylistCount> counts;
    counts.reserve(rows.size());
    for (const Row &row : rows) {
        // The aggregate fills name and then count, in the order the struct declares them.
        counts.append({row.value(u"name"_s).toString(), row.value(u"entries"_s).toLongLong()});
    }
    co_return counts;
}

QCoro::Task<bool> LibraryStore::addToPlaylist(QString name, QString value)
{
    // The check and the insert are in one closure, so adding the same (name, number) pair twice
    // yields true and then false, with one row.
    std::function<bool(Connection &)> work = [name, value](Connection &db) {
        const Rows existing = db.query(u"SELECT id FROM plDetail WHERE category = ? AND number = ? LIMIT 1"_s,
                                       {name, value});
        if (!existing.isEmpty()) {
            return false;
        }
        db.execute(u"INSERT INTO plDetail (category, number) VALUES (?, ?)"_s, {name, value});
        return true;
    };
    auto added = m_sql.transaction<bool>(u"adding to a playlist"_s, std::move(work));
    co_return co_await std::move(added);
}

QCoro::Task<QStringList> LibraryStore::playlistNumbers(QString name)
{
    // Entries are found by the playlist name in category, and each row's number column is returned
    // in the order the query yields them.
    auto query = m_sql.queryByParams(u"plDetail"_s, u"category"_s, name);
    const Rows rows = co_await std::move(query);
    co_return columnTexts(rows, number);
}

QCoro::Task<> LibraryStore::removeFromPlaylist(QString name, QString value)
{
    // Awaited so that a DbError from the removal reaches the caller.
    auto removed = m_sql.delOneSong(name, value);
    co_await std::move(removed);
}

QCoro::Task<> LibraryStore::clearPlaylist(QString name)
{
    // Only plDetail rows go; the playlist row itself is untouched, so the playlist stays listed
    // with 0 entries.
    auto cleared = m_sql.deleteByParams(u"plDetail"_s, u"category"_s, name);
    co_await std::move(cleared);
}

QCoro::Task<> LibraryStore::deletePlaylist(QString name)
{
    // Entries are deleted first, then the playlist row, in one transaction, so a failure in either
    // leaves both in place.
    std::function<bool(Connection &)> work = [name](Connection &db) {
        db.execute(u"DELETE FROM plDetail WHERE category = ?"_s, {name});
        db.execute(u"DELETE FROM playlist WHERE playlist = ?"_s, {name});
        return true;
    };
    auto deleted = m_sql.transaction<bool>(u"deleting a playlist"_s, std::move(work));
    co_await std::move(deleted);
}

// --- the listening-record transfer ---

void LibraryStore::clearListened()
{
    // Issued without waiting; a failure is not reported to the caller.
    m_sql.deleteAll(listened);
}

QCoro::Task<> LibraryStore::replaceListened(QStringList numbers)
{
    // `numbers` is copied into the closure. After the DELETE, each text is inserted as given, so
    // ["7", "7"] leaves two rows.
    std::function<bool(Connection &)> replace = [numbers](Connection &db) {
        db.execute(u"DELETE FROM listened"_s);
        for (const QString &value : numbers) {
            db.execute(u"INSERT INTO listened (number) VALUES (?)"_s, {value});
        }
        return true;
    };
    auto replaced = m_sql.transaction<bool>(u"replacing the listening record"_s, std::move(replace));
    co_await std::move(replaced);
}

// --- the "My" page: listening statistics ---

QCoro::Task<QList<LibraryStore::YearFigures>> LibraryStore::listenedByYear()
{
    // Both issued at once, so they run one after the other.
    auto catalogueRead = m_sql.queryListColumns(u"message"_s, {u"year"_s, number});
    auto listenedRead = m_sql.queryListColumns(listened, {number});
    const Rows messages = co_await std::move(catalogueRead);
    const Rows heard = co_await std::move(listenedRead);
    co_return countByYear(messages, heard);
}

QList<LibraryStore::YearFigures> LibraryStore::countByYear(const QList<QVariantMap> &messages,
                                                           const QList<QVariantMap> &listenedRows)
{
    // Builds the set of listened numbers once, skipping NULL numbers, so each message check is one
    // hash lookup.
    QSet<QString> heard;
    heard.reserve(listenedRows.size());
    for (const QVariantMap &row : listenedRows) {
        const QVariant value = row.value(number);
        if (!value.isNull()) {
            heard.insert(value.toString());
        }
    }
    QHash<QString, YearFigures> byYear;
    for (const QVariantMap &row : messages) {
        // A year left empty counts under the empty text.
        const QString year = row.value(u"year"_s).toString();
        // operator[] creates a zeroed YearFigures the first time a year is seen.
        YearFigures &figures = byYear[year];
        figures.year = year;
        ++figures.total;
        const QVariant value = row.value(number);
        // Example: messages (2020, 1), (2020, 2), (2019, 3) with listened numbers {1, 9} give 2020
        // {listened 1, total 2} and 2019 {0, 1}; the 9 counts nowhere.
        if (!value.isNull() && heard.contains(value.toString())) {
            ++figures.listened;
        }
    }
    // QHash yields its values in no fixed order, so the sort below is needed. Text order puts
    // "2020" before "2019" before "", but it also puts "999" before "2020".
    QList<YearFigures> years = byYear.values();
    // Compared as texts (UTF-16 code units), largest first, as the years list sorts.
    std::sort(years.begin(), years.end(), [](const YearFigures &a, const YearFigures &b) { return a.year > b.year; });
    return years;
}

} // namespace halvane

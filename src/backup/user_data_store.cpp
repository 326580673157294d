/*
 * Reads the user's records out of the catalogue's database and our own into one UserData, and
 * merges a UserData back into both, adding only what is missing. snapshot issues one read per
 * database and joins the two results. merge first stores the whole document as a journal in our
 * own database, then mergeWrites runs the catalogue's transaction (mergeCatalogue) and after it
 * our own (mergeOwn, which also deletes the journal). finishInterrupted turns each journal still
 * held back into a UserData and runs mergeWrites again. goOn lets a test's hook stop a merge after
 * the journal or after the catalogue's write.
 */
#include "backup/user_data_store.h"

#include "common/logging.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace halvane {

using backup::UserData;

namespace {

// Takes the first column of each row as text, in the query's order, with repeats kept; NULL values
// are skipped, so the list can be shorter than the table.
QStringList texts(Connection &db, const QString &sql, const QVariantList &values = {})
{
    QStringList all;
    for (const Row &row : db.query(sql, values)) {
        const QVariant value = row.value(row.firstKey());
        if (!value.isNull()) {
            all.append(value.toString());
        }
    }
    return all;
}

// The last record's value of each key, as the settings readers take it.
QMap<QString, QString> lastSettings(Connection &db, const QStringList &keys)
{
    // Later ids overwrite earlier ones in the map; a row whose setup is NULL is skipped, so it
    // never erases an earlier row's value. Keys outside `keys` are ignored.
    QMap<QString, QString> values;
    for (const Row &row : db.query(u"SELECT project, setup FROM settings ORDER BY id"_s)) {
        const QString key = row.value(u"project"_s).toString();
        if (keys.contains(key) && !row.value(u"setup"_s).isNull()) {
            values.insert(key, row.value(u"setup"_s).toString());
        }
    }
    return values;
}

// The fixed id comes from the seed list, so the merge writes the same row the settings screens
// write; a key with no seed record throws DbError, which makes the catalogue's write fail.
int settingId(const QString &key)
{
    for (const settings::Record &record : settings::seedList()) {
        if (record.project == key) {
            return record.id;
        }
    }
    throw DbError(u"the setting \"%1\" has no record"_s.arg(key));
}

// Runs inside one catalogue transaction; each kind is compared with what the database already
// holds, so a second import of the same file adds nothing.
UserDataStore::Added mergeCatalogue(Connection &db, const UserData &data)
{
    UserDataStore::Added added;

    const QStringList liked = texts(db, u"SELECT number FROM collect"_s);
    QSet<QString> favourites(liked.begin(), liked.end());
    for (const QString &number : data.favourites) {
        if (!favourites.contains(number)) {
            db.execute(u"INSERT INTO collect (number) VALUES (?)"_s, {number});
            // The set grows with each insert, so a number repeated in the file is added once: a
            // file holding ["7", "7"] against an empty table inserts one row and counts 1.
            favourites.insert(number);
            ++added.favourites;
        }
    }

    const QStringList names = texts(db, u"SELECT playlist FROM playlist ORDER BY id"_s);
    QSet<QString> playlists(names.begin(), names.end());
    for (const backup::Playlist &playlist : data.playlists) {
        const bool existed = playlists.contains(playlist.name);
        // A second playlist of the same name in the file finds the name already in the set and is
        // treated as existing, so its missing entries are appended and counted.
        if (!existed) {
            db.execute(u"INSERT INTO playlist (playlist) VALUES (?)"_s, {playlist.name});
            playlists.insert(playlist.name);
            ++added.playlists;
        }
        // Entries belong to a playlist by its name (category), so the lookup is per name; NULL
        // numbers are not seen by texts().
        const QStringList held = texts(db, u"SELECT number FROM plDetail WHERE category = ?"_s, {playlist.name});
        QSet<QString> entries(held.begin(), held.end());
        for (const QString &number : playlist.entries) {
            if (!entries.contains(number)) {
                db.execute(u"INSERT INTO plDetail (category, number) VALUES (?, ?)"_s, {playlist.name, number});
                entries.insert(number);
                // Entries of a newly made playlist are not counted here; that playlist already
                // counts once in added.playlists.
                if (existed) {
                    ++added.playlistEntries;
                }
            }
        }
    }

    // Each number as often as the larger record holds it: the file's
    // repeats beyond the ones held here are added, in the file's order.
    QHash<QString, qint64> unmatched;
    for (const QString &number : texts(db, u"SELECT number FROM listened"_s)) {
        ++unmatched[number];
    }
    // Example: held ["a", "a", "b"], file ["a", "b", "b", "c"]. "a" uses up one held copy, the
    // first "b" uses up the held "b", and the second "b" and "c" are inserted. The record ends
    // with a×2, b×2, c×1, and 2 are counted.
    for (const QString &number : data.listened) {
        qint64 &held = unmatched[number];
        if (held > 0) {
            --held;
            continue;
        }
        db.execute(u"INSERT INTO listened (number) VALUES (?)"_s, {number});
        ++added.listened;
    }

    const QMap<QString, QString> current = lastSettings(db, data.settings.keys());
    for (auto it = data.settings.cbegin(); it != data.settings.cend(); ++it) {
        // A key with no value yet, or with a different one, is written; the key is collected so
        // applySettings can have the stores read it again.
        if (!current.contains(it.key()) || current.value(it.key()) != it.value()) {
            db.execute(u"INSERT OR REPLACE INTO settings (id, project, setup) VALUES (?, ?, ?)"_s,
                       {settingId(it.key()), it.key(), it.value()});
            ++added.settings;
            added.changedSettings.append(it.key());
        }
    }
    return added;
}

// Runs inside our own transaction, together with the journal's deletion when there is a journal.
UserDataStore::Added mergeOwn(Connection &db, const UserData &data)
{
    UserDataStore::Added added;
    for (const backup::ResumePlace &place : data.resume) {
        // Compared with the newest place kept of that number, in any of its
        // recordings; one taken in waits without a recording until the next
        // start gives it the catalogue's (LibraryStore::placeEarlierResumePositions).
        const Rows kept = db.query(u"SELECT max(updated_at) AS updated_at FROM resume_position WHERE number = ?"_s,
                                   {place.number});
        // An aggregate query returns one row even when no place is kept, with updated_at NULL,
        // hence the null check. An equal timestamp also counts as kept, so a place imported a
        // second time is skipped.
        if (!kept.isEmpty() && !kept.constFirst().value(u"updated_at"_s).isNull()
            && kept.constFirst().value(u"updated_at"_s).toLongLong() >= place.updatedAt) {
            continue;
        }
        db.execute(u"INSERT OR REPLACE INTO resume_position (number, position_ms, updated_at) VALUES (?, ?, ?)"_s,
                   {place.number, place.positionMs, place.updatedAt});
        ++added.resume;
    }
    for (auto it = data.ownSettings.cbegin(); it != data.ownSettings.cend(); ++it) {
        const QStringList kept = texts(db, u"SELECT value FROM user_setting WHERE key = ?"_s, {it.key()});
        // A key not yet held, or held with another value, is written and counted.
        if (kept.isEmpty() || kept.constFirst() != it.value()) {
            db.execute(u"INSERT OR REPLACE INTO user_setting (key, value) VALUES (?, ?)"_s, {it.key(), it.value()});
            ++added.ownSettings;
        }
    }
    return added;
}

// Shared by our own merge transaction and removeJournal, which runs it in a transaction of its
// own.
void deleteJournal(Connection &db, qint64 id)
{
    db.execute(u"DELETE FROM import_journal WHERE id = ?"_s, {id});
}

} // namespace

UserDataStore::UserDataStore(SqlManager &sql)
    : m_sql(sql)
{
}

QCoro::Task<UserDataStore::Snapshot> UserDataStore::snapshot()
{
    // Lists are read in id order, which is the order they were added in; catalogue settings are
    // limited to portableSettings().
    std::function<Snapshot(Connection &)> catalogue = [](Connection &db) {
        Snapshot snapshot;
        UserData &data = snapshot.data;
        data.favourites = texts(db, u"SELECT number FROM collect ORDER BY id"_s);
        for (const QString &name : texts(db, u"SELECT playlist FROM playlist ORDER BY id"_s)) {
            data.playlists.append(
                {name, texts(db, u"SELECT number FROM plDetail WHERE category = ? ORDER BY id"_s, {name})});
        }
        data.listened = texts(db, u"SELECT number FROM listened ORDER BY id"_s);
        data.settings = lastSettings(db, backup::portableSettings());
        // Rows that texts() passes over; a playlist without a name takes its
        // entries (named by the name) with it.
        snapshot.unnamed = db.query(u"SELECT (SELECT count(*) FROM collect WHERE number IS NULL)"
                                    u" + (SELECT count(*) FROM playlist WHERE playlist IS NULL)"
                                    u" + (SELECT count(*) FROM plDetail WHERE number IS NULL AND category IN"
                                    u" (SELECT playlist FROM playlist))"
                                    u" + (SELECT count(*) FROM listened WHERE number IS NULL) AS unnamed"_s)
                               .constFirst()
                               .value(u"unnamed"_s)
                               .toLongLong();
        return snapshot;
    };
    std::function<UserData(Connection &)> own = [](Connection &db) {
        UserData data;
        // In SQLite, a bare column next to max() is taken from the row that holds the maximum, so
        // position_ms belongs to the newest place of each number.
        for (const Row &row : db.query(u"SELECT number, position_ms, max(updated_at) AS updated_at FROM resume_position "
                                             u"GROUP BY number ORDER BY number"_s)) {
            data.resume.append({row.value(u"number"_s).toString(), row.value(u"position_ms"_s).toLongLong(),
                                row.value(u"updated_at"_s).toLongLong()});
        }
        for (const Row &row : db.query(u"SELECT key, value FROM user_setting ORDER BY key"_s)) {
            const QString key = row.value(u"key"_s).toString();
            // Only keys in portableOwnSettings() are exported; the rest of user_setting stays
            // behind.
            if (backup::portableOwnSettings().contains(key)) {
                data.ownSettings.insert(key, row.value(u"value"_s).toString());
            }
        }
        return data;
    };
    // Both issued at once: they run one after the other, nothing between.
    auto catalogueRead = m_sql.read<Snapshot>(u"reading the user's records"_s, std::move(catalogue));
    auto ownRead = m_sql.userRead<UserData>(u"reading the user's own records"_s, std::move(own));
    Snapshot snapshot = co_await std::move(catalogueRead);
    const UserData ownData = co_await std::move(ownRead);
    // The catalogue's snapshot carries everything except the two own-database fields, which are
    // filled from the second read.
    snapshot.data.resume = ownData.resume;
    snapshot.data.ownSettings = ownData.ownSettings;
    co_return snapshot;
}

QCoro::Task<UserDataStore::Added> UserDataStore::merge(UserData data)
{
    // The journal is made on the database thread: the document of a large
    // record takes a while to write.
    std::function<qint64(Connection &)> write = [data](Connection &db) {
        db.execute(u"INSERT INTO import_journal (document, started_at) VALUES (?, ?)"_s,
                   {backup::toJson(data, QDateTime::currentDateTimeUtc()), QDateTime::currentMSecsSinceEpoch()});
        return db.lastInsertId();
    };
    auto journalWrite = m_sql.userTransaction<qint64>(u"keeping the import's journal"_s, std::move(write));
    // Empty when the journal could not be written; the merge then goes ahead with nothing to
    // remove afterwards.
    std::optional<qint64> journal;
    try {
        journal = co_await std::move(journalWrite);
    } catch (const DbError &error) {
        // Our own database takes no writes: its part of the merge will fail
        // as well, which the outcome tells; the catalogue's part goes on.
        qCWarning(lcLibrary).noquote() << u"the import goes on without a journal: "_s + error.message();
    }
    // A hook stop here returns an empty result and keeps the journal, just as a process that ends
    // at this point would; the next start redoes the whole merge from it.
    if (journal && !goOn(Step::JournalWritten)) {
        co_return Added{};
    }
    try {
        auto writes = mergeWrites(std::move(data), journal);
        co_return co_await std::move(writes);
    } catch (const MergeFailed &) {
        // The outcome is told now; the next start must not change it.
        if (journal) {
            removeJournal(*journal);
        }
        throw;
    }
}

// A journal id is passed in both by merge and by finishInterrupted, so a resumed merge deletes the
// journal it was started from and does not write a new one.
QCoro::Task<UserDataStore::Added> UserDataStore::mergeWrites(UserData data, std::optional<qint64> journal)
{
    std::function<Added(Connection &)> catalogue = [data](Connection &db) { return mergeCatalogue(db, data); };
    auto catalogueWrite = m_sql.transaction<Added>(u"importing the user's records"_s, std::move(catalogue));
    Added added;
    try {
        added = co_await std::move(catalogueWrite);
    } catch (const DbError &error) {
        // The catalogue's failure carries no counts: its transaction changed nothing.
        throw MergeFailed{Stage::Catalogue, error.message(), {}};
    }
    // A hook stop here returns the catalogue's counts but keeps the journal, so the next start
    // runs both writes again.
    if (!goOn(Step::CatalogueWritten)) {
        co_return added;
    }
    // Deleting the journal in the same transaction as our own merge means the journal is gone
    // exactly when that merge is kept.
    std::function<Added(Connection &)> own = [data, journal](Connection &db) {
        const Added added = mergeOwn(db, data);
        if (journal) {
            deleteJournal(db, *journal);
        }
        return added;
    };
    auto ownWrite = m_sql.userTransaction<Added>(u"importing the user's own records"_s, std::move(own));
    try {
        const Added ownAdded = co_await std::move(ownWrite);
        // Only our own counts are taken from this write; the catalogue's counts and
        // changedSettings come from the first write.
        added.resume = ownAdded.resume;
        added.ownSettings = ownAdded.ownSettings;
    } catch (const DbError &error) {
        // The catalogue's counts go with the failure, because those records stay written and their
        // changed settings still need to be applied.
        throw MergeFailed{Stage::Own, error.message(), added};
    }
    co_return added;
}

DbFuture<bool> UserDataStore::removeJournal(qint64 id)
{
    return m_sql.userTransaction<bool>(u"removing the import's journal"_s, [id](Connection &db) {
        deleteJournal(db, id);
        return true;
    });
}

// Journals are finished one by one in id order. A MergeFailed from mergeWrites leaves out this
// method's journal removal, so the journal is kept, and it also ends the loop; later journals wait
// for the next start.
QCoro::Task<QList<UserDataStore::Finished>> UserDataStore::finishInterrupted()
{
    struct Entry {
        qint64 id = 0;
        QByteArray document;
    };
    std::function<QList<Entry>(Connection &)> read = [](Connection &db) {
        QList<Entry> entries;
        for (const Row &row : db.query(u"SELECT id, document FROM import_journal ORDER BY id"_s)) {
            entries.append({row.value(u"id"_s).toLongLong(), row.value(u"document"_s).toByteArray()});
        }
        return entries;
    };
    auto journalRead = m_sql.userRead<QList<Entry>>(u"reading the import's journal"_s, std::move(read));
    const QList<Entry> entries = co_await std::move(journalRead);
    QList<Finished> finished;
    for (const Entry &entry : entries) {
        auto parsed = backup::fromJson(entry.document);
        // A document that fromJson refuses is removed and skipped, so it does not stop the
        // journals after it.
        if (auto *refused = std::get_if<backup::Refused>(&parsed)) {
            // Not one this program wrote: nothing can be finished from it.
            qCWarning(lcLibrary).noquote() << u"the import's journal %1 is dropped: "_s.arg(entry.id) + refused->detail;
            auto dropped = removeJournal(entry.id);
            co_await std::move(dropped);
            continue;
        }
        UserData data = std::get<UserData>(std::move(parsed));
        auto writes = mergeWrites(data, entry.id);
        const Added added = co_await std::move(writes);
        finished.append({std::move(data), added});
    }
    co_return finished;
}

} // namespace halvane

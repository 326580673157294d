#include "backup/user_data_store.h"

#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace halvane {

using backup::UserData;

namespace {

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
    QMap<QString, QString> values;
    for (const Row &row : db.query(u"SELECT project, setup FROM settings ORDER BY id"_s)) {
        const QString key = row.value(u"project"_s).toString();
        if (keys.contains(key) && !row.value(u"setup"_s).isNull()) {
            values.insert(key, row.value(u"setup"_s).toString());
        }
    }
    return values;
}

int settingId(const QString &key)
{
    for (const settings::Record &record : settings::seedList()) {
        if (record.project == key) {
            return record.id;
        }
    }
    throw DbError(u"the setting \"%1\" has no record"_s.arg(key));
}

UserDataStore::Added mergeCatalogue(Connection &db, const UserData &data)
{
    UserDataStore::Added added;

    const QStringList liked = texts(db, u"SELECT number FROM collect"_s);
    QSet<QString> favourites(liked.begin(), liked.end());
    for (const QString &number : data.favourites) {
        if (!favourites.contains(number)) {
            db.execute(u"INSERT INTO collect (number) VALUES (?)"_s, {number});
            favourites.insert(number);
            ++added.favourites;
        }
    }

    const QStringList names = texts(db, u"SELECT playlist FROM playlist ORDER BY id"_s);
    QSet<QString> playlists(names.begin(), names.end());
    for (const backup::Playlist &playlist : data.playlists) {
        const bool existed = playlists.contains(playlist.name);
        if (!existed) {
            db.execute(u"INSERT INTO playlist (playlist) VALUES (?)"_s, {playlist.name});
            playlists.insert(playlist.name);
            ++added.playlists;
        }
        const QStringList held = texts(db, u"SELECT number FROM plDetail WHERE category = ?"_s, {playlist.name});
        QSet<QString> entries(held.begin(), held.end());
        for (const QString &number : playlist.entries) {
            if (!entries.contains(number)) {
                db.execute(u"INSERT INTO plDetail (category, number) VALUES (?, ?)"_s, {playlist.name, number});
                entries.insert(number);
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
        if (!current.contains(it.key()) || current.value(it.key()) != it.value()) {
            db.execute(u"INSERT OR REPLACE INTO settings (id, project, setup) VALUES (?, ?, ?)"_s,
                       {settingId(it.key()), it.key(), it.value()});
            ++added.settings;
            added.changedSettings.append(it.key());
        }
    }
    return added;
}

UserDataStore::Added mergeOwn(Connection &db, const UserData &data)
{
    UserDataStore::Added added;
    for (const backup::ResumePlace &place : data.resume) {
        const Rows kept = db.query(u"SELECT updated_at FROM resume_position WHERE number = ?"_s, {place.number});
        if (!kept.isEmpty() && kept.constFirst().value(u"updated_at"_s).toLongLong() >= place.updatedAt) {
            continue;
        }
        db.execute(u"INSERT OR REPLACE INTO resume_position (number, position_ms, updated_at) VALUES (?, ?, ?)"_s,
                   {place.number, place.positionMs, place.updatedAt});
        ++added.resume;
    }
    for (auto it = data.ownSettings.cbegin(); it != data.ownSettings.cend(); ++it) {
        const QStringList kept = texts(db, u"SELECT value FROM user_setting WHERE key = ?"_s, {it.key()});
        if (kept.isEmpty() || kept.constFirst() != it.value()) {
            db.execute(u"INSERT OR REPLACE INTO user_setting (key, value) VALUES (?, ?)"_s, {it.key(), it.value()});
            ++added.ownSettings;
        }
    }
    return added;
}

} // namespace

UserDataStore::UserDataStore(SqlManager &sql)
    : m_sql(sql)
{
}

QCoro::Task<UserData> UserDataStore::snapshot()
{
    std::function<UserData(Connection &)> catalogue = [](Connection &db) {
        UserData data;
        data.favourites = texts(db, u"SELECT number FROM collect ORDER BY id"_s);
        for (const QString &name : texts(db, u"SELECT playlist FROM playlist ORDER BY id"_s)) {
            data.playlists.append(
                {name, texts(db, u"SELECT number FROM plDetail WHERE category = ? ORDER BY id"_s, {name})});
        }
        data.listened = texts(db, u"SELECT number FROM listened ORDER BY id"_s);
        data.settings = lastSettings(db, backup::portableSettings());
        return data;
    };
    std::function<UserData(Connection &)> own = [](Connection &db) {
        UserData data;
        for (const Row &row : db.query(u"SELECT number, position_ms, updated_at FROM resume_position ORDER BY number"_s)) {
            data.resume.append({row.value(u"number"_s).toString(), row.value(u"position_ms"_s).toLongLong(),
                                row.value(u"updated_at"_s).toLongLong()});
        }
        for (const Row &row : db.query(u"SELECT key, value FROM user_setting ORDER BY key"_s)) {
            const QString key = row.value(u"key"_s).toString();
            if (backup::portableOwnSettings().contains(key)) {
                data.ownSettings.insert(key, row.value(u"value"_s).toString());
            }
        }
        return data;
    };
    // Both issued at once: they run one after the other, nothing between.
    auto catalogueRead = m_sql.read<UserData>(u"reading the user's records"_s, std::move(catalogue));
    auto ownRead = m_sql.userRead<UserData>(u"reading the user's own records"_s, std::move(own));
    UserData data = co_await std::move(catalogueRead);
    const UserData ownData = co_await std::move(ownRead);
    data.resume = ownData.resume;
    data.ownSettings = ownData.ownSettings;
    co_return data;
}

QCoro::Task<UserDataStore::Added> UserDataStore::merge(UserData data)
{
    std::function<Added(Connection &)> catalogue = [data](Connection &db) { return mergeCatalogue(db, data); };
    auto catalogueWrite = m_sql.transaction<Added>(u"importing the user's records"_s, std::move(catalogue));
    Added added;
    try {
        added = co_await std::move(catalogueWrite);
    } catch (const DbError &error) {
        throw MergeFailed{Stage::Catalogue, error.message(), {}};
    }
    std::function<Added(Connection &)> own = [data](Connection &db) { return mergeOwn(db, data); };
    auto ownWrite = m_sql.userTransaction<Added>(u"importing the user's own records"_s, std::move(own));
    try {
        const Added ownAdded = co_await std::move(ownWrite);
        added.resume = ownAdded.resume;
        added.ownSettings = ownAdded.ownSettings;
    } catch (const DbError &error) {
        throw MergeFailed{Stage::Own, error.message(), added};
    }
    co_return added;
}

} // namespace halvane

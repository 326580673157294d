/*
 * Gives QML and C++ callers small writes to the user's records. Each one builds a database
 * operation through SqlManager, then either drops the returned DbFuture or awaits it. Inserts go
 * through insertOnce, which checks for an existing row and inserts within one call on the
 * connection, so a repeated number or name is caught by the next call's check. LibraryRecords only
 * forwards to the free functions in records.
 */
#include "db_helpers/library_records.h"

#include "common/detached.h"
#include "common/logging.h"
#include "common/service_locator.h"
#include "db_helpers/schema.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

LibraryRecords *LibraryRecords::create(QQmlEngine *, QJSEngine *)
{
    // QML's singleton factory hands back the instance held by ServiceLocator rather than creating
    // one.
    return ServiceLocator::qmlInstance<LibraryRecords>();
}

namespace {

// Inserts a row with `value` in `column` of `table` unless one exists; runs
// on the database thread as one write. Yields whether it inserted.
bool insertOnce(Connection &db, const QString &table, const QString &column, const QString &value)
{
    // Table and column are looked up in schema before they reach the SQL text, so a name that
    // schema does not know throws DbError and becomes this operation's failure.
    const auto name = schema::tableName(table);
    const auto field = name ? schema::columnName(*name, column) : std::nullopt;
    if (!name || !field) {
        throw DbError(u"no such table or column: %1.%2"_s.arg(table, column));
    }
    const Rows existing = db.query(u"SELECT id FROM %1 WHERE %2=? LIMIT 1"_s.arg(*name, *field), {value});
    if (!existing.isEmpty()) {
        return false;
    }
    db.execute(u"INSERT INTO %1 (%2) VALUES (?)"_s.arg(*name, *field), {value});
    return true;
}

} // namespace

namespace records {

QCoro::Task<> noteListen(SqlManager &sql, const QString &number)
{
    // Dropped: the database runs it in issue order and prints a failure.
    sql.transaction<bool>(u"noteListen"_s, [number](Connection &db) {
        // Any settings row for the noteListen project whose setup equals settings::on enables the
        // mark; with no such row nothing is written and the result is false.
        const Rows rows = db.query(u"SELECT setup FROM settings WHERE project=?"_s, {settings::noteListen});
        for (const Row &row : rows) {
            if (row.value(u"setup"_s).toString() == settings::on) {
                return insertOnce(db, u"listened"_s, u"number"_s, number);
            }
        }
        return false;
    });
    co_return;
}

QCoro::Task<> addLike(SqlManager &sql, const QString &table, const QString &number)
{
    sql.transaction<bool>(u"addLike"_s, [table, number](Connection &db) {
        return insertOnce(db, table, u"number"_s, number);
    });
    co_return;
}

QCoro::Task<> delLike(SqlManager &sql, const QString &table, const QString &number)
{
    sql.deleteByParams(table, u"number"_s, number);
    co_return;
}

QCoro::Task<> delAllLike(SqlManager &sql)
{
    sql.deleteAll(u"collect"_s);
    co_return;
}

QCoro::Task<> addPlayList(SqlManager &sql, const QString &name)
{
    DbFuture<bool> added = sql.transaction<bool>(u"addPlayList"_s, [name](Connection &db) {
        return insertOnce(db, u"playlist"_s, u"playlist"_s, name);
    });
    try {
        // Awaiting marks the result observed, so a failure is logged here under the library
        // category and is not printed a second time when the future is released.
        co_await std::move(added);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << u"addPlayList failed: "_s + error.message();
    }
}

} // namespace records

LibraryRecords::LibraryRecords(SqlManager &sql, QObject *parent)
    : QObject(parent)
    , m_sql(sql)
{
}

void LibraryRecords::noteListen(const QString &number)
{
    records::noteListen(m_sql, number);
}

void LibraryRecords::addLike(const QString &table, const QString &number)
{
    records::addLike(m_sql, table, number);
}

void LibraryRecords::delLike(const QString &table, const QString &number)
{
    records::delLike(m_sql, table, number);
}

void LibraryRecords::delAllLike()
{
    records::delAllLike(m_sql);
}

void LibraryRecords::addPlayList(const QString &name)
{
    runDetached(records::addPlayList(m_sql, name), u"addPlayList"_s);
}

} // namespace halvane

/*
 * Puts every SqlManager operation on a DatabaseWorker that owns two connections, the catalogue at
 * position 0 and the user data at position 1. submit wraps each work function into a run step and
 * a finish step, and submitOperation counts it as pending until the worker hands back its outcome.
 * Table and column names given as text are checked against the schema and quoted, and every value
 * is bound. Number lists travel as one JSON text bound to json_each, and statements that name
 * tables are built inside the work, so a bad name fails only that operation.
 */
#include "db_helpers/sql_manager.h"

#include "db_helpers/database_worker.h"
#include "db_helpers/schema.h"
#include "db_helpers/user_schema.h"
#include "platform/directories.h"
#include "db_helpers/search_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Double quotes make the name an SQL identifier rather than a string literal.
QString quoted(const QString &name)
{
    return u'"' + name + u'"';
}

// Returns the schema's own spelling of the table, quoted. Inside an operation's work, the DbError
// fails that operation; from the static statement builders, it reaches their caller.
QString checkedTable(const QString &table)
{
    if (auto name = schema::tableName(table)) {
        return quoted(*name);
    }
    throw DbError(u"there is no table \"%1\" in the database"_s.arg(table));
}

QString checkedColumn(const QString &table, const QString &column)
{
    // The result is dropped: the call only makes an unknown table report the table error rather
    // than a column error.
    checkedTable(table);
    if (auto name = schema::columnName(table, column)) {
        return quoted(*name);
    }
    throw DbError(u"the table \"%1\" has no column \"%2\""_s.arg(table, column));
}

// A list of any length travels as one bound JSON text, expanded by json_each:
// no limit on the number of bound values.
QString jsonList(const QVariantList &values)
{
    // For example, {"12", 7} becomes ["12",7], and inList's CAST turns the 7 into the text '7'.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(values)).toJson(QJsonDocument::Compact));
}

// CAST gives each element the text form a bound value would take in the text
// column, so numbers given as numbers match as they would one by one.
const QString inList = u"number IN (SELECT CAST(value AS TEXT) FROM json_each(?))"_s;
const QString notInList = u"number NOT IN (SELECT CAST(value AS TEXT) FROM json_each(?))"_s;

} // namespace

namespace {

// A connection's position in the vector is its Database value, which submitOperation passes to the
// worker as an index.
std::vector<std::unique_ptr<Connection>> connections(const QString &databasePath, const QString &userDataPath)
{
    std::vector<std::unique_ptr<Connection>> all;
    all.push_back(std::make_unique<Connection>(databasePath));
    // The transcript index's tokenizer, known to every connection opened
    // from now on (its migration makes the index with it).
    search_text::installTokenizer();
    all.push_back(std::make_unique<Connection>(userDataPath, userdata::migrations()));
    return all;
}

} // namespace

SqlManager::SqlManager(QObject *parent)
    : SqlManager(getDatabasePath(), getUserDataPath(), parent)
{
}

// The user-data file goes in the database's own directory, e.g. /tmp/x/message_db.db puts it at
// /tmp/x/ followed by userdata::fileName.
SqlManager::SqlManager(const QString &databasePath, QObject *parent)
    : SqlManager(databasePath, QFileInfo(databasePath).dir().filePath(userdata::fileName), parent)
{
}

// The worker reports each attempt to open a database. Only the catalogue's is kept, with success
// (nullopt) stored as an empty string.
SqlManager::SqlManager(const QString &databasePath, const QString &userDataPath, QObject *parent)
    : QObject(parent)
    , m_path(databasePath)
    , m_userDataPath(userDataPath)
    , m_worker(std::make_unique<DatabaseWorker>(
          connections(databasePath, userDataPath), this, [this](size_t database, std::optional<QString> failure) {
              // The signal fires only on a change: two failures with the same text emit once, and
              // success after a failure clears the text and emits.
              if (database == Catalogue && m_catalogueFailure != failure.value_or(QString())) {
                  m_catalogueFailure = failure.value_or(QString());
                  Q_EMIT catalogueFailureChanged();
              }
          }))
{
}

// Defaulted here rather than in the header because unique_ptr<DatabaseWorker> needs the complete
// type, which only this file includes.
SqlManager::~SqlManager() = default;

QString SqlManager::getDatabasePath()
{
    return QDir(platform::documentsDirectory()).filePath(u"message_db.db"_s);
}

QString SqlManager::getUserDataPath()
{
    return QDir(platform::dataDirectory()).filePath(userdata::fileName);
}

// The static_cast needs DatabaseWorker::Kind to list the same kinds in the same order as Kind.
void SqlManager::submitOperation(Kind kind, Database database, std::function<void(Connection &)> run,
                                 std::function<void(std::optional<QString>)> finish)
{
    // It is counted before the worker can answer, so pendingOperations never drops below the
    // operations still waiting.
    ++m_pending;
    // The outcome is handed over on this object's thread, while it lives.
    auto answered = [this, finish = std::move(finish)](std::optional<QString> error) {
        --m_pending;
        finish(std::move(error));
        // If finish issues another operation, the count is back above zero, so allAnswered waits
        // until a whole chain of operations has ended. The signal can fire many times over the
        // object's life.
        if (m_pending == 0) {
            Q_EMIT allAnswered();
        }
    };
    m_worker->submit({static_cast<DatabaseWorker::Kind>(kind), size_t(database), std::move(run), std::move(answered)});
}

void SqlManager::close()
{
    // A second call does nothing, so the worker is closed only once.
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_worker->close(u"the database is closing: the program is ending"_s);
}

DbFuture<qint64> SqlManager::openUserData()
{
    return submit<qint64>(u"openUserData"_s, {}, Kind::Read, [](Connection &db) {
        // Queued on the UserData connection, with row 0's user_version column read as a number.
        return db.query(u"PRAGMA user_version"_s).value(0).value(u"user_version"_s).toLongLong();
    }, UserData);
}

DbFuture<QString> SqlManager::createDatabase()
{
    // A plain read on the catalogue connection whose result is the connection's path.
    return submit<QString>(u"createDatabase"_s, {}, Kind::Read, [](Connection &db) { return db.path(); });
}

namespace {

// The default collector: each row becomes a map, and so the read yields Rows.
void appendRow(const RowCursor &row, Rows &rows)
{
    rows.append(row.toMap());
}

} // namespace

SqlManager::Statement SqlManager::byParams(const QString &table, const QString &column, const QVariant &value)
{
    // For example, a table and column from the schema give SELECT * FROM "table" WHERE "column"=?,
    // with the value as the only bound parameter.
    return {u"SELECT * FROM %1 WHERE %2=?"_s.arg(checkedTable(table), checkedColumn(table, column)), {value}};
}

DbFuture<Rows> SqlManager::queryByParams(const QString &table, const QString &column, const QVariant &value)
{
    return queryByParams<Rows>(table, column, value, appendRow);
}

DbFuture<qint64> SqlManager::insertByMap(const QString &table, const QVariantMap &values)
{
    return submit<qint64>(u"insertByMap"_s, table, Kind::Write, [=](Connection &db) {
        QVariantList bound;
        bound.reserve(values.size());
        // A QVariantMap iterates in key order, which is also the order of values.keys(), so each
        // bound value lines up with its column.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            bound.append(it.value());
        }
        // The lambda that builds the statement text is handed to the connection rather than called
        // here.
        const QString &sql = db.insertStatement(table, values, [&] { return insertByMapStatement(table, values.keys()); });
        db.execute(sql, bound);
        return db.lastInsertId();
    });
}

QString SqlManager::insertByMapStatement(const QString &table, const QStringList &columns)
{
    const QString name = checkedTable(table);
    if (columns.isEmpty()) {
        // With no columns the row takes its defaults. OR REPLACE replaces a row that clashes on a
        // unique key instead of failing.
        return u"INSERT OR REPLACE INTO %1 DEFAULT VALUES"_s.arg(name);
    }
    QStringList names;
    names.reserve(columns.size());
    for (const QString &column : columns) {
        names.append(checkedColumn(table, column));
    }
    const QString placeholders = QStringList(names.size(), u"?"_s).join(u',');
    // For example, table settings with columns project and setup give INSERT OR REPLACE INTO
    // "settings" ("project","setup") VALUES (?,?).
    return u"INSERT OR REPLACE INTO %1 (%2) VALUES (%3)"_s.arg(name, names.join(u','), placeholders);
}

DbFuture<qint64> SqlManager::updateByParams(const QString &project, const QVariantMap &values)
{
    // project names the settings row, not a table; it is also passed as the operation's subject.
    return submit<qint64>(u"updateByParams"_s, project, Kind::Write, [=](Connection &db) -> qint64 {
        if (values.isEmpty()) {
            throw DbError(u"an update needs at least one column"_s);
        }
        QStringList assignments;
        QVariantList bound;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // Every key is checked as a column of settings, whatever the project is.
            assignments.append(checkedColumn(u"settings"_s, it.key()) + u"=?"_s);
            bound.append(it.value());
        }
        // The project goes last to match WHERE project=?. For example, {setup: "open"} for
        // noteListen binds ["open", "noteListen"].
        bound.append(project);
        return db.execute(u"UPDATE settings SET %1 WHERE project=?"_s.arg(assignments.join(u',')), bound);
    });
}

DbFuture<qint64> SqlManager::deleteByParams(const QString &table, const QString &column, const QVariant &value)
{
    return submit<qint64>(u"deleteByParams"_s, table, Kind::Write, [=](Connection &db) {
        // The names are checked inside the work, so a bad name fails this operation on the
        // database thread.
        return db.execute(u"DELETE FROM %1 WHERE %2=?"_s.arg(checkedTable(table), checkedColumn(table, column)),
                          {value});
    });
}

DbFuture<qint64> SqlManager::deleteAll(const QString &table)
{
    return submit<qint64>(u"deleteAll"_s, table, Kind::Write, [=](Connection &db) {
        return db.execute(deleteAllStatement(table));
    });
}

QString SqlManager::deleteAllStatement(const QString &table)
{
    // Static and called outside any operation here, so a bad name throws straight to the caller.
    return u"DELETE FROM %1"_s.arg(checkedTable(table));
}

SqlManager::Statement SqlManager::listColumns(const QString &table, const QStringList &columns)
{
    if (columns.isEmpty()) {
        throw DbError(u"a column list needs at least one column"_s);
    }
    QStringList names;
    for (const QString &column : columns) {
        // The columns keep the order given.
        names.append(checkedColumn(table, column));
    }
    return {u"SELECT %1 FROM %2"_s.arg(names.join(u','), checkedTable(table)), {}};
}

DbFuture<Rows> SqlManager::queryListColumns(const QString &table, const QStringList &columns)
{
    return queryListColumns<Rows>(table, columns, appendRow);
}

DbFuture<qint64> SqlManager::queryCount(const QString &table)
{
    return submit<qint64>(u"queryCount"_s, table, Kind::Read, [=](Connection &db) {
        // count(*) is aliased as n so the result can be read by name.
        return db.query(u"SELECT count(*) AS n FROM %1"_s.arg(checkedTable(table))).value(0).value(u"n"_s).toLongLong();
    });
}

SqlManager::Statement SqlManager::listState(const QString &orderBy)
{
    // Case is ignored and empty means DESC, so "asc" gives ASC and "up" throws. Only these two
    // words are ever spliced into the SQL.
    const QString direction = orderBy.isEmpty() ? u"DESC"_s : orderBy.toUpper();
    if (direction != u"ASC"_s && direction != u"DESC"_s) {
        throw DbError(u"the order \"%1\" is neither ASC nor DESC"_s.arg(orderBy));
    }
    return {u"SELECT * FROM message ORDER BY id "_s + direction, {}};
}

SqlManager::StatementMaker SqlManager::numberList(const std::optional<QString> &year, const QVariantList &numbers,
                                                  bool in)
{
    // Made here, on the calling thread, from the caller's list.
    const QString list = jsonList(numbers);
    // The year is bound before the list, in the order of the two placeholders.
    return [year, list, in]() -> Statement {
        const QString &condition = in ? inList : notInList;
        if (!year) {
            return {u"SELECT * FROM message WHERE "_s + condition, {list}};
        }
        return {u"SELECT * FROM message WHERE year = ? AND "_s + condition, {*year, list}};
    };
}

SqlManager::StatementMaker SqlManager::noYearList(const std::optional<QVariantList> &numbers, bool in)
{
    // Without numbers, no JSON is made and the statement gets no list condition.
    const std::optional<QString> list = numbers ? std::optional<QString>(jsonList(*numbers)) : std::nullopt;
    return [list, in]() -> Statement {
        // trim catches years that hold only spaces, not just NULL or ''.
        const QString noYear = u"SELECT * FROM message WHERE (year IS NULL OR trim(year) = '')"_s;
        if (!list) {
            return {noYear + u" ORDER BY id"_s, {}};
        }
        return {noYear + u" AND "_s + (in ? inList : notInList) + u" ORDER BY id"_s, {*list}};
    };
}

DbFuture<Rows> SqlManager::queryListState(const QString &orderBy)
{
    return queryListState<Rows>(orderBy, appendRow);
}

DbFuture<Rows> SqlManager::queryListParams(const QVariantList &numbers)
{
    return queryListParams<Rows>(numbers, appendRow);
}

DbFuture<Rows> SqlManager::queryListParamsNot(const QVariantList &numbers)
{
    return queryListParamsNot<Rows>(numbers, appendRow);
}

DbFuture<Rows> SqlManager::queryYearListenList(const QString &year, const QVariantList &numbers)
{
    return queryYearListenList<Rows>(year, numbers, appendRow);
}

DbFuture<Rows> SqlManager::queryYearNotListenList(const QString &year, const QVariantList &numbers)
{
    return queryYearNotListenList<Rows>(year, numbers, appendRow);
}

DbFuture<Rows> SqlManager::checkSong(const QString &playlist, const QString &number)
{
    return submit<Rows>(u"checkSong"_s, {}, Kind::Read, [=](Connection &db) {
        // The playlist is matched against the category column.
        return db.query(u"SELECT * FROM plDetail WHERE category = ? AND number = ?"_s, {playlist, number});
    });
}

DbFuture<qint64> SqlManager::delOneSong(const QString &playlist, const QString &number)
{
    return submit<qint64>(u"delOneSong"_s, {}, Kind::Write, [=](Connection &db) {
        // Yields the count that execute returns for the delete.
        return db.execute(u"DELETE FROM plDetail WHERE category = ? AND number = ?"_s, {playlist, number});
    });
}

} // namespace halvane

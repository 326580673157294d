/*
 * Wraps one SQLite handle. ensureOpen either creates the fixed schema in a fresh file, runs the
 * migrations a file lacks, or checks that its version matches, and it closes the handle again on
 * any failure. Statements are prepared once, cached by their exact SQL text until close, and reset
 * after each run so the next caller finds them at their start. read, readWhile, query and execute
 * bind QVariants by position and read rows through a RowCursor that reads from the statement
 * itself. Prepared binds typed values without copying for long runs of writes. Every failure
 * throws DbError, with SQLite's message and the file's path.
 */
#include "db_helpers/connection.h"

#include "db_helpers/db_future.h"
#include "db_helpers/schema.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// Resets a statement when the scope ends, so the cached statement is ready again.
struct StatementReset {
    // The reset sits in a destructor so that it also runs when bind, step or the row callback
    // throws.
    sqlite3_stmt *statement;
    ~StatementReset()
    {
        // Every execution binds all its values, so old bindings need no clearing.
        sqlite3_reset(statement);
    }
};

// Gives each SQLite storage class one fixed Qt type. The text length comes from
// sqlite3_column_bytes, so the text is not read up to a terminating zero.
QVariant columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        return QVariant();
    }
}

} // namespace

// m_migrations stays empty, so ensureOpen creates or checks the fixed schema.
Connection::Connection(QString path)
    : m_path(std::move(path))
{
}

// Even an empty list selects migrate(), which then treats 0 as the latest version.
Connection::Connection(QString path, QList<Migration> migrations)
    : m_path(std::move(path))
    , m_migrations(std::move(migrations))
{
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    // Cached statements belong to this handle, so they are finalized and forgotten before it
    // closes; a later ensureOpen prepares them again. m_inserts keeps only SQL texts and survives
    // a close.
    for (sqlite3_stmt *statement : std::as_const(m_statements)) {
        sqlite3_finalize(statement);
    }
    m_statements.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void Connection::fail(const QString &doing, int code) const
{
    // Once the handle is open, its last error message is more specific than the generic text for
    // the result code.
    const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(code));
    throw DbError(u"%1: %2 (database %3)"_s.arg(doing, reason, m_path));
}

void Connection::ensureOpen()
{
    if (m_db) {
        return;
    }
    const QFileInfo info(m_path);
    // A missing or zero-byte file counts as fresh. Only then is the folder created and
    // SQLITE_OPEN_CREATE passed, so a non-empty file is never created over.
    const bool fresh = !info.exists() || info.size() == 0;
    if (fresh && !QDir().mkpath(info.absolutePath())) {
        throw DbError(u"cannot create the folder %1 for the database"_s.arg(info.absolutePath()));
    }
    // NOMUTEX drops SQLite's own locking of the handle, which relies on the connection being used
    // from one thread only.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (fresh ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even on failure; its message is read before close() frees
        // it.
        const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        close();
        throw DbError(u"cannot open the database %1: %2"_s.arg(m_path, reason));
    }
    sqlite3_extended_result_codes(m_db, 1);
    // For up to 5000 ms, a lock held by another connection is waited on instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
    // Lists read the whole catalogue again and again (each search keystroke
    // does): its pages stay in memory between reads, up to 32 MiB, instead of
    // the default 2 MiB. SQLite still checks at each read that the file has
    // not changed. Only a tuning: a failure changes nothing.
    sqlite3_exec(m_db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    // Any failure closes the handle again, so isOpen() is false and the next ensureOpen starts
    // over from the beginning.
    try {
        if (m_migrations) {
            migrate();
        } else if (fresh) {
            createSchema();
        } else {
            checkSchema();
        }
    } catch (...) {
        close();
        throw;
    }
}

void Connection::createSchema()
{
    // The write lock is taken before the emptiness check, so no other connection can add tables
    // between that check and the creation.
    execute(u"BEGIN IMMEDIATE"_s);
    try {
        // Somebody may have created the file between our look and our open:
        // only an empty database gets our schema.
        if (query(u"SELECT count(*) AS n FROM sqlite_master"_s).value(0).value(u"n"_s).toLongLong() != 0) {
            throw DbError(u"the database %1 appeared while it was being created; it is left untouched"_s.arg(m_path));
        }
        for (const QString &statement : schema::createStatements()) {
            execute(statement);
        }
        // The version is set in the same transaction as the tables, so the file ends up with
        // either all of it or none of it.
        execute(u"PRAGMA user_version = %1"_s.arg(schema::version));
        execute(u"COMMIT"_s);
    } catch (...) {
        // After a failed BEGIN there is no transaction to roll back.
        if (inTransaction()) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
    }
}

qint64 Connection::readVersion()
{
    try {
        // Any query failure, for example a file that is not a database, is reported as a refusal
        // that leaves the file untouched.
        return query(u"PRAGMA user_version"_s).value(0).value(u"user_version"_s).toLongLong();
    } catch (const DbError &) {
        throw DbError(u"cannot use the database %1: %2; the file is left untouched"_s.arg(
            m_path, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
}

void Connection::migrate()
{
    const QList<Migration> &migrations = *m_migrations;
    // The list is taken to be in ascending order, so its last entry holds the target version; an
    // empty list gives 0.
    const qint64 latest = migrations.isEmpty() ? 0 : migrations.constLast().version;
    const qint64 found = readVersion();
    // For example, a file at version 5 with migrations up to 3 is refused.
    if (found > latest) {
        throw DbError(u"cannot use the database %1: it has schema version %2, newer than %3 that this program knows; "
                      "the file is left untouched"_s.arg(m_path).arg(found).arg(latest));
    }
    // A version of 0 with tables present means a file not set up by these migrations.
    if (found == 0 && query(u"SELECT count(*) AS n FROM sqlite_master"_s).value(0).value(u"n"_s).toLongLong() != 0) {
        throw DbError(u"cannot use the database %1: it holds tables but no schema version; the file is left untouched"_s
                          .arg(m_path));
    }
    for (const Migration &migration : migrations) {
        // For example, a file at version 2 with migrations 1, 2 and 3 runs only migration 3.
        if (migration.version <= found) {
            continue;
        }
        execute(u"BEGIN IMMEDIATE"_s);
        try {
            // Another program may have moved the file on meanwhile.
            const qint64 now = readVersion();
            // The version is read again while holding the write lock. If another connection has
            // already reached this step, the empty transaction is committed and the step skipped.
            if (now >= migration.version) {
                execute(u"COMMIT"_s);
                continue;
            }
            // apply runs inside the open transaction, so its changes and the new user_version
            // commit together.
            migration.apply(*this);
            execute(u"PRAGMA user_version = %1"_s.arg(migration.version));
            execute(u"COMMIT"_s);
        } catch (const std::exception &error) {
            if (inTransaction()) {
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            QString stays = u"?"_s;
            try {
                stays = QString::number(readVersion());
            } catch (const DbError &) {
            }
            throw DbError(u"cannot bring the database %1 to schema version %2 (%3): %4; it stays at version %5"_s
                              .arg(m_path)
                              .arg(migration.version)
                              .arg(migration.name, QString::fromUtf8(error.what()), stays));
        }
    }
}

void Connection::checkSchema()
{
    const qint64 version = readVersion();
    // Only an exact match is accepted: an older file is refused like a newer one, since this mode
    // has no upgrades.
    if (version != schema::version) {
        throw DbError(u"cannot use the database %1: it has schema version %2, not %3; the file is left untouched"_s
                          .arg(m_path)
                          .arg(version)
                          .arg(schema::version));
    }
}

sqlite3_stmt *Connection::prepare(const QString &sql)
{
    // The key is the exact text, so two SQL texts that differ only in spacing get separate
    // statements.
    if (sqlite3_stmt *cached = m_statements.value(sql)) {
        return cached;
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived, since it stays cached until
    // close. A failed prepare throws before insert, so no null is ever cached.
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                                      nullptr);
    if (rc != SQLITE_OK) {
        fail(u"cannot prepare \"%1\""_s.arg(sql), rc);
    }
    m_statements.insert(sql, statement);
    return statement;
}

void Connection::bind(sqlite3_stmt *statement, int index, const QVariant &value, const QString &sql)
{
    int rc = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(statement, index);
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        rc = sqlite3_bind_int64(statement, index, value.toLongLong());
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Values above the qint64 maximum can only be bound as doubles, losing their lowest
        // digits.
        if (value.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) {
            rc = sqlite3_bind_int64(statement, index, value.toLongLong());
        } else {
            rc = sqlite3_bind_double(statement, index, value.toDouble());
        }
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // JSON numbers arrive as doubles: a whole number is bound as an integer,
        // so that 1965 is stored as "1965" in a text column, not "1965.0".
        const double number = value.toDouble();
        // For example, 1965.0 is bound as the integer 1965 and 19.5 as a double. The 9e15 bound
        // keeps the qint64 conversion in range.
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 9.0e15) {
            rc = sqlite3_bind_int64(statement, index, qint64(number));
        } else {
            rc = sqlite3_bind_double(statement, index, number);
        }
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because `bytes` is gone once this case
        // ends. The same holds for `text` below.
        rc = sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        // A null value of another type binds NULL, but a null QString binds an empty text. Any
        // other type is bound as its toString() text.
        if (value.isNull() && value.typeId() != QMetaType::QString) {
            rc = sqlite3_bind_null(statement, index);
            break;
        }
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK) {
        // The index in the message counts from 1, as SQLite's parameters do.
        fail(u"cannot bind value %1 of \"%2\""_s.arg(index).arg(sql), rc);
    }
}

int RowCursor::column(QStringView name) const
{
    // A linear, case-sensitive search: with duplicate names the first column wins.
    for (int c = 0; c < m_names.size(); ++c) {
        if (m_names.at(c) == name) {
            return c;
        }
    }
    return -1;
}

RowCursor::Type RowCursor::type(int column) const
{
    // Reads the stored type. No conversion has happened yet as long as this is called before the
    // other readers.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return Type::Integer;
    case SQLITE_FLOAT:
        return Type::Float;
    case SQLITE_TEXT:
        return Type::Text;
    case SQLITE_BLOB:
        return Type::Blob;
    default:
        return Type::Null;
    }
}

qint64 RowCursor::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArrayView RowCursor::utf8(int column) const
{
    // For a value that is not text, SQLite converts it in place to text, which changes what type()
    // reports afterwards.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

QByteArrayView RowCursor::bytes(int column) const
{
    // For a text this gives its stored UTF-8 bytes without conversion.
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column));
}

QVariant RowCursor::value(int column) const
{
    return columnValue(m_statement, column);
}

Row RowCursor::toMap() const
{
    Row row;
    // With duplicate column names the map keeps the last value.
    for (int c = 0; c < m_names.size(); ++c) {
        row.insert(m_names.at(c), columnValue(m_statement, c));
    }
    return row;
}

void Connection::read(const QString &sql, const QVariantList &values,
                      const std::function<void(const RowCursor &)> &onRow)
{
    readWhile(sql, values, [&onRow](const RowCursor &row) {
        onRow(row);
        return true;
    });
}

void Connection::readWhile(const QString &sql, const QVariantList &values,
                           const std::function<bool(const RowCursor &)> &onRow)
{
    // The statement comes from the cache, and the guard resets it on every way out of this call.
    sqlite3_stmt *statement = prepare(sql);
    StatementReset reset{statement};
    for (int i = 0; i < values.size(); ++i) {
        // Values bind by position to parameters 1..n.
        bind(statement, i + 1, values.at(i), sql);
    }
    // Names are read once per call. The cursor holds a reference to this local list, which is why
    // it is valid only during this call.
    const int columns = sqlite3_column_count(statement);
    QList<QString> names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        names.append(QString::fromUtf8(sqlite3_column_name(statement, c)));
    }
    const RowCursor cursor(statement, names);
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            fail(u"\"%1\" failed"_s.arg(sql), rc);
        }
        // Stopping here leaves the remaining rows unstepped; the guard's reset discards them.
        if (!onRow(cursor)) {
            break;
        }
    }
}

Rows Connection::query(const QString &sql, const QVariantList &values)
{
    Rows rows;
    read(sql, values, [&rows](const RowCursor &row) { rows.append(row.toMap()); });
    return rows;
}

qint64 Connection::execute(const QString &sql, const QVariantList &values)
{
    // Rows are discarded. sqlite3_changes64 counts the last INSERT, UPDATE or DELETE, so a
    // statement of another kind reports the count left by an earlier one.
    query(sql, values);
    return sqlite3_changes64(m_db);
}

Connection::Prepared Connection::prepareWrite(const QString &sql)
{
    sqlite3_stmt *statement = prepare(sql);
    // Ready from its start, whatever ran it last.
    sqlite3_reset(statement);
    // Prepared borrows the cached statement without owning it, so it must end before the
    // connection closes.
    return Prepared(*this, statement, sql);
}

Connection::Prepared::~Prepared()
{
    // Text and blob bindings use SQLITE_STATIC and point at the caller's memory. Clearing them
    // stops the cached statement from keeping those pointers after the caller's bytes are gone.
    sqlite3_clear_bindings(m_statement);
}

void Connection::Prepared::check(int rc, int index)
{
    if (rc != SQLITE_OK) {
        m_db.fail(u"cannot bind value %1 of \"%2\""_s.arg(index).arg(m_sql), rc);
    }
}

void Connection::Prepared::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index), index);
}

void Connection::Prepared::bindInteger(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index, value), index);
}

void Connection::Prepared::bindReal(int index, double value)
{
    check(sqlite3_bind_double(m_statement, index, value), index);
}

void Connection::Prepared::bindText(int index, QByteArrayView utf8)
{
    // A text without bytes is still a text, not a null.
    const char *bytes = utf8.data() ? utf8.data() : "";
    // SQLITE_STATIC: SQLite reads the caller's bytes without copying them. The "" literal lives
    // for the whole program.
    check(sqlite3_bind_text64(m_statement, index, bytes, sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8),
          index);
}

void Connection::Prepared::bindBlob(int index, QByteArrayView bytes)
{
    // A blob without bytes is still a blob, not a null.
    check(sqlite3_bind_blob64(m_statement, index, bytes.data() ? bytes.data() : "", sqlite3_uint64(bytes.size()),
                              SQLITE_STATIC),
          index);
}

void Connection::Prepared::step()
{
    // The reset runs even after a failed step. Bindings survive a reset, so each step needs every
    // value bound again, or it reuses the previous ones.
    StatementReset reset{m_statement};
    const int rc = sqlite3_step(m_statement);
    // A statement that yields rows takes only its first step here; the reset drops the rest.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        m_db.fail(u"\"%1\" failed"_s.arg(m_sql), rc);
    }
}

qint64 Connection::totalChanges() const
{
    // A closed connection reports 0, and the count starts again with each open.
    return m_db ? sqlite3_total_changes64(m_db) : 0;
}

qint64 Connection::lastInsertId() const
{
    // The rowid of the most recent successful insert on this handle.
    return sqlite3_last_insert_rowid(m_db);
}

bool Connection::inTransaction() const
{
    // SQLite turns autocommit off while a BEGIN is open. A closed connection counts as not in a
    // transaction.
    return m_db && !sqlite3_get_autocommit(m_db);
}

} // namespace halvane

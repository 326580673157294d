// The one SQLite connection, used only on the database thread.
#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <QVariant>
#include <QVariantMap>

struct sqlite3;
struct sqlite3_stmt;

namespace halvane {

using Row = QVariantMap;
using Rows = QList<QVariantMap>;

// The values of one column of `rows`, as texts, in row order.
inline QStringList columnTexts(const Rows &rows, const QString &column)
{
    QStringList texts;
    texts.reserve(rows.size());
    for (const Row &row : rows) {
        texts.append(row.value(column).toString());
    }
    return texts;
}

class Connection;

// The row a statement stands at while its rows are read: each value is read
// from the statement itself, so a reader that wants a few texts or a record
// of its own builds no map of the whole row. Valid only during the call that
// hands it over.
class RowCursor
{
public:
    enum class Type { Null, Integer, Float, Text, Blob };

    int columnCount() const { return int(m_names.size()); }
    // The column the statement names `name` (as written in its text), or -1.
    int column(QStringView name) const;
    // The value's type as stored; ask it before reading the value in a form
    // of another type (SQLite converts the value in place).
    Type type(int column) const;
    qint64 integer(int column) const;
    // The value's bytes as SQLite gives them as text: UTF-8, valid until the
    // next row.
    QByteArrayView utf8(int column) const;
    // The value's bytes as stored (a blob's, or a text's in UTF-8), valid
    // until the next row.
    QByteArrayView bytes(int column) const;
    // The value as Connection::query gives it: an integer as qint64, a real
    // as double, a text as QString, a blob as QByteArray, a null as QVariant().
    QVariant value(int column) const;
    // The whole row as Connection::query gives it.
    Row toMap() const;

private:
    friend class Connection;
    RowCursor(sqlite3_stmt *statement, const QList<QString> &names)
        : m_statement(statement)
        , m_names(names)
    {
    }
    sqlite3_stmt *m_statement;
    const QList<QString> &m_names;
};

// One step of a database's schema: run inside its own transaction, after which
// the file's user_version is `version`.
struct Migration {
    int version;
    QString name;
    std::function<void(Connection &)> apply;
};

class Connection
{
public:
    // The catalogue's database: created with the six tables at version 1, and
    // refused at any other version.
    explicit Connection(QString path);
    // A database of our own, set up and upgraded by `migrations` (ascending
    // versions) on its user_version.
    Connection(QString path, QList<Migration> migrations);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const QString &path() const { return m_path; }
    bool isOpen() const { return m_db != nullptr; }

    // Opens the file, creating the schema when the file is new (or running the
    // migrations it lacks). A file that is damaged, not ours or of a newer
    // version is refused and never written to. Throws DbError.
    void ensureOpen();

    // Runs one statement with bound values and returns its rows. Throws DbError.
    Rows query(const QString &sql, const QVariantList &values = {});
    // Runs one statement with bound values and hands each row, in order, to
    // `onRow`. Throws DbError (and lets through what `onRow` throws).
    void read(const QString &sql, const QVariantList &values, const std::function<void(const RowCursor &)> &onRow);
    // As read(), until `onRow` returns false: the rows after it are not
    // looked for.
    void readWhile(const QString &sql, const QVariantList &values,
                   const std::function<bool(const RowCursor &)> &onRow);
    // Runs one statement with bound values and returns the number of changed rows.
    qint64 execute(const QString &sql, const QVariantList &values = {});
    qint64 lastInsertId() const;
    // Rows inserted, changed or deleted on this connection since it opened
    // (any table): a copy read at one count is current while it stays.
    qint64 totalChanges() const;

    // The text of an insert into `table` of the columns named by the keys of
    // `values`, built by `build` the first time this shape is seen, so that a
    // burst of alike inserts builds it once and compares names only.
    template<typename Build>
    const QString &insertStatement(const QString &table, const QVariantMap &values, Build build)
    {
        for (const InsertShape &shape : std::as_const(m_inserts)) {
            if (shape.table == table && shape.columns.size() == values.size()
                && std::equal(shape.columns.cbegin(), shape.columns.cend(), values.keyBegin())) {
                return shape.sql;
            }
        }
        m_inserts.append(InsertShape{table, values.keys(), build()});
        return m_inserts.constLast().sql;
    }
    bool inTransaction() const;

    // One statement run many times over with values bound one by one: a long
    // run of alike writes inside one operation makes no QVariant per value.
    // Only for the operation that made it, on the database thread.
    class Prepared
    {
    public:
        // Lets go of the texts bound last.
        ~Prepared();
        Prepared(const Prepared &) = delete;
        Prepared &operator=(const Prepared &) = delete;

        void bindNull(int index);
        void bindInteger(int index, qint64 value);
        void bindReal(int index, double value);
        // The bytes are not copied: they must stay as they are until step().
        void bindText(int index, QByteArrayView utf8);
        // The bytes are not copied: they must stay as they are until step().
        void bindBlob(int index, QByteArrayView bytes);
        // Runs the statement with the values bound, and makes it ready for
        // the next ones. Throws DbError.
        void step();

    private:
        friend class Connection;
        Prepared(Connection &db, sqlite3_stmt *statement, const QString &sql)
            : m_db(db)
            , m_statement(statement)
            , m_sql(sql)
        {
        }
        void check(int rc, int index);

        Connection &m_db;
        sqlite3_stmt *m_statement;
        QString m_sql;
    };
    // Prepares `sql` (once per connection) for a run of writes. Throws DbError.
    Prepared prepareWrite(const QString &sql);

private:
    sqlite3_stmt *prepare(const QString &sql);
    void bind(sqlite3_stmt *statement, int index, const QVariant &value, const QString &sql);
    [[noreturn]] void fail(const QString &doing, int code) const;
    void createSchema();
    void checkSchema();
    qint64 readVersion();
    void migrate();
    void close();

    QString m_path;
    std::optional<QList<Migration>> m_migrations;
    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    struct InsertShape {
        QString table;
        QStringList columns;
        QString sql;
    };
    QList<InsertShape> m_inserts;
};

} // namespace halvane

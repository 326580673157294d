// SqlManager: the only door to the database files: the catalogue's
// message_db.db, and our own database (resume positions and the like) in the
// user's data folder, both served by the one database thread.
//
// Every operation is queued at once and runs on the database thread, one at a
// time, in the order issued; its result arrives on the thread that owns the
// SqlManager. Values are always bound. Table and column names given as text
// must name the schema's own tables and columns (matched without regard to
// case); anything else fails the operation.
#pragma once

#include "db_helpers/connection.h"
#include "db_helpers/db_future.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace halvane {

class DatabaseWorker;

// Gathers the rows of a read into a value of the caller's type, row by row on
// the database thread: `into` starts as T{} and is the read's result.
template<typename T>
using RowCollector = std::function<void(const RowCursor &row, T &into)>;

class SqlManager : public QObject
{
    Q_OBJECT
public:
    // Uses the files at getDatabasePath() and getUserDataPath().
    explicit SqlManager(QObject *parent = nullptr);
    // Uses the given file, and our own database beside it; for tools and tests.
    explicit SqlManager(const QString &databasePath, QObject *parent = nullptr);
    SqlManager(const QString &databasePath, const QString &userDataPath, QObject *parent = nullptr);
    // Finishes every operation already issued.
    ~SqlManager() override;

    // message_db.db in the user's documents directory.
    static QString getDatabasePath();
    QString databasePath() const { return m_path; }
    // halvane.db in the user's data folder.
    static QString getUserDataPath();
    QString userDataPath() const { return m_userDataPath; }

    // Opens (and on a new file creates) the database; yields its path.
    DbFuture<QString> createDatabase();

    // Why the catalogue's database cannot be used, as the last attempt to
    // open it said; empty while it can be, or before the first attempt.
    QString catalogueFailure() const { return m_catalogueFailure; }

    // Shutdown: every read still waiting and every operation issued from now
    // on fails at once with a closing error, so that chains of operations
    // end by themselves; the writes already issued are still written.
    void close();
    bool isClosed() const { return m_closed; }
    // Operations issued whose outcome has not been handed over yet.
    int pendingOperations() const { return m_pending; }

    DbFuture<Rows> queryByParams(const QString &table, const QString &column, const QVariant &value);
    // Inserts one row, replacing a row with the same id; yields the row's id.
    DbFuture<qint64> insertByMap(const QString &table, const QVariantMap &values);
    // Updates the settings rows whose project is the key; yields the count.
    DbFuture<qint64> updateByParams(const QString &project, const QVariantMap &values);
    DbFuture<qint64> deleteByParams(const QString &table, const QString &column, const QVariant &value);
    DbFuture<qint64> deleteAll(const QString &table);
    DbFuture<Rows> queryListColumns(const QString &table, const QStringList &columns);
    DbFuture<qint64> queryCount(const QString &table);
    // Every message ordered by id; "ASC" or "DESC" (the default).
    DbFuture<Rows> queryListState(const QString &orderBy = QString());
    DbFuture<Rows> queryListParams(const QVariantList &numbers);
    DbFuture<Rows> queryListParamsNot(const QVariantList &numbers);
    DbFuture<Rows> queryYearListenList(const QString &year, const QVariantList &numbers);
    DbFuture<Rows> queryYearNotListenList(const QString &year, const QVariantList &numbers);

    // The same reads, their rows gathered by `collect` on the database thread
    // instead of being handed over as maps: a long list arrives as the
    // records it becomes, and nothing else is built.
    template<typename T>
    DbFuture<T> queryByParams(const QString &table, const QString &column, const QVariant &value, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryByParams"), table, [=] { return byParams(table, column, value); }, std::move(collect));
    }
    template<typename T>
    DbFuture<T> queryListColumns(const QString &table, const QStringList &columns, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryListColumns"), table, [=] { return listColumns(table, columns); }, std::move(collect));
    }
    template<typename T>
    DbFuture<T> queryListState(const QString &orderBy, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryListState"), {}, [=] { return listState(orderBy); }, std::move(collect));
    }
    template<typename T>
    DbFuture<T> queryListParams(const QVariantList &numbers, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryListParams"), {}, numberList(std::nullopt, numbers, true), std::move(collect));
    }
    template<typename T>
    DbFuture<T> queryListParamsNot(const QVariantList &numbers, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryListParamsNot"), {}, numberList(std::nullopt, numbers, false), std::move(collect));
    }
    template<typename T>
    DbFuture<T> queryYearListenList(const QString &year, const QVariantList &numbers, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryYearListenList"), {}, numberList(year, numbers, true), std::move(collect));
    }
    template<typename T>
    DbFuture<T> queryYearNotListenList(const QString &year, const QVariantList &numbers, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryYearNotListenList"), {}, numberList(year, numbers, false), std::move(collect));
    }
    // The messages without a year (none, or only blanks), by ascending id.
    template<typename T>
    DbFuture<T> queryNoYear(RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryNoYear"), {}, noYearList(std::nullopt, true), std::move(collect));
    }
    // Those of them whose number is (or, with `in` false, is not) among `numbers`.
    template<typename T>
    DbFuture<T> queryNoYearList(const QVariantList &numbers, bool in, RowCollector<T> collect)
    {
        return read<T>(QStringLiteral("queryNoYearList"), {}, noYearList(numbers, in), std::move(collect));
    }

    // The statements that deleteAll and insertByMap run (for insertByMap,
    // with the columns in the order given), for an operation that runs them
    // itself inside one transaction. Throw DbError for a name that is not
    // the schema's.
    static QString deleteAllStatement(const QString &table);
    static QString insertByMapStatement(const QString &table, const QStringList &columns);

    DbFuture<Rows> checkSong(const QString &playlist, const QString &number);
    DbFuture<qint64> delOneSong(const QString &playlist, const QString &number);

    // Runs several statements as one write that succeeds or fails whole.
    template<typename T>
    DbFuture<T> transaction(const QString &operation, std::function<T(Connection &)> work)
    {
        return submit<T>(operation, {}, Kind::CompoundWrite, std::move(work));
    }

    // Reads with statements of the caller's own, in issue order.
    template<typename T>
    DbFuture<T> read(const QString &operation, std::function<T(Connection &)> work)
    {
        return submit<T>(operation, {}, Kind::Read, std::move(work));
    }

    // Our own database. Opens it (creating it, or bringing its schema up to
    // date, as needed); yields its schema version.
    DbFuture<qint64> openUserData();
    // Reads our own database; in issue order with every other operation.
    template<typename T>
    DbFuture<T> userRead(const QString &operation, std::function<T(Connection &)> work)
    {
        return submit<T>(operation, {}, Kind::Read, std::move(work), UserData);
    }
    // Writes our own database, as one write that succeeds or fails whole.
    template<typename T>
    DbFuture<T> userTransaction(const QString &operation, std::function<T(Connection &)> work)
    {
        return submit<T>(operation, {}, Kind::CompoundWrite, std::move(work), UserData);
    }

Q_SIGNALS:
    void catalogueFailureChanged();
    // The last outcome still pending was handed over.
    void allAnswered();

private:
    // A statement's text and its bound values, made on the database thread
    // (a bad table or column fails the operation there).
    struct Statement {
        QString sql;
        QVariantList values;
    };
    using StatementMaker = std::function<Statement()>;
    static Statement byParams(const QString &table, const QString &column, const QVariant &value);
    static Statement listColumns(const QString &table, const QStringList &columns);
    static Statement listState(const QString &orderBy);
    // The messages (of `year`, when given) whose number is (or, with `in`
    // false, is not) among `numbers`.
    static StatementMaker numberList(const std::optional<QString> &year, const QVariantList &numbers, bool in);
    // The messages without a year; of those, with `numbers`, the ones whose
    // number is (or is not) among them.
    static StatementMaker noYearList(const std::optional<QVariantList> &numbers, bool in);
    template<typename T>
    DbFuture<T> read(const QString &operation, const QString &subject, StatementMaker statement,
                     RowCollector<T> collect)
    {
        return submit<T>(operation, subject, Kind::Read,
                         [statement = std::move(statement), collect = std::move(collect)](Connection &db) {
                             const Statement made = statement();
                             T gathered{};
                             db.read(made.sql, made.values, [&](const RowCursor &row) { collect(row, gathered); });
                             return gathered;
                         });
    }

    enum class Kind { Read, Write, CompoundWrite };
    enum Database : size_t { Catalogue = 0, UserData = 1 };
    template<typename T>
    DbFuture<T> submit(const QString &operation, const QString &subject, Kind kind,
                       std::function<T(Connection &)> work, Database database = Catalogue);
    void submitOperation(Kind kind, Database database, std::function<void(Connection &)> run,
                         std::function<void(std::optional<QString>)> finish);

    QString m_path;
    QString m_userDataPath;
    QString m_catalogueFailure;
    int m_pending = 0;
    bool m_closed = false;
    std::unique_ptr<DatabaseWorker> m_worker;
};

template<typename T>
DbFuture<T> SqlManager::submit(const QString &operation, const QString &subject, Kind kind,
                               std::function<T(Connection &)> work, Database database)
{
    auto state = std::make_shared<typename DbFuture<T>::State>();
    state->operation = operation;
    state->subject = subject;
    auto result = std::make_shared<std::optional<T>>();
    submitOperation(
        kind, database, [work = std::move(work), result](Connection &db) { *result = work(db); },
        [state, result](std::optional<QString> error) {
            state->complete(error ? std::nullopt : std::move(*result), std::move(error));
        });
    return DbFuture<T>(std::move(state));
}

} // namespace halvane

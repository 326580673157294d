/*
 * Keeps listening lists in a PostgreSQL table shared by any number of servers: each save stores a
 * list under a freshly drawn code, and a row counts only from the current UTC midnight on.
 * Connections come from a small pool guarded by m_mutex and m_released. acquire waits for an idle
 * connection or a free slot, release pools healthy idle connections and finishes the rest, and
 * close finishes the idle ones and wakes every waiter. Each operation goes through withConnection,
 * which tries once more on a fresh connection when the first one broke. open must succeed before
 * use, and openPostgresListenedStore calls it. save purges, checks the quota and inserts under the
 * advisory lock, while find reads without it.
 */
#include "PostgresListenedStore.h"

#include "TransferCode.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace halvane::server {

namespace {

// Serialises schema changes and saves across every server of one database,
// so that the day's quota holds however many servers save at once. Reads
// never take it. (An arbitrary constant: "halvane" in ASCII.)
constexpr const char *kSaveLock = "SELECT pg_advisory_xact_lock(114841204995942)";

// Connections kept open at most; a request beyond them waits for one.
constexpr std::size_t kMaxConnections = 8;

// Owns one PGresult and clears it on scope exit. A null result counts as a fatal error, so callers
// need no separate null check.
struct Result {
    PGresult *res = nullptr;
    explicit Result(PGresult *r) : res(r) {}
    ~Result() { PQclear(res); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    ExecStatusType status() const { return res ? PQresultStatus(res) : PGRES_FATAL_ERROR; }
};

// Trims trailing newlines and blanks and turns inner newlines into spaces, so a libpq message fits
// one log line. For example "server closed the connection\n" becomes "store: query failed: server
// closed the connection".
std::string pgError(PGconn *conn, const char *what)
{
    std::string message = conn ? PQerrorMessage(conn) : "no connection";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (char &c : message)
        if (c == '\n')
            c = ' ';
    return std::string("store: ") + what + ": " + message;
}

class PostgresListenedStore final : public ListenedStore {
public:
    // Nothing connects here; open() makes the first connection and the table.
    PostgresListenedStore(std::string uri, Clock clock)
        : ListenedStore(std::move(clock))
        , m_uri(std::move(uri))
    {
    }
    // Finishes only the idle connections. Any connection still in use is finished when it is
    // released, because m_closed is then set.
    ~PostgresListenedStore() override { close(); }

    bool open(std::string *error);
    void close() override;
    SaveResult save(const std::string &list) override;

protected:
    GetResult find(const std::string &code) override;

private:
    // A connection for one operation; nullptr with error set when none can
    // be made. Give it back with release(), or drop() it when it broke.
    PGconn *acquire(std::string *error);
    void release(PGconn *conn);
    PGconn *connect(std::string *error);

    // Runs one operation on a pooled connection, once more on a fresh one
    // when the connection turned out to be broken (the database restarted,
    // a proxy cut it): op returns false after such a failure.
    template<typename Op>
    bool withConnection(Op op, std::string *error);

    bool exec(PGconn *conn, const char *sql, std::string *error);
    SaveResult saveOn(PGconn *conn, const std::string &list);

    const std::string m_uri;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<PGconn *> m_idle;
    // Counts idle and in-use connections together, so acquire can keep the total at
    // kMaxConnections or below.
    std::size_t m_open = 0; // idle and in use
    bool m_closed = false;
};

PGconn *PostgresListenedStore::connect(std::string *error)
{
    // A URI may carry its own connect_timeout: later values win.
    // Notices ("already exists, skipping") are of no use in the server's log;
    // a database that stops answering must not hold a worker for ever.
    const char *keys[] = {"connect_timeout", "application_name", "options", "dbname", nullptr};
    const char *values[] = {"10", "halvane-content-server",
                            "-c client_min_messages=warning -c statement_timeout=10000", m_uri.c_str(), nullptr};
    // The trailing 1 makes libpq expand the dbname value as a whole connection string or URI,
    // which is how m_uri's own parameters reach the connection.
    PGconn *conn = PQconnectdbParams(keys, values, 1);
    // libpq hands back a connection object even when connecting fails, so it is finished here
    // after its message is read.
    if (PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = pgError(conn, "cannot connect");
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

PGconn *PostgresListenedStore::acquire(std::string *error)
{
    // Wakes when the store is closed, when a connection is idle, or when a slot is free.
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return m_closed || !m_idle.empty() || m_open < kMaxConnections; });
    if (m_closed) {
        *error = "store: not open";
        return nullptr;
    }
    if (!m_idle.empty()) {
        PGconn *conn = m_idle.back();
        m_idle.pop_back();
        return conn;
    }
    // The slot is reserved before the lock is dropped, so concurrent callers cannot open more than
    // kMaxConnections. The slow connect then runs without blocking other callers.
    ++m_open;
    lock.unlock();
    PGconn *conn = connect(error);
    if (!conn) {
        // A failed connect gives its slot back and wakes one waiter, which may then try to connect
        // itself.
        lock.lock();
        --m_open;
        m_released.notify_one();
    }
    return conn;
}

void PostgresListenedStore::release(PGconn *conn)
{
    std::lock_guard lock(m_mutex);
    // A connection that broke, or that was left inside a transaction (for example after a failed
    // COMMIT), is finished instead of pooled, so the next user never inherits an open transaction.
    if (m_closed || PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
        PQfinish(conn);
        --m_open;
    } else {
        m_idle.push_back(conn);
    }
    m_released.notify_one();
}

template<typename Op>
bool PostgresListenedStore::withConnection(Op op, std::string *error)
{
    // At most two attempts. A failure on a connection that is still healthy, such as an SQL error,
    // returns false at once and is not retried. An error from the first attempt may be overwritten
    // by the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PGconn *conn = acquire(error);
        if (!conn)
            return false;
        const bool done = op(conn);
        const bool broken = PQstatus(conn) != CONNECTION_OK;
        release(conn);
        if (done || !broken)
            return done;
    }
    return false;
}

bool PostgresListenedStore::exec(PGconn *conn, const char *sql, std::string *error)
{
    // Both statuses count as success because kSaveLock is a SELECT that returns a row.
    Result r(PQexec(conn, sql));
    if (r.status() == PGRES_COMMAND_OK || r.status() == PGRES_TUPLES_OK)
        return true;
    if (error)
        *error = pgError(conn, "query failed");
    return false;
}

bool PostgresListenedStore::open(std::string *error)
{
    bool made = false;
    withConnection(
        [&](PGconn *conn) {
            // Servers starting together must not race to make the table.
            made = exec(conn, "BEGIN", error) && exec(conn, kSaveLock, error)
                && exec(conn,
                        "CREATE TABLE IF NOT EXISTS halvane_listened("
                        "  code text PRIMARY KEY,"
                        "  list text NOT NULL,"
                        "  saved_at bigint NOT NULL)",
                        error)
                && exec(conn,
                        "CREATE INDEX IF NOT EXISTS halvane_listened_saved_at ON halvane_listened(saved_at)",
                        error)
                && exec(conn, "COMMIT", error);
            // Rolling back on a live connection leaves it idle, so release can pool it instead of
            // finishing it.
            if (!made && PQstatus(conn) == CONNECTION_OK)
                exec(conn, "ROLLBACK", nullptr);
            return made;
        },
        error);
    return made;
}

void PostgresListenedStore::close()
{
    std::lock_guard lock(m_mutex);
    // Only idle connections are finished here and taken off m_open. Waiters woken by notify_all
    // see m_closed and report "not open".
    m_closed = true;
    for (PGconn *conn : m_idle)
        PQfinish(conn);
    m_open -= m_idle.size();
    m_idle.clear();
    m_released.notify_all();
}

ListenedStore::SaveResult PostgresListenedStore::save(const std::string &list)
{
    SaveResult result;
    withConnection(
        [&](PGconn *conn) {
            result = saveOn(conn, list);
            if (!result.code && PQtransactionStatus(conn) != PQTRANS_IDLE && PQstatus(conn) == CONNECTION_OK)
                exec(conn, "ROLLBACK", nullptr);
            // A stored code and a full quota are both final answers, so only other failures on a
            // broken connection are retried. A failure mid-transaction on a live connection is
            // rolled back first, so the connection can go back to the pool.
            return result.code.has_value() || result.full;
        },
        &result.error);
    return result;
}

ListenedStore::SaveResult PostgresListenedStore::saveOn(PGconn *conn, const std::string &list)
{
    SaveResult result;
    const std::int64_t now = m_clock();
    const std::string nowText = std::to_string(now);
    // Rows saved before this midnight are no longer live. The purge below removes them and find
    // ignores them.
    const std::string midnight = std::to_string(utcMidnightAtOrBefore(now));

    // Holding the advisory lock until COMMIT or ROLLBACK serialises the count and the insert
    // across servers, so two saves cannot both pass the quota check on the same count.
    if (!exec(conn, "BEGIN", &result.error) || !exec(conn, kSaveLock, &result.error))
        return result;
    {
        const char *params[] = {midnight.c_str()};
        Result purge(PQexecParams(conn, "DELETE FROM halvane_listened WHERE saved_at < $1::bigint", 1, nullptr,
                                  params, nullptr, nullptr, 0));
        if (purge.status() != PGRES_COMMAND_OK) {
            result.error = pgError(conn, "purge failed");
            return result;
        }
    }
    {
        // coalesce turns the empty table's NULL sum into 0. octet_length counts bytes, matching
        // list.size().
        Result usage(PQexec(conn, "SELECT count(*), coalesce(sum(octet_length(list)), 0) FROM halvane_listened"));
        if (usage.status() != PGRES_TUPLES_OK || PQntuples(usage.res) != 1) {
            result.error = pgError(conn, "usage query failed");
            return result;
        }
        const std::int64_t entries = std::stoll(PQgetvalue(usage.res, 0, 0));
        const std::int64_t bytes = std::stoll(PQgetvalue(usage.res, 0, 1));
        // For example, with a limit of 100 entries and 100 live rows, 100 + 1 > 100, so the save
        // is refused as full. The byte limit is checked the same way, adding the new list's size.
        if (entries + 1 > m_maxEntries || bytes + static_cast<std::int64_t>(list.size()) > m_maxBytes) {
            // Rolled back here because the result is final. save then sees an idle transaction and
            // does not roll back again.
            exec(conn, "ROLLBACK", nullptr);
            result.full = true;
            result.error = "store: the quota for today is used up";
            return result;
        }
    }
    // The primary key decides: a code that any server already gave to a
    // live entry inserts nothing, and another one is drawn.
    for (int attempt = 0; attempt < kCodeDraws; ++attempt) {
        const auto code = m_codes();
        if (!code) {
            result.error = "store: the system's random source failed";
            return result;
        }
        const char *params[] = {code->c_str(), list.c_str(), nowText.c_str()};
        const int lengths[] = {int(code->size()), int(list.size()), int(nowText.size())};
        const int formats[] = {0, 0, 0};
        Result insert(PQexecParams(conn,
                                   "INSERT INTO halvane_listened(code, list, saved_at) VALUES($1, $2, $3::bigint) "
                                   "ON CONFLICT (code) DO NOTHING",
                                   3, nullptr, params, lengths, formats, 0));
        if (insert.status() != PGRES_COMMAND_OK) {
            result.error = pgError(conn, "save failed");
            return result;
        }
        // PQcmdTuples gives "1" when a row was inserted and "0" when the code clashed, in which
        // case the loop draws again.
        if (std::string_view(PQcmdTuples(insert.res)) == "1") {
            // A failed COMMIT returns without a code, and save's lambda rolls back if the
            // transaction is still open.
            if (!exec(conn, "COMMIT", &result.error))
                return result;
            result.code = *code;
            return result;
        }
    }
    result.error = "store: no free code found";
    return result;
}

ListenedStore::GetResult PostgresListenedStore::find(const std::string &code)
{
    GetResult result;
    // Midnight is taken once, before any attempt, so a retry filters by the same day.
    const std::string midnight = std::to_string(utcMidnightAtOrBefore(m_clock()));
    withConnection(
        [&](PGconn *conn) {
            const char *params[] = {code.c_str(), midnight.c_str()};
            Result query(PQexecParams(conn,
                                      "SELECT list FROM halvane_listened WHERE code = $1 AND saved_at >= $2::bigint",
                                      2, nullptr, params, nullptr, nullptr, 0));
            if (query.status() != PGRES_TUPLES_OK) {
                result.error = pgError(conn, "read failed");
                return false;
            }
            result.ok = true;
            // Clears an error that a first attempt on a broken connection may have left before
            // this retry succeeded.
            result.error.clear();
            // No row, or a row older than midnight, leaves ok true with an empty list.
            if (PQntuples(query.res) == 1)
                result.list = std::string(PQgetvalue(query.res, 0, 0), std::size_t(PQgetlength(query.res, 0, 0)));
            return true;
        },
        &result.error);
    return result;
}

} // namespace

std::unique_ptr<ListenedStore> openPostgresListenedStore(const std::string &uri, Clock clock, std::string *error)
{
    auto store = std::make_unique<PostgresListenedStore>(uri, std::move(clock));
    std::string why;
    // On failure the store is destroyed, and its destructor closes whatever connection was pooled.
    if (!store->open(&why)) {
        *error = "cannot open the store " + ListenedStore::printableLocation(uri) + ": " + why;
        return nullptr;
    }
    return store;
}

} // namespace halvane::server

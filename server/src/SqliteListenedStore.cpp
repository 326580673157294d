/*
 * Keeps listening lists in one SQLite file through a single connection, with every call serialised
 * by m_mutex. open creates the file and table and switches to WAL. save runs the purge, the quota
 * check and the insert in one BEGIN IMMEDIATE transaction and commits only when a code was stored.
 * find reads a row saved since the current UTC midnight. After close, save and find answer "not
 * open".
 */
#include "SqliteListenedStore.h"

#include "TransferCode.h"

#include <sqlite3.h>

#include <mutex>

namespace halvane::server {

namespace {

// Finalizes its statement on scope exit; finalizing a null statement does nothing.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

std::string sqliteError(sqlite3 *db, const char *what)
{
    return std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database");
}

// The SQLite file of one machine: one connection, one lock.
class SqliteListenedStore final : public ListenedStore {
public:
    explicit SqliteListenedStore(Clock clock)
        : ListenedStore(std::move(clock))
    {
    }
    // Closing a null handle does nothing, so this also holds after close().
    ~SqliteListenedStore() override { sqlite3_close(m_db); }

    bool open(const std::string &path, std::string *error);
    void close() override;
    SaveResult save(const std::string &list) override;

protected:
    GetResult find(const std::string &code) override;

private:
    bool exec(const char *sql, std::string *error);
    SaveResult saveInTransaction(const std::string &list);

    std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
};

} // namespace

std::unique_ptr<ListenedStore> openSqliteListenedStore(const std::string &path, Clock clock, std::string *error)
{
    auto store = std::make_unique<SqliteListenedStore>(std::move(clock));
    if (!store->open(path, error))
        return nullptr;
    return store;
}

void SqliteListenedStore::close()
{
    std::lock_guard lock(m_mutex);
    sqlite3_close(m_db);
    m_db = nullptr;
}

// sqlite3_exec runs several semicolon-separated statements in turn, which open relies on. The
// message SQLite allocates is freed here.
bool SqliteListenedStore::exec(const char *sql, std::string *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = std::string("store: ") + (message ? message : "unknown error");
    sqlite3_free(message);
    return false;
}

bool SqliteListenedStore::open(const std::string &path, std::string *error)
{
    std::lock_guard lock(m_mutex);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // SQLite usually returns a handle even when opening fails; it carries the error text and must
    // still be closed.
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = sqliteError(m_db, ("cannot open the store " + path).c_str());
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // Another process that holds the write lock makes statements wait up to 5000 ms before they
    // fail as busy.
    sqlite3_busy_timeout(m_db, 5000);
    return exec("PRAGMA journal_mode=WAL;"
                "PRAGMA synchronous=NORMAL;"
                "CREATE TABLE IF NOT EXISTS listened("
                "  code TEXT PRIMARY KEY NOT NULL,"
                "  list TEXT NOT NULL,"
                "  saved_at INTEGER NOT NULL);"
                "CREATE INDEX IF NOT EXISTS listened_saved_at ON listened(saved_at);"
                "PRAGMA user_version=1;",
                error);
}

ListenedStore::SaveResult SqliteListenedStore::save(const std::string &list)
{
    std::lock_guard lock(m_mutex);
    SaveResult result;
    if (!m_db) {
        result.error = "store: not open";
        return result;
    }
    // One write transaction from the purge to the insert, so that the quota
    // holds also for several servers that share the file.
    if (!exec("BEGIN IMMEDIATE", &result.error))
        return result;
    result = saveInTransaction(list);
    // A failed COMMIT drops the code, so a caller never gets a code that was not stored. Every
    // outcome without a code is then rolled back, including a full quota.
    if (result.code && !exec("COMMIT", &result.error))
        result.code.reset();
    if (!result.code)
        exec("ROLLBACK", nullptr);
    return result;
}

ListenedStore::SaveResult SqliteListenedStore::saveInTransaction(const std::string &list)
{
    SaveResult result;
    const std::int64_t now = m_clock();
    const std::int64_t midnight = utcMidnightAtOrBefore(now);

    {
        Statement purge;
        sqlite3_prepare_v2(m_db, "DELETE FROM listened WHERE saved_at < ?1", -1, &purge.stmt, nullptr);
        sqlite3_bind_int64(purge.stmt, 1, midnight);
        if (sqlite3_step(purge.stmt) != SQLITE_DONE) {
            result.error = sqliteError(m_db, "store: purge failed");
            return result;
        }
    }

    {
        Statement usage;
        // total() gives 0.0 on an empty table where sum() would give NULL. The cast to BLOB makes
        // length() count bytes rather than characters, matching list.size().
        sqlite3_prepare_v2(m_db, "SELECT count(*), total(length(CAST(list AS BLOB))) FROM listened", -1,
                           &usage.stmt, nullptr);
        if (sqlite3_step(usage.stmt) != SQLITE_ROW) {
            result.error = sqliteError(m_db, "store: usage query failed");
            return result;
        }
        const std::int64_t entries = sqlite3_column_int64(usage.stmt, 0);
        const auto bytes = static_cast<std::int64_t>(sqlite3_column_double(usage.stmt, 1));
        // For example, with a limit of 100 entries and 100 live rows, 100 + 1 > 100 marks the
        // quota as full.
        if (entries + 1 > m_maxEntries || bytes + static_cast<std::int64_t>(list.size()) > m_maxBytes) {
            result.full = true;
            result.error = "store: the quota for today is used up";
            return result;
        }
    }

    // After the purge every row left is live, so the primary key keeps codes
    // unique among live entries. A collision (about one in 2^40 per live
    // entry) just draws again.
    Statement insert;
    if (sqlite3_prepare_v2(m_db, "INSERT INTO listened(code, list, saved_at) VALUES(?1, ?2, ?3)", -1,
                           &insert.stmt, nullptr)
        != SQLITE_OK) {
        result.error = sqliteError(m_db, "store: prepare failed");
        return result;
    }
    for (int attempt = 0; attempt < kCodeDraws; ++attempt) {
        const auto code = m_codes();
        if (!code) {
            result.error = "store: the system's random source failed";
            return result;
        }
        // Reset before rebinding so the prepared insert can run again. SQLITE_TRANSIENT makes
        // SQLite copy each bound value.
        sqlite3_reset(insert.stmt);
        sqlite3_bind_text(insert.stmt, 1, code->data(), static_cast<int>(code->size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert.stmt, 2, list.data(), static_cast<int>(list.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert.stmt, 3, now);
        const int rc = sqlite3_step(insert.stmt);
        if (rc == SQLITE_DONE) {
            result.code = *code;
            return result;
        }
        // SQLITE_CONSTRAINT here is taken as a clash with an existing code and leads to another
        // draw; any other code ends the save.
        if (rc != SQLITE_CONSTRAINT) {
            result.error = sqliteError(m_db, "store: save failed");
            return result;
        }
    }
    result.error = "store: no free code found";
    return result;
}

ListenedStore::GetResult SqliteListenedStore::find(const std::string &code)
{
    GetResult result;
    std::lock_guard lock(m_mutex);
    if (!m_db) {
        result.error = "store: not open";
        return result;
    }
    // Only rows saved since today's UTC midnight count, so rows that no save has purged yet are
    // still treated as gone.
    const std::int64_t midnight = utcMidnightAtOrBefore(m_clock());
    Statement query;
    sqlite3_prepare_v2(m_db, "SELECT list FROM listened WHERE code = ?1 AND saved_at >= ?2", -1, &query.stmt,
                       nullptr);
    sqlite3_bind_text(query.stmt, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(query.stmt, 2, midnight);
    const int rc = sqlite3_step(query.stmt);
    if (rc == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(query.stmt, 0));
        // The length comes from sqlite3_column_bytes, so embedded NUL bytes are kept. A null text
        // pointer yields an empty list.
        result.list = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(query.stmt, 0)));
        result.ok = true;
    } else if (rc == SQLITE_DONE) {
        // No matching row is still a successful read, with an empty list.
        result.ok = true;
    } else {
        result.error = sqliteError(m_db, "store: read failed");
    }
    return result;
}

} // namespace halvane::server

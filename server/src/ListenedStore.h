#pragma once

#include "Clock.h"

#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace halvane::server {

// Listening records handed from one device to another, kept in SQLite.
//
// An entry lives for the rest of the UTC day on which it was saved: at
// 00:00 UTC everything saved before that midnight is gone. Reads compare
// against the clock, so an expired entry is never served even before the
// purge that runs with every save has removed it.
//
// Saving always makes a new entry under a fresh code. The identifier that
// the client sends with a save is a one-off value made for that upload
// (never a code the user typed), so it is not used as a key; reusing it
// could let one device overwrite another's list. An older code stays valid
// until midnight, which matches what a user who copied it expects.
//
// Thread-safe: one connection, one lock.
class ListenedStore {
public:
    explicit ListenedStore(Clock clock);
    ~ListenedStore();
    ListenedStore(const ListenedStore &) = delete;
    ListenedStore &operator=(const ListenedStore &) = delete;

    // path may be ":memory:" for a store that ends with the process.
    bool open(const std::string &path, std::string *error);
    // Later saves and reads fail until the store is opened again.
    void close();

    // What the live entries (those of the current UTC day) may hold at most:
    // a save that would pass either bound is refused with `full`, so that
    // uploads cannot fill the disk. Codes stay hard to guess as long as the
    // live entries are few against the code space (see TransferCode.h).
    void setQuota(std::int64_t maxEntries, std::int64_t maxBytes);

    struct SaveResult {
        std::optional<std::string> code; // set on success
        bool full = false;               // refused: the day's quota is used up
        std::string error;
    };
    SaveResult save(const std::string &list);

    struct GetResult {
        bool ok = false;                 // false: the store failed, see error
        std::optional<std::string> list; // nothing when no live entry has that code
        std::string error;
    };
    // code as the user typed it; see normalizeTransferCode.
    GetResult get(const std::string &code);

private:
    bool exec(const char *sql, std::string *error);

    Clock m_clock;
    std::int64_t m_maxEntries = 100000;
    std::int64_t m_maxBytes = 64ll << 20;
    std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
};

} // namespace halvane::server

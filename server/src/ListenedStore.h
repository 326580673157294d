#pragma once

#include "Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvane::server {

// Listening records handed from one device to another.
//
// An entry lives for the rest of the UTC day on which it was saved: at
// 00:00 UTC everything saved before that midnight is gone. Reads compare
// against the clock, so an expired entry is never served even before the
// purge that runs with every save has removed it. Expiry is part of the
// queries, not a timer, so any number of servers can share one store.
//
// Saving always makes a new entry under a fresh code. The identifier that
// the client sends with a save is a one-off value made for that upload
// (never a code the user typed), so it is not used as a key; reusing it
// could let one device overwrite another's list. An older code stays valid
// until midnight, which matches what a user who copied it expects.
//
// The database keeps codes unique among live entries (a primary key): a
// drawn code that is already taken, by this server or another one sharing
// the store, is drawn again.
//
// Two kinds: a SQLite file for one machine, and PostgreSQL for several
// servers behind one address. Thread-safe.
class ListenedStore {
public:
    virtual ~ListenedStore() = default;

    // Whether a location names the PostgreSQL store (openListenedStore in
    // ListenedStoreFactory.h opens either kind).
    static bool isPostgresLocation(const std::string &location);
    // The location as it may be printed: without a password.
    static std::string printableLocation(const std::string &location);

    // Later saves and reads fail.
    virtual void close() = 0;

    // What the live entries (those of the current UTC day) may hold at most:
    // a save that would pass either bound is refused with `full`, so that
    // uploads cannot fill the disk. Codes stay hard to guess as long as the
    // live entries are few against the code space (see TransferCode.h).
    void setQuota(std::int64_t maxEntries, std::int64_t maxBytes)
    {
        m_maxEntries = maxEntries;
        m_maxBytes = maxBytes;
    }

    // Where fresh codes come from; newTransferCode() unless a test says
    // otherwise. Called from any thread.
    using CodeSource = std::function<std::optional<std::string>()>;
    void setCodeSource(CodeSource source) { m_codes = std::move(source); }

    struct SaveResult {
        std::optional<std::string> code; // set on success
        bool full = false;               // refused: the day's quota is used up
        std::string error;
    };
    virtual SaveResult save(const std::string &list) = 0;

    struct GetResult {
        bool ok = false;                 // false: the store failed, see error
        std::optional<std::string> list; // nothing when no live entry has that code
        std::string error;
    };
    // code as the user typed it; see normalizeTransferCode. What cannot be
    // a code is answered at once: nothing is stored under it.
    GetResult get(const std::string &code);

protected:
    explicit ListenedStore(Clock clock);

    // The live entry under a normalized code.
    virtual GetResult find(const std::string &code) = 0;

    // Draws per save before giving up; a collision is about one in 2^40 per
    // live entry, so more than one draw is already rare.
    static constexpr int kCodeDraws = 16;

    Clock m_clock;
    std::int64_t m_maxEntries = 100000;
    std::int64_t m_maxBytes = 64ll << 20;
    CodeSource m_codes;
};

} // namespace halvane::server

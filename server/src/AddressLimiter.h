#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvane::server {

// Counts events per client address in fixed windows: at most maxEvents in
// any window of windowMs milliseconds that starts with an address's first
// event. Times come from the server's clock (milliseconds since 1970).
//
// The table is bounded: expired entries are dropped when it is full, and
// while it is still full an address it does not know yet counts as limited,
// so a flood of addresses cannot grow it without end. Thread-safe.
class AddressLimiter {
public:
    AddressLimiter(int maxEvents, std::int64_t windowMs, std::size_t maxAddresses = 100000);

    // Milliseconds until the address may act again; 0 when it may act now.
    std::int64_t retryAfter(const std::string &address, std::int64_t now);
    // Counts one event.
    void record(const std::string &address, std::int64_t now);

    int maxEvents() const { return m_maxEvents; }

private:
    struct Window {
        std::int64_t start = 0;
        int count = 0;
    };
    bool makeRoom(std::int64_t now);

    const int m_maxEvents;
    const std::int64_t m_windowMs;
    const std::size_t m_maxAddresses;
    std::mutex m_mutex;
    std::unordered_map<std::string, Window> m_windows;
};

} // namespace halvane::server

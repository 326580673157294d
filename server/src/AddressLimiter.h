#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace halvane::server {

// Counts events per client address in fixed windows: at most maxEvents in
// any window of windowMs milliseconds that starts with an address's first
// event. Times come from the server's clock (milliseconds since 1970).
//
// The table holds at most maxAddresses addresses and costs O(1) per call.
// Addresses are kept in the order they last acted; those whose window has
// passed are dropped from the quiet end as calls come, and when the table is
// full the address that has been quiet longest is forgotten to make room. So
// a flood of new addresses never locks anyone out, while an address that
// keeps trying stays in the table and stays limited. Thread-safe.
class AddressLimiter {
public:
    AddressLimiter(int maxEvents, std::int64_t windowMs, std::size_t maxAddresses = 100000);

    // Milliseconds until the address may act again; 0 when it may act now.
    // Asking counts as acting: a limited address that keeps asking is kept.
    std::int64_t retryAfter(const std::string &address, std::int64_t now);
    // Counts one event.
    void record(const std::string &address, std::int64_t now);

    int maxEvents() const { return m_maxEvents; }
    std::size_t size() const;

private:
    struct Entry {
        std::string address;
        std::int64_t start = 0;
        int count = 0;
    };
    using Order = std::list<Entry>; // quiet longest first
    bool expired(const Entry &e, std::int64_t now) const;
    void dropExpired(std::int64_t now);
    void touch(Order::iterator it);

    const int m_maxEvents;
    const std::int64_t m_windowMs;
    const std::size_t m_maxAddresses;
    mutable std::mutex m_mutex;
    Order m_order;
    // Keys point into the entries of m_order, whose nodes never move.
    std::unordered_map<std::string_view, Order::iterator> m_index;
};

} // namespace halvane::server

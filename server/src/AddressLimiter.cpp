#include "AddressLimiter.h"

#include <algorithm>

namespace halvane::server {

AddressLimiter::AddressLimiter(int maxEvents, std::int64_t windowMs, std::size_t maxAddresses)
    : m_maxEvents(std::max(1, maxEvents))
    , m_windowMs(std::max<std::int64_t>(1, windowMs))
    , m_maxAddresses(std::max<std::size_t>(1, maxAddresses))
{
    // Buckets for a full table up front, so that no call pays for a rehash.
    m_index.reserve(m_maxAddresses);
}

std::size_t AddressLimiter::size() const
{
    std::lock_guard lock(m_mutex);
    return m_index.size();
}

bool AddressLimiter::expired(const Entry &e, std::int64_t now) const
{
    // A clock that went back starts a new window rather than locking out.
    return now < e.start || now - e.start >= m_windowMs;
}

void AddressLimiter::dropExpired(std::int64_t now)
{
    // A few at a time, so that every call stays short; calls come at least
    // as often as entries are made, so the quiet end keeps up.
    for (int i = 0; i < 2 && !m_order.empty() && expired(m_order.front(), now); ++i) {
        m_index.erase(m_order.front().address);
        m_order.pop_front();
    }
}

void AddressLimiter::touch(Order::iterator it)
{
    m_order.splice(m_order.end(), m_order, it);
}

std::int64_t AddressLimiter::retryAfter(const std::string &address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    const auto found = m_index.find(address);
    if (found == m_index.end())
        return 0;
    const Entry &e = *found->second;
    if (expired(e, now) || e.count < m_maxEvents)
        return 0;
    touch(found->second);
    return e.start + m_windowMs - now;
}

void AddressLimiter::record(const std::string &address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    auto found = m_index.find(address);
    if (found == m_index.end()) {
        if (m_index.size() >= m_maxAddresses) {
            m_index.erase(m_order.front().address);
            m_order.pop_front();
        }
        m_order.push_back(Entry{address, now, 0});
        const auto it = std::prev(m_order.end());
        found = m_index.emplace(std::string_view(it->address), it).first;
    }
    Entry &e = *found->second;
    if (expired(e, now)) {
        e.start = now;
        e.count = 0;
    }
    ++e.count;
    touch(found->second);
}

} // namespace halvane::server

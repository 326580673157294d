#include "AddressLimiter.h"

#include <algorithm>

namespace halvane::server {

AddressLimiter::AddressLimiter(int maxEvents, std::int64_t windowMs, std::size_t maxAddresses)
    : m_maxEvents(std::max(1, maxEvents))
    , m_windowMs(std::max<std::int64_t>(1, windowMs))
    , m_maxAddresses(std::max<std::size_t>(1, maxAddresses))
{
}

bool AddressLimiter::makeRoom(std::int64_t now)
{
    if (m_windows.size() < m_maxAddresses)
        return true;
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (now - it->second.start >= m_windowMs || now < it->second.start)
            it = m_windows.erase(it);
        else
            ++it;
    }
    return m_windows.size() < m_maxAddresses;
}

std::int64_t AddressLimiter::retryAfter(const std::string &address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(address);
    if (it == m_windows.end())
        return makeRoom(now) ? 0 : m_windowMs;
    const Window &w = it->second;
    // A clock that went back starts a new window rather than locking out.
    if (now < w.start || now - w.start >= m_windowMs || w.count < m_maxEvents)
        return 0;
    return w.start + m_windowMs - now;
}

void AddressLimiter::record(const std::string &address, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(address);
    if (it == m_windows.end()) {
        if (!makeRoom(now))
            return;
        it = m_windows.emplace(address, Window{now, 0}).first;
    }
    Window &w = it->second;
    if (now < w.start || now - w.start >= m_windowMs)
        w = Window{now, 0};
    ++w.count;
}

} // namespace halvane::server

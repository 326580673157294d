#include "ListenedStore.h"

#include "TransferCode.h"

namespace halvane::server {

ListenedStore::GetResult ListenedStore::get(const std::string &typed)
{
    const auto code = normalizeTransferCode(typed);
    if (!code) {
        GetResult nothing;
        nothing.ok = true;
        return nothing;
    }
    return find(*code);
}

ListenedStore::ListenedStore(Clock clock)
    : m_clock(std::move(clock))
    , m_codes(newTransferCode)
{
}

bool ListenedStore::isPostgresLocation(const std::string &location)
{
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string ListenedStore::printableLocation(const std::string &location)
{
    if (!isPostgresLocation(location))
        return location;
    // scheme://user:password@host...: drop ":password".
    const std::size_t start = location.find("://") + 3;
    const std::size_t at = location.find('@', start);
    const std::size_t slash = location.find('/', start);
    if (at == std::string::npos || (slash != std::string::npos && slash < at))
        return location;
    const std::size_t colon = location.find(':', start);
    if (colon == std::string::npos || colon > at)
        return location;
    return location.substr(0, colon) + location.substr(at);
}

} // namespace halvane::server

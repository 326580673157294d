#include "ListenedStoreFactory.h"

#include "PostgresListenedStore.h"
#include "SqliteListenedStore.h"

namespace halvane::server {

std::unique_ptr<ListenedStore> openListenedStore(const std::string &location, Clock clock, std::string *error)
{
    if (ListenedStore::isPostgresLocation(location))
        return openPostgresListenedStore(location, std::move(clock), error);
    return openSqliteListenedStore(location, std::move(clock), error);
}

} // namespace halvane::server

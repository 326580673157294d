#pragma once

#include "ListenedStore.h"

namespace halvane::server {

// The listening records in PostgreSQL, shared by every server that names
// the same database (see ListenedStore). Returns nothing, with error set,
// when the database cannot be reached or its table cannot be made.
std::unique_ptr<ListenedStore> openPostgresListenedStore(const std::string &uri, Clock clock, std::string *error);

} // namespace halvane::server

#pragma once

#include "ListenedStore.h"

namespace halvane::server {

// The listening records in a SQLite file of one machine (see ListenedStore);
// ":memory:" keeps nothing after the process. Returns nothing, with error
// set, when the file cannot be opened or its table cannot be made.
std::unique_ptr<ListenedStore> openSqliteListenedStore(const std::string &path, Clock clock, std::string *error);

} // namespace halvane::server

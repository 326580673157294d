#pragma once

#include "ListenedStore.h"

namespace halvane::server {

// The store that a location names: "postgresql://…" or "postgres://…" (a
// libpq connection URI) opens the PostgreSQL store; anything else is a
// SQLite file (":memory:" keeps nothing after the process). Returns
// nothing, with error set, when the store cannot be opened.
std::unique_ptr<ListenedStore> openListenedStore(const std::string &location, Clock clock, std::string *error);

} // namespace halvane::server

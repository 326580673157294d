// The background part of start-up: seed the settings on a new database, then
// refresh the catalogue.
#pragma once

#include <QCoroTask>

namespace halvane {

class ContentServer;
class SqlManager;

// The settings query is issued before this returns to its caller; the seed
// inserts are issued before the catalogue load reads "source". The caller
// looks up the database (opening or creating it) as it starts this.
QCoro::Task<> sysInit(SqlManager &sql, ContentServer &server);

} // namespace halvane

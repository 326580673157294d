// The background part of start-up: seed the settings on a new database, then
// refresh the catalogue.
#pragma once

#include <QCoroTask>

namespace halvane {

class ContentServer;
class ServiceLocator;

// The settings query is issued before this returns to its caller; the seed
// inserts are issued before the catalogue load reads "source".
QCoro::Task<> sysInit(ServiceLocator &locator, ContentServer &server);

} // namespace halvane

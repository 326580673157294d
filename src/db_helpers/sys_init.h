// The background part of start-up: seed the settings on a new database, open
// our own database, then refresh the catalogue.
#pragma once

#include <QCoroTask>

namespace halvane {

class LibraryStore;
class MessageLoad;
class SettingsStore;

// The settings query is issued before this returns to its caller; the seed
// inserts are issued before the catalogue load reads "source".
QCoro::Task<> sysInit(SettingsStore &settings, LibraryStore &library, MessageLoad &messageLoad);

} // namespace halvane

// The background part of start-up: seed the settings on a new database, open
// our own database (and finish what needs it, such as an import the last run
// left unfinished), then refresh the catalogue.
#pragma once

#include <QCoroTask>

#include <functional>

namespace halvane {

class LibraryStore;
class MessageLoad;
class SettingsStore;

// The settings query is issued before this returns to its caller; the seed
// inserts are issued before the catalogue load reads "source".
// `ownDatabaseOpening` runs once the opening of our own database is issued:
// what it issues runs after the opening.
QCoro::Task<> sysInit(SettingsStore &settings, LibraryStore &library, MessageLoad &messageLoad,
                      std::function<void()> ownDatabaseOpening = {});

} // namespace halvane

// Registers the shared services: the audio handler at once; PageManager,
// SqlManager and the typed stores over it at their first lookup.
#pragma once

#include <QCoroTask>
#include <QString>

namespace halvane {

class ServiceLocator;

// `databasePath` empty: the database in the user's documents directory.
QCoro::Task<> setupServiceLocator(ServiceLocator &locator, QString databasePath = QString());

} // namespace halvane

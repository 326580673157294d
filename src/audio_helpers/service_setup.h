// Registers the three shared services: the audio handler at once, PageManager
// and SqlManager at their first lookup.
#pragma once

#include <QCoroTask>
#include <QString>

namespace halvane {

class ServiceLocator;

// `databasePath` empty: the database in the user's documents directory.
QCoro::Task<> setupServiceLocator(ServiceLocator &locator, QString databasePath = QString());

} // namespace halvane

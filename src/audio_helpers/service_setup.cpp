/*
 * Fills the service locator. The audio handler is created by awaiting initAudioService and
 * registered at once. The other services are registered as factories that run at their first
 * lookup. The factories hold the locator by reference, so it must outlive every lookup.
 * PageManager's factory pulls in LibraryStore, which in turn creates the one SqlManager.
 */
#include "audio_helpers/service_setup.h"

#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/service_locator.h"
#include "db_helpers/sql_manager.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"

namespace halvane {

QCoro::Task<> setupServiceLocator(ServiceLocator &locator, QString databasePath)
{
    std::unique_ptr<MyAudioHandler> handler = co_await initAudioService();
    locator.registerSingleton<MyAudioHandler>(std::move(handler));
    locator.registerLazySingleton<PageManager>(
        [&locator] { return std::make_unique<PageManager>(locator.get<MyAudioHandler>(), locator.get<LibraryStore>()); });
    // databasePath is captured by value, because the factory runs after this coroutine has ended.
    locator.registerLazySingleton<SqlManager>([databasePath] {
        return databasePath.isEmpty() ? std::make_unique<SqlManager>() : std::make_unique<SqlManager>(databasePath);
    });
    // The typed stores, each over the one SqlManager, which nothing else reaches.
    locator.registerLazySingleton<SettingsStore>(
        [&locator] { return std::make_unique<SettingsStore>(locator.get<SqlManager>()); });
    locator.registerLazySingleton<LibraryStore>(
        [&locator] { return std::make_unique<LibraryStore>(locator.get<SqlManager>()); });
    locator.registerLazySingleton<CatalogueStore>(
        [&locator] { return std::make_unique<CatalogueStore>(locator.get<SqlManager>()); });
}

} // namespace halvane

#include "catalogue_load/sys_init.h"

#include "catalogue_load/message_load.h"
#include "common/detached.h"
#include "store/library_store.h"
#include "store/settings_store.h"

using namespace Qt::StringLiterals;

namespace halvane {

QCoro::Task<> sysInit(SettingsStore &settings, LibraryStore &library, MessageLoad &messageLoad,
                      std::function<void()> ownDatabaseOpening)
{
    auto seeding = settings.seedIfMissing();
    co_await std::move(seeding);

    // Not waited for: a file that cannot be used is reported, and the
    // program goes on without it.
    runDetached(library.openOwnDatabase(), u"opening our own database"_s, lcLibrary());
    if (ownDatabaseOpening) {
        ownDatabaseOpening();
    }

    auto loading = messageLoad.load();
    co_await std::move(loading);
}

} // namespace halvane

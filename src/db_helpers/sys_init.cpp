#include "db_helpers/sys_init.h"

#include "db_helpers/message_load.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

QCoro::Task<> sysInit(SqlManager &sql, ContentServer &server)
{
    const QList<settings::Record> &seeds = settings::seedList();

    const Rows marker = co_await sql.queryByParams(u"settings"_s, u"project"_s, settings::themeColor);
    if (marker.isEmpty()) {
        // Not awaited: the database runs them in this order, ahead of
        // everything issued later. The ids come out 1 to 10.
        for (const settings::Record &seed : seeds) {
            sql.insertByMap(u"settings"_s, {{u"project"_s, seed.project}, {u"setup"_s, seed.setup}});
        }
    }

    MessageLoad messageLoad(sql, server);
    co_await messageLoad.load();
}

} // namespace halvane

#include "db_helpers/user_schema.h"

using namespace Qt::StringLiterals;

namespace halvane::userdata {

const QList<Migration> &migrations()
{
    // Append only: a released migration is never changed.
    static const QList<Migration> all{
        {1, u"resume positions"_s,
         [](Connection &db) {
             db.execute(u"CREATE TABLE resume_position(number TEXT PRIMARY KEY, position_ms INTEGER, updated_at INTEGER)"_s);
         }},
        {2, u"our own settings"_s,
         [](Connection &db) {
             db.execute(u"CREATE TABLE user_setting(key TEXT PRIMARY KEY, value TEXT NOT NULL)"_s);
         }},
    };
    return all;
}

} // namespace halvane::userdata

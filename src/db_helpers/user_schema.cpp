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
    };
    return all;
}

} // namespace halvane::userdata

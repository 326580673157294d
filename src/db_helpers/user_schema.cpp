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
        {3, u"downloads"_s,
         [](Connection &db) {
             // One row per message kept for offline listening; `state` is
             // "queued" (not yet finished: taken up again at the next start)
             // or "done". `validator` is the ETag or Last-Modified of the
             // answer a partial file came from, for If-Range.
             db.execute(u"CREATE TABLE download(number TEXT PRIMARY KEY, url TEXT NOT NULL, title TEXT, "
                        u"address TEXT, message_id TEXT, file TEXT NOT NULL, size INTEGER NOT NULL DEFAULT 0, "
                        u"state TEXT NOT NULL, validator TEXT, added_at INTEGER NOT NULL)"_s);
         }},
        {4, u"the import's journal"_s,
         [](Connection &db) {
             // The record an import merges, kept from before the catalogue's
             // write until our own write ends it: a row found at start is an
             // import the last run did not finish.
             db.execute(u"CREATE TABLE import_journal(id INTEGER PRIMARY KEY, document BLOB NOT NULL, "
                        u"started_at INTEGER NOT NULL)"_s);
         }},
        {6, u"the last session"_s,
         [](Connection &db) {
             // One row (id 1): the queue, its order, the current entry and
             // its position, repeat and shuffle, as one JSON document.
             db.execute(u"CREATE TABLE play_session(id INTEGER PRIMARY KEY, document BLOB NOT NULL)"_s);
         }},
    };
    return all;
}

} // namespace halvane::userdata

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
        {7, u"the transcript index"_s,
         [](Connection &db) {
             // What search_text makes of every transcript line. The index keeps
             // no copy of the text (content=''): transcript_line does; each
             // transcript's fingerprint and outcome are in transcript_doc.
             db.execute(u"CREATE TABLE transcript_doc(number TEXT PRIMARY KEY, fingerprint TEXT, "
                        u"state TEXT NOT NULL, checked_at INTEGER NOT NULL)"_s);
             db.execute(u"CREATE TABLE transcript_line(id INTEGER PRIMARY KEY, number TEXT NOT NULL, "
                        u"start_ms INTEGER, text TEXT NOT NULL)"_s);
             db.execute(u"CREATE INDEX transcript_line_number ON transcript_line(number)"_s);
             db.execute(u"CREATE VIRTUAL TABLE transcript_fts USING fts5(body, content='', "
                        u"tokenize='unicode61 remove_diacritics 0')"_s);
         }},
    };
    return all;
}

} // namespace halvane::userdata

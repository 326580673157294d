#include "db_helpers/user_schema.h"

#include "platform/media_item.h"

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
        {5, u"downloads and resume positions by recording"_s,
         [](Connection &db) {
             // Each audio source has its own recording of a message, at its
             // own address: a kept file and a resume position belong to one
             // recording, not to the number. A download row is keyed by its
             // recording (its address as MediaItem::recordingKey spells it);
             // `reason` says why a failed one failed. Its file keeps the name
             // it has: the download queue gives it its new name at start.
             db.execute(u"CREATE TABLE download_by_recording(recording TEXT PRIMARY KEY, number TEXT NOT NULL, "
                        u"url TEXT NOT NULL, title TEXT, address TEXT, message_id TEXT, file TEXT NOT NULL, "
                        u"size INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL, validator TEXT, "
                        u"added_at INTEGER NOT NULL, reason TEXT)"_s);
             const Rows rows = db.query(u"SELECT number, url, title, address, message_id, file, size, state, "
                                        u"validator, added_at FROM download ORDER BY added_at, rowid"_s);
             for (const Row &row : rows) {
                 const QString url = row.value(u"url"_s).toString();
                 db.execute(u"INSERT OR IGNORE INTO download_by_recording(recording, number, url, title, address, "
                            u"message_id, file, size, state, validator, added_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)"_s,
                            {MediaItem::recordingKey(url), row.value(u"number"_s), url, row.value(u"title"_s),
                             row.value(u"address"_s), row.value(u"message_id"_s), row.value(u"file"_s),
                             row.value(u"size"_s), row.value(u"state"_s), row.value(u"validator"_s),
                             row.value(u"added_at"_s)});
             }
             db.execute(u"DROP TABLE download"_s);
             db.execute(u"ALTER TABLE download_by_recording RENAME TO download"_s);
             // A position belongs to the number and recording it was made in.
             // The positions kept before have no recording (''): the library
             // store gives each the recording of its number in the catalogue
             // there is at the next start, the one of the source they were
             // made in (see LibraryStore::placeEarlierResumePositions).
             db.execute(u"CREATE TABLE resume_by_recording(number TEXT NOT NULL, recording TEXT NOT NULL DEFAULT '', "
                        u"position_ms INTEGER, updated_at INTEGER, PRIMARY KEY(number, recording))"_s);
             db.execute(u"INSERT INTO resume_by_recording(number, recording, position_ms, updated_at) "
                        u"SELECT number, '', position_ms, updated_at FROM resume_position"_s);
             db.execute(u"DROP TABLE resume_position"_s);
             db.execute(u"ALTER TABLE resume_by_recording RENAME TO resume_position"_s);
         }},
        {6, u"the last session"_s,
         [](Connection &db) {
             // One row (id 1): the queue, its order, the current entry and
             // its position, repeat and shuffle, as one record.
             db.execute(u"CREATE TABLE play_session(id INTEGER PRIMARY KEY, document BLOB NOT NULL)"_s);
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
        {8, u"the transcript index by line keys, with word starts"_s,
         [](Connection &db) {
             // Made again from nothing (the indexer fetches every transcript
             // again at its next run): a line's key is its transcript's key
             // (transcript_doc.id) and its place, so a line needs no number
             // nor an index of it; the full-text index is cut by our
             // tokenizer, with word starts, and keeps neither the text nor
             // the lines' sizes. Only the index's own tables change.
             db.execute(u"DROP TABLE transcript_fts"_s);
             db.execute(u"DROP TABLE transcript_line"_s);
             db.execute(u"DROP TABLE transcript_doc"_s);
             db.execute(u"CREATE TABLE transcript_doc(id INTEGER PRIMARY KEY, number TEXT NOT NULL UNIQUE, "
                        u"fingerprint TEXT, state TEXT NOT NULL, checked_at INTEGER NOT NULL)"_s);
             db.execute(u"CREATE TABLE transcript_text(id INTEGER PRIMARY KEY, start_ms INTEGER, text TEXT NOT NULL)"_s);
             db.execute(u"CREATE VIRTUAL TABLE transcript_fts USING fts5(text, content='', columnsize=0, "
                        u"tokenize='halvane')"_s);
         }},
        {9, u"the transcript index in blocks of lines"_s,
         [](Connection &db) {
             // Made again from nothing (the indexer fetches every transcript
             // again at its next run): the lines are kept eight to a row,
             // packed (see TranscriptIndex), and the full-text index has a
             // row for each such block instead of each line. Only the index's
             // own tables change.
             db.execute(u"DROP TABLE transcript_fts"_s);
             db.execute(u"DROP TABLE transcript_text"_s);
             db.execute(u"DELETE FROM transcript_doc"_s);
             db.execute(u"CREATE TABLE transcript_text(id INTEGER PRIMARY KEY, lines BLOB NOT NULL)"_s);
             db.execute(u"CREATE VIRTUAL TABLE transcript_fts USING fts5(text, content='', columnsize=0, "
                        u"tokenize='halvane')"_s);
         }},
    };
    return all;
}

} // namespace halvane::userdata

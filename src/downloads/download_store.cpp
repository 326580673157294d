/*
 * Reads and writes the download table through SqlManager. all() turns each row into a
 * DownloadRecord, oldest first. Every other method hands one SQL statement to write(), which runs
 * it as a user transaction and turns a DbError into a printed warning and false. The updates keyed
 * by recording touch only that row: setAnswer leaves a finished row alone, and markDone clears the
 * validator and reason once the file is in place.
 */
#include "downloads/download_store.h"

#include "common/logging.h"
#include "db_helpers/sql_manager.h"

using namespace Qt::StringLiterals;

namespace halvane {

DownloadStore::DownloadStore(SqlManager &sql)
    : m_sql(sql)
{
}

QCoro::Task<QList<DownloadRecord>> DownloadStore::all()
{
    // Rowid breaks ties between rows with the same added_at, so rows added within one millisecond
    // keep the order they were written in.
    std::function<Rows(Connection &)> read = [](Connection &db) {
        return db.query(u"SELECT recording, number, url, title, address, message_id, file, size, state, validator, "
                        u"added_at, reason "
                        u"FROM download ORDER BY added_at, rowid"_s);
    };
    auto query = m_sql.userRead<Rows>(u"reading the downloads"_s, std::move(read));
    // A DbError from the read is not caught here: it reaches the caller of all().
    const Rows rows = co_await std::move(query);
    QList<DownloadRecord> records;
    records.reserve(rows.size());
    for (const Row &row : rows) {
        DownloadRecord record;
        record.recording = row.value(u"recording"_s).toString();
        record.number = row.value(u"number"_s).toString();
        record.url = row.value(u"url"_s).toString();
        record.title = row.value(u"title"_s).toString();
        record.address = row.value(u"address"_s).toString();
        record.messageId = row.value(u"message_id"_s).toString();
        record.file = row.value(u"file"_s).toString();
        // A NULL column converts to an empty string or 0, so a row without a validator or reason
        // gives empty fields.
        record.size = row.value(u"size"_s).toLongLong();
        record.state = row.value(u"state"_s).toString();
        record.validator = row.value(u"validator"_s).toString();
        record.addedAt = row.value(u"added_at"_s).toLongLong();
        record.reason = row.value(u"reason"_s).toString();
        records.append(std::move(record));
    }
    co_return records;
}

QCoro::Task<bool> DownloadStore::write(QString what, std::function<void(Connection &)> work)
{
    // The work's own result is unused: getting through it without a throw is what counts as
    // stored.
    std::function<bool(Connection &)> run = [work = std::move(work)](Connection &db) {
        work(db);
        return true;
    };
    auto written = m_sql.userTransaction<bool>(what, std::move(run));
    // Only DbError is caught; it is printed with `what`, so the caller just sees false.
    try {
        co_await std::move(written);
    } catch (const DbError &error) {
        qCWarning(lcLibrary).noquote() << what + u" failed: "_s + error.message();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> DownloadStore::put(DownloadRecord r)
{
    // The record is captured by copy, so the statement uses the fields as they were when put() was
    // called, whenever the transaction runs.
    return write(u"storing the download of %1"_s.arg(r.number), [r](Connection &db) {
        db.execute(u"INSERT OR REPLACE INTO download(recording, number, url, title, address, message_id, file, size, "
                   u"state, validator, added_at, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                   {r.recording, r.number, r.url, r.title, r.address, r.messageId, r.file, r.size, r.state,
                    r.validator, r.addedAt, r.reason});
    });
}

QCoro::Task<bool> DownloadStore::markDone(QString recording, qint64 size)
{
    return write(u"storing the finished download of %1"_s.arg(recording), [recording, size](Connection &db) {
        // A finished row carries no If-Range value and no failure reason, and its size becomes the
        // finished file's bytes.
        db.execute(u"UPDATE download SET state = ?, size = ?, validator = NULL, reason = NULL WHERE recording = ?"_s,
                   {DownloadRecord::done, size, recording});
    });
}

QCoro::Task<bool> DownloadStore::setAnswer(QString recording, QString validator, qint64 length)
{
    return write(u"storing the download of %1"_s.arg(recording), [recording, validator, length](Connection &db) {
        // The state test keeps a late answer from overwriting a finished row's size. A negative
        // length is stored as 0 (for example -1 becomes 0), which the record reads as not known.
        db.execute(u"UPDATE download SET validator = ?, size = ? WHERE recording = ? AND state <> ?"_s,
                   {validator, std::max<qint64>(length, 0), recording, DownloadRecord::done});
    });
}

QCoro::Task<bool> DownloadStore::setState(QString recording, QString state, QString reason)
{
    return write(u"storing the download of %1"_s.arg(recording), [recording, state, reason](Connection &db) {
        // An empty reason is stored as NULL, which all() reads back as an empty string.
        db.execute(u"UPDATE download SET state = ?, reason = ? WHERE recording = ?"_s,
                   {state, reason.isEmpty() ? QVariant() : QVariant(reason), recording});
    });
}

QCoro::Task<bool> DownloadStore::setFile(QString recording, QString file)
{
    return write(u"storing the download of %1"_s.arg(recording), [recording, file](Connection &db) {
        db.execute(u"UPDATE download SET file = ? WHERE recording = ?"_s, {file, recording});
    });
}

QCoro::Task<bool> DownloadStore::remove(QString recording)
{
    return write(u"removing the download of %1"_s.arg(recording), [recording](Connection &db) {
        // A recording with no row is not an error: the DELETE touches nothing and write() still
        // yields true.
        db.execute(u"DELETE FROM download WHERE recording = ?"_s, {recording});
    });
}

} // namespace halvane

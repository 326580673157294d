// DownloadStore: the messages kept for offline listening, in our own
// database. Only the download queue writes it; each write is issued at
// once and carried out in issue order with every other database operation.
#pragma once

#include "db_helpers/connection.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace halvane {

class SqlManager;

struct DownloadRecord {
    // "queued": not finished yet (taken up again at the next start);
    // "paused": stopped by the listener, its part file kept; "failed": it
    // failed for `reason`, its part file kept for a retry; "done": the file
    // is in place.
    static inline const QString queued = QStringLiteral("queued");
    static inline const QString paused = QStringLiteral("paused");
    static inline const QString failed = QStringLiteral("failed");
    static inline const QString done = QStringLiteral("done");

    // The recording kept: its address as MediaItem::recordingKey spells it.
    // Each audio source has its own recording of a number.
    QString recording;
    QString number;
    QString url;       // the recording's address
    QString title;
    QString address;   // the place; empty when the catalogue has none
    QString messageId; // the catalogue's id, as the play requests carry it
    QString file;      // the file's name inside the downloads folder
    // Bytes of the finished file; before it is finished, the whole file's
    // length as the last answer told it (0 while not known).
    qint64 size = 0;
    QString state = queued;
    QString validator; // ETag or Last-Modified of the partial file's answer
    qint64 addedAt = 0; // ms since the epoch
    QString reason;     // why a failed one failed (DownloadQueue::Reason's key)
};

class DownloadStore
{
public:
    explicit DownloadStore(SqlManager &sql);

    // Every row, oldest first; throws DbError.
    QCoro::Task<QList<DownloadRecord>> all();
    // Each yields whether it was stored; a failure is printed.
    QCoro::Task<bool> put(DownloadRecord record);
    QCoro::Task<bool> markDone(QString recording, qint64 size);
    // What an answer told of the file: its validator and its whole length
    // (0 when it did not say).
    QCoro::Task<bool> setAnswer(QString recording, QString validator, qint64 length);
    QCoro::Task<bool> setState(QString recording, QString state, QString reason);
    QCoro::Task<bool> setFile(QString recording, QString file);
    QCoro::Task<bool> remove(QString recording);

private:
    QCoro::Task<bool> write(QString what, std::function<void(Connection &)> work);

    SqlManager &m_sql;
};

} // namespace halvane

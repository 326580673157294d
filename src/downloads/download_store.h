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
    // "done": the file is in place.
    static inline const QString queued = QStringLiteral("queued");
    static inline const QString done = QStringLiteral("done");

    QString number;
    QString url;       // the recording's address
    QString title;
    QString address;   // the place; empty when the catalogue has none
    QString messageId; // the catalogue's id, as the play requests carry it
    QString file;      // the file's name inside the downloads folder
    qint64 size = 0;   // bytes of the finished file
    QString state = queued;
    QString validator; // ETag or Last-Modified of the partial file's answer
    qint64 addedAt = 0; // ms since the epoch
};

class DownloadStore
{
public:
    explicit DownloadStore(SqlManager &sql);

    // Every row, oldest first; throws DbError.
    QCoro::Task<QList<DownloadRecord>> all();
    // Each yields whether it was stored; a failure is printed.
    QCoro::Task<bool> put(DownloadRecord record);
    QCoro::Task<bool> markDone(QString number, qint64 size);
    QCoro::Task<bool> setValidator(QString number, QString validator);
    QCoro::Task<bool> remove(QString number);

private:
    QCoro::Task<bool> write(QString what, std::function<void(Connection &)> work);

    SqlManager &m_sql;
};

} // namespace halvane

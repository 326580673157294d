// Refreshes the message table from the content server, for the audio source
// that the settings name.
//
// The answer is checked before the table is touched, and the old catalogue is
// replaced by the new one in a single transaction, so a failed or broken load
// always leaves the previous catalogue whole. Of overlapping loads, the one
// started last decides what the table holds.
#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QString>

namespace halvane {

class ContentServer;
class SqlManager;

class MessageLoad
{
public:
    MessageLoad(SqlManager &sql, ContentServer &server);

    // The list operation for an audio source.
    static QString operationFor(const QString &source);

    // Completes once the new catalogue is in the table, or once a failure of
    // the request or the answer has been printed. Throws DbError only when
    // the source setting cannot be read.
    QCoro::Task<> load();

private:
    SqlManager &m_sql;
    ContentServer &m_server;
};

} // namespace halvane

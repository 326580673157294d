// The index of every transcript's lines, in our own database: one row per
// transcript (its fingerprint and whether it could be indexed), the lines in
// blocks of eight (their times and texts, packed) and a full-text index of
// the blocks made by search_text's tokenizer, which keeps no copy of the
// text. A block's key is its transcript's key and its place in it, so a hit
// finds its message without another index. Its tables are its own: clearing
// or rebuilding it touches no other record of the user.
#pragma once

#include "db_helpers/db_future.h"

#include <QHash>
#include <QList>
#include <QString>

namespace halvane {

class SqlManager;

class TranscriptIndex
{
public:
    explicit TranscriptIndex(SqlManager &sql)
        : m_sql(sql)
    {
    }

    // What the index knows of a transcript.
    struct Document {
        QString fingerprint; // of the files it was indexed from; empty when it failed
        bool failed = false;
        qint64 checkedAt = 0; // ms since the epoch
    };
    DbFuture<QHash<QString, Document>> documents();

    struct Line {
        std::optional<qint64> startMs;
        QString text;
        qsizetype words = -1; // search_text::wordCount(text), when counted already
    };
    // Replaces what the index holds of `number` by `lines` (the first 2^20).
    DbFuture<bool> store(const QString &number, const QString &fingerprint, const QList<Line> &lines, qint64 now);
    // Notes that `number` could not be indexed (its lines stay out).
    DbFuture<bool> markFailed(const QString &number, qint64 now);
    // Notes that `number` was looked at again and found unchanged.
    DbFuture<bool> markChecked(const QString &number, qint64 now);

    // The found lines of one message, in the order of the transcript.
    struct Hit {
        std::optional<qint64> startMs;
        QString text;
    };
    struct MessageHits {
        QString number;
        int count = 0; // found lines among those read
        QList<Hit> lines;
    };
    // The messages whose lines hold the query (see search_text), the one with
    // most found lines first (then the earliest indexed). Reads at most
    // `limit` found lines: for a query found everywhere, the first ones.
    // Throws DbError; a damaged index fails with isDamage() true.
    DbFuture<QList<MessageHits>> search(const QString &query, int limit = 1000);
    static bool isDamage(const QString &error);

    // Makes the full-text index again from the stored lines.
    DbFuture<qint64> rebuild();
    // Empties the index: every line and every note.
    DbFuture<bool> clear();

private:
    SqlManager &m_sql;
};

} // namespace halvane

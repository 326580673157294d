#include "search/transcript_index.h"

#include "db_helpers/sql_manager.h"
#include "transcript/search_text.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The full-text index holds no copy of the text (content=''): the lines are in
// transcript_line, and a line leaves the index by being told again with the
// same body.
void forgetLines(Connection &db, const QString &number)
{
    Connection::Prepared forget = db.prepareWrite(
        u"INSERT INTO transcript_fts(transcript_fts, rowid, body) VALUES('delete', ?, ?)"_s);
    QList<QPair<qint64, QByteArray>> old;
    db.read(u"SELECT id, text FROM transcript_line WHERE number = ?"_s, {number}, [&](const RowCursor &row) {
        old.append({row.integer(0), search_text::indexBody(QString::fromUtf8(row.utf8(1))).toUtf8()});
    });
    for (const auto &[id, body] : std::as_const(old)) {
        forget.bindInteger(1, id);
        forget.bindText(2, body);
        forget.step();
    }
    db.execute(u"DELETE FROM transcript_line WHERE number = ?"_s, {number});
}

void note(Connection &db, const QString &number, const QVariant &fingerprint, bool failed, qint64 now)
{
    db.execute(u"INSERT OR REPLACE INTO transcript_doc(number, fingerprint, state, checked_at) VALUES(?, ?, ?, ?)"_s,
               {number, fingerprint, failed ? u"failed"_s : u"done"_s, now});
}

} // namespace

DbFuture<QHash<QString, TranscriptIndex::Document>> TranscriptIndex::documents()
{
    return m_sql.userRead<QHash<QString, Document>>(u"transcriptDocuments"_s, [](Connection &db) {
        QHash<QString, Document> all;
        db.read(u"SELECT number, fingerprint, state, checked_at FROM transcript_doc"_s, {}, [&](const RowCursor &row) {
            all.insert(QString::fromUtf8(row.utf8(0)),
                       Document{QString::fromUtf8(row.utf8(1)), row.utf8(2) == "failed", row.integer(3)});
        });
        return all;
    });
}

DbFuture<bool> TranscriptIndex::store(const QString &number, const QString &fingerprint, const QList<Line> &lines,
                                      qint64 now)
{
    return m_sql.userTransaction<bool>(u"storeTranscript"_s, [=](Connection &db) {
        forgetLines(db, number);
        Connection::Prepared line
            = db.prepareWrite(u"INSERT INTO transcript_line(number, start_ms, text) VALUES(?, ?, ?)"_s);
        Connection::Prepared indexed
            = db.prepareWrite(u"INSERT INTO transcript_fts(rowid, body) VALUES(?, ?)"_s);
        const QByteArray numberUtf8 = number.toUtf8();
        for (const Line &each : lines) {
            if (each.body.isEmpty()) {
                continue; // nothing in it can be found
            }
            const QByteArray text = each.text.toUtf8();
            const QByteArray body = each.body.toUtf8();
            line.bindText(1, numberUtf8);
            if (each.startMs) {
                line.bindInteger(2, *each.startMs);
            } else {
                line.bindNull(2);
            }
            line.bindText(3, text);
            line.step();
            indexed.bindInteger(1, db.lastInsertId());
            indexed.bindText(2, body);
            indexed.step();
        }
        note(db, number, fingerprint, false, now);
        return true;
    });
}

DbFuture<bool> TranscriptIndex::markFailed(const QString &number, qint64 now)
{
    return m_sql.userTransaction<bool>(u"transcriptFailed"_s, [=](Connection &db) {
        forgetLines(db, number);
        note(db, number, QVariant(), true, now);
        return true;
    });
}

DbFuture<bool> TranscriptIndex::markChecked(const QString &number, qint64 now)
{
    return m_sql.userTransaction<bool>(u"transcriptChecked"_s, [=](Connection &db) {
        db.execute(u"UPDATE transcript_doc SET checked_at = ? WHERE number = ?"_s, {now, number});
        return true;
    });
}

DbFuture<QList<TranscriptIndex::MessageHits>> TranscriptIndex::search(const QString &query, int limit)
{
    const QString expression = search_text::matchExpression(query);
    return m_sql.userRead<QList<MessageHits>>(u"searchTranscripts"_s, [expression, limit](Connection &db) {
        QList<MessageHits> found;
        if (expression.isEmpty()) {
            return found;
        }
        // In index order, up to the limit: no ranking of every hit, so a word
        // found in half the lines costs no more than a rare one.
        QHash<QString, qsizetype> byNumber;
        db.read(u"SELECT l.number, l.start_ms, l.text FROM transcript_fts f JOIN transcript_line l ON l.id = f.rowid "
                "WHERE transcript_fts MATCH ? LIMIT ?"_s,
                {expression, limit}, [&](const RowCursor &row) {
                    const QString number = QString::fromUtf8(row.utf8(0));
                    auto at = byNumber.constFind(number);
                    if (at == byNumber.constEnd()) {
                        at = byNumber.insert(number, found.size());
                        found.append(MessageHits{number, 0, {}});
                    }
                    MessageHits &hits = found[*at];
                    ++hits.count;
                    const bool timed = row.type(1) != RowCursor::Type::Null;
                    hits.lines.append(Hit{timed ? std::optional<qint64>(row.integer(1)) : std::nullopt,
                                          QString::fromUtf8(row.utf8(2))});
                });
        std::stable_sort(found.begin(), found.end(),
                         [](const MessageHits &a, const MessageHits &b) { return a.count > b.count; });
        for (MessageHits &hits : found) {
            std::stable_sort(hits.lines.begin(), hits.lines.end(), [](const Hit &a, const Hit &b) {
                return a.startMs.value_or(-1) < b.startMs.value_or(-1);
            });
        }
        return found;
    });
}

bool TranscriptIndex::isDamage(const QString &error)
{
    return error.contains(u"malformed"_s) || error.contains(u"corrupt"_s);
}

DbFuture<qint64> TranscriptIndex::rebuild()
{
    return m_sql.userTransaction<qint64>(u"rebuildTranscriptIndex"_s, [](Connection &db) {
        // Only the index's own tables go: the lines they are made from stay.
        db.execute(u"DROP TABLE IF EXISTS transcript_fts"_s);
        db.execute(u"CREATE VIRTUAL TABLE transcript_fts USING fts5(body, content='', "
                   "tokenize='unicode61 remove_diacritics 0')"_s);
        Connection::Prepared indexed = db.prepareWrite(u"INSERT INTO transcript_fts(rowid, body) VALUES(?, ?)"_s);
        qint64 count = 0;
        db.read(u"SELECT id, text FROM transcript_line"_s, {}, [&](const RowCursor &row) {
            const QByteArray body = search_text::indexBody(QString::fromUtf8(row.utf8(1))).toUtf8();
            indexed.bindInteger(1, row.integer(0));
            indexed.bindText(2, body);
            indexed.step();
            ++count;
        });
        return count;
    });
}

DbFuture<bool> TranscriptIndex::clear()
{
    return m_sql.userTransaction<bool>(u"clearTranscriptIndex"_s, [](Connection &db) {
        db.execute(u"INSERT INTO transcript_fts(transcript_fts) VALUES('delete-all')"_s);
        db.execute(u"DELETE FROM transcript_line"_s);
        db.execute(u"DELETE FROM transcript_doc"_s);
        return true;
    });
}

} // namespace halvane

#include "search/transcript_index.h"

#include "db_helpers/sql_manager.h"
#include "db_helpers/search_text.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// A line's key: its transcript's key and its place in the transcript. The
// lines of a transcript are one range of keys: they need no column of their
// own for the transcript, nor an index of it.
constexpr int lineBits = 20;
constexpr qint64 maxLines = qint64(1) << lineBits;

qint64 lineKey(qint64 doc, qint64 line)
{
    return (doc << lineBits) | line;
}

// Notes the outcome for `number`; returns the transcript's key, kept from its
// first note on (its lines keep their place in the index's order).
qint64 note(Connection &db, const QString &number, const QVariant &fingerprint, bool failed, qint64 now)
{
    db.execute(u"INSERT INTO transcript_doc(number, fingerprint, state, checked_at) VALUES(?, ?, ?, ?) "
               "ON CONFLICT(number) DO UPDATE SET fingerprint = excluded.fingerprint, state = excluded.state, "
               "checked_at = excluded.checked_at"_s,
               {number, fingerprint, failed ? u"failed"_s : u"done"_s, now});
    return db.query(u"SELECT id FROM transcript_doc WHERE number = ?"_s, {number}).value(0).value(u"id"_s).toLongLong();
}

// The full-text index keeps no copy of the text (content=''): a line leaves
// it by being told again with its text.
void forgetLines(Connection &db, qint64 doc)
{
    QList<QPair<qint64, QByteArray>> old;
    db.read(u"SELECT id, text FROM transcript_text WHERE id BETWEEN ? AND ?"_s,
            {lineKey(doc, 0), lineKey(doc, maxLines - 1)},
            [&](const RowCursor &row) { old.append({row.integer(0), row.utf8(1).toByteArray()}); });
    if (old.isEmpty()) {
        return;
    }
    Connection::Prepared forget
        = db.prepareWrite(u"INSERT INTO transcript_fts(transcript_fts, rowid, text) VALUES('delete', ?, ?)"_s);
    for (const auto &[key, text] : std::as_const(old)) {
        forget.bindInteger(1, key);
        forget.bindText(2, text);
        forget.step();
    }
    db.execute(u"DELETE FROM transcript_text WHERE id BETWEEN ? AND ?"_s, {lineKey(doc, 0), lineKey(doc, maxLines - 1)});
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
        const qint64 doc = note(db, number, fingerprint, false, now);
        forgetLines(db, doc);
        Connection::Prepared indexed = db.prepareWrite(u"INSERT INTO transcript_fts(rowid, text) VALUES(?, ?)"_s);
        Connection::Prepared kept
            = db.prepareWrite(u"INSERT INTO transcript_text(id, start_ms, text) VALUES(?, ?, ?)"_s);
        const qint64 count = std::min<qint64>(lines.size(), maxLines);
        for (qint64 k = 0; k < count; ++k) {
            const Line &each = lines[k];
            const QByteArray text = each.text.toUtf8();
            const qint64 key = lineKey(doc, k);
            kept.bindInteger(1, key);
            if (each.startMs) {
                kept.bindInteger(2, *each.startMs);
            } else {
                kept.bindNull(2);
            }
            kept.bindText(3, text);
            kept.step();
            indexed.bindInteger(1, key);
            indexed.bindText(2, text);
            indexed.step();
        }
        return true;
    });
}

DbFuture<bool> TranscriptIndex::markFailed(const QString &number, qint64 now)
{
    return m_sql.userTransaction<bool>(u"transcriptFailed"_s, [=](Connection &db) {
        forgetLines(db, note(db, number, QVariant(), true, now));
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
        QHash<qint64, qsizetype> byDoc; // -1: a transcript no longer noted
        db.read(u"SELECT t.id, t.start_ms, t.text FROM transcript_fts f JOIN transcript_text t ON t.id = f.rowid "
                "WHERE transcript_fts MATCH ? LIMIT ?"_s,
                {expression, limit}, [&](const RowCursor &row) {
                    const qint64 doc = row.integer(0) >> lineBits;
                    auto at = byDoc.constFind(doc);
                    if (at == byDoc.constEnd()) {
                        const Rows rows = db.query(u"SELECT number FROM transcript_doc WHERE id = ?"_s, {doc});
                        qsizetype index = -1;
                        if (!rows.isEmpty()) {
                            index = found.size();
                            found.append(MessageHits{rows.first().value(u"number"_s).toString(), 0, {}});
                        }
                        at = byDoc.insert(doc, index);
                    }
                    if (*at < 0) {
                        return;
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
        // Only the full-text index goes: the lines it is made from stay.
        db.execute(u"DROP TABLE IF EXISTS transcript_fts"_s);
        db.execute(u"CREATE VIRTUAL TABLE transcript_fts USING fts5(text, content='', columnsize=0, "
                   "tokenize='halvane')"_s);
        return db.execute(u"INSERT INTO transcript_fts(rowid, text) SELECT id, text FROM transcript_text"_s);
    });
}

DbFuture<bool> TranscriptIndex::clear()
{
    return m_sql.userTransaction<bool>(u"clearTranscriptIndex"_s, [](Connection &db) {
        db.execute(u"INSERT INTO transcript_fts(transcript_fts) VALUES('delete-all')"_s);
        db.execute(u"DELETE FROM transcript_text"_s);
        db.execute(u"DELETE FROM transcript_doc"_s);
        return true;
    });
}

} // namespace halvane

#include "search/transcript_index.h"

#include "db_helpers/sql_manager.h"
#include "search/search_text.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// A line's key: its transcript's key and its place in the transcript.
constexpr int lineBits = 20;
constexpr qint64 maxLines = qint64(1) << lineBits;
// The lines are kept in blocks of some 12 KB of text, each compressed on its
// own and keyed by its first line's key: the text takes about half its room,
// a block spills into whole overflow pages (a block of half a page would
// leave the rest of its page empty), and a hit reads one block.
constexpr qsizetype blockBytes = 12 * 1024;

qint64 lineKey(qint64 doc, qint64 line)
{
    return (doc << lineBits) | line;
}

void putNumber(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.append(char(value));
}

bool takeNumber(const QByteArray &in, qsizetype &at, quint64 &value)
{
    value = 0;
    for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
        const auto byte = quint8(in[at++]);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            return true;
        }
    }
    return false;
}

// A block holds, for each line: its start plus one (0: none), the length of
// its text and the text in UTF-8; the whole compressed.
void putLine(QByteArray &block, const std::optional<qint64> &startMs, const QByteArray &text)
{
    putNumber(block, startMs && *startMs >= 0 ? quint64(*startMs) + 1 : 0);
    putNumber(block, quint64(text.size()));
    block.append(text);
}

// Reads a stored block's lines in order, without copying those it passes.
class BlockReader
{
public:
    BlockReader() = default;
    BlockReader(qint64 firstKey, const QByteArray &stored)
        : m_first(firstKey)
        , m_bytes(qUncompress(stored))
    {
    }
    qint64 firstKey() const { return m_first; }
    bool isValid() const { return m_first >= 0; }

    // Moves on to the next line; false at the end (or at a damaged place).
    bool next()
    {
        quint64 start = 0;
        quint64 size = 0;
        if (!takeNumber(m_bytes, m_at, start) || !takeNumber(m_bytes, m_at, size)
            || size > quint64(m_bytes.size() - m_at)) {
            m_at = m_bytes.size();
            return false;
        }
        m_start = start == 0 ? std::nullopt : std::optional<qint64>(qint64(start - 1));
        m_text = QByteArrayView(m_bytes).sliced(m_at, qsizetype(size));
        m_at += qsizetype(size);
        ++m_line;
        return true;
    }
    // The key of the line next() stands at.
    qint64 key() const { return m_first + m_line; }
    const std::optional<qint64> &startMs() const { return m_start; }
    QByteArrayView text() const { return m_text; }

private:
    qint64 m_first = -1;
    QByteArray m_bytes;
    qsizetype m_at = 0;
    qint64 m_line = -1;
    std::optional<qint64> m_start;
    QByteArrayView m_text;
};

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
// it by being told again with its text, read from its block.
void forgetLines(Connection &db, qint64 doc)
{
    QList<QPair<qint64, QByteArray>> old;
    db.read(u"SELECT id, lines FROM transcript_text WHERE id BETWEEN ? AND ?"_s,
            {lineKey(doc, 0), lineKey(doc, maxLines - 1)}, [&](const RowCursor &row) {
                BlockReader block(row.integer(0), row.value(1).toByteArray());
                while (block.next()) {
                    old.append({block.key(), block.text().toByteArray()});
                }
            });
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
        QByteArray block;
        qint64 blockFirst = 0;
        auto keep = [&] {
            if (!block.isEmpty()) {
                db.execute(u"INSERT INTO transcript_text(id, lines) VALUES(?, ?)"_s,
                           {lineKey(doc, blockFirst), qCompress(block, 1)}); // a QByteArray is bound as a blob
                block.clear();
            }
        };
        const qint64 count = std::min<qint64>(lines.size(), maxLines);
        for (qint64 k = 0; k < count; ++k) {
            const Line &each = lines[k];
            const QByteArray text = each.text.toUtf8();
            indexed.bindInteger(1, lineKey(doc, k));
            indexed.bindText(2, text);
            indexed.step();
            if (block.isEmpty()) {
                blockFirst = k;
            }
            putLine(block, each.startMs, text);
            if (block.size() >= blockBytes) {
                keep();
            }
        }
        keep();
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
        QList<qint64> keys;
        db.read(u"SELECT rowid FROM transcript_fts WHERE transcript_fts MATCH ? LIMIT ?"_s, {expression, limit},
                [&](const RowCursor &row) { keys.append(row.integer(0)); });
        QHash<qint64, qsizetype> byDoc; // -1: a transcript no longer noted
        BlockReader block;
        for (const qint64 key : std::as_const(keys)) {
            const qint64 doc = key >> lineBits;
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
                continue;
            }
            // The keys come in order: the block read last, further on, or
            // the one that begins at or before the key.
            if (!block.isValid() || key < block.key()) {
                block = {};
            } else {
                while (block.key() < key && block.next()) {
                }
            }
            if (!block.isValid() || block.key() != key) {
                db.read(u"SELECT id, lines FROM transcript_text WHERE id <= ? AND id >= ? ORDER BY id DESC LIMIT 1"_s,
                        {key, lineKey(doc, 0)},
                        [&](const RowCursor &row) { block = BlockReader(row.integer(0), row.value(1).toByteArray()); });
                while (block.isValid() && block.key() < key && block.next()) {
                }
            }
            if (!block.isValid() || block.key() != key) {
                continue; // its block is damaged: the hit is left out
            }
            MessageHits &hits = found[*at];
            ++hits.count;
            hits.lines.append(Hit{block.startMs(), QString::fromUtf8(block.text())});
        }
        found.removeIf([](const MessageHits &hits) { return hits.lines.isEmpty(); });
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
        Connection::Prepared indexed = db.prepareWrite(u"INSERT INTO transcript_fts(rowid, text) VALUES(?, ?)"_s);
        qint64 count = 0;
        db.read(u"SELECT id, lines FROM transcript_text"_s, {}, [&](const RowCursor &row) {
            BlockReader block(row.integer(0), row.value(1).toByteArray());
            while (block.next()) {
                indexed.bindInteger(1, block.key());
                indexed.bindText(2, block.text());
                indexed.step();
                ++count;
            }
        });
        return count;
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

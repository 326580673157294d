#include "search/transcript_index.h"

#include "common/logging.h"
#include "db_helpers/search_text.h"
#include "db_helpers/sql_manager.h"

#include <QSet>
#include <QVarLengthArray>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The lines of a transcript are kept in blocks of eight, in order: a block
// is one row of transcript_text and one row of the full-text index (its
// lines' words one after another), under one key: its transcript's key and
// its place among the transcript's blocks. A row per line cost more in the
// row's own keeping than the line's text, and a row of the full-text index
// per line repeated every common word's entry for each line; a block as
// small as this still reads as one cell of one page, unpacked by reading a
// few numbers.
constexpr int lineBits = 20; // a transcript's lines: the first 2^20
constexpr int blockBits = 3;
constexpr qsizetype blockLines = qsizetype(1) << blockBits;
constexpr int docShift = lineBits - blockBits;
constexpr qint64 maxLines = qint64(1) << lineBits;

qint64 firstBlock(qint64 doc)
{
    return doc << docShift;
}

qint64 lastBlock(qint64 doc)
{
    return ((doc + 1) << docShift) - 1;
}

[[noreturn]] void malformed(qint64 key)
{
    throw DbError(u"the transcript index is malformed: block %1 cannot be read"_s.arg(key));
}

void putNumber(QByteArray &out, quint64 value)
{
    while (value >= 0x80) {
        out.append(char(0x80 | (value & 0x7F)));
        value >>= 7;
    }
    out.append(char(value));
}

bool takeNumber(QByteArrayView in, qsizetype &at, quint64 &value)
{
    value = 0;
    for (int shift = 0; shift < 64 && at < in.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= quint64(byte & 0x7F) << shift;
        if (byte < 0x80) {
            return true;
        }
    }
    return false;
}

// A block holds the number of its lines; for each line its start (0: none;
// else one more than its distance from the last start before it in the
// block, zigzagged for a start that goes back), the length of its text in
// bytes, doubled, plus one when the text is UTF-16 (little-endian; a Chinese
// character takes two bytes there instead of three), and its number of words
// (which tells from the place of a match in the block which line it is in);
// then the texts.
QByteArray packBlock(const QList<TranscriptIndex::Line> &lines, qsizetype from, qsizetype to,
                     const QList<QByteArray> &utf8)
{
    QByteArray block;
    putNumber(block, quint64(to - from));
    qint64 last = 0;
    QVarLengthArray<bool, blockLines> wide;
    for (qsizetype k = from; k < to; ++k) {
        const auto &start = lines[k].startMs;
        if (start) {
            const qint64 step = *start - last;
            putNumber(block, ((quint64(step) << 1) ^ quint64(step >> 63)) + 1);
            last = *start;
        } else {
            putNumber(block, 0);
        }
        const qsizetype utf16Bytes = lines[k].text.size() * 2;
        wide.append(utf16Bytes < utf8[k - from].size());
        putNumber(block, quint64(wide.last() ? utf16Bytes : utf8[k - from].size()) << 1 | (wide.last() ? 1 : 0));
        const qsizetype words = lines[k].words >= 0 ? lines[k].words : search_text::wordCount(lines[k].text);
        putNumber(block, quint64(words));
    }
    for (qsizetype k = from; k < to; ++k) {
        if (wide[k - from]) {
            const qsizetype at = block.size();
            block.resize(at + lines[k].text.size() * 2);
            qToLittleEndian<char16_t>(lines[k].text.utf16(), lines[k].text.size(), block.data() + at);
        } else {
            block.append(utf8[k - from]);
        }
    }
    return block;
}

// A line as its block holds it: read in place, made a QString only when
// wanted.
struct PackedLine {
    std::optional<qint64> startMs;
    QByteArrayView bytes;
    bool wide = false; // UTF-16, else UTF-8
    quint64 words = 0;

    QString text() const
    {
        if (!wide) {
            return QString::fromUtf8(bytes);
        }
        QString text(bytes.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
        return text;
    }
};
using PackedLines = QVarLengthArray<PackedLine, blockLines>;

PackedLines unpackBlock(qint64 key, QByteArrayView block)
{
    qsizetype at = 0;
    quint64 count = 0;
    if (!takeNumber(block, at, count) || count == 0 || count > quint64(blockLines)) {
        malformed(key);
    }
    PackedLines lines;
    lines.resize(qsizetype(count));
    QVarLengthArray<quint64, blockLines> sizes;
    qint64 last = 0;
    for (PackedLine &line : lines) {
        quint64 start = 0;
        quint64 size = 0;
        if (!takeNumber(block, at, start) || !takeNumber(block, at, size) || !takeNumber(block, at, line.words)) {
            malformed(key);
        }
        if (start != 0) {
            const quint64 zigzag = start - 1;
            last = qint64(quint64(last) + ((zigzag >> 1) ^ (0 - (zigzag & 1))));
            line.startMs = last;
        }
        sizes.append(size);
    }
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const quint64 bytes = sizes[k] >> 1;
        lines[k].wide = sizes[k] & 1;
        if (bytes > quint64(block.size() - at) || (lines[k].wide && bytes % 2 != 0)) {
            malformed(key);
        }
        lines[k].bytes = block.sliced(at, qsizetype(bytes));
        at += qsizetype(bytes);
    }
    if (at != block.size()) {
        malformed(key);
    }
    return lines;
}

// What the full-text index is told of a block: its lines' words one after
// another, in UTF-8.
QByteArray indexedText(const PackedLines &lines)
{
    QByteArray text;
    for (const PackedLine &line : lines) {
        if (!text.isEmpty()) {
            text.append('\n');
        }
        text.append(line.wide ? line.text().toUtf8() : line.bytes.toByteArray());
    }
    return text;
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

// The full-text index keeps no copy of the text (content=''): a block leaves
// it by being told again with its text.
void forgetLines(Connection &db, qint64 doc)
{
    QList<QPair<qint64, QByteArray>> old;
    db.read(u"SELECT id, lines FROM transcript_text WHERE id BETWEEN ? AND ?"_s, {firstBlock(doc), lastBlock(doc)},
            [&](const RowCursor &row) { old.append({row.integer(0), row.bytes(1).toByteArray()}); });
    if (old.isEmpty()) {
        return;
    }
    Connection::Prepared forget
        = db.prepareWrite(u"INSERT INTO transcript_fts(transcript_fts, rowid, text) VALUES('delete', ?, ?)"_s);
    for (const auto &[key, block] : std::as_const(old)) {
        const QByteArray text = indexedText(unpackBlock(key, block));
        forget.bindInteger(1, key);
        forget.bindText(2, text);
        forget.step();
    }
    db.execute(u"DELETE FROM transcript_text WHERE id BETWEEN ? AND ?"_s, {firstBlock(doc), lastBlock(doc)});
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
        Connection::Prepared kept = db.prepareWrite(u"INSERT INTO transcript_text(id, lines) VALUES(?, ?)"_s);
        const qsizetype count = qsizetype(std::min<qint64>(lines.size(), maxLines));
        QList<QByteArray> utf8;
        for (qsizetype from = 0; from < count; from += blockLines) {
            const qsizetype to = std::min(count, from + blockLines);
            utf8.clear();
            QByteArray text;
            for (qsizetype k = from; k < to; ++k) {
                utf8.append(lines[k].text.toUtf8());
                if (k > from) {
                    text.append('\n');
                }
                text.append(utf8.last());
            }
            const QByteArray block = packBlock(lines, from, to, utf8);
            const qint64 key = firstBlock(doc) + (from >> blockBits);
            kept.bindInteger(1, key);
            kept.bindBlob(2, block);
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
        // found in half the lines costs no more than a rare one. The index
        // finds blocks and where in each the query's words stand; a line is
        // found when a match lies whole within it (one across two lines is
        // no hit).
        QHash<qint64, qsizetype> byDoc; // -1: a transcript no longer noted
        int read = 0;
        db.readWhile(u"SELECT transcript_fts.rowid, halvane_places(transcript_fts), t.lines FROM transcript_fts "
                     "JOIN transcript_text t ON t.id = transcript_fts.rowid WHERE transcript_fts MATCH ?"_s,
                     {expression}, [&](const RowCursor &row) {
                         const qint64 key = row.integer(0);
                         const PackedLines lines = unpackBlock(key, row.bytes(2));
                         QVarLengthArray<bool, blockLines> hit(lines.size(), false);
                         for (const search_text::Place &place : search_text::places(row.bytes(1))) {
                             quint64 first = 0; // the line's first place
                             for (qsizetype k = 0; k < lines.size(); first += lines[k].words, ++k) {
                                 if (quint64(place.first) < first + lines[k].words) {
                                     hit[k] = hit[k] || quint64(place.first) + quint64(place.words) <= first + lines[k].words;
                                     break;
                                 }
                             }
                         }
                         for (qsizetype k = 0; k < lines.size() && read < limit; ++k) {
                             if (!hit[k]) {
                                 continue;
                             }
                             ++read;
                             const qint64 doc = key >> docShift;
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
                             if (*at >= 0) {
                                 MessageHits &hits = found[*at];
                                 ++hits.count;
                                 hits.lines.append(Hit{lines[k].startMs, lines[k].text()});
                             }
                         }
                         return read < limit;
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
        // Only the full-text index goes: the lines it is made from stay. A
        // transcript with a block that cannot be read goes whole, with its
        // note, for the indexer to fetch it again.
        db.execute(u"DROP TABLE IF EXISTS transcript_fts"_s);
        db.execute(u"CREATE VIRTUAL TABLE transcript_fts USING fts5(text, content='', columnsize=0, "
                   "tokenize='halvane')"_s);
        QSet<qint64> unreadable;
        db.read(u"SELECT id, lines FROM transcript_text"_s, {}, [&](const RowCursor &row) {
            try {
                unpackBlock(row.integer(0), row.bytes(1));
            } catch (const DbError &error) {
                qCWarning(lcTranscript).noquote() << error.message();
                unreadable.insert(row.integer(0) >> docShift);
            }
        });
        for (const qint64 doc : std::as_const(unreadable)) {
            db.execute(u"DELETE FROM transcript_text WHERE id BETWEEN ? AND ?"_s, {firstBlock(doc), lastBlock(doc)});
            db.execute(u"DELETE FROM transcript_doc WHERE id = ?"_s, {doc});
        }
        Connection::Prepared indexed = db.prepareWrite(u"INSERT INTO transcript_fts(rowid, text) VALUES(?, ?)"_s);
        qint64 made = 0;
        db.read(u"SELECT id, lines FROM transcript_text"_s, {}, [&](const RowCursor &row) {
            const QByteArray text = indexedText(unpackBlock(row.integer(0), row.bytes(1)));
            indexed.bindInteger(1, row.integer(0));
            indexed.bindText(2, text);
            indexed.step();
            ++made;
        });
        return made;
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

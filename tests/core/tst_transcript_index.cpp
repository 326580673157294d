// The transcript index in our own database: what a query finds (Chinese by
// single characters, English by word starts, whatever the case, width or
// punctuation, and never a query read as syntax), where the found words stand
// in the line, and a damaged index made again without losing a record.
#include "db_helpers/sql_manager.h"
#include "db_helpers/user_schema.h"
#include "search/transcript_index.h"
#include "support/settle.h"
#include "db_helpers/search_text.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

namespace {

// number -> lines, each "mm:ss text".
const QList<QPair<QString, QStringList>> transcripts{
    {u"A1"_s, {u"00:01 我们的神是信实的。"_s, u"00:05 Grace and peace to you"_s, u"00:09 他们在旷野里"_s}},
    {u"B2"_s, {u"00:02 神爱世人，甚至将他的独生子赐给他们"_s, u"00:07 The GRACIOUS Lord is NEAR"_s,
               u"00:11 ＡＢＣ全角字母与１２３"_s}},
    {u"C3"_s, {u"00:03 \"quoted\" words - and a * star"_s, u"00:08 peace, peace; peacemaker"_s,
               u"00:12 信心"_s, u"00:14 Peace be with you"_s}},
};

// Parses a "mm:ss text" spec. The minutes come from the first two characters, the seconds from
// characters 3–4, and the text from character 6 on, so both fields must be exactly two digits.
TranscriptIndex::Line line(const QString &spec)
{
    // For example, "00:09 他们在旷野里" gives (0 * 60 + 9) * 1000 = 9000 ms and the text "他们在旷野里".
    const qint64 ms = (spec.left(2).toLongLong() * 60 + spec.mid(3, 2).toLongLong()) * 1000;
    const QString text = spec.mid(6);
    return {ms, text};
}

// Flattens search results into "number@seconds" entries, keeping the order the search returned:
// messages first, then each message's lines. A line with no time gives -1 / 1000, which truncates
// to 0, so it prints as "@0", the same as a line in its first second.
QStringList found(const QList<TranscriptIndex::MessageHits> &hits)
{
    QStringList out;
    for (const auto &message : hits) {
        for (const auto &hit : message.lines) {
            out.append(message.number + u'@' + QString::number(hit.startMs.value_or(-1) / 1000));
        }
    }
    return out;
}

} // namespace

// The slots share one database and run in declaration order, so later slots rely on earlier ones.
// query expects C3's original lines, which replaced then changes. clearedLeavesNothing counts the
// resume_position row that damagedIndexRebuilt inserts. The block, unreadable and earlier-version
// slots each use a folder of their own.
class TestTranscriptIndex : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The index is built over *m_sql and keeps using it, so m_sql must outlive m_index;
    // cleanupTestCase resets them in that order.
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<TranscriptIndex> m_index;

    // Path of the user database; the message database sits beside it in the same temporary
    // directory.
    QString userPath() const { return m_dir.filePath(u"halvane.db"_s); }
    // The first column of a read of our own database, through its connection.
    QStringList own(const QString &sql)
    {
        // Waits for the asynchronous read and dereferences its value without checking ok(). A
        // query that returns no rows yields an empty list instead of touching rows.first().
        return *settle(m_sql->userRead<QStringList>(u"t"_s, [sql](Connection &db) {
                   const Rows rows = db.query(sql);
                   return rows.isEmpty() ? QStringList{} : columnTexts(rows, rows.first().firstKey());
               })).value;
    }

private Q_SLOTS:
    // Stores the three transcripts once. Every query row and the later slots search this shared
    // index.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(u"message_db.db"_s), userPath());
        m_index = std::make_unique<TranscriptIndex>(*m_sql);
        for (const auto &[number, lines] : transcripts) {
            QList<TranscriptIndex::Line> made;
            for (const QString &each : lines) {
                made.append(line(each));
            }
            // The fingerprint "f-" + number is checked again in replaced: A1 must still carry
            // "f-A1" after C3 has been replaced.
            QVERIFY(settle(m_index->store(number, u"f-"_s + number, made, 1)).ok());
        }
    }

    void query_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected"); // message@seconds, best message first, lines in time order
        // 神 appears in A1 at 1 s and in B2 at 2 s, and A1 is expected first.
        QTest::newRow("one character") << u"神"_s << QStringList{u"A1@1"_s, u"B2@2"_s};
        QTest::newRow("two characters") << u"他们"_s << QStringList{u"A1@9"_s, u"B2@2"_s};
        // A1's "信实" holds 信 but not 心 and is no hit, so every character of a Chinese query must
        // appear in the line.
        QTest::newRow("two characters apart") << u"信心"_s << QStringList{u"C3@12"_s};
        // B2 has "世人，甚至"; the full-width comma between the characters does not stop the phrase
        // from matching.
        QTest::newRow("phrase across punctuation") << u"世人甚至"_s << QStringList{u"B2@2"_s};
        QTest::newRow("English any case") << u"gRACE"_s << QStringList{u"A1@5"_s};
        QTest::newRow("word start") << u"gra"_s << QStringList{u"A1@5"_s, u"B2@7"_s};
        QTest::newRow("word start of one letter") << u"G"_s << QStringList{u"A1@5"_s, u"B2@7"_s};
        // "a" matches A1's "and", B2's full-width "ＡＢＣ" and C3's "a" and "and", but nothing in
        // B2's English line, where no word starts with a.
        QTest::newRow("a one-letter word and word starts") << u"a"_s << QStringList{u"A1@5"_s, u"B2@11"_s, u"C3@3"_s};
        QTest::newRow("a short word, not a longer one") << u"is"_s << QStringList{u"B2@7"_s};
        // C3 comes before A1 because two of its lines match.
        QTest::newRow("a short word and longer ones") << u"pea"_s << QStringList{u"C3@8"_s, u"C3@14"_s, u"A1@5"_s};
        QTest::newRow("phrase ending in a short start") << u"the gr"_s << QStringList{u"B2@7"_s};
        // Matches "peace to" in A1. C3's "Peace be" is no hit, because the last word only has to
        // start with "t" and must follow "peace".
        QTest::newRow("phrase ending in a one-letter start") << u"peace t"_s << QStringList{u"A1@5"_s};
        QTest::newRow("full-width start") << u"ｇｒ"_s << QStringList{u"A1@5"_s, u"B2@7"_s};
        // "ra" sits inside "grace" and "gracious" but starts no word there, so nothing matches.
        QTest::newRow("a start inside a word is no start") << u"ra"_s << QStringList{};
        // Char 1 is the mark the tokenizer puts before start tokens (see indexTokens). Typed into
        // a query, it must give the same hits as plain "gr".
        QTest::newRow("start mark typed") << QString(QChar(1)) + u"gr"_s << QStringList{u"A1@5"_s, u"B2@7"_s};
        QTest::newRow("not inside a word") << u"race"_s << QStringList{};
        QTest::newRow("English phrase") << u"the gracious"_s << QStringList{u"B2@7"_s};
        QTest::newRow("most lines first") << u"peace"_s << QStringList{u"C3@8"_s, u"C3@14"_s, u"A1@5"_s};
        QTest::newRow("full-width query") << u"ＧＲＡＣＥ"_s << QStringList{u"A1@5"_s};
        QTest::newRow("full-width line") << u"abc"_s << QStringList{u"B2@11"_s};
        QTest::newRow("full-width digits") << u"123"_s << QStringList{u"B2@11"_s};
        QTest::newRow("Chinese punctuation in query") << u"信实。"_s << QStringList{u"A1@1"_s};
        QTest::newRow("no hit") << u"撒但"_s << QStringList{};
        // From here on, FTS query syntax (quotes, *, -, NEAR, brackets, a colon) must act as plain
        // text or punctuation, never as an operator.
        QTest::newRow("quote") << u"\""_s << QStringList{};
        QTest::newRow("quoted word") << u"\"quoted"_s << QStringList{u"C3@3"_s};
        QTest::newRow("star") << u"*"_s << QStringList{};
        QTest::newRow("star word") << u"star*"_s << QStringList{u"C3@3"_s};
        QTest::newRow("minus") << u"- and"_s << QStringList{u"A1@5"_s, u"C3@3"_s};
        QTest::newRow("NEAR as a word") << u"NEAR"_s << QStringList{u"B2@7"_s};
        // All three words occur in B2's English line, but not in this order. The result is empty,
        // so NEAR is read as a word of a phrase rather than as an operator.
        QTest::newRow("NEAR between words") << u"gracious NEAR lord"_s << QStringList{};
        QTest::newRow("NEAR in a phrase") << u"lord is NEAR"_s << QStringList{u"B2@7"_s};
        // "body" is in no line, so the query fails as a whole. It is not taken as a column filter
        // on "grace".
        QTest::newRow("brackets and colon") << u"body:(grace)"_s << QStringList{};
        QTest::newRow("blank") << u" "_s << QStringList{};
    }
    void query()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // settle waits for the asynchronous search. On failure, its error text is printed with the
        // failed check.
        auto outcome = settle(m_index->search(query));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(found(*outcome.value), expected);
    }

    // The expected pieces alternate between unmatched and matched text, starting with unmatched.
    // When a match touches an end of the line, an empty piece stands there, so the list always has
    // an odd length.
    void emphasis_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("Chinese") << u"我们的神是信实的。"_s << u"信实"_s << QStringList{u"我们的神是"_s, u"信实"_s, u"的。"_s};
        // The query "PEACE" emphasizes the whole word "peacemaker", not just the "peace" it starts
        // with, and it keeps the line's own case.
        QTest::newRow("word starts, twice") << u"peace, peace; peacemaker"_s << u"PEACE"_s
                                            << QStringList{u""_s, u"peace"_s, u", "_s, u"peace"_s, u"; "_s, u"peacemaker"_s, u""_s};
        QTest::newRow("full width kept as written") << u"ＡＢＣ全角"_s << u"abc"_s << QStringList{u""_s, u"ＡＢＣ"_s, u"全角"_s};
        // The matched range "人，甚" includes the punctuation between the two query characters.
        QTest::newRow("phrase across punctuation") << u"世人，甚至"_s << u"人甚"_s << QStringList{u"世"_s, u"人，甚"_s, u"至"_s};
        // "*" yields no range, so the line comes back as one unmatched piece.
        QTest::newRow("nothing") << u"grace"_s << u"*"_s << QStringList{u"grace"_s};
    }
    void emphasis()
    {
        QFETCH(QString, line);
        QFETCH(QString, query);
        QFETCH(QStringList, pieces);
        QCOMPARE(search_text::pieces(line, search_text::matchedRanges(line, query)), pieces);
    }

    // What the index's tokenizer makes of a line (it reads the UTF-8 SQLite
    // hands it): the same words as search_text::words, at their places, each
    // word of letters with its starts of one to three letters ('^' here).
    void indexTokens_data()
    {
        QTest::addColumn<QByteArray>("line"); // UTF-8, as stored
        QTest::addColumn<QStringList>("tokens"); // term@place, by place
        // Places count words, not characters. Start tokens run from one letter up to at most
        // three, and always stay shorter than the word: "go" (2 letters) gets only ^g, while
        // "grace" gets ^g, ^gr and ^gra.
        QTest::newRow("case and punctuation") << u"Go, GRACE!"_s.toUtf8()
                                              << QStringList{u"go@0"_s, u"^g@0"_s, u"grace@1"_s, u"^g@1"_s,
                                                             u"^gr@1"_s, u"^gra@1"_s};
        // Full-width letters and digits fold to ASCII, and digits count as letters for starts, so
        // "ab12" gets ^a, ^ab and ^ab1.
        QTest::newRow("full width and digits") << u"ＡＢ１２"_s.toUtf8()
                                               << QStringList{u"ab12@0"_s, u"^a@0"_s, u"^ab@0"_s, u"^ab1@0"_s};
        // Accents are dropped and the ligature ﬁ becomes "fi"; the resulting "fix" gets ^f and
        // ^fi.
        QTest::newRow("accents and a ligature") << u"café ﬁx"_s.toUtf8()
                                                << QStringList{u"cafe@0"_s, u"^c@0"_s, u"^ca@0"_s, u"^caf@0"_s,
                                                               u"fix@1"_s, u"^f@1"_s, u"^fi@1"_s};
        // Each Chinese character is a token of its own, with no starts, and so is 𠀀, which lies
        // beyond the first plane. The one-letter "x" gets no start token.
        QTest::newRow("Chinese beside letters, beyond the first plane") << u"神爱x𠀀"_s.toUtf8()
                                                                        << QStringList{u"神@0"_s, u"爱@1"_s, u"x@2"_s, u"𠀀@3"_s};
        // The invalid byte splits "ab" from "cd", and the cut-off multibyte sequence at the end
        // yields no token.
        QTest::newRow("a byte that is no UTF-8 parts words") << QByteArray("ab\xff" "cd\xe4\xb8")
                                                             << QStringList{u"ab@0"_s, u"^a@0"_s, u"cd@1"_s, u"^c@1"_s};
    }
    void indexTokens()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, tokens);
        // Only for lines that are valid UTF-8: the index is handed no other.
        if (QString::fromUtf8(line).toUtf8() == line) {
            QStringList words;
            // The expected words are the tokens without the ^ mark, in order. They must match both
            // search_text::words and its count.
            for (const QString &token : std::as_const(tokens)) {
                if (!token.startsWith(u'^')) {
                    words.append(token.section(u'@', 0, 0));
                }
            }
            QCOMPARE(search_text::words(QString::fromUtf8(line)), words);
            QCOMPARE(search_text::wordCount(QString::fromUtf8(line)), words.size());
        }
        auto made = settle(m_sql->userTransaction<QStringList>(u"t"_s, [line](Connection &db) {
            // A temporary FTS5 table uses the program's tokenizer, and the fts5vocab "instance"
            // view lists every token it produced together with its place.
            db.execute(u"CREATE VIRTUAL TABLE temp.tokens USING fts5(text, tokenize='halvane')"_s);
            db.execute(u"CREATE VIRTUAL TABLE temp.made USING fts5vocab(temp, tokens, instance)"_s);
            // CAST(? AS TEXT) hands the raw bytes to the tokenizer as text, invalid UTF-8
            // included.
            db.execute(u"INSERT INTO temp.tokens(text) VALUES(CAST(? AS TEXT))"_s, {line});
            QStringList out;
            // Sorting matches the expected lists: by place, then plain terms before start terms
            // (false sorts before true), then shorter starts first.
            db.read(u"SELECT term, offset FROM temp.made ORDER BY offset, substr(term, 1, 1) = char(1), length(term)"_s, {},
                    [&](const RowCursor &row) {
                        QString term = QString::fromUtf8(row.utf8(0));
                        term.replace(QChar(1), u'^');
                        out.append(term + u'@' + QString::number(row.integer(1)));
                    });
            // The temporary tables are dropped inside the transaction, so the next data row can
            // create them again.
            db.execute(u"DROP TABLE temp.made"_s);
            db.execute(u"DROP TABLE temp.tokens"_s);
            return out;
        }));
        QVERIFY2(made.ok(), qPrintable(made.error));
        QCOMPARE(*made.value, tokens);
    }

    // Lines are kept eight to a block: each line comes back as it went in
    // (its time or none, a time that goes back, Chinese and English text),
    // a query's words split over two lines are no hit within a block nor
    // across two, and a limit stops inside a block.
    void linesKeptInBlocks()
    {
        const QString folder = m_dir.filePath(u"blocks"_s);
        QVERIFY(QDir().mkpath(folder));
        // A separate database keeps these 19 lines out of the shared index that the other slots
        // count on.
        SqlManager sql(folder + u"/message_db.db"_s, folder + u"/halvane.db"_s);
        TranscriptIndex index(sql);
        QList<TranscriptIndex::Line> lines;
        QSet<QString> chinese;
        for (int k = 0; k < 19; ++k) {
            std::optional<qint64> start = k * 1000 + 7;
            if (k == 4 || k == 12) {
                start = std::nullopt;
            } else if (k == 10) {
                start = 3; // before the lines around it
            }
            // Even lines are Chinese with 信心 and odd lines are English with "faith", giving ten
            // Chinese lines: 0, 2, …, 18.
            const QString text = k % 2 == 0 ? u"第%1行：信心"_s.arg(k) : u"Line %1 of faith"_s.arg(k);
            lines.append({start, text});
            if (k % 2 == 0) {
                // The key uses -1 for a line with no time, exactly as the loop that reads the
                // results back does, so the two sets compare equal.
                chinese.insert(QString::number(start.value_or(-1)) + u'|' + text);
            }
        }
        QVERIFY(settle(index.store(u"D4"_s, u"f"_s, lines, 1)).ok());

        const auto all = settle(index.search(u"信心"_s));
        QVERIFY2(all.ok(), qPrintable(all.error));
        QCOMPARE(all.value->size(), 1);
        QCOMPARE(all.value->first().count, 10);
        QSet<QString> back;
        for (const auto &hit : all.value->first().lines) {
            back.insert(QString::number(hit.startMs.value_or(-1)) + u'|' + hit.text);
        }
        QCOMPARE(back, chinese);

        QCOMPARE(found(*settle(index.search(u"faith 第"_s)).value), QStringList{}); // lines 1|2, 7|8
        QCOMPARE(found(*settle(index.search(u"line 17"_s)).value), QStringList{u"D4@17"_s});

        const auto first = settle(index.search(u"faith"_s, 3));
        QCOMPARE(first.value->first().count, 3);
        QCOMPARE(found(*first.value), (QStringList{u"D4@1"_s, u"D4@3"_s, u"D4@5"_s}));
    }

    // A block that cannot be read fails the search as damage; made again,
    // the index lets go of that transcript (to be fetched again) and keeps
    // the others.
    void unreadableBlockDropsItsTranscript()
    {
        const QString folder = m_dir.filePath(u"unreadable"_s);
        QVERIFY(QDir().mkpath(folder));
        SqlManager sql(folder + u"/message_db.db"_s, folder + u"/halvane.db"_s);
        TranscriptIndex index(sql);
        QVERIFY(settle(index.store(u"E1"_s, u"f"_s, {line(u"00:01 恩典够用"_s)}, 1)).ok());
        QVERIFY(settle(index.store(u"E2"_s, u"f"_s, {line(u"00:02 恩典之约"_s)}, 1)).ok());
        QVERIFY(settle(sql.userTransaction<bool>(u"damage"_s, [](Connection &db) {
                    // Overwrites the stored lines of the row with the smallest id with bytes that
                    // cannot be read.
                    db.execute(u"UPDATE transcript_text SET lines = x'01ff' WHERE id = (SELECT min(id) FROM transcript_text)"_s);
                    return true;
                })).ok());
        auto broken = settle(index.search(u"恩典"_s));
        QVERIFY(!broken.ok());
        QVERIFY2(TranscriptIndex::isDamage(broken.error), qPrintable(broken.error));
        // rebuild() is expected to log a warning containing "malformed"; ignoreMessage declares it
        // as expected output.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"malformed"_s));
        auto rebuilt = settle(index.rebuild());
        QVERIFY2(rebuilt.ok(), qPrintable(rebuilt.error));
        QCOMPARE(found(*settle(index.search(u"恩典"_s)).value), QStringList{u"E2@2"_s});
        // Only E2 is left, so the damaged row belonged to E1, and E1's transcript is dropped
        // rather than kept half-built.
        QCOMPARE(settle(index.documents()).value->keys(), QStringList{u"E2"_s});
    }

    // A changed transcript replaces its old lines: they are found no more.
    void replaced()
    {
        // Storing C3 again with new lines must remove every old line, so "peacemaker" no longer
        // matches.
        QVERIFY(settle(m_index->store(u"C3"_s, u"f2"_s, {line(u"00:04 新的一行"_s)}, 2)).ok());
        QCOMPARE(found(*settle(m_index->search(u"peacemaker"_s)).value), QStringList{});
        QCOMPARE(found(*settle(m_index->search(u"新的"_s)).value), QStringList{u"C3@4"_s});
        // After markFailed, C3's lines vanish from search, and documents() reports it as failed.
        // A1's record stays as it was.
        QVERIFY(settle(m_index->markFailed(u"C3"_s, 3)).ok());
        QCOMPARE(found(*settle(m_index->search(u"新的"_s)).value), QStringList{});
        const auto docs = *settle(m_index->documents()).value;
        QVERIFY(docs.value(u"C3"_s).failed);
        QCOMPARE(docs.value(u"A1"_s).fingerprint, u"f-A1"_s);
    }

    // A damaged index fails the search as damage; made again from the lines
    // it finds them again, and the user's other records are as they were.
    void damagedIndexRebuilt()
    {
        QVERIFY(settle(m_sql->userTransaction<bool>(u"t"_s, [](Connection &db) {
                    // A user record written before the damage, so the slot can check that
                    // rebuild() leaves it intact. clearedLeavesNothing counts it again later.
                    db.execute(u"INSERT INTO resume_position(number, position_ms, updated_at) VALUES('A1', 5000, 1)"_s);
                    return true;
                })).ok());
        QVERIFY(settle(m_sql->userTransaction<bool>(u"damage"_s, [](Connection &db) {
                    // Removes stored data from the FTS5 shadow table while the transcript lines
                    // stay, so searching meets damage and rebuild() has its source.
                    db.execute(u"DELETE FROM transcript_fts_data WHERE id > 10"_s); // its pages
                    return true;
                })).ok());
        auto broken = settle(m_index->search(u"神"_s));
        QVERIFY(!broken.ok());
        QVERIFY2(TranscriptIndex::isDamage(broken.error), qPrintable(broken.error));
        auto rebuilt = settle(m_index->rebuild());
        QVERIFY2(rebuilt.ok(), qPrintable(rebuilt.error));
        QCOMPARE(found(*settle(m_index->search(u"神"_s)).value), (QStringList{u"A1@1"_s, u"B2@2"_s}));
        QCOMPARE(own(u"SELECT position_ms FROM resume_position WHERE number = 'A1'"_s), QStringList{u"5000"_s});
    }

    void clearedLeavesNothing()
    {
        QVERIFY(settle(m_index->clear()).ok());
        QCOMPARE(found(*settle(m_index->search(u"神"_s)).value), QStringList{});
        QVERIFY(settle(m_index->documents()).value->isEmpty());
        // clear() empties only the index: the resume_position row from damagedIndexRebuilt is
        // still there.
        QCOMPARE(own(u"SELECT count(*) FROM resume_position"_s), QStringList{u"1"_s});
    }

    // A database of an earlier index (version 7, then 8: a row per line),
    // with lines indexed and every kind of record of the user: the index is
    // made again empty, for the next run to fill (the transcripts are
    // fetched again), works as the new one, and every record of the user is
    // as it was.
    void earlierIndexMadeAgain_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("indexed");
        // Version 7 keeps lines in transcript_line with an FTS column named body. Version 8 keeps
        // them in transcript_text with an FTS column named text.
        QTest::newRow("7") << 7
                           << QStringList{
                                  u"INSERT INTO transcript_doc VALUES('A1', 'f-A1', 'done', 1)"_s,
                                  u"INSERT INTO transcript_line(id, number, start_ms, text) VALUES(1, 'A1', 5000, 'Grace and peace')"_s,
                                  u"INSERT INTO transcript_fts(rowid, body) VALUES(1, 'grace and peace')"_s,
                              };
        QTest::newRow("8") << 8
                           << QStringList{
                                  u"INSERT INTO transcript_doc VALUES(1, 'A1', 'f-A1', 'done', 1)"_s,
                                  u"INSERT INTO transcript_text VALUES(1048576, 5000, 'Grace and peace')"_s,
                                  u"INSERT INTO transcript_fts(rowid, text) VALUES(1048576, 'Grace and peace')"_s,
                              };
    }
    void earlierIndexMadeAgain()
    {
        QFETCH(int, version);
        QFETCH(QStringList, indexed);
        const QString folder = m_dir.filePath(u"earlier%1"_s.arg(version));
        const QString own = folder + u"/halvane.db"_s;
        QVERIFY(QDir().mkpath(folder));
        // Each query joins a row's columns into one string, so a single compare covers the whole
        // row. For example, ('A1', 'r1', 5000, 7) gives "A1r150007".
        const QStringList records{
            u"SELECT number || recording || position_ms || updated_at FROM resume_position"_s,
            u"SELECT key || value FROM user_setting"_s,
            u"SELECT recording || number || url || file || state || added_at FROM download"_s,
            u"SELECT id || hex(document) FROM play_session"_s,
            u"SELECT id || hex(document) || started_at FROM import_journal"_s,
        };
        try {
            // Applies only the first `version` migrations, building the earlier schema. The
            // QCOMPARE confirms that the last one applied is that version.
            const QList<Migration> before = userdata::migrations().mid(0, version);
            QCOMPARE(before.constLast().version, version);
            Connection db(own, before);
            db.ensureOpen();
            for (const QString &statement : std::as_const(indexed)) {
                db.execute(statement);
            }
            // Shows that the old index really answered "grace" before the upgrade, so the empty
            // result later comes from the index being made again.
            QCOMPARE(db.query(u"SELECT rowid FROM transcript_fts WHERE transcript_fts MATCH 'grace'"_s).size(), 1);
            db.execute(u"INSERT INTO resume_position VALUES('A1', 'r1', 5000, 7)"_s);
            db.execute(u"INSERT INTO user_setting VALUES('language', 'en')"_s);
            db.execute(u"INSERT INTO download(recording, number, url, file, state, added_at) "
                       "VALUES('r1', 'A1', 'http://m/A1.mp3', 'A1.mp3', 'done', 3)"_s);
            db.execute(u"INSERT INTO play_session VALUES(1, x'0102')"_s);
            db.execute(u"INSERT INTO import_journal VALUES(1, x'03', 4)"_s);
        } catch (const DbError &error) {
            QFAIL(qPrintable(error.message()));
        }
        SqlManager sql(folder + u"/message_db.db"_s, own);
        auto read = [&sql](const QString &query) {
            return *settle(sql.userRead<QStringList>(u"t"_s, [query](Connection &db) {
                       const Rows rows = db.query(query);
                       return rows.isEmpty() ? QStringList{} : columnTexts(rows, rows.first().firstKey());
                   })).value;
        };
        TranscriptIndex index(sql);
        auto documents = settle(index.documents());
        QVERIFY2(documents.ok(), qPrintable(documents.error));
        // The old index is made again empty: no documents and no hits, although it held A1 before.
        QVERIFY(documents.value->isEmpty());
        QCOMPARE(found(*settle(index.search(u"grace"_s)).value), QStringList{});
        QCOMPARE(read(records[0]), QStringList{u"A1r150007"_s});
        QCOMPARE(read(records[1]), QStringList{u"languageen"_s});
        QCOMPARE(read(records[2]), QStringList{u"r1A1http://m/A1.mp3A1.mp3done3"_s});
        // hex(x'0102') is "0102", joined after id 1, which gives "10102"; import_journal likewise
        // gives "1" + "03" + "4" = "1034".
        QCOMPARE(read(records[3]), QStringList{u"10102"_s});
        QCOMPARE(read(records[4]), QStringList{u"1034"_s});
        // Storing and finding "g" in the upgraded database shows that the new index works there.
        QVERIFY(settle(index.store(u"A1"_s, u"f2"_s, {line(u"00:05 Grace and peace"_s)}, 2)).ok());
        QCOMPARE(found(*settle(index.search(u"g"_s)).value), QStringList{u"A1@5"_s});
    }

    void cleanupTestCase()
    {
        // The index is released before the SqlManager it refers to.
        m_index.reset();
        m_sql.reset();
    }
};

// Runs the test without a GUI application object.
QTEST_GUILESS_MAIN(TestTranscriptIndex)
#include "tst_transcript_index.moc"

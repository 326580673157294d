// Reading transcripts: LRC and word-timed text, time tags, end times and the
// join of the extension transcript.
#include "transcript/lyrics_model_builder.h"
#include "transcript/parser_lrc.h"
#include "transcript/parser_smart.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

// "start-end|main|ext", with ~ for none.
QString describe(const TranscriptLine &line)
{
    // Formats an optional time as its millisecond count, or ~ when absent, so a missing end time
    // is told apart from an end time of 0.
    const auto time = [](const std::optional<qint64> &t) { return t ? QString::number(*t) : u"~"_s; };
    // An absent text prints as ~ but a present, empty one prints as nothing, so 1000-2000||~ means
    // a main text that exists and is empty.
    const auto text = [](const std::optional<QString> &t) { return t ? *t : u"~"_s; };
    return time(line.startTime) + u'-' + time(line.endTime) + u'|' + text(line.mainText) + u'|' + text(line.extText);
}

// Gives one described string per model line, in model order, so a failed QCOMPARE prints the
// expected and actual lines side by side.
QStringList describe(const TranscriptModel &model)
{
    QStringList lines;
    for (const TranscriptLine &line : model.lines) {
        lines << describe(line);
    }
    return lines;
}

} // namespace

// Checks the LRC and word-timed parsers and the model builder against expected line descriptions,
// built from text alone with no files or network.
class TestLyricParsing : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the main text, whether an extension is bound, the extension text and the
    // expected described lines. The end times follow one pattern: a line ends where the next line
    // starts, and the last LRC line ends 5000 ms after its own start, e.g. 5100 gives 10100.
    void build_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<bool>("withExt");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("lines");

        // Shared main text for the extension rows, with lines at 1000 and 2000 ms.
        const QString two = u"[00:01.00]One\n[00:02.00]Two"_s;

        // Empty input, and text with no readable time tag, give an empty model whether or not an
        // extension is bound.
        QTest::newRow("empty text") << u""_s << false << u""_s << QStringList{};
        QTest::newRow("both texts empty") << u""_s << true << u""_s << QStringList{};
        QTest::newRow("no time tag at all") << u"just words\nand more"_s << false << u""_s << QStringList{};
        // First ends at Second's start, 9000; Second is the last line and ends at 9000 + 5000 =
        // 14000.
        QTest::newRow("two lines and their end times")
            << u"[00:05.10]First\n[00:09.00]Second"_s << false << u""_s
            << QStringList{u"5100-9000|First|~"_s, u"9000-14000|Second|~"_s};
        // A two-digit and a three-digit fraction give the same start: .10 is read as 100 ms and
        // .100 as 100 ms, so both rows start at 5100.
        QTest::newRow("three-digit fraction") << u"[00:05.100]A"_s << false << u""_s << QStringList{u"5100-10100|A|~"_s};
        QTest::newRow("two-digit fraction") << u"[00:05.10]A"_s << false << u""_s << QStringList{u"5100-10100|A|~"_s};
        // [00:05.1] is not a tag, so its whole piece is dropped and only B remains, at 6000-11000.
        QTest::newRow("one-digit fraction is no tag")
            << u"[00:05.1]A\n[00:06.00]B"_s << false << u""_s << QStringList{u"6000-11000|B|~"_s};
        // Three-digit minutes are accepted: 120 × 60000 = 7200000 ms.
        QTest::newRow("three-digit minutes")
            << u"[120:00.00]Late"_s << false << u""_s << QStringList{u"7200000-7205000|Late|~"_s};
        // Only text that is exactly // becomes empty; with a leading space or a third slash the
        // text is kept as written.
        QTest::newRow("empty text marker")
            << u"[00:01.00]//\n[00:02.00] //\n[00:03.00]///"_s << false << u""_s
            << QStringList{u"1000-2000||~"_s, u"2000-3000| //|~"_s, u"3000-8000|///|~"_s};
        // Header tags (ti, ar, offset, by), blank pieces and untimed text all yield no line.
        QTest::newRow("header pieces dropped")
            << u"[ti:Title]\n[ar:Artist]\n[offset:0]\n\nuntimed\n[00:01.00]Line\n[by:Nobody]"_s << false << u""_s
            << QStringList{u"1000-6000|Line|~"_s};
        // Only the first tag gives the time; the second stays in the text.
        QTest::newRow("two tags in one piece")
            << u"[00:01.00][00:02.00]Text"_s << false << u""_s << QStringList{u"1000-6000|[00:02.00]Text|~"_s};
        // A tag amid the text is cut out and the text on both sides is joined, with no space added
        // or removed.
        QTest::newRow("tag inside the piece")
            << u"Before [00:03.00]after"_s << false << u""_s << QStringList{u"3000-8000|Before after|~"_s};
        // Pieces are split on the newline alone, so the carriage return of CRLF text stays at the
        // end of each line, and the empty piece after the last newline yields no line.
        QTest::newRow("carriage return stays in the line")
            << u"[00:01.00]A\r\n[00:02.00]B\r\n"_s << false << u""_s
            << QStringList{u"1000-2000|A\r|~"_s, u"2000-7000|B\r|~"_s};
        // Lines are not sorted: Ten stays first and ends at Five's start, giving an end of 5000
        // before its start of 10000.
        QTest::newRow("lines out of order keep their order")
            << u"[00:10.00]Ten\n[00:05.00]Five\n[00:20.00]Twenty"_s << false << u""_s
            << QStringList{u"10000-5000|Ten|~"_s, u"5000-20000|Five|~"_s, u"20000-25000|Twenty|~"_s};
        // The extension's header gives no line. Its lines pair with the main lines of equal time,
        // and its // marker gives a present, empty extension text rather than ~.
        QTest::newRow("extension with identical tags")
            << two << true << u"[ti:Titel]\n[00:01.00]Eins\n[00:02.00]//"_s
            << QStringList{u"1000-2000|One|Eins"_s, u"2000-7000|Two|"_s};
        // With the extension's second time at 2500 instead of 2000, the row expects no extension
        // text on either line, even on One, whose time matches.
        QTest::newRow("extension with different tags")
            << two << true << u"[00:01.00]Eins\n[00:02.50]Zwei"_s
            << QStringList{u"1000-2000|One|~"_s, u"2000-7000|Two|~"_s};
        // With an extra extension line at the end, One still gets Eins but Two gets none, although
        // Zwei carries Two's time.
        QTest::newRow("extension with one line more")
            << two << true << u"[00:01.00]Eins\n[00:02.00]Zwei\n[00:03.00]Drei"_s
            << QStringList{u"1000-2000|One|Eins"_s, u"2000-7000|Two|~"_s};
        // Equal times on both sides pair in order, the first 1000 ms main line with the first 1000
        // ms extension line. Two neighbouring lines that start together give One a zero-length
        // span, 1000-1000.
        QTest::newRow("first of equal extension lines")
            << u"[00:01.00]One\n[00:01.00]Again\n[00:02.00]Two"_s << true
            << u"[00:01.00]Eins\n[00:01.00]Noch\n[00:02.00]Zwei"_s
            << QStringList{u"1000-1000|One|Eins"_s, u"1000-2000|Again|Noch"_s, u"2000-7000|Two|Zwei"_s};
        // An extension line with no main counterpart leaves One without Eins; only Three is
        // paired.
        QTest::newRow("extension with a line more in the middle")
            << u"[00:01.00]One\n[00:03.00]Three"_s << true << u"[00:01.00]Eins\n[00:02.00]Zwei\n[00:03.00]Drei"_s
            << QStringList{u"1000-3000|One|~"_s, u"3000-8000|Three|Drei"_s};
        // With Zwei absent from the extension, only Three gets its extension text; One and Two get
        // none.
        QTest::newRow("extension with a line less in the middle")
            << u"[00:01.00]One\n[00:02.00]Two\n[00:03.00]Three"_s << true << u"[00:01.00]Eins\n[00:03.00]Drei"_s
            << QStringList{u"1000-2000|One|~"_s, u"2000-3000|Two|~"_s, u"3000-8000|Three|Drei"_s};
        // Two main lines sit at 1000 ms and one extension line does: Eins goes to the later main
        // line, Again, and One gets none.
        QTest::newRow("main lines with equal tags, extension without")
            << u"[00:01.00]One\n[00:01.00]Again\n[00:02.00]Two"_s << true << u"[00:01.00]Eins\n[00:02.00]Zwei"_s
            << QStringList{u"1000-1000|One|~"_s, u"1000-2000|Again|Eins"_s, u"2000-7000|Two|Zwei"_s};
        // When both texts share the same out-of-order sequence of times, every line is paired.
        QTest::newRow("both out of time order alike")
            << u"[00:10.00]Ten\n[00:05.00]Five\n[00:20.00]Twenty"_s << true
            << u"[00:10.00]Zehn\n[00:05.00]Fuenf\n[00:20.00]Zwanzig"_s
            << QStringList{u"10000-5000|Ten|Zehn"_s, u"5000-20000|Five|Fuenf"_s, u"20000-25000|Twenty|Zwanzig"_s};
        // When the extension's first two times are swapped relative to the main text, only Three
        // is paired.
        QTest::newRow("extension out of order, main in order")
            << u"[00:01.00]One\n[00:02.00]Two\n[00:03.00]Three"_s << true
            << u"[00:02.00]Zwei\n[00:01.00]Eins\n[00:03.00]Drei"_s
            << QStringList{u"1000-2000|One|~"_s, u"2000-3000|Two|~"_s, u"3000-8000|Three|Drei"_s};
        // An extension with no main text gives an empty model; no lines are made from the
        // extension alone.
        QTest::newRow("extension alone") << u""_s << true << u"[00:01.00]Eins"_s << QStringList{};
        // In word-timed text, [start,duration] opens a line and (start,duration) pairs time the
        // words and are removed from the text. The first line ends at the next line's start, 2000,
        // not at 1000 + 900; the last line ends at 2000 + 800 = 2800.
        QTest::newRow("word-timed lines")
            << u"[1000,900]Good (1000,400)day(1400,500)\n[2000,800]Bye(2000,800)!"_s << false << u""_s
            << QStringList{u"1000-2000|Good day|~"_s, u"2000-2800|Bye!|~"_s};
        // Word-timed text inside an element's LyricContent attribute is read, and its [ti:x]
        // header yields no line.
        QTest::newRow("word-timed inside LyricContent")
            << u"<Lyric_1 LyricType=\"1\" LyricContent=\"[ti:x]\n[1000,500]Hi(1000,500)\n\"/>\n"_s << false << u""_s
            << QStringList{u"1000-1500|Hi|~"_s};
        // A word-timed extension pairs with an LRC main line of the same start, 1000 ms, and the
        // row expects the joined line to end at 6000.
        QTest::newRow("word-timed extension")
            << u"[00:01.00]Hi"_s << true << u"[1000,5000]Hallo(1000,5000)"_s << QStringList{u"1000-6000|Hi|Hallo"_s};
        // One word-timed tag switches the whole text to that format: the LRC tags become plain
        // text, the untagged Gone line is dropped, and the line at 3 ms ends at 3 + 5000 = 5003.
        QTest::newRow("a word-timed tag makes the whole text word-timed")
            << u"[00:01.00]See [3,4]\n[00:02.00]Gone"_s << false << u""_s
            << QStringList{u"3-5003|[00:01.00]See |~"_s};
    }

    // Builds the model from the row's texts and checks three things: the described lines, that
    // isEmpty agrees with an empty expectation, and that a second getModel returns an equal model.
    void build()
    {
        QFETCH(QString, main);
        QFETCH(bool, withExt);
        QFETCH(QString, ext);
        QFETCH(QStringList, lines);

        auto builder = LyricsModelBuilder::create();
        builder.bindLyricToMain(main);
        if (withExt) {
            builder.bindLyricToExt(ext);
        }
        const TranscriptModel model = builder.getModel();
        QCOMPARE(describe(model), lines);
        QCOMPARE(model.isEmpty(), lines.isEmpty());
        // Building again changes nothing.
        QCOMPARE(builder.getModel(), model);
    }

    // Each row gives a tag, the expected milliseconds (-1 for no time) and whether the call throws
    // LyricParseError.
    void timeTagToTS_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<qint64>("ms"); // -1: none
        QTest::addColumn<bool>("fails");

        // 62470 = 1 × 60000 + 2 × 1000 + 47 × 10, since a two-digit fraction is read as
        // hundredths.
        QTest::newRow("two-digit fraction") << u"[01:02.47]"_s << qint64(62470) << false;
        QTest::newRow("three-digit fraction") << u"[00:05.100]"_s << qint64(5100) << false;
        QTest::newRow("padded fraction") << u"[00:05.10]"_s << qint64(5100) << false;
        QTest::newRow("three-digit minutes") << u"[120:00.00]"_s << qint64(7200000) << false;
        // 100 × 60000 + 0 + 125 = 6000125, with all three fields at their widest.
        QTest::newRow("all three widest") << u"[100:00.125]"_s << qint64(6000125) << false;
        QTest::newRow("around spaces") << u"  [00:01.00] "_s << qint64(1000) << false;
        // Input that is not a tag, or is malformed, gives no time rather than an error; only the
        // rows below, shaped like a time but with a wrong separator, throw.
        QTest::newRow("one-digit fraction") << u"[00:05.1]"_s << qint64(-1) << false;
        QTest::newRow("empty") << u""_s << qint64(-1) << false;
        QTest::newRow("blank") << u" \t "_s << qint64(-1) << false;
        QTest::newRow("header") << u"[ti:Title]"_s << qint64(-1) << false;
        QTest::newRow("colon before fraction") << u"[01:02:47]"_s << qint64(-1) << true;
        QTest::newRow("comma before fraction") << u"[01:02,47]"_s << qint64(-1) << true;
        // A letter where the dot goes also throws when the minutes have three digits.
        QTest::newRow("letter after three-digit minutes") << u"[100:02x47]"_s << qint64(-1) << true;
    }

    void timeTagToTS()
    {
        QFETCH(QString, tag);
        QFETCH(qint64, ms);
        QFETCH(bool, fails);

        // A throwing row returns after the check because it has no result to compare.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(LyricParseError, ParserLrc::timeTagToTS(tag));
            return;
        }
        const std::optional<qint64> result = ParserLrc::timeTagToTS(tag);
        // value_or(-1) turns "no time" into the -1 the rows use.
        QCOMPARE(result.value_or(-1), ms);
    }

    // Single pieces as the LRC parser reads them, each also held against the
    // tag pattern and timeTagToTS, whose reading the parser keeps.
    void lrcPiece_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("line"); // "start|text", empty for none, "fails" for an error

        // smile is one code point stored as two UTF-16 units; lone is a high surrogate with no
        // partner, which is not valid UTF-16.
        const QString smile = u"\U0001F600"_s;
        const QString lone = QString(QChar(0xd800));

        QTest::newRow("two-digit fraction") << u"[00:01.50]x"_s << u"1500|x"_s;
        QTest::newRow("three-digit fraction") << u"[00:01.500]x"_s << u"1500|x"_s;
        // 12 × 60000 + 34 × 1000 + 567 = 754567.
        QTest::newRow("three-digit fraction, not padded") << u"[12:34.567]x"_s << u"754567|x"_s;
        // Fractions of one or four digits, one-digit minutes or seconds and four-digit minutes do
        // not match, so the piece gives no line.
        QTest::newRow("one-digit fraction") << u"[00:01.5]x"_s << u""_s;
        QTest::newRow("four-digit fraction") << u"[00:01.5000]x"_s << u""_s;
        QTest::newRow("one-digit minutes") << u"[0:01.00]x"_s << u""_s;
        QTest::newRow("three-digit minutes") << u"[000:01.00]x"_s << u"1000|x"_s;
        QTest::newRow("four-digit minutes") << u"[0000:01.00]x"_s << u""_s;
        QTest::newRow("one-digit seconds") << u"[00:1.00]x"_s << u""_s;
        QTest::newRow("no text") << u"[00:01.00]"_s << u"1000|"_s;
        QTest::newRow("blank") << u""_s << u""_s;
        QTest::newRow("spaces") << u"   "_s << u""_s;
        // The first well-formed tag wins; later tags, a stray [ before it or a malformed tag
        // before it stay in the text.
        QTest::newRow("several tags") << u"[00:01.00][00:02.00]x[00:03.00]"_s << u"1000|[00:02.00]x[00:03.00]"_s;
        QTest::newRow("a bracket before the tag") << u"[[00:01.00]x"_s << u"1000|[x"_s;
        QTest::newRow("a broken tag before the tag") << u"[00:1.00][00:02.00]x"_s << u"2000|[00:1.00]x"_s;
        QTest::newRow("tag amid the text") << u"ab[00:01.00]cd"_s << u"1000|abcd"_s;
        // Once the tag is cut out, the remaining text is //, which becomes empty.
        QTest::newRow("marker around the tag") << u"/[00:01.00]/"_s << u"1000|"_s;
        QTest::newRow("marker after the tag") << u"[00:01.00]//"_s << u"1000|"_s;
        QTest::newRow("a bracket after the tag") << u"[00:01.00]]"_s << u"1000|]"_s;
        QTest::newRow("carriage return") << u"[00:01.00]x\r"_s << u"1000|x\r"_s;
        // A byte order mark before the tag stays in the text.
        QTest::newRow("byte order mark") << u"\uFEFF[00:01.00]x"_s << u"1000|\uFEFFx"_s;
        // A tag that is cut short is no tag.
        QTest::newRow("cut short at the end") << u"x [00:01.0"_s << u""_s;
        QTest::newRow("cut short after the separator") << u"[00:01."_s << u""_s;
        QTest::newRow("opening bracket alone") << u"["_s << u""_s;
        // Only ASCII digits count; Arabic-Indic digits make no tag.
        QTest::newRow("other digits") << u"[00:01.\u0661\u0662]x"_s << u""_s;
        // These pieces match the tag pattern, but timeTagToTS rejects what stands in the dot's
        // place, so both readings throw. The rows cover a colon, a carriage return, and a
        // character outside the basic plane that the pattern takes as one character.
        QTest::newRow("colon before fraction") << u"[01:02:47]x"_s << u"fails"_s;
        QTest::newRow("carriage return before fraction") << u"[00:01\r00]x"_s << u"fails"_s;
        // With three-digit minutes, a colon in the dot's place is read as a time, 6047100, instead
        // of throwing.
        QTest::newRow("three-digit minutes, colon before fraction") << u"[100:02:47]x"_s << u"6047100|x"_s;
        QTest::newRow("a character beyond the basic plane in the text")
            << u"[00:01.00]"_s + smile << u"1000|"_s + smile;
        QTest::newRow("a character beyond the basic plane before fraction")
            << u"[00:01"_s + smile + u"00]x"_s << u"fails"_s;
        // One unpaired surrogate anywhere in the piece, even after the tag, keeps the pattern from
        // matching at all, so there is no line.
        QTest::newRow("a lone surrogate hides every tag") << u"[00:01.00]x"_s + lone << u""_s;
    }

    // Reads each piece in two ways, and both must agree with the row: first the tag pattern with
    // timeTagToTS, then the parser, once for main text and once for extension text.
    void lrcPiece()
    {
        QFETCH(QString, piece);
        QFETCH(QString, line);

        // What the tag pattern and timeTagToTS make of the piece.
        QString byPattern;
        // Only the first match is used: the tag is cut from the text, and a remaining // is
        // treated as the empty-text marker.
        if (const QRegularExpressionMatch tag = ParserLrc::tagPattern().match(piece); tag.hasMatch()) {
            QString text = piece;
            text.remove(tag.capturedStart(), tag.capturedLength());
            if (text == u"//"_s) {
                text.clear();
            }
            try {
                // capturedView holds only the matched tag, so timeTagToTS sees it without the
                // surrounding text.
                byPattern = QString::number(ParserLrc::timeTagToTS(tag.capturedView()).value_or(-1)) + u'|' + text;
            } catch (const LyricParseError &) {
                byPattern = u"fails"_s;
            }
        }
        QCOMPARE(byPattern, line);

        // The parser must give the same start and text whichever slot it fills.
        for (const bool isMain : {true, false}) {
            QString parsed;
            try {
                const QList<TranscriptLine> lines = ParserLrc(piece).parseLines(isMain);
                // A single piece can give at most one line.
                QVERIFY(lines.size() <= 1);
                if (!lines.isEmpty()) {
                    // The text lands in the slot chosen by isMain and must be present, even when
                    // it is empty.
                    const std::optional<QString> &text = isMain ? lines[0].mainText : lines[0].extText;
                    QVERIFY(text);
                    parsed = QString::number(lines[0].startTime.value_or(-1)) + u'|' + *text;
                }
            } catch (const LyricParseError &) {
                parsed = u"fails"_s;
            }
            QCOMPARE(parsed, line);
        }
    }

    // An unreadable tag anywhere ends the whole parse.
    void unreadableTagFails_data()
    {
        QTest::addColumn<QString>("text");
        // The unreadable tag is in the middle, so the good lines around it do not save the parse.
        QTest::newRow("LRC tag") << u"[00:01.00]A\n[01:02:47]B\n[00:03.00]C"_s;
        // Eleven-digit numbers are out of range, both in a word's timing and in a line tag.
        QTest::newRow("word timing beyond range") << u"[1000,500]Hi(99999999999,5)"_s;
        QTest::newRow("line tag beyond range") << u"[99999999999,500]Hi"_s;
    }

    // Checked at the smart parser, at the builder's main binding, and at its extension binding
    // after a good main text.
    void unreadableTagFails()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(LyricParseError, ParserSmart(text).parseLines());
        QVERIFY_THROWS_EXCEPTION(LyricParseError, LyricsModelBuilder::create().bindLyricToMain(text));
        QVERIFY_THROWS_EXCEPTION(LyricParseError,
                                 LyricsModelBuilder::create().bindLyricToMain(u"[00:01.00]A"_s).bindLyricToExt(text));
    }

    void extensionTextGoesToTheExtension()
    {
        // Parsing for the extension fills only extText; the main text, end time and spans are left
        // absent.
        const QList<TranscriptLine> lines = ParserLrc(u"[00:01.00]A\n[00:02.00]//"_s).parseLines(false);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].extText, u"A"_s);
        QCOMPARE(lines[0].mainText, std::nullopt);
        QCOMPARE(lines[1].extText, u""_s);
        QCOMPARE(lines[0].endTime, std::nullopt); // end times come with the model
        QCOMPARE(lines[0].spans, std::nullopt);
    }

    void wordSpans()
    {
        // "!" follows the last timed word, and [2000,0] is a line with no words at all.
        const QList<TranscriptLine> lines =
            ParserSmart(u"[1000,900]Good (1000,400)day(1400,500)!\n[2000,0]"_s).parseLines();
        QCOMPARE(lines.size(), 2);
        // Each span holds its text, its offset into the line's main text, its start and its
        // duration. "day" sits at offset 5, after the five characters of "Good ". The untimed !
        // joins the text but gets no span.
        const QList<TranscriptSpan> spans{{u"Good "_s, 0, 1000, 400}, {u"day"_s, 5, 1400, 500}};
        QCOMPARE(lines[0].spans, spans);
        QCOMPARE(lines[0].mainText, u"Good day!"_s);
        // A line with no words has an empty span list rather than an absent one, unlike an LRC
        // line, whose spans are absent.
        QCOMPARE(lines[1].spans, QList<TranscriptSpan>{});
        QCOMPARE(lines[1].mainText, u""_s);
    }
};

// Runs without a GUI application object, since nothing is drawn.
QTEST_GUILESS_MAIN(TestLyricParsing)
#include "tst_lyric_parsing.moc"

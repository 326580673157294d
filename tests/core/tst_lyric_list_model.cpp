// The playing line for a position, and the transcript as a list for the view.
#include "transcript/lyrics_model_builder.h"
#include "transcript/transcript_file.h"
#include "transcript/playing_line_index.h"
#include "transcript/transcript_list_model.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

// Lines with these start times (-1: none) and the builder's end times.
QList<TranscriptLine> linesStartingAt(const QList<qint64> &starts)
{
    // A start of -1 leaves startTime unset, and mainText is the start as text (for example "-1").
    // fillEndTimes then sets the end times, which for {1000, 2000, 4000} are 2000, 4000 and 9000.
    QList<TranscriptLine> lines;
    for (const qint64 start : starts) {
        TranscriptLine line;
        if (start >= 0) {
            line.startTime = start;
        }
        line.mainText = QString::number(start);
        lines << line;
    }
    LyricsModelBuilder::fillEndTimes(lines);
    return lines;
}

TranscriptModel threeLines()
{
    // Gives main lines starting at 1000, 2000 and 4000 ms. The third ext line "//" reads back as
    // an empty extText in the roles test.
    return LyricsModelBuilder::create()
        .bindLyricToMain(u"[00:01.00]One\n[00:02.00]Two\n[00:04.00]Three"_s)
        .bindLyricToExt(u"[00:01.00]Eins\n[00:02.00]Zwei\n[00:04.00]//"_s)
        .getModel();
}

} // namespace

class TestLyricListModel : public QObject
{
    Q_OBJECT

private slots:
    void lineAt_data()
    {
        QTest::addColumn<QList<qint64>>("starts");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("row");

        // These rows expect the row with the latest start at or before the position, with ties
        // going to the later row. They expect -1 when no start is at or before the position, and
        // the last row after its end.
        const QList<qint64> inOrder{1000, 2000, 4000}; // ends 2000, 4000, 9000
        QTest::newRow("no lines") << QList<qint64>{} << qint64(1000) << -1;
        QTest::newRow("before the first line") << inOrder << qint64(999) << -1;
        QTest::newRow("at zero") << inOrder << qint64(0) << -1;
        QTest::newRow("negative position") << inOrder << qint64(-5) << -1;
        QTest::newRow("at the first start") << inOrder << qint64(1000) << 0;
        QTest::newRow("inside a line") << inOrder << qint64(1999) << 0;
        QTest::newRow("at the next start") << inOrder << qint64(2000) << 1;
        QTest::newRow("inside the last line") << inOrder << qint64(8999) << 2;
        QTest::newRow("after the last end") << inOrder << qint64(60000) << 2;
        // Two lines start at 1000, so the later one, row 1, plays.
        QTest::newRow("equal starts: the last") << QList<qint64>{1000, 1000, 2000} << qint64(1000) << 1;
        QTest::newRow("no start: before") << QList<qint64>{-1, 1000, -1, 3000} << qint64(500) << -1;
        // At 2500, row 2 has no start and is passed over, so row 1 (start 1000) still plays.
        QTest::newRow("no start: skipped") << QList<qint64>{-1, 1000, -1, 3000} << qint64(2500) << 1;
        QTest::newRow("no start: last") << QList<qint64>{-1, 1000, -1, 3000} << qint64(3000) << 3;
        QTest::newRow("no start anywhere") << QList<qint64>{-1, -1} << qint64(3000) << -1;
        QTest::newRow("out of order: before all") << QList<qint64>{10000, 5000, 20000} << qint64(4000) << -1;
        QTest::newRow("out of order: earliest") << QList<qint64>{10000, 5000, 20000} << qint64(7000) << 1;
        // At 12000 the latest start not after it is 10000, which is row 0 even though row 1 starts
        // earlier.
        QTest::newRow("out of order: first in text") << QList<qint64>{10000, 5000, 20000} << qint64(12000) << 0;
        QTest::newRow("out of order: latest") << QList<qint64>{10000, 5000, 20000} << qint64(25000) << 2;
    }

    void lineAt()
    {
        QFETCH(QList<qint64>, starts);
        QFETCH(qint64, position);
        QFETCH(int, row);
        QCOMPARE(PlayingLineIndex(linesStartingAt(starts)).lineAt(position), row);
    }

    // In a transcript in time order the playing line is the one whose start
    // and end time contain the position.
    void lineAtContainsThePosition()
    {
        // The fixed seed makes every run draw the same starts.
        QRandomGenerator random(7);
        QList<qint64> starts;
        qint64 start = 500;
        for (int i = 0; i < 400; ++i) {
            starts << start;
            // A step of 0 gives equal starts. Such a line can't contain any position, so the index
            // must pick the later of the equal rows.
            start += random.bounded(0, 6000); // some lines take no time at all
        }
        const QList<TranscriptLine> lines = linesStartingAt(starts);
        const PlayingLineIndex index(lines);
        // Steps of 37 ms probe positions all through the transcript, up to the last end time.
        for (qint64 position = 0; position < *lines.last().endTime; position += 37) {
            int containing = -1;
            for (int row = 0; row < lines.size(); ++row) {
                // Scans every row and keeps the last one whose half-open range [start, end) holds
                // the position.
                if (*lines[row].startTime <= position && position < *lines[row].endTime) {
                    containing = row;
                }
            }
            QCOMPARE(index.lineAt(position), containing);
        }
    }

    void roles()
    {
        TranscriptListModel list;
        list.setTranscript(threeLines());
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.property("count").toInt(), 3);

        const QHash<int, QByteArray> names = list.roleNames();
        // Looks each role up by its name in roleNames, so the test follows the names the view uses
        // and not the enum values.
        const auto value = [&](int row, const char *role) {
            return list.data(list.index(row), names.key(role));
        };
        QCOMPARE(value(0, "mainText").toString(), u"One"_s);
        QCOMPARE(value(0, "extText").toString(), u"Eins"_s);
        QCOMPARE(value(0, "startMs").toLongLong(), 1000);
        QCOMPARE(value(0, "endMs").toLongLong(), 2000);
        QCOMPARE(value(2, "extText").toString(), u""_s);
        QCOMPARE(value(2, "endMs").toLongLong(), 9000);
        // Row 3 is past the three rows, so data gives an invalid QVariant.
        QVERIFY(!value(3, "mainText").isValid());

        TranscriptModel untimed;
        untimed.lines << TranscriptLine{};
        list.setTranscript(untimed);
        QCOMPARE(value(0, "mainText").toString(), u""_s);
        QCOMPARE(value(0, "extText").toString(), u""_s);
        // A line without times reports -1 for both startMs and endMs.
        QCOMPARE(value(0, "startMs").toLongLong(), -1);
        QCOMPARE(value(0, "endMs").toLongLong(), -1);
    }

    // Position reports move currentIndex, announced only when the playing
    // line changes, and never touch the rows.
    void currentIndexFollowsPosition()
    {
        TranscriptListModel list;
        list.setTranscript(threeLines());
        QCOMPARE(list.currentIndex(), -1);

        QSignalSpy current(&list, &TranscriptListModel::currentIndexChanged);
        QSignalSpy position(&list, &TranscriptListModel::positionChanged);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy layout(&list, &QAbstractItemModel::layoutChanged);

        // Pairs of a reported position in ms and the row expected to be current after it. They
        // include a seek back and a jump to 0.
        const QList<std::pair<qint64, int>> reports{
            {500, -1}, {999, -1}, {1000, 0}, {1200, 0}, {1999, 0}, {2000, 1}, {3000, 1},
            {1500, 0}, // seek back
            {4000, 2}, {9000, 2}, {60000, 2}, {0, -1},
        };
        QList<int> announced;
        for (const auto &[ms, row] : reports) {
            const qsizetype before = current.size();
            list.setPosition(ms);
            QCOMPARE(list.position(), ms);
            QCOMPARE(list.currentIndex(), row);
            if (current.size() > before) {
                announced << row;
            }
        }
        // Announced only on change: 0 at 1000, 1 at 2000, 0 at the seek back to 1500, 2 at 4000,
        // and -1 at 0.
        QCOMPARE(announced, (QList<int>{0, 1, 0, 2, -1}));
        QCOMPARE(current.size(), 5);
        // Each report differs from the one before, so each emits positionChanged.
        QCOMPARE(position.size(), reports.size());
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(layout.size(), 0);

        // Reporting the current position again emits nothing.
        list.setPosition(0); // the same position again
        QCOMPARE(position.size(), reports.size());
        QCOMPARE(current.size(), 5);
        // indexAt only looks up a row and leaves currentIndex alone.
        QCOMPARE(list.indexAt(2500), 1);
        QCOMPARE(list.currentIndex(), -1);
    }

    // A new transcript is a reset; the playing line is found again at the
    // current position.
    void newTranscript()
    {
        TranscriptListModel list;
        // The position is set before there is any transcript. setTranscript must then resolve 2500
        // to row 1.
        list.setPosition(2500);
        QSignalSpy current(&list, &TranscriptListModel::currentIndexChanged);
        QSignalSpy count(&list, &TranscriptListModel::countChanged);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

        list.setTranscript(threeLines());
        QCOMPARE(list.currentIndex(), 1);
        QCOMPARE(reset.size(), 1);
        // The count goes from 0 to 3.
        QCOMPARE(count.size(), 1);
        QCOMPARE(current.size(), 1);

        list.setTranscript(threeLines()); // same rows, but new ones
        QCOMPARE(list.currentIndex(), 1);
        QCOMPARE(reset.size(), 2);
        // The count stays 3, so there is no countChanged. currentIndexChanged is still emitted
        // after the reset, though the row is again 1.
        QCOMPARE(count.size(), 1);
        QCOMPARE(current.size(), 2);

        list.setTranscript(TranscriptModel{});
        QCOMPARE(list.currentIndex(), -1);
        QCOMPARE(list.rowCount(), 0);
        // The count goes from 3 to 0 and the current row drops to -1.
        QCOMPARE(count.size(), 2);
        QCOMPARE(current.size(), 3);
    }

    // Text layout of one very long line takes minutes: the view is handed
    // at most maxLineChars characters of a line, cut with an ellipsis, never
    // inside a surrogate pair; the model keeps the whole line.
    void longLinesReachTheViewBounded_data()
    {
        constexpr qsizetype max = transcript_limits::maxLineChars;
        const QString face = QString::fromUcs4(U"\U0001F600"); // two UTF-16 units
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short") << u"a line"_s << u"a line"_s;
        QTest::newRow("at the bound") << QString(max, u'x') << QString(max, u'x');
        // One unit over the bound keeps max units and adds the ellipsis U+2026.
        QTest::newRow("one over") << QString(max + 1, u'x') << QString(max, u'x') + QChar(0x2026);
        QTest::newRow("a megabyte without breaks") << QString(1024 * 1024, u'x') << QString(max, u'x') + QChar(0x2026);
        // The pair would take units max-1 and max, so it is dropped whole rather than split, and
        // only max-1 x's remain.
        QTest::newRow("pair across the bound") << (QString(max - 1, u'x') + face + u"tail"_s)
                                               << QString(max - 1, u'x') + QChar(0x2026);
        // The pair takes units max-2 and max-1, which fit within max, so it is kept before the
        // ellipsis.
        QTest::newRow("pair before the bound") << (QString(max - 2, u'x') + face + u"tail"_s)
                                               << QString(max - 2, u'x') + face + QChar(0x2026);
    }
    void longLinesReachTheViewBounded()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TranscriptModel transcript;
        TranscriptLine line;
        line.startTime = 0;
        line.mainText = text;
        line.extText = text;
        transcript.lines << line;
        TranscriptListModel list;
        list.setTranscript(transcript);
        QCOMPARE(list.data(list.index(0), TranscriptListModel::MainTextRole).toString(), shown);
        QCOMPARE(list.data(list.index(0), TranscriptListModel::ExtTextRole).toString(), shown);
        // Only the view's copy is cut: the stored mainText keeps its full length.
        QCOMPARE(list.transcript().lines.first().mainText->size(), text.size());
    }
};

QTEST_GUILESS_MAIN(TestLyricListModel)
#include "tst_lyric_list_model.moc"

// SqlManager against real database files in a temporary directory.
#include "common/logging.h"
#include "db_helpers/sql_manager.h"
#include "support/raw_sql.h"
#include "support/settle.h"
#include "support/stdout_capture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>



using namespace Qt::StringLiterals;
using halvane::testing::rawQuery;
using namespace halvane;
using halvane::testing::settle;
using halvane::testing::StdoutCapture;

namespace {

// Collects the "number" value of each row, in row order, as text so that a query result can be
// compared with an expected list. A row without that column contributes an empty string, and an
// empty Rows gives an empty list.
QStringList numbersOf(const Rows &rows)
{
    QStringList numbers;
    for (const Row &row : rows) {
        numbers.append(row.value(u"number"_s).toString());
    }
    return numbers;
}

// Gives the SHA-256 digest of the file's full contents. A test takes it before and after
// SqlManager has had the file open, to show that not one byte changed.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}


} // namespace

// Each test function, and each data row, works on its own database file in one shared temporary
// directory. init() builds a fresh manager on that file and cleanup() destroys it.
class TestSqlManager : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so every test's file sits in the same directory and is
    // removed with it when the run ends.
    QTemporaryDir m_dir;
    // Held by pointer so that a test can reset it to close the database, read or rewrite the file
    // directly, and then build a new manager on the same path.
    std::unique_ptr<SqlManager> m_sql;
    QString m_path;

    // Adds one message row whose title and url are derived from the number, e.g. "47-0101" gives
    // the title "Title 47-0101". The future is dropped, so the write is not awaited here. The
    // tests rely on a later awaited read seeing it.
    void addMessage(qint64 id, const QString &number, const QString &year)
    {
        m_sql->insertByMap(u"message"_s, {{u"id"_s, id},
                                          {u"number"_s, number},
                                          {u"title"_s, u"Title "_s + number},
                                          {u"year"_s, year},
                                          {u"url"_s, u"http://example.invalid/"_s + number}});
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The data tag is appended after ".db", e.g. listConditions with the row "in, empty" uses
        // "db-listConditions.dbin, empty". This keeps each data row on a separate file.
        m_path = m_dir.filePath(u"db-%1.db"_s.arg(QTest::currentTestFunction()) + QTest::currentDataTag());
        // Ensures no file already exists at the path before the manager is built on it.
        QFile::remove(m_path);
        m_sql = std::make_unique<SqlManager>(m_path);
    }
    // Destroying the manager closes its database before the next init opens another.
    void cleanup() { m_sql.reset(); }

    void newFileGetsTheSchema()
    {
        // createDatabase reports the path it opened, which must be the path the manager was built
        // with.
        const auto opened = settle(m_sql->createDatabase());
        QVERIFY2(opened.ok(), qPrintable(opened.error));
        QCOMPARE(*opened.value, m_path);
        // The manager is closed first so the raw connection reads the file as it was written.
        m_sql.reset();
        // Version 1 is the schema version the manager stamps. The damaged-file test expects a
        // refusal naming any other value.
        QCOMPARE(rawQuery(m_path, u"PRAGMA user_version"_s), QStringList{u"1"_s});
        // Ordering by rowid lists the tables in creation order. The exact CREATE text is compared,
        // so any change to a column list or its spacing fails this check.
        QCOMPARE(rawQuery(m_path, u"SELECT sql FROM sqlite_master ORDER BY rowid"_s),
                 (QStringList{
                     u"CREATE TABLE settings(id INTEGER PRIMARY KEY,project TEXT,setup TEXT)"_s,
                     u"CREATE TABLE message(id INTEGER PRIMARY KEY,number TEXT,title TEXT,year TEXT,address TEXT,url TEXT)"_s,
                     u"CREATE TABLE collect(id INTEGER PRIMARY KEY,number TEXT)"_s,
                     u"CREATE TABLE playlist(id INTEGER PRIMARY KEY,playlist TEXT)"_s,
                     u"CREATE TABLE plDetail(id INTEGER PRIMARY KEY,category TEXT,number TEXT)"_s,
                     u"CREATE TABLE listened(id INTEGER PRIMARY KEY,number TEXT)"_s,
                 }));
    }

    // Each row names one of four list queries, a year for the year-filtered ones, the list of
    // numbers, and the numbers expected back in order. The messages are 47-0101 and 47-0202 in
    // 1947, and 48-0303, 48-0404 and 123 in 1948.
    void listConditions_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QVariantList>("numbers");
        QTest::addColumn<QStringList>("expected");

        // 99-9999 matches no message, so "in" returns two rows and "not in" excludes only two.
        const QVariantList some{u"47-0101"_s, u"48-0303"_s, u"99-9999"_s};
        QTest::newRow("in") << "in" << "" << some << QStringList{u"47-0101"_s, u"48-0303"_s};
        // With an empty list, "in" matches nothing while "not in" keeps every row, within a year
        // too.
        QTest::newRow("in, empty") << "in" << "" << QVariantList{} << QStringList{};
        QTest::newRow("not in") << "notIn" << "" << some << QStringList{u"47-0202"_s, u"48-0404"_s, u"123"_s};
        QTest::newRow("not in, empty") << "notIn" << "" << QVariantList{}
                                       << QStringList{u"47-0101"_s, u"47-0202"_s, u"48-0303"_s, u"48-0404"_s, u"123"_s};
        QTest::newRow("year in") << "yearIn" << "1948" << some << QStringList{u"48-0303"_s};
        QTest::newRow("year in, empty") << "yearIn" << "1948" << QVariantList{} << QStringList{};
        // Of the two 1947 messages, 47-0101 is listed, which leaves only 47-0202.
        QTest::newRow("year not in") << "yearNotIn" << "1947" << some << QStringList{u"47-0202"_s};
        QTest::newRow("year not in, empty") << "yearNotIn" << "1948" << QVariantList{}
                                            << QStringList{u"48-0303"_s, u"48-0404"_s, u"123"_s};
        // The integer 123 finds the stored text "123".
        QTest::newRow("a number given as a number") << "in" << "" << QVariantList{123} << QStringList{u"123"_s};
        // The quotes and OR are taken as part of one number, which matches no row, rather than as
        // SQL that would match every row.
        QTest::newRow("quotes stay values") << "in" << "" << QVariantList{u"47-0101' OR '1'='1"_s} << QStringList{};
    }

    void listConditions()
    {
        QFETCH(QString, operation);
        QFETCH(QString, year);
        QFETCH(QVariantList, numbers);
        QFETCH(QStringList, expected);
        addMessage(1, u"47-0101"_s, u"1947"_s);
        addMessage(2, u"47-0202"_s, u"1947"_s);
        addMessage(3, u"48-0303"_s, u"1948"_s);
        addMessage(4, u"48-0404"_s, u"1948"_s);
        addMessage(5, u"123"_s, u"1948"_s);

        // Any operation other than in, notIn and yearIn falls through to queryYearNotListenList.
        auto outcome = operation == u"in"_s      ? settle(m_sql->queryListParams(numbers))
                     : operation == u"notIn"_s   ? settle(m_sql->queryListParamsNot(numbers))
                     : operation == u"yearIn"_s  ? settle(m_sql->queryYearListenList(year, numbers))
                                                 : settle(m_sql->queryYearNotListenList(year, numbers));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // The comparison is order-sensitive. The expected lists follow the id order of the added
        // messages.
        QCOMPARE(numbersOf(*outcome.value), expected);
    }

    // A list of 100,000 entries must still give correct counts from each of the four list queries.
    void listsOfAnyLength()
    {
        const QString year = u"1950"_s;
        for (int i = 0; i < 1000; ++i) {
            // Odd i go to 1950 and even i to 1951, which gives 500 messages per year.
            addMessage(i + 1, u"n%1"_s.arg(i), i % 2 ? year : u"1951"_s);
        }
        // 100,000 numbers: every even message and 99,500 that match nothing.
        QVariantList numbers;
        for (int i = 0; i < 100000; ++i) {
            // For i below 1000, even i give "n" + i, which matches the 500 even, 1951 messages.
            // Every other entry is "x" + i and matches nothing.
            numbers.append(i < 1000 ? (i % 2 == 0 ? u"n%1"_s.arg(i) : u"x%1"_s.arg(i)) : u"x%1"_s.arg(i));
        }
        // Expected counts: "in" finds the 500 even messages and "not in" the 500 odd ones. In 1951
        // all 500 are listed. In 1950 none is listed, so "not in" keeps all 500 and "in" finds 0.
        QCOMPARE(settle(m_sql->queryListParams(numbers)).value->size(), 500);
        QCOMPARE(settle(m_sql->queryListParamsNot(numbers)).value->size(), 500);
        QCOMPARE(settle(m_sql->queryYearListenList(u"1951"_s, numbers)).value->size(), 500);
        QCOMPARE(settle(m_sql->queryYearNotListenList(year, numbers)).value->size(), 500);
        QCOMPARE(settle(m_sql->queryYearListenList(year, numbers)).value->size(), 0);
    }

    void insertReplacesBySameId()
    {
        // No id is given, so these two become rows 1 and 2.
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, u"32k"_s}});
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"themeMode"_s}, {u"setup"_s, u"system"_s}});
        // Giving the existing id 1 replaces that row's values instead of failing, and the result
        // is the id 1.
        const auto replaced = settle(
            m_sql->insertByMap(u"settings"_s, {{u"id"_s, 1}, {u"project"_s, u"source"_s}, {u"setup"_s, u"128k"_s}}));
        QCOMPARE(*replaced.value, 1);
        const auto added = settle(m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"x"_s}, {u"setup"_s, u"y"_s}}));
        // The next generated id is 3 because the replacement added no row.
        QCOMPARE(*added.value, 3);
        // Only the requested columns come back, so "project" is absent. The id is read as a 64-bit
        // integer.
        const Rows rows = *settle(m_sql->queryListColumns(u"settings"_s, {u"id"_s, u"setup"_s})).value;
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).value(u"setup"_s).toString(), u"128k"_s);
        QCOMPARE(rows.at(0).value(u"id"_s).typeId(), QMetaType::LongLong);
        QVERIFY(!rows.at(0).contains(u"project"_s));
    }

    void numbersAreStoredAsText()
    {
        // Numbers sent for TEXT columns are expected back as text: 4712 as "4712", 1965.0 as
        // "1965" and 2.5 as "2.5". The id 7.0 is still found by the integer 7, and the unset
        // address reads as null.
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 7.0}, {u"number"_s, 4712}, {u"year"_s, 1965.0}, {u"title"_s, 2.5}});
        const Rows rows = *settle(m_sql->queryByParams(u"message"_s, u"id"_s, 7)).value;
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(u"number"_s), QVariant(u"4712"_s));
        QCOMPARE(rows[0].value(u"year"_s), QVariant(u"1965"_s));
        QCOMPARE(rows[0].value(u"title"_s), QVariant(u"2.5"_s));
        QVERIFY(rows[0].value(u"address"_s).isNull());
    }

    void queryListStateOrder_data()
    {
        QTest::addColumn<QString>("orderBy");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("fails");
        // An empty direction sorts like DESC, and lowercase "asc" is accepted.
        QTest::newRow("default") << "" << QStringList{u"c"_s, u"b"_s, u"a"_s} << false;
        QTest::newRow("DESC") << "DESC" << QStringList{u"c"_s, u"b"_s, u"a"_s} << false;
        QTest::newRow("ASC") << "ASC" << QStringList{u"a"_s, u"b"_s, u"c"_s} << false;
        QTest::newRow("asc") << "asc" << QStringList{u"a"_s, u"b"_s, u"c"_s} << false;
        // Anything other than ASC or DESC is refused. The message count staying at 3 shows the
        // appended DELETE never ran.
        QTest::newRow("not a direction") << "ASC; DELETE FROM message" << QStringList{} << true;
    }

    void queryListStateOrder()
    {
        QFETCH(QString, orderBy);
        QFETCH(QStringList, expected);
        QFETCH(bool, fails);
        // Added out of order as b, a, c with ids 2, 1, 3, so the results reflect sorting rather
        // than insertion order.
        addMessage(2, u"b"_s, u"1950"_s);
        addMessage(1, u"a"_s, u"1950"_s);
        addMessage(3, u"c"_s, u"1950"_s);
        const auto outcome = settle(m_sql->queryListState(orderBy));
        QCOMPARE(outcome.ok(), !fails);
        if (fails) {
            QVERIFY(outcome.error.contains(u"neither ASC nor DESC"_s));
            QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, 3);
        } else {
            QCOMPARE(numbersOf(*outcome.value), expected);
        }
    }

    // A reader of rows sees each value as stored, and the same value the
    // row's map holds.
    void rowCursorReadsValuesAsStored_data()
    {
        // The literal is pasted into a SELECT as its second column. The type and value are what
        // the cursor must report for it.
        QTest::addColumn<QString>("literal");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        // An integer reads as qint64, and the type-id check in the test catches a narrower int.
        QTest::newRow("integer") << "7" << int(RowCursor::Type::Integer) << QVariant::fromValue<qint64>(7);
        QTest::newRow("real") << "2.5" << int(RowCursor::Type::Float) << QVariant(2.5);
        QTest::newRow("text") << "'Zürich 信心'" << int(RowCursor::Type::Text) << QVariant(u"Zürich 信心"_s);
        // Empty text stays Text; it does not become Null.
        QTest::newRow("empty text") << "''" << int(RowCursor::Type::Text) << QVariant(QString(u""_s));
        // The length 2 is given explicitly so that the leading zero byte is kept in the expected
        // value.
        QTest::newRow("blob") << "X'00FF'" << int(RowCursor::Type::Blob) << QVariant(QByteArray("\x00\xff", 2));
        // NULL reads as an invalid QVariant.
        QTest::newRow("null") << "NULL" << int(RowCursor::Type::Null) << QVariant();
    }

    void rowCursorReadsValuesAsStored()
    {
        QFETCH(QString, literal);
        QFETCH(int, type);
        QFETCH(QVariant, value);
        // column and absent start at -2 so that a callback that never ran cannot pass the checks
        // expecting 1 and -1.
        struct Seen {
            int column = -2;
            int absent = -2;
            int type = -1;
            QVariant value;
            QByteArray utf8;
            Row map;
            Rows queried;
        };
        // Reads the same SQL twice, once through the row callback and once through query, so the
        // two paths can be compared.
        std::function<Seen(Connection &)> read = [literal](Connection &db) {
            const QString sql = u"SELECT 1 AS first, %1 AS second"_s.arg(literal);
            Seen seen;
            db.read(sql, {}, [&](const RowCursor &row) {
                // "first" is column 0, so "second" is column 1, and a name absent from the result
                // gives -1.
                seen.column = row.column(u"second");
                seen.absent = row.column(u"third");
                seen.type = int(row.type(seen.column));
                seen.value = row.value(seen.column);
                // utf8 is read only for text cells.
                if (row.type(seen.column) == RowCursor::Type::Text) {
                    seen.utf8 = row.utf8(seen.column).toByteArray();
                }
                seen.map = row.toMap();
            });
            seen.queried = db.query(sql);
            return seen;
        };
        const auto outcome = settle(m_sql->userRead<Seen>(u"reading"_s, std::move(read)));
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        const Seen &seen = *outcome.value;
        QCOMPARE(seen.column, 1);
        QCOMPARE(seen.absent, -1);
        QCOMPARE(seen.type, type);
        QCOMPARE(seen.value, value);
        // QVariant equality can treat numbers of different types as equal, so the type id is
        // compared on its own.
        QCOMPARE(seen.value.typeId(), value.typeId());
        if (type == int(RowCursor::Type::Text)) {
            QCOMPARE(seen.utf8, value.toString().toUtf8());
        }
        QCOMPARE(seen.map, (Row{{u"first"_s, QVariant::fromValue<qint64>(1)}, {u"second"_s, value}}));
        // query must return exactly the one row that the callback's toMap produced.
        QCOMPARE(seen.queried, Rows{seen.map});
    }

    // The reads that gather their rows themselves are the same operations:
    // the same rows, in the same order, and the same failures.
    void collectedReadsAreTheSameOperations()
    {
        addMessage(2, u"b"_s, u"1950"_s);
        addMessage(1, u"a"_s, u"1950"_s);
        addMessage(3, u"c"_s, u"1951"_s);
        // Only "c" is marked as listened.
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"c"_s}});
        // Appends each row's number straight into the result list instead of building Rows.
        RowCollector<QStringList> numbers = [](const RowCursor &row, QStringList &into) {
            into.append(row.value(row.column(u"number")).toString());
        };
        const QVariantList listened{u"c"_s};
        QCOMPARE(*settle(m_sql->queryListState(u"ASC"_s, numbers)).value, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        QCOMPARE(*settle(m_sql->queryListState(QString(), numbers)).value, (QStringList{u"c"_s, u"b"_s, u"a"_s}));
        // Year 1950 holds a and b, in id order.
        QCOMPARE(*settle(m_sql->queryByParams(u"message"_s, u"year"_s, u"1950"_s, numbers)).value,
                 (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(*settle(m_sql->queryListColumns(u"listened"_s, {u"number"_s}, numbers)).value, QStringList{u"c"_s});
        QCOMPARE(*settle(m_sql->queryListParams(listened, numbers)).value, QStringList{u"c"_s});
        QCOMPARE(*settle(m_sql->queryListParamsNot(listened, numbers)).value, (QStringList{u"a"_s, u"b"_s}));
        // Neither 1950 message is listened, so "in" yields nothing and "not in" yields both.
        QCOMPARE(*settle(m_sql->queryYearListenList(u"1950"_s, listened, numbers)).value, QStringList{});
        QCOMPARE(*settle(m_sql->queryYearNotListenList(u"1950"_s, listened, numbers)).value,
                 (QStringList{u"a"_s, u"b"_s}));

        // The collecting forms refuse bad input with the same messages as the forms that return
        // Rows.
        QVERIFY(settle(m_sql->queryListState(u"sideways"_s, numbers)).error.contains(u"neither ASC nor DESC"_s));
        QVERIFY(settle(m_sql->queryListColumns(u"listened"_s, {u"title"_s}, numbers))
                    .error.contains(u"has no column \"title\""_s));
        // What the collector throws fails its read alone.
        RowCollector<QStringList> failing = [](const RowCursor &, QStringList &) { throw DbError(u"no room"_s); };
        // The thrown DbError's text becomes the outcome's error unchanged. The count afterwards
        // shows the manager still answers.
        QCOMPARE(settle(m_sql->queryListState(u"ASC"_s, failing)).error, u"no room"_s);
        QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, 3);
    }

    void updateDeleteAndCount()
    {
        QCOMPARE(*settle(m_sql->queryCount(u"collect"_s)).value, 0);
        // Updates match settings rows by project and yield the number of rows changed, here 0
        // before any row exists and 2 once two rows share that project.
        QCOMPARE(*settle(m_sql->updateByParams(u"listenTransfer"_s, {{u"setup"_s, u"AB12"_s}})).value, 0);
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"listenTransfer"_s}, {u"setup"_s, u"nothing"_s}});
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"listenTransfer"_s}, {u"setup"_s, u"nothing"_s}});
        QCOMPARE(*settle(m_sql->updateByParams(u"listenTransfer"_s, {{u"setup"_s, u"AB12"_s}})).value, 2);
        QCOMPARE(numbersOf({}), QStringList{});
        const Rows rows = *settle(m_sql->queryByParams(u"settings"_s, u"setup"_s, u"AB12"_s)).value;
        QCOMPARE(rows.size(), 2);

        // Three Morning rows with numbers 1, 2 and 2, plus one Evening row with 2.
        for (const QString &number : {u"1"_s, u"2"_s, u"2"_s}) {
            m_sql->insertByMap(u"plDetail"_s, {{u"category"_s, u"Morning"_s}, {u"number"_s, number}});
        }
        m_sql->insertByMap(u"plDetail"_s, {{u"category"_s, u"Evening"_s}, {u"number"_s, u"2"_s}});
        // Both duplicate Morning rows are found, and delOneSong removes both, returning 2. The
        // Evening row is untouched, and the remaining Morning row "1" then goes by deleteByParams.
        QCOMPARE(settle(m_sql->checkSong(u"Morning"_s, u"2"_s)).value->size(), 2);
        QCOMPARE(*settle(m_sql->delOneSong(u"Morning"_s, u"2"_s)).value, 2);
        QCOMPARE(settle(m_sql->checkSong(u"Evening"_s, u"2"_s)).value->size(), 1);
        QCOMPARE(*settle(m_sql->deleteByParams(u"plDetail"_s, u"category"_s, u"Morning"_s)).value, 1);
        QCOMPARE(*settle(m_sql->queryCount(u"plDetail"_s)).value, 1);
        // deleteAll yields the number of rows removed, after which the table counts 0.
        QCOMPARE(*settle(m_sql->deleteAll(u"plDetail"_s)).value, 1);
        QCOMPARE(*settle(m_sql->queryCount(u"plDetail"_s)).value, 0);
    }

    void namesMatchedWithoutCase()
    {
        // Table and column names are matched regardless of case, and results carry the schema's
        // spelling.
        m_sql->insertByMap(u"LISTENED"_s, {{u"Number"_s, u"47-0101"_s}});
        const Rows rows = *settle(m_sql->queryByParams(u"Listened"_s, u"NUMBER"_s, u"47-0101"_s)).value;
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(u"number"_s).toString(), u"47-0101"_s);
        QCOMPARE(*settle(m_sql->queryCount(u"pldetail"_s)).value, 0);
    }

    void unknownNamesRefused_data()
    {
        // Each row gives a table or column that the schema lacks, and every operation must fail
        // with a message containing the reason.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown table") << "songs" << "number" << "no table \"songs\"";
        QTest::newRow("injected table") << "listened; DROP TABLE message; --" << "number" << "no table";
        QTest::newRow("column of another table") << "listened" << "title" << "has no column \"title\"";
        QTest::newRow("injected column") << "listened" << "number=number OR 1" << "has no column";
    }

    void unknownNamesRefused()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, reason);
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"1"_s}});
        // Reading, deleting, inserting and column listing are all checked against each name.
        for (const auto &outcome : {settle(m_sql->queryByParams(table, column, 1)).error,
                                    settle(m_sql->deleteByParams(table, column, u"1"_s)).error,
                                    settle(m_sql->insertByMap(table, {{column, u"2"_s}})).error,
                                    settle(m_sql->queryListColumns(table, {column})).error}) {
            QVERIFY2(outcome.contains(reason), qPrintable(outcome));
        }
        // listened keeps its one row, and message still counts 0 rather than failing, so nothing
        // was deleted or dropped.
        QCOMPARE(*settle(m_sql->queryCount(u"listened"_s)).value, 1);
        QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, 0);
    }

    void writesNobodyWaitsForRunInIssueOrder()
    {
        // Alternate replace and delete on one id; only issue order gives the final state.
        for (int i = 0; i < 300; ++i) {
            // Each pass replaces row 1, and passes where i is a multiple of 3 then delete it. 299
            // is not a multiple of 3, so the last step is the insert of v299 and the row exists.
            m_sql->insertByMap(u"collect"_s, {{u"id"_s, 1}, {u"number"_s, u"v%1"_s.arg(i)}});
            if (i % 3 == 0) {
                m_sql->deleteByParams(u"collect"_s, u"id"_s, 1);
            }
        }
        const Rows rows = *settle(m_sql->queryByParams(u"collect"_s, u"id"_s, 1)).value;
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(u"number"_s).toString(), u"v299"_s);
    }

    void eachWriteOfABurstSucceedsOrFailsAlone()
    {
        // All 1000 futures are issued before any is settled, so the failures happen in the middle
        // of the burst.
        std::vector<DbFuture<qint64>> futures;
        for (int i = 0; i < 1000; ++i) {
            // A text id cannot be a row id: every tenth insert fails inside the burst.
            const QVariant id = i % 10 == 5 ? QVariant(u"not a row id"_s) : QVariant(i + 1);
            futures.push_back(m_sql->insertByMap(u"listened"_s, {{u"id"_s, id}, {u"number"_s, u"n%1"_s.arg(i)}}));
        }
        int failed = 0;
        for (auto &future : futures) {
            const auto outcome = settle(std::move(future));
            if (!outcome.ok()) {
                ++failed;
                QVERIFY2(outcome.error.contains(u"datatype mismatch"_s), qPrintable(outcome.error));
            }
        }
        // 100 failures leave 900 rows.
        QCOMPARE(failed, 100);
        QCOMPARE(*settle(m_sql->queryCount(u"listened"_s)).value, 900);
    }

    // A failing write whose future is dropped must print exactly one line naming the operation and
    // table.
    void failureNobodyWaitsForIsPrinted()
    {
        // The program's console handler writes the line.
        installConsoleHandler();
        StdoutCapture capture(m_dir.filePath(u"stdout.txt"_s));
        // The text id fails; this future is dropped.
        m_sql->insertByMap(u"listened"_s, {{u"id"_s, u"x"_s}});
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"kept"_s}});
        // Settling a later read waits until both earlier writes have run.
        const auto count = settle(m_sql->queryCount(u"listened"_s));
        // Gives pending events a turn before the capture stops.
        QCoreApplication::processEvents();
        const QString printed = capture.finish();
        removeConsoleHandler();
        QCOMPARE(*count.value, 1);
        QCOMPARE(printed.count(u'\n'), 1);
        // The line starts with the program prefix, the operation and the table.
        QVERIFY2(printed.startsWith(u"halvane: insertByMap(listened) failed: "_s), qPrintable(printed));
        QVERIFY2(printed.contains(u"datatype mismatch"_s), qPrintable(printed));
    }

    // Three prepared files that the manager must refuse without changing them.
    void damagedOrForeignFileLeftUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "garbage" << "not a database";
        QTest::newRow("another program's database") << "foreign" << "schema version 0, not 1";
        QTest::newRow("a later schema") << "later" << "schema version 7, not 1";
    }

    void damagedOrForeignFileLeftUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Closes the manager so the file at its path can be prepared.
        m_sql.reset();
        if (kind == u"garbage"_s) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 8192 bytes of 'x', which SQLite cannot read as a database.
            file.write(QByteArray(8192, 'x'));
        } else if (kind == u"foreign"_s) {
            // A database with its own table and the default user_version of 0.
            rawQuery(m_path, u"CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine')"_s);
        } else {
            // Holds a settings table but stamps version 7.
            rawQuery(m_path, u"CREATE TABLE settings(id INTEGER PRIMARY KEY); PRAGMA user_version=7"_s);
        }
        const QByteArray before = fileHash(m_path);
        m_sql = std::make_unique<SqlManager>(m_path);

        const auto query = settle(m_sql->queryByParams(u"settings"_s, u"project"_s, u"themeColor"_s));
        QVERIFY(!query.ok());
        // The refusal must name the reason and say the file was left untouched. An insert must
        // fail as well.
        QVERIFY2(query.error.contains(reason) && query.error.contains(u"left untouched"_s), qPrintable(query.error));
        const auto insert = settle(m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}}));
        QVERIFY(!insert.ok());
        m_sql.reset();
        // The manager is closed first, and the digest must match the one taken before it opened
        // the file.
        QCOMPARE(fileHash(m_path), before);
    }
};

// Runs the tests under a QCoreApplication without a GUI, which the processEvents call relies on.
QTEST_GUILESS_MAIN(TestSqlManager)
#include "tst_sql_manager.moc"

// Catalogue loading: against the real content server for each audio source,
// and against scripted answers for the broken, odd and overlapping cases.
#include "catalogue_load/message_load.h"
#include "db_helpers/message.h"
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "support/raw_sql.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::rawQuery;
using halvane::testing::ScriptedHttpServer;
using halvane::testing::settle;

namespace {

// JSON written with single quotes, so it reads well inside C++ strings.
QByteArray json(const char *text)
{
    // Swaps every single quote for a double quote, so "{'id':1}" becomes {"id":1}. A text can
    // therefore never hold an apostrophe, and rows that need one are written with escaped double
    // quotes instead.
    return QByteArray(text).replace('\'', '"');
}

// init() loads this two-element list into each test's fresh database, so every test starts with
// two stored rows. The second row's null address shows how a kept NULL looks.
const QByteArray previousCatalogue = json("["
                 "    {'id':1,'number':'47-0101','title':'Old one','year':'1947','address':'Here','url':'http://h/1.mp3'},"
                 "    {'id':2,'number':'47-0202','title':'Old two','year':'1947','address':null,'url':'http://h/2.mp3'}]");

QStringList describeRows(const Rows &rows)
{
    QStringList out;
    for (const Row &row : rows) {
        QStringList cells;
        for (const QString &column : {u"id"_s, u"number"_s, u"title"_s, u"year"_s, u"address"_s, u"url"_s}) {
            const QVariant value = row.value(column);
            cells.append(value.isNull() ? u"NULL"_s : value.toString());
        }
        out.append(cells.join(u'|'));
    }
    return out;
}

} // namespace

// Each test function gets its own SQLite file in a temporary directory. Every data row of a
// function reuses that file name, and init() deletes the file first, so each row starts from an
// empty database plus the seeded catalogue.
class TestMessageLoad : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The settings and catalogue stores are built on a reference to this manager. They must be
    // created after it and released before it, which is the order init() and cleanup() keep.
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CatalogueStore> m_catalogue;

    // Returns the loader by value, bound to the stores and the given client. The client must
    // outlive any load started from it.
    MessageLoad loaderFor(ContentServer &client) { return MessageLoad(*m_settings, *m_catalogue, client); }

    // Deletes before inserting so only one "source" settings row, with id 1, exists.
    // eachSourceLoadsItsList shows that the loader picks which list to fetch from its setup value.
    void setSource(const QString &source)
    {
        settle(m_sql->deleteByParams(u"settings"_s, u"project"_s, u"source"_s));
        settle(m_sql->insertByMap(u"settings"_s, {{u"id"_s, 1}, {u"project"_s, u"source"_s}, {u"setup"_s, source}}));
    }

    // Dereferences the query result without checking it, so this is only meaningful while the
    // database is reachable.
    QStringList catalogue() { return describeRows(*settle(m_sql->queryListState(u"ASC"_s)).value); }

    // The table as SQLite holds it, by id: each value as an SQL literal, so
    // a text '1947' differs from a number 1947 and NULL from ''.
    QStringList storedLiterals()
    {
        // Reads the file through rawQuery rather than the manager, so the types SQLite actually
        // stored are seen, not the values after conversion.
        return rawQuery(m_sql->databasePath(), u"SELECT quote(id), quote(number), quote(title), quote(year), "
                                               "quote(address), quote(url) FROM message ORDER BY id"_s);
    }

    // Loads from a server that answers every list with `body`.
    void loadAnswer(const ScriptedHttpServer::Answer &answer)
    {
        // The lambda captures answer by reference. This holds only because the server and the
        // settled load both end inside this function.
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) { return answer; });
        ContentServer client(server.baseUrl());
        // The task's ok() means the load ran to its end, not that rows were stored. Server
        // failures and refused connections also settle as ok, as failuresKeepThePreviousCatalogue
        // and serverDownKeepsThePreviousCatalogue rely on. A failed QVERIFY2 here returns from
        // this helper only, and the caller carries on.
        const auto done = settle(loaderFor(client).load());
        QVERIFY2(done.ok(), qPrintable(done.error));
    }

private slots:
    void init()
    {
        // Test functions are named after currentTestFunction(), so each function's data rows
        // overwrite the same file. Removing the file first keeps one row's table from leaking into
        // the next.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".db"_s);
        QFile::remove(path);
        m_sql = std::make_unique<SqlManager>(path);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        // The seed is loaded before any source is set, so the loader uses whatever source it falls
        // back to. The size check only proves both previous rows arrived.
        loadAnswer(ScriptedHttpServer::data(previousCatalogue));
        QCOMPARE(catalogue().size(), 2);
    }
    void cleanup()
    {
        // Stores go first because they hold references into the manager.
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
    }

    // What the screens show while the catalogue is fetched: running, then
    // failed or not; a failure is followed by a retry that stores it.
    void theLoadSaysWhetherItRunsAndWhetherItFailed()
    {
        // Captured by reference, so changing it to 200 later changes what the retry is answered.
        int status = 500;
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) {
            ScriptedHttpServer::Answer answer = ScriptedHttpServer::data(previousCatalogue);
            answer.status = status;
            // The 100 ms delay keeps the request open long enough for loading() to be seen as true
            // right after load() returns its task.
            answer.delayMs = 100;
            return answer;
        });
        ContentServer client(server.baseUrl());
        MessageLoad load(*m_settings, *m_catalogue, client);
        QSignalSpy finished(&load, &MessageLoad::finished);
        QVERIFY(!load.loading());
        QVERIFY(!load.failed());

        auto failing = load.load();
        QVERIFY(load.loading());
        // The 500 answer makes failed() true and emits finished once with false. The two seeded
        // rows stay.
        settle(std::move(failing));
        QVERIFY(!load.loading());
        QVERIFY(load.failed());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(catalogue().size(), 2); // kept

        status = 200;
        // retry() gives back no task to settle, so the test waits on the finished signal instead.
        // wait(5000) spins the event loop for up to five seconds until the second emission, which
        // carries true.
        load.retry();
        QVERIFY(load.loading());
        QVERIFY(finished.wait(5000));
        QVERIFY(!load.loading());
        QVERIFY(!load.failed());
        QCOMPARE(finished.at(1).at(0).toBool(), true);
    }

    // Source is the stored setting, and list is the server list it must fetch. An unknown source
    // such as "64k" falls back to the 32k list.
    void eachSourceLoadsItsList_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("list");
        QTest::newRow("32k") << "32k" << "32k";
        QTest::newRow("128k") << "128k" << "128k";
        QTest::newRow("32ke") << "32ke" << "32ke";
        QTest::newRow("anything else") << "64k" << "32k";
    }

    void eachSourceLoadsItsList()
    {
        QFETCH(QString, source);
        QFETCH(QString, list);
        // A real content server process serving the demo content. The expected row count is read
        // from that content's own catalogue file, not hard-coded.
        ContentServerProcess process;
        QVERIFY2(process.start(), qPrintable(process.errorString()));
        setSource(source);
        ContentServer client(process.baseUrl());
        settle(loaderFor(client).load());

        QFile file(ContentServerProcess::demoContentDir() + u"/catalogue/%1.json"_s.arg(list));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qsizetype expected = QJsonDocument::fromJson(file.readAll()).object().value(u"entries"_s).toArray().size();
        const Rows rows = *settle(m_sql->queryListState(u"ASC"_s)).value;
        QCOMPARE(rows.size(), expected);
        for (const Row &row : rows) {
            // A url under /media/<list>/ proves that the chosen list, not another one, was stored.
            // fromMap must accept every stored row.
            QVERIFY(row.value(u"url"_s).toString().contains(u"/media/%1/"_s.arg(list)));
            QVERIFY_THROWS_NO_EXCEPTION(Message::fromMap(row));
        }
    }

    // With a tag file the load names the tag of what the table holds; the
    // server's 304 keeps the table and counts as a success. The tag follows
    // the table: another source, or a table that lost its rows, loads whole.
    void anUnchangedCatalogueIsNotLoadedAgain()
    {
        ContentServerProcess process;
        QVERIFY2(process.start(), qPrintable(process.errorString()));
        ContentServer client(process.baseUrl());
        // Removed first so the first load runs with no tag and must fetch the whole list.
        const QString tagFile = m_dir.filePath(u"catalogue-etag"_s);
        QFile::remove(tagFile);
        MessageLoad load(*m_settings, *m_catalogue, client);
        load.setEntityTagFile(tagFile);
        QSignalSpy finished(&load, &MessageLoad::finished);
        // Counts the process log lines for the 32k list operation answered with the given status.
        // Other lists use other operation names, such as Message.Message128.List, so they are not
        // counted. QTRY_COMPARE polls because the log may be written after the load settles.
        auto answered = [&process](int status) {
            return process.log().count(QRegularExpression(u"GET /\\?s=Message\\.Message\\.List %1 "_s.arg(status)));
        };

        setSource(u"32k"_s);
        // This is a 32k load with no tag: Stored, a tag file written, and the first 200 counted.
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Stored);
        const QStringList stored = catalogue();
        QVERIFY(stored.size() > 1000);
        QVERIFY(QFile::exists(tagFile));
        QTRY_COMPARE(answered(200), 1);

        // Same source, same tag: the server answers 304, the outcome is Unchanged, and finished is
        // emitted a second time with true.
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Unchanged);
        QTRY_COMPARE(answered(304), 1);
        QCOMPARE(catalogue(), stored);
        QVERIFY(!load.failed());
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(0).toBool(), true);

        // Another source: its own list, whole, and then its own tag.
        setSource(u"32ke"_s);
        // Although a tag exists, the 32ke table is fetched whole, and a second 32ke load is then
        // Unchanged. Going back to 32k is Stored again, not Unchanged, so the tag held belonged to
        // the 32ke table. That brings the 32k 200 count from 1 to 2.
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Stored);
        QVERIFY(catalogue() != stored);
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Unchanged);
        setSource(u"32k"_s);
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Stored);
        QCOMPARE(catalogue(), stored);
        QTRY_COMPARE(answered(200), 2);

        // The table lost its rows behind the tag's back.
        settle(m_sql->deleteAll(u"message"_s));
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Stored);
        QCOMPARE(catalogue(), stored);

        // A failed load keeps both the table and the tag.
        QCOMPARE(process.stop(), 0);
        QCOMPARE(*settle(load.loadAndTell()).value, MessageLoad::Outcome::Failed);
        QVERIFY(load.failed());
        QVERIFY(QFile::exists(tagFile));
        QCOMPARE(catalogue(), stored);
    }

    // Expected holds described rows in ascending order; an empty list means the table must end
    // empty. The "no id" row shows the next free id: after id 9 the element without one gets 10.
    // The duplicate-id row keeps the later element's values.
    void answerMapping_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty list empties the table") << QByteArray("[]") << QStringList{};
        QTest::newRow("same id twice keeps the second")
            << QByteArray(json("[{'id':5,'number':'a','title':'first','year':'1950','url':'u'},"
                 "                              {'id':5,'number':'b','title':'second','year':'1951','url':'v'}]"))
            << QStringList{u"5|b|second|1951|NULL|v"_s};
        QTest::newRow("same number, other ids, both kept")
            << QByteArray(json("[{'id':1,'number':'a','title':'t','year':'1950','url':'u'},"
                 "                              {'id':2,'number':'a','title':'t','year':'1950','url':'u'}]"))
            << QStringList{u"1|a|t|1950|NULL|u"_s, u"2|a|t|1950|NULL|u"_s};
        QTest::newRow("numbers are stored as text, a missing address as null")
            << QByteArray(json("[{'id':3,'number':4712,'title':'t','year':1947,'url':'u'}]"))
            << QStringList{u"3|4712|t|1947|NULL|u"_s};
        // Such an element could never make a Message: it is not stored, the
        // others are.
        QTest::newRow("elements without number, title, year or url are left out")
            << QByteArray(json("[{'id':1,'title':'t','year':'1950','url':'u'},"
                 "                              {'id':2,'number':'b','year':'1950','url':'u'},"
                 "                              {'id':3,'number':'c','title':null,'year':'1950','url':'u'},"
                 "                              {'id':4,'number':'d','title':'t','url':'u'},"
                 "                              {'id':5,'number':'e','title':'t','year':'1950'},"
                 "                              {'id':6,'number':'f','title':'t','year':'1950','address':null,'url':'u'}]"))
            << QStringList{u"6|f|t|1950|NULL|u"_s};
        QTest::newRow("no id takes the next free one")
            << QByteArray(json("[{'id':9,'number':'a','title':'t','year':'1950','url':'u'},"
                 "                              {'number':'b','title':'t','year':'1950','url':'u'}]"))
            << QStringList{u"9|a|t|1950|NULL|u"_s, u"10|b|t|1950|NULL|u"_s};
        // A string id, a fractional id, a bare number and an object-valued number are each
        // skipped. Only element id 4 survives, with its address P.
        QTest::newRow("bad elements are skipped, the rest stored")
            << QByteArray(json("[{'id':'x','number':'bad id'}, {'id':1.5,'number':'half id'}, 7,"
                 "                              {'id':2,'number':{'no':'object'}},"
                 "                              {'id':4,'number':'good','title':'t','year':'1950','address':'P','url':'u'}]"))
            << QStringList{u"4|good|t|1950|P|u"_s};
    }

    // Loading the same answer twice must give the same table. The element without an id gets 10
    // again, not 11, and duplicate ids still collapse to one row.
    void answerMapping()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, expected);
        loadAnswer(ScriptedHttpServer::data(data));
        QCOMPARE(catalogue(), expected);
        loadAnswer(ScriptedHttpServer::data(data));
        QCOMPARE(catalogue(), expected);
    }

    // Each value is stored as the element gives it: texts unchanged (beyond
    // ASCII too, an empty one as a text), numbers as their own text, true and
    // false as texts, a null or missing address as NULL.
    void valuesAreStoredAsGiven_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("texts")
            << json("[{'id':1,'number':'47-0101','title':'Faith','year':'1947','address':'Here','url':'http://h/1.mp3'}]")
            << QStringList{u"1|'47-0101'|'Faith'|'1947'|'Here'|'http://h/1.mp3'"_s};
        QTest::newRow("texts beyond ASCII")
            << QByteArray("[{\"id\":2,\"number\":\"58-0613E\",\"title\":\"起初神创造天地 \\ud83d\\ude00\","
                          "\"year\":\"1958\",\"address\":\"Zürich\",\"url\":\"u\"}]")
            << QStringList{u"2|'58-0613E'|'起初神创造天地 😀'|'1958'|'Zürich'|'u'"_s};
        QTest::newRow("quotes and escapes")
            << QByteArray("[{\"id\":3,\"number\":\"it's\",\"title\":\"a \\\"b\\\"\\n\\tc\",\"year\":\"1950\","
                          "\"url\":\"\\\\u\"}]")
            << QStringList{u"3|'it''s'|'a \"b\"\n\tc'|'1950'|NULL|'\\u'"_s};
        QTest::newRow("empty texts are texts")
            << json("[{'id':4,'number':'','title':'','year':'','address':'','url':''}]")
            << QStringList{u"4|''|''|''|''|''"_s};
        QTest::newRow("a null or missing address is NULL")
            << json("[{'id':5,'number':'a','title':'t','year':'1950','address':null,'url':'u'},"
                    " {'id':6,'number':'b','title':'t','year':'1950','url':'u'}]")
            << QStringList{u"5|'a'|'t'|'1950'|NULL|'u'"_s, u"6|'b'|'t'|'1950'|NULL|'u'"_s};
        QTest::newRow("whole numbers as their text")
            << json("[{'id':7,'number':4712,'title':-2,'year':1947,'address':0,'url':9000000000000}]")
            << QStringList{u"7|'4712'|'-2'|'1947'|'0'|'9000000000000'"_s};
        // Expected is the loader's own text form for non-whole numbers, for example 1e20 as
        // '1.0e+20' and 1.0e-7 as '1.0e-07'.
        QTest::newRow("other numbers as their text")
            << json("[{'id':8,'number':1.5,'title':-0.25,'year':1e20,'address':1.0e-7,'url':'u'}]")
            << QStringList{u"8|'1.5'|'-0.25'|'1.0e+20'|'1.0e-07'|'u'"_s};
        QTest::newRow("true and false as texts")
            << json("[{'id':9,'number':true,'title':false,'year':'1950','address':true,'url':'u'}]")
            << QStringList{u"9|'true'|'false'|'1950'|'true'|'u'"_s};
        // 9e15 is below 2^53, so a JSON double carries it exactly. ORDER BY id puts -3 first.
        QTest::newRow("ids up to 9e15 and below zero")
            << json("[{'id':9000000000000000,'number':'a','title':'t','year':'1950','url':'u'},"
                    " {'id':-3,'number':'b','title':'t','year':'1950','url':'u'}]")
            << QStringList{u"-3|'b'|'t'|'1950'|NULL|'u'"_s, u"9000000000000000|'a'|'t'|'1950'|NULL|'u'"_s};
    }

    void valuesAreStoredAsGiven()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, expected);
        loadAnswer(ScriptedHttpServer::data(data));
        QCOMPARE(storedLiterals(), expected);
    }

    // Elements that cannot make a Message, wherever they fail (before or
    // after some of their texts), are left out with one line each; the
    // elements around them are stored whole.
    void skippedElementsLeaveTheOthersWhole()
    {
        // Element indices count from zero across the whole array, including the bare string at
        // index 2. QTest fails the test if any expected line is missing.
        QTest::ignoreMessage(QtInfoMsg, "catalogue element 1 (b) is skipped: it has no year");
        QTest::ignoreMessage(QtInfoMsg, "catalogue element 2 is skipped: it is not an object");
        QTest::ignoreMessage(QtInfoMsg, "catalogue element 4 (d) is skipped: its url is not a text");
        QTest::ignoreMessage(QtInfoMsg, "catalogue element 5 (e) is skipped: its id 2.5 is not an integer");
        loadAnswer(ScriptedHttpServer::data(json(
            "[{'id':1,'number':'a','title':'第一','year':'1950','address':'P1','url':'u1'},"
            " {'id':2,'number':'b','title':'两个字','address':'P2','url':'u2'},"
            " 'text',"
            " {'id':3,'number':'c','title':'Third','year':'1951','url':'u3'},"
            " {'id':4,'number':'d','title':'Fourth','year':'1952','address':'P4','url':['u4']},"
            " {'id':2.5,'number':'e'},"
            " {'id':5,'number':'f','title':'最后','year':'1953','address':'P5','url':'u5'}]")));
        // Elements 0, 3 and 6 are stored. Element 3 had no address, so it is NULL.
        QCOMPARE(storedLiterals(), (QStringList{u"1|'a'|'第一'|'1950'|'P1'|'u1'"_s,
                                                u"3|'c'|'Third'|'1951'|NULL|'u3'"_s,
                                                u"5|'f'|'最后'|'1953'|'P5'|'u5'"_s}));
    }

    // Each text is kept up to its field's length: a longer title, year or
    // address is cut there (not inside a character), an element with a
    // longer number or url is left out. One console line tells it all.
    void longTextsAreBounded()
    {
        // Entry 2 sits exactly at every limit (number 64, title 1000, url 9 + 4087 = 4096), except
        // its year of 17 digits, which is cut to 16. Entry 3's number of 65 and entry 4's url of 9
        // + 4088 = 4097 each drop their element.
        const QString megabyteTitle(1024 * 1024, u'T');
        // 999 letters plus an emoji make 1001 UTF-16 units. Cutting at 1000 would split the
        // surrogate pair, so the title ends at 999 with its last y.
        const QString emojiAtTheEnd = QString(999, u'y') + u"😀"_s;
        QJsonArray data;
        auto add = [&data](int id, const QString &number, const QString &title, const QString &year,
                           const QString &address, const QString &url) {
            data.append(QJsonObject{{u"id"_s, id}, {u"number"_s, number}, {u"title"_s, title}, {u"year"_s, year},
                                    {u"address"_s, address}, {u"url"_s, url}});
        };
        add(1, u"a"_s, megabyteTitle, u"1950"_s, QString(1001, u'A'), u"http://h/1.mp3"_s);
        add(2, QString(64, u'n'), QString(1000, u'x'), QString(17, u'9'), u"P"_s, u"http://h/"_s + QString(4096 - 9, u'u'));
        add(3, QString(65, u'n'), u"t"_s, u"1950"_s, u"P"_s, u"http://h/3.mp3"_s);
        add(4, u"d"_s, u"t"_s, u"1950"_s, u"P"_s, u"http://h/"_s + QString(4096 - 8, u'u'));
        add(5, u"e"_s, emojiAtTheEnd, u"1950"_s, u"P"_s, u"http://h/5.mp3"_s);
        add(6, u"f"_s, u"Plain"_s, u"1950"_s, u"P"_s, u"http://h/6.mp3"_s);

        QStringList lines;
        // A message handler must be a plain function pointer, so the lambda cannot capture
        // anything and reaches the list and previous handler through statics. It forwards every
        // message on and keeps only the halvane.catalogue ones.
        static QStringList *caught = nullptr;
        static QtMessageHandler previous = nullptr;
        caught = &lines;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (QByteArrayView(context.category) == "halvane.catalogue") {
                caught->append(text);
            }
            previous(type, context, text);
        });
        loadAnswer(ScriptedHttpServer::data(QJsonDocument(data).toJson(QJsonDocument::Compact)));
        qInstallMessageHandler(previous);

        // SQLite's length() counts characters. The cut count of two titles comes from entries 1
        // and 5; entry 2's title of exactly 1000 is not counted.
        QCOMPARE(rawQuery(m_sql->databasePath(), u"SELECT id, length(number), length(title), substr(title, -1), "
                                                 "length(year), length(address), length(url) FROM message ORDER BY id"_s),
                 (QStringList{u"1|1|1000|T|4|1000|14"_s, u"2|64|1000|x|16|1|4096"_s, u"5|1|999|y|4|1|14"_s,
                              u"6|1|5|n|4|1|14"_s}));
        QCOMPARE(lines, QStringList{u"catalogue texts too long: 1 number longer than 64 characters (its element left out), "
                                    "2 titles cut to 1000 characters, 1 year cut to 16 characters, "
                                    "1 address cut to 1000 characters, 1 url longer than 4096 characters (its element "
                                    "left out)"_s});
    }

    // A catalogue of tens of thousands of messages is stored whole; one that
    // fails at its very last row leaves the previous catalogue whole.
    void aLargeCatalogueIsStoredWholeOrNotAtAll()
    {
        // Every 30th element has a null address, and the year is 1947 + i % 19. So i = 1 gives
        // 1948, i = 30 gives 1958 (30 % 19 = 11), and i = 20000 gives 1959 (20000 % 19 = 12).
        const int count = 20000;
        auto answer = [&](const QString &lastNumber) {
            QJsonArray data;
            for (int i = 1; i <= count; ++i) {
                data.append(QJsonObject{{u"id"_s, i},
                                        {u"number"_s, i == count ? lastNumber : u"n%1"_s.arg(i)},
                                        {u"title"_s, u"标题 %1"_s.arg(i)},
                                        {u"year"_s, QString::number(1947 + i % 19)},
                                        {u"address"_s, i % 30 == 0 ? QJsonValue() : QJsonValue(u"P%1"_s.arg(i))},
                                        {u"url"_s, u"https://m/%1.mp3"_s.arg(i)}});
            }
            return QJsonDocument(data).toJson(QJsonDocument::Compact);
        };
        loadAnswer(ScriptedHttpServer::data(answer(u"last"_s)));
        QCOMPARE(*settle(m_catalogue->count()).value, qint64(count));
        const QStringList stored = catalogue();
        QCOMPARE(stored.first(), u"1|n1|标题 1|1948|P1|https://m/1.mp3"_s);
        QCOMPARE(stored.at(29), u"30|n30|标题 30|1958|NULL|https://m/30.mp3"_s);
        QCOMPARE(stored.last(), u"20000|last|标题 20000|1959|P20000|https://m/20000.mp3"_s);

        // The trigger aborts only the insert of number 'boom', which is the 20000th row of the
        // second answer. The unchanged 20000-row table then shows the replacement is all or
        // nothing.
        QVERIFY(settle(m_sql->transaction<qint64>(u"a trigger"_s, [](Connection &db) {
                    return db.execute(u"CREATE TRIGGER fail BEFORE INSERT ON message WHEN NEW.number = 'boom' "
                                      "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"_s);
                })).ok());
        loadAnswer(ScriptedHttpServer::data(answer(u"boom"_s)));
        QCOMPARE(catalogue(), stored);
    }

    // Bodies go out as given, not through data(), so each is a complete envelope.
    void failuresKeepThePreviousCatalogue_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cutOff");
        // Although the body holds a valid empty list, which would otherwise empty the table, the
        // 500 status alone must keep the rows.
        QTest::newRow("status 500") << 500 << QByteArray(json("{'data':[]}")) << false;
        QTest::newRow("not JSON") << 200 << QByteArray("Service Unavailable") << false;
        QTest::newRow("data is an object") << 200 << QByteArray(json("{'data':{'id':1}}")) << false;
        QTest::newRow("data is null") << 200 << QByteArray(json("{'data':null}")) << false;
        QTest::newRow("cut off") << 200 << QByteArray(json("{'data':[{'id':7,'number':'n','title':'t'}]}")) << true;
    }

    void failuresKeepThePreviousCatalogue()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cutOff);
        const QStringList before = catalogue();
        ScriptedHttpServer::Answer answer;
        answer.status = status;
        answer.body = body;
        answer.cutOff = cutOff;
        loadAnswer(answer);
        QCOMPARE(catalogue(), before);
    }

    // The server is down: the catalogue kept from before stays, and the
    // listener is told once that it could not be updated. With nothing kept
    // the empty list says it in its place, so nothing more is told.
    void serverDownKeepsThePreviousCatalogue_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("a catalogue kept") << true;
        QTest::newRow("nothing kept") << false;
    }

    // With kept false the table is emptied first, so refreshFailed must stay silent. switchFailed
    // is never expected here.
    void serverDownKeepsThePreviousCatalogue()
    {
        QFETCH(bool, kept);
        if (!kept)
            QVERIFY(settle(m_sql->deleteAll(u"message"_s)).ok());
        const QStringList before = catalogue();
        QTcpServer reserved;
        // The port is taken and then released before any request, so connecting to it is refused
        // in practice.
        reserved.listen(QHostAddress::LocalHost);
        ContentServer client(QUrl(u"http://127.0.0.1:%1"_s.arg(reserved.serverPort())));
        reserved.close();
        MessageLoad load = loaderFor(client);
        QSignalSpy told(&load, &MessageLoad::refreshFailed);
        QSignalSpy switched(&load, &MessageLoad::switchFailed);
        // Even with nothing reachable the task settles ok; the failure is reported only through
        // the signals.
        QVERIFY(settle(load.load()).ok());
        QCOMPARE(catalogue(), before);
        QCOMPARE(told.size(), kept ? 1 : 0);
        QCOMPARE(switched.size(), 0);
    }

    void storageFailureInTheMiddleKeepsThePreviousCatalogue()
    {
        // A write that fails after the old rows were deleted inside the same
        // transaction: nothing of the new list may stay, nothing of the old may go.
        const QStringList before = catalogue();
        // Every object holding the database is dropped so sqlite3 can add the trigger directly,
        // and the stores are then rebuilt on the same file.
        const QString path = m_sql->databasePath();
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TRIGGER fail BEFORE INSERT ON message WHEN NEW.number = 'boom' "
                              "BEGIN SELECT RAISE(ABORT, 'disk gone'); END",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        m_sql = std::make_unique<SqlManager>(path);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);

        // Id 10 is inserted, then the trigger aborts id 11 after the old rows are already deleted
        // in the same transaction. The table must still equal the seed.
        loadAnswer(ScriptedHttpServer::data(json("[{'id':10,'number':'fine','title':'t','year':'1950','url':'u'},"
                 "                                               {'id':11,'number':'boom','title':'t','year':'1950','url':'u'}]")));
        QCOMPARE(catalogue(), before);
    }

    void overlappingLoadsEndWithTheLastStarted_data()
    {
        // The 128 list is delayed by firstDelay and the 32ke list by secondDelay, covering both
        // answer orders.
        QTest::addColumn<int>("firstDelay");
        QTest::addColumn<int>("secondDelay");
        QTest::newRow("first answers last") << 600 << 0;
        QTest::newRow("first answers first") << 0 << 600;
    }

    void overlappingLoadsEndWithTheLastStarted()
    {
        QFETCH(int, firstDelay);
        QFETCH(int, secondDelay);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            const bool high = request.operation() == u"Message.Message128.List"_s;
            auto answer = ScriptedHttpServer::data(
                high ? json("[{'id':1,'number':'hq','title':'t','year':'1950','url':'128'}]")
                     : json("[{'id':1,'number':'en','title':'t','year':'1950','url':'32ke'}]"));
            answer.delayMs = high ? firstDelay : secondDelay;
            return answer;
        });
        ContentServer client(server.baseUrl());
        MessageLoad loader(*m_settings, *m_catalogue, client);

        // The source changes between the two load() calls. In both orders the table must end with
        // the 32ke row, so the later-started load wins even when the earlier one answers last.
        setSource(u"128k"_s);
        QCoro::Task<> first = loader.load();
        setSource(u"32ke"_s);
        QCoro::Task<> second = loader.load();
        QVERIFY(settle(std::move(first)).ok());
        QVERIFY(settle(std::move(second)).ok());
        QCOMPARE(catalogue(), QStringList{u"1|en|t|1950|NULL|32ke"_s});
    }
};

// Runs on a QCoreApplication, with no GUI. The moc include is needed because Q_OBJECT is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestMessageLoad)
#include "tst_message_load.moc"

// The listening-history screen's state over real database files and our
// content server on loopback; broken and cut-off answers, which our server
// never gives, come from a scripted server.
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/raw_sql.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"
#include "view/record/listened_transfer.h"

#include "ContentServerProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::rawQuery;
using halvane::testing::ScriptedHttpServer;
using halvane::testing::settle;

namespace {

// 2024-03-10 12:00:00 UTC.
constexpr qint64 someTime = 1710072000000;

// One device: its database file, its stores and its client of the server.
struct Device {
    Device(const QString &path, const QUrl &server)
        : sql(path)
        , settings(sql)
        , library(sql)
        , client(server)
    {
        settle(settings.seedIfMissing());
    }
    QString path() const { return sql.databasePath(); }
    QStringList listened() const { return rawQuery(path(), u"SELECT number FROM listened ORDER BY id"_s); }
    QString setting(const QString &key) const
    {
        const QStringList rows = rawQuery(path(), u"SELECT setup FROM settings WHERE project='%1'"_s.arg(key));
        return rows.isEmpty() ? u"(none)"_s : rows.constLast();
    }
    void addListened(const QStringList &numbers)
    {
        for (const QString &number : numbers) {
            sql.insertByMap(u"listened"_s, {{u"number"_s, number}});
        }
        settle(sql.queryCount(u"listened"_s));
    }

    SqlManager sql;
    SettingsStore settings;
    LibraryStore library;
    ContentServer client;
};

// The screen as the route opens it, loaded; on `clock` when given.
std::unique_ptr<ListenedTransfer> openScreen(Device &device, std::function<qint64()> clock = {})
{
    auto screen = std::make_unique<ListenedTransfer>();
    if (clock) {
        screen->setClock(std::move(clock));
    }
    screen->setLibrary(&device.library);
    screen->setContentServer(&device.client);
    // The settings start the load; the database answers in issue order, so
    // the load has finished once a later query is answered.
    screen->setSettings(&device.settings);
    settle(device.sql.queryCount(u"settings"_s));
    return screen;
}

QJsonObject bodyOf(const ScriptedHttpServer::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class TestListenedTransfer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ContentServerProcess m_server;
    int m_devices = 0;

    std::unique_ptr<Device> device(const QUrl &server = {})
    {
        const QString path = m_dir.filePath(u"device-%1.db"_s.arg(++m_devices));
        return std::make_unique<Device>(path, server.isEmpty() ? m_server.baseUrl() : server);
    }

    int saves() const { return int(m_server.log().count(u"Message.Listened.Save"_s)); }

    // Uploads and yields the code shown afterwards.
    QString upload(ListenedTransfer &screen)
    {
        settle(screen._sendListened());
        return screen.code();
    }

    // Downloads by `code`; yields the notice shown.
    QString download(ListenedTransfer &screen, const QString &code)
    {
        QSignalSpy notices(&screen, &ListenedTransfer::notice);
        screen.setCodeEntry(code);
        settle(screen._downloadListened());
        return notices.size() == 1 ? notices.at(0).at(0).toString() : u"%1 notices"_s.arg(notices.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void cleanupTestCase()
    {
        QCOMPARE(m_server.stop(), 0);
    }

    // Before any upload the stored code is the seed "nothing"; the switch
    // shows the "noteListen" setting, and both survive a reopening.
    void opensWithTheStoredValues()
    {
        auto phone = device();
        auto screen = openScreen(*phone);
        QTRY_COMPARE(screen->code(), u"nothing"_s);
        QCOMPARE(screen->autoMark(), true);
        QCOMPARE(screen->codeEntry(), QString());

        settle(screen->_switchListenedSetting());
        QCOMPARE(screen->autoMark(), false);
        QCOMPARE(phone->setting(u"noteListen"_s), u"close"_s);
        auto reopened = openScreen(*phone);
        QTRY_COMPARE(reopened->code(), u"nothing"_s);
        QCOMPARE(reopened->autoMark(), false);

        // Switched off, the mark at a message's end records nothing.
        phone->library.noteListen(u"47-0101"_s);
        settle(phone->sql.queryCount(u"listened"_s));
        QCOMPARE(phone->listened(), QStringList());

        settle(reopened->_switchListenedSetting());
        QCOMPARE(reopened->autoMark(), true);
        QCOMPARE(phone->setting(u"noteListen"_s), u"open"_s);
    }

    // The first upload after installation goes through ("000" reads as 0),
    // stores the code and the time, and shows the code.
    void firstUpload()
    {
        auto phone = device();
        phone->addListened({u"47-0101"_s, u"48-0202"_s});
        auto screen = openScreen(*phone, [] { return someTime; });
        QTRY_COMPARE(screen->code(), u"nothing"_s);
        const QString code = upload(*screen);
        QVERIFY2(QRegularExpression(u"^[2-9A-HJ-NP-Z]{8}$"_s).match(code).hasMatch(), qPrintable(code));
        QCOMPARE(phone->setting(u"listenTransfer"_s), code);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(someTime));
        auto reopened = openScreen(*phone);
        QTRY_COMPARE(reopened->code(), code);
    }

    // Ten minutes after the last successful upload are 600,000 ms: up to
    // them the upload is held back, a millisecond later it is sent. A clock
    // set back before the last upload holds it back too.
    void tenMinuteRule_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("at once") << qint64(0) << false;
        QTest::newRow("599,999 ms") << qint64(599999) << false;
        QTest::newRow("600,000 ms") << qint64(600000) << false;
        QTest::newRow("600,001 ms") << qint64(600001) << true;
        QTest::newRow("a day") << qint64(86400000) << true;
        QTest::newRow("clock set back") << qint64(-3600000) << false;
    }

    void tenMinuteRule()
    {
        QFETCH(qint64, elapsed);
        QFETCH(bool, sent);
        auto phone = device();
        phone->addListened({u"47-0101"_s});
        qint64 now = someTime;
        auto screen = openScreen(*phone, [&now] { return now; });
        const QString first = upload(*screen);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(someTime));
        const int before = saves();

        now = someTime + elapsed;
        QSignalSpy codeChanges(screen.get(), &ListenedTransfer::codeChanged);
        const QString second = upload(*screen);
        if (sent) {
            QVERIFY(second != first);
            QCOMPARE(phone->setting(u"listenTransfer"_s), second);
            QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(now));
            QTRY_COMPARE(saves(), before + 1);
        } else {
            QCOMPARE(second, first);
            QCOMPARE(codeChanges.size(), 0);
            QCOMPARE(phone->setting(u"listenTransfer"_s), first);
            QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(someTime));
            // Nothing went out: the next upload that is sent is the only
            // save the server sees after the first.
            now = someTime + 600001;
            const QString third = upload(*screen);
            QVERIFY(third != first);
            QTRY_COMPARE(saves(), before + 1);
        }
    }

    // A stored upload time that is not a number (a damaged row) counts as
    // no upload yet, so uploading still works and writes a good time.
    void unreadableUploadTime()
    {
        auto phone = device();
        rawQuery(phone->path(), u"UPDATE settings SET setup='soon' WHERE project='listenTransferDate'"_s);
        auto screen = openScreen(*phone, [] { return someTime; });
        const QString code = upload(*screen);
        QCOMPARE(code.size(), 8);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(someTime));
    }

    // What an upload sends: a fresh identifier of a random number and the
    // time, and the listened numbers in table order ("" for none).
    void uploadRequest_data()
    {
        QTest::addColumn<QStringList>("listened");
        QTest::addColumn<int>("random");
        QTest::addColumn<QString>("userid");
        QTest::addColumn<QString>("list");
        QTest::newRow("three numbers") << QStringList{u"48-0202"_s, u"47-0101"_s, u"65-1231M"_s} << 42
                                       << u"42%1"_s.arg(someTime + 1) << u"48-0202,47-0101,65-1231M"_s;
        QTest::newRow("empty record") << QStringList{} << 0 << u"0%1"_s.arg(someTime + 1) << QString();
        QTest::newRow("largest number") << QStringList{u"12"_s} << 9999 << u"9999%1"_s.arg(someTime + 1)
                                        << u"12"_s;
    }

    void uploadRequest()
    {
        QFETCH(QStringList, listened);
        QFETCH(int, random);
        QFETCH(QString, userid);
        QFETCH(QString, list);
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::data(R"({"id":"CODE2345"})");
        });
        auto phone = device(server.baseUrl());
        phone->addListened(listened);
        qint64 now = someTime;
        auto screen = openScreen(*phone, [&now] { return ++now; });
        screen->setRandom([random] { return random; });
        QCOMPARE(upload(*screen), u"CODE2345"_s);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).operation(), u"Message.Listened.Save"_s);
        QCOMPARE(server.requests().at(0).method, "POST");
        const QJsonObject body = bodyOf(server.requests().at(0));
        QCOMPARE(body.value(u"userid"_s).toString(), userid);
        QCOMPARE(body.value(u"list"_s).toString(), list);
        QCOMPARE(body.value(u"list"_s).isString(), true);
    }

    void uploadIdentifier()
    {
        QCOMPARE(ListenedTransfer::uploadIdentifier(0, 1), u"01"_s);
        QCOMPARE(ListenedTransfer::uploadIdentifier(7, someTime), u"7"_s + QString::number(someTime));
        QCOMPARE(ListenedTransfer::uploadIdentifier(9999, someTime), u"9999"_s + QString::number(someTime));
        // The default number source stays within 0 to 9999.
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::data(R"({"id":"CODE2345"})");
        });
        auto phone = device(server.baseUrl());
        qint64 now = someTime;
        auto screen = openScreen(*phone, [&now] { return now += 600001; });
        for (int i = 0; i < 20; ++i) {
            upload(*screen);
        }
        QCOMPARE(server.requests().size(), 20);
        for (const auto &request : server.requests()) {
            const QString id = bodyOf(request).value(u"userid"_s).toString();
            QVERIFY2(QRegularExpression(u"^(0|[1-9][0-9]{0,3})1[0-9]{12}$"_s).match(id).hasMatch(), qPrintable(id));
        }
    }

    // A refused upload shows "error404", any other failure "error"; neither
    // changes the settings or starts the ten-minute wait: the next tap is
    // sent at once and succeeds.
    void failedUpload_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no id") << 200 << QByteArray(R"({"data":{}})") << false << "error404";
        QTest::newRow("null id") << 200 << QByteArray(R"({"data":{"id":null}})") << false << "error404";
        QTest::newRow("empty id") << 200 << QByteArray(R"({"data":{"id":""}})") << false << "error404";
        QTest::newRow("id a number") << 200 << QByteArray(R"({"data":{"id":123}})") << false << "error";
        QTest::newRow("data a list") << 200 << QByteArray(R"({"data":[]})") << false << "error";
        QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << false << "error";
        QTest::newRow("no data") << 200 << QByteArray(R"({"code":200})") << false << "error";
        QTest::newRow("status 500") << 500 << QByteArray(R"({"data":{"id":"CODE2345"}})") << false << "error";
        QTest::newRow("status 429") << 429 << QByteArray(R"({"code":429})") << false << "error";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false << "error";
        QTest::newRow("cut off") << 200 << QByteArray(R"({"data":{"id":"CODE2345"}})") << true << "error";
    }

    void failedUpload()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cutOff);
        QFETCH(QString, shown);
        int answered = 0;
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) {
            if (answered++ > 0) {
                return ScriptedHttpServer::data(R"({"id":"GOOD2345"})");
            }
            ScriptedHttpServer::Answer answer;
            answer.status = status;
            answer.body = body;
            answer.cutOff = cutOff;
            return answer;
        });
        auto phone = device(server.baseUrl());
        settle(phone->settings.writeListenTransfer(u"OLD23456"_s));
        settle(phone->settings.writeListenTransferDate(someTime - 3600000));
        qint64 now = someTime;
        auto screen = openScreen(*phone, [&now] { return now; });
        QTRY_COMPARE(screen->code(), u"OLD23456"_s);

        QCOMPARE(upload(*screen), shown);
        QCOMPARE(phone->setting(u"listenTransfer"_s), u"OLD23456"_s);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(someTime - 3600000));

        now += 1;
        QCOMPARE(upload(*screen), u"GOOD2345"_s);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(now));
        // A later opening shows the stored code again.
        auto reopened = openScreen(*phone);
        QTRY_COMPARE(reopened->code(), u"GOOD2345"_s);
    }

    // Our server refuses a list that no device's record can be (here a
    // number that is not printable ASCII) with 400, and one with no server
    // at all gets no answer: both show "error".
    void uploadErrorsFromRealParts()
    {
        auto phone = device();
        phone->addListened({u"四十七"_s});
        auto screen = openScreen(*phone);
        QCOMPARE(upload(*screen), u"error"_s);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), u"000"_s);

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl nowhere(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()));
        closed.close();
        auto offline = device(nowhere);
        auto offlineScreen = openScreen(*offline);
        QCOMPARE(upload(*offlineScreen), u"error"_s);
        QCOMPARE(offline->setting(u"listenTransfer"_s), u"nothing"_s);
    }

    // Upload on one device, download on another through our server: the
    // second device's record is replaced by the first one's, in its order,
    // with duplicates kept ("12,34,34" gives three rows).
    void transferBetweenDevices_data()
    {
        QTest::addColumn<QStringList>("uploaded");
        QTest::newRow("12,34,34") << QStringList{u"12"_s, u"34"_s, u"34"_s};
        QTest::newRow("catalogue numbers") << QStringList{u"65-1231M"_s, u"47-0101"_s, u"52-0713E"_s};
        QTest::newRow("blanks kept") << QStringList{u" 12"_s, u"34 "_s};
        QTest::newRow("one number") << QStringList{u"47-0101"_s};
    }

    void transferBetweenDevices()
    {
        QFETCH(QStringList, uploaded);
        auto first = device();
        first->addListened(uploaded);
        auto second = device();
        second->addListened({u"99-0001"_s, u"99-0002"_s});
        auto uploader = openScreen(*first);
        const QString code = upload(*uploader);
        QVERIFY2(code.size() == 8, qPrintable(code));

        auto downloader = openScreen(*second);
        QCOMPARE(download(*downloader, code), u"DCompleted"_s);
        QCOMPARE(second->listened(), uploaded);
        QCOMPARE(second->setting(u"listenTransfer"_s), u"nothing"_s);
        // The uploader's record is as it was.
        QCOMPARE(first->listened(), uploaded);
    }

    // An empty record moves as one: the downloaded list "" empties the
    // record. Empty pieces name no message and are left out.
    void emptyPieces_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("empty list") << QByteArray(R"({"list":""})") << QStringList{};
        QTest::newRow("12,,34") << QByteArray(R"({"list":"12,,34"})") << QStringList{u"12"_s, u"34"_s};
        QTest::newRow("trailing comma") << QByteArray(R"({"list":"12,"})") << QStringList{u"12"_s};
        QTest::newRow("only commas") << QByteArray(R"({"list":",,"})") << QStringList{};
    }

    void emptyPieces()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, stored);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) { return ScriptedHttpServer::data(answer); });
        auto phone = device(server.baseUrl());
        phone->addListened({u"99-0001"_s});
        auto screen = openScreen(*phone);
        QCOMPARE(download(*screen, u"CODE2345"_s), u"DCompleted"_s);
        QCOMPARE(phone->listened(), stored);
    }

    void emptyRecordThroughTheServer()
    {
        auto first = device();
        auto second = device();
        second->addListened({u"99-0001"_s});
        auto uploader = openScreen(*first);
        const QString code = upload(*uploader);
        QCOMPARE(code.size(), 8);
        auto downloader = openScreen(*second);
        QCOMPARE(download(*downloader, code), u"DCompleted"_s);
        QCOMPARE(second->listened(), QStringList());
    }

    // The code goes out exactly as typed; an empty entry sends "".
    void downloadRequest_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks around") << u"  abcd2345 "_s;
        QTest::newRow("code") << u"ABCD2345"_s;
    }

    void downloadRequest()
    {
        QFETCH(QString, typed);
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::data(R"({"list":null})");
        });
        auto phone = device(server.baseUrl());
        auto screen = openScreen(*phone);
        QCOMPARE(download(*screen, typed), u"DFailed"_s);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).operation(), u"Message.Listened.Get"_s);
        const QJsonObject body = bodyOf(server.requests().at(0));
        QCOMPARE(body.keys(), QStringList{u"userid"_s});
        QCOMPARE(body.value(u"userid"_s).toString(), typed);
    }

    // Our server trims and ignores case, so a code typed that way finds
    // the record.
    void codeAsTypedFindsTheRecord()
    {
        auto first = device();
        first->addListened({u"47-0101"_s});
        auto second = device();
        auto uploader = openScreen(*first);
        const QString code = upload(*uploader);
        auto downloader = openScreen(*second);
        QCOMPARE(download(*downloader, u" "_s + code.toLower() + u" "_s), u"DCompleted"_s);
        QCOMPARE(second->listened(), QStringList{u"47-0101"_s});
    }

    // Every failed download says so and leaves the record as it was: the
    // record is only replaced once a usable list has arrived.
    void failedDownload_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cutOff");
        QTest::newRow("list null") << 200 << QByteArray(R"({"data":{"list":null}})") << false;
        QTest::newRow("no list") << 200 << QByteArray(R"({"data":{}})") << false;
        QTest::newRow("list a number") << 200 << QByteArray(R"({"data":{"list":12}})") << false;
        QTest::newRow("list an array") << 200 << QByteArray(R"({"data":{"list":["12"]}})") << false;
        QTest::newRow("data a text") << 200 << QByteArray(R"({"data":"12,34"})") << false;
        QTest::newRow("no data") << 200 << QByteArray(R"({"list":"12,34"})") << false;
        QTest::newRow("status 500") << 500 << QByteArray(R"({"data":{"list":"12,34"}})") << false;
        QTest::newRow("status 429") << 429 << QByteArray(R"({"code":429})") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("12,34") << false;
        QTest::newRow("cut off") << 200 << QByteArray(R"({"data":{"list":"12,34,56,78,90"}})") << true;
    }

    void failedDownload()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cutOff);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) {
            ScriptedHttpServer::Answer answer;
            answer.status = status;
            answer.body = body;
            answer.cutOff = cutOff;
            return answer;
        });
        auto phone = device(server.baseUrl());
        phone->addListened({u"47-0101"_s, u"48-0202"_s});
        auto screen = openScreen(*phone);
        QCOMPARE(download(*screen, u"CODE2345"_s), u"DFailed"_s);
        QCOMPARE(phone->listened(), (QStringList{u"47-0101"_s, u"48-0202"_s}));
    }

    // A code our server does not know: no list, "Download failed".
    void unknownCode()
    {
        auto phone = device();
        phone->addListened({u"47-0101"_s});
        auto screen = openScreen(*phone);
        QCOMPARE(download(*screen, u"ZZZZ2222"_s), u"DFailed"_s);
        QCOMPARE(download(*screen, QString()), u"DFailed"_s);
        QCOMPARE(phone->listened(), QStringList{u"47-0101"_s});
    }

    // A write that fails half-way through the new record (here a trigger
    // refuses one of the numbers) leaves the old record whole.
    void failedWriteKeepsTheRecord()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::data(R"({"list":"12,34,REFUSED,56"})");
        });
        auto phone = device(server.baseUrl());
        phone->addListened({u"47-0101"_s, u"48-0202"_s});
        rawQuery(phone->path(), u"CREATE TRIGGER refuse BEFORE INSERT ON listened WHEN NEW.number='REFUSED' "
                                u"BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
        auto screen = openScreen(*phone);
        QCOMPARE(download(*screen, u"CODE2345"_s), u"DFailed"_s);
        QCOMPARE(phone->listened(), (QStringList{u"47-0101"_s, u"48-0202"_s}));
    }

    // A screen closed while its download is under way shows nothing, but
    // the record that arrives still replaces the old one.
    void closedBeforeTheAnswer()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &request) {
            auto answer = ScriptedHttpServer::data(request.operation() == u"Message.Listened.Get"_s
                                                       ? QByteArray(R"({"list":"12,34"})")
                                                       : QByteArray(R"({"id":"LATE2345"})"));
            answer.delayMs = 300;
            return answer;
        });
        auto phone = device(server.baseUrl());
        phone->addListened({u"47-0101"_s});
        auto screen = openScreen(*phone, [] { return someTime; });
        QTRY_COMPARE(screen->code(), u"nothing"_s);
        screen->setCodeEntry(u"CODE2345"_s);
        // Both start as the buttons start them; the tasks are kept only so
        // that the test can wait for their ends before the database goes.
        auto download = screen->_downloadListened();
        auto upload = screen->_sendListened();
        screen.reset();
        QVERIFY(settle(std::move(download)).ok());
        QVERIFY(settle(std::move(upload)).ok());
        QCOMPARE(phone->listened(), (QStringList{u"12"_s, u"34"_s}));
        QCOMPARE(phone->setting(u"listenTransfer"_s), u"LATE2345"_s);
        QCOMPARE(phone->setting(u"listenTransferDate"_s), QString::number(someTime));
    }

    // A server that never answers, and one whose answer goes beyond the
    // answers' limit (announced, or sent without end), fail the upload and
    // the download within the content server's limits, as a failed answer
    // does: the code and the record stay as they were.
    void serverLimits_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<int>("bodyBytes");
        QTest::newRow("never answers") << 600000 << false << 10;
        QTest::newRow("answers too much") << 0 << false << 256 * 1024;
        QTest::newRow("answers without end") << 0 << true << 1024;
    }
    void serverLimits()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, endless);
        QFETCH(int, bodyBytes);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            const QByteArray list = QByteArray("12,").repeated(bodyBytes / 3);
            auto answer = ScriptedHttpServer::data(request.operation() == u"Message.Listened.Get"_s
                                                       ? R"({"list":")" + list + R"("})"
                                                       : R"({"id":"BIG23456", "pad":")" + list + R"("})");
            answer.delayMs = delayMs;
            answer.endless = endless;
            return answer;
        });
        auto phone = device(server.baseUrl());
        phone->client.setLimits({std::chrono::milliseconds(300), 4096});
        phone->addListened({u"47-0101"_s});
        auto screen = openScreen(*phone, [] { return someTime; });
        QTRY_COMPARE(screen->code(), u"nothing"_s);

        QSignalSpy uploaded(screen.get(), &ListenedTransfer::uploadFinished);
        screen->sendListened();
        QTRY_VERIFY_WITH_TIMEOUT(uploaded.size() == 1, 10000);
        QCOMPARE(screen->code(), u"error"_s);
        QCOMPARE(phone->setting(u"listenTransfer"_s), u"nothing"_s);

        QSignalSpy notices(screen.get(), &ListenedTransfer::notice);
        QSignalSpy downloaded(screen.get(), &ListenedTransfer::downloadFinished);
        screen->setCodeEntry(u"CODE2345"_s);
        screen->downloadListened();
        QTRY_VERIFY_WITH_TIMEOUT(downloaded.size() == 1, 10000);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.constFirst().constFirst().toString(), u"DFailed"_s);
        QCOMPARE(phone->listened(), QStringList{u"47-0101"_s});
    }

    // The reset empties the listening record and nothing else.
    void reset()
    {
        auto phone = device();
        phone->addListened({u"47-0101"_s, u"48-0202"_s});
        phone->library.addFavourite(u"47-0101"_s);
        auto screen = openScreen(*phone);
        QTRY_COMPARE(screen->code(), u"nothing"_s);
        QSignalSpy codeChanges(screen.get(), &ListenedTransfer::codeChanged);
        QSignalSpy notices(screen.get(), &ListenedTransfer::notice);
        screen->resetRecord();
        settle(phone->sql.queryCount(u"listened"_s));
        QCOMPARE(phone->listened(), QStringList());
        QCOMPARE(rawQuery(phone->path(), u"SELECT number FROM collect"_s), QStringList{u"47-0101"_s});
        QCOMPARE(codeChanges.size(), 0);
        QCOMPARE(notices.size(), 0);
    }

    // Copy hands over the code exactly as shown, whatever it is, and says so.
    void copy_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing") << u"nothing"_s;
        QTest::newRow("a code") << u"ABCD2345"_s;
        QTest::newRow("empty") << QString();
    }

    void copy()
    {
        QFETCH(QString, stored);
        auto phone = device();
        settle(phone->settings.writeListenTransfer(stored));
        auto screen = openScreen(*phone);
        QTRY_COMPARE(screen->code(), stored);
        QSignalSpy copied(screen.get(), &ListenedTransfer::copyRequested);
        QSignalSpy notices(screen.get(), &ListenedTransfer::notice);
        screen->copyText();
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied.at(0).at(0).toString(), stored);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), u"CopySuccess"_s);
    }
};

QTEST_GUILESS_MAIN(TestListenedTransfer)
#include "tst_listened_transfer.moc"

// The content-server client: the request form, and what counts as a failed
// request. Broken answers come from a scripted server; the happy path from
// the real content server.
#include "platform/content_server.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::ScriptedHttpServer;
using halvane::testing::settle;

class TestContentServer : public QObject
{
    Q_OBJECT

private slots:
    void requestForm()
    {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request &) {
            return ScriptedHttpServer::data(R"({"id":"ABC234"})");
        });
        ContentServer client(server.baseUrl());
        // The scripted server wraps the object it is given as the answer's data, and the client's
        // value is that object, not the whole answer, so "id" is read straight from it.
        const auto saved = settle(
            client.post(u"Message.Listened.Save"_s, {{u"userid"_s, u"nothing"_s}, {u"list"_s, u"47-0101,48-0202"_s}}));
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(saved.value->toObject().value(u"id"_s).toString(), u"ABC234"_s);
        // The GET's outcome is not checked; it is settled only so the server records a second
        // request to compare with the POST.
        settle(client.get(u"Message.Version.Number"_s));

        // The server keeps requests in arrival order, and settle waits for each, so index 0 is the
        // POST and index 1 the GET.
        QCOMPARE(server.requests().size(), 2);
        const auto &post = server.requests().at(0);
        QCOMPARE(post.method, "POST");
        // A POST stays at the root path; the operation name is recovered by the recorder's
        // operation() rather than from the path.
        QCOMPARE(post.url.path(), u"/"_s);
        QCOMPARE(post.operation(), u"Message.Listened.Save"_s);
        QCOMPARE(post.contentType, "application/json");
        // Each field goes into the JSON body as a string, so a comma-joined list arrives as one
        // unsplit value.
        QCOMPARE(QJsonDocument::fromJson(post.body).object().value(u"list"_s).toString(), u"47-0101,48-0202"_s);
        QCOMPARE(server.requests().at(1).method, "GET");
        // A GET carries its operation only as the query parameter s on the root path.
        QCOMPARE(server.requests().at(1).url.toString(), u"/?s=Message.Version.Number"_s);
    }

    void failedRequests_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cutOff");
        QTest::addColumn<QString>("reason");
        // Any status outside success fails with its number in the reason; 302 is among them, so a
        // redirect is not followed.
        QTest::newRow("status 500") << 500 << QByteArray(R"({"data":[]})") << false << "status 500";
        QTest::newRow("status 302") << 302 << QByteArray(R"({"data":[]})") << false << "status 302";
        QTest::newRow("status 429") << 429 << QByteArray(R"({"data":[]})") << false << "status 429";
        QTest::newRow("status 404") << 404 << QByteArray(R"({"data":[]})") << false << "status 404";
        // A 204 has an empty body, which is not a JSON object, so it fails for its content even
        // though its status is a success.
        QTest::newRow("status 204") << 204 << QByteArray() << false << "not a JSON object";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << false << "not a JSON object";
        QTest::newRow("a JSON list") << 200 << QByteArray("[1,2]") << false << "not a JSON object";
        // Well-formed JSON that lacks the data member fails on its own, apart from bad JSON.
        QTest::newRow("no data") << 200 << QByteArray(R"({"code":200})") << false << "has no data";
        // The body would pass the earlier checks, so with cutOff set the transfer breaking off is
        // the only cause left for the failure.
        QTest::newRow("cut off") << 200 << QByteArray(R"({"data":[{"id":1,"number":"47-0101"}]})") << true
                                 << "broke off";
    }

    void failedRequests()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cutOff);
        QFETCH(QString, reason);
        // Capturing by reference holds because the server answers inside settle, while the fetched
        // values are still alive.
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &) {
            ScriptedHttpServer::Answer answer;
            answer.status = status;
            answer.body = body;
            answer.cutOff = cutOff;
            return answer;
        });
        ContentServer client(server.baseUrl());
        const auto outcome = settle(client.get(u"Message.Message.List"_s));
        QVERIFY(!outcome.ok());
        // The reason is matched as a part of the message, so the error may carry more text around
        // it.
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
    }

    // A redirect with a real Location to a place that would answer well is
    // still a failed request, and the place it points to is never asked.
    void redirectsAreFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("301") << 301;
        QTest::newRow("302") << 302;
        QTest::newRow("303") << 303;
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }

    void redirectsAreFailures()
    {
        QFETCH(int, status);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            if (request.url.path() == u"/elsewhere/"_s) {
                // This branch would give a good answer, but only to a client that followed the
                // Location header.
                return ScriptedHttpServer::data(R"([{"id":1}])");
            }
            ScriptedHttpServer::Answer answer;
            answer.status = status;
            answer.body = R"({"data":[]})";
            answer.headers = {{"Location", "/elsewhere/?s=Message.Message.List"}};
            return answer;
        });
        ContentServer client(server.baseUrl());
        const auto got = settle(client.get(u"Message.Message.List"_s));
        QVERIFY(!got.ok());
        QVERIFY2(got.error.contains(u"status %1"_s.arg(status)), qPrintable(got.error));
        const auto posted = settle(client.post(u"Message.Listened.Get"_s, {{u"userid"_s, u"ABC234"_s}}));
        QVERIFY(!posted.ok());
        QVERIFY2(posted.error.contains(u"status %1"_s.arg(status)), qPrintable(posted.error));
        // Exactly two requests, both at the root path, show that neither the GET nor the POST went
        // on to /elsewhere/.
        QCOMPARE(server.requests().size(), 2);
        for (const auto &request : server.requests()) {
            QCOMPARE(request.url.path(), u"/"_s);
        }
    }

    // A base address with a path keeps it: the operation goes below it.
    void basePathIsKept_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("requestPath");
        QTest::newRow("no path") << QString() << u"/"_s;
        QTest::newRow("root") << u"/"_s << u"/"_s;
        // A base path without a trailing slash gets one: "/prefix/api" is asked at "/prefix/api/".
        QTest::newRow("prefix") << u"/prefix/api"_s << u"/prefix/api/"_s;
        QTest::newRow("prefix with slash") << u"/prefix/api/"_s << u"/prefix/api/"_s;
    }

    void basePathIsKept()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, requestPath);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request &request) {
            // Any other path gets a 404, so a base path that is dropped or doubled makes the
            // request fail with status 404.
            if (request.url.path() != requestPath) {
                ScriptedHttpServer::Answer missing;
                missing.status = 404;
                return missing;
            }
            // The data is a bare JSON string, so a value need not be an object or an array.
            return ScriptedHttpServer::data(R"("1.0.0")");
        });
        QUrl base = server.baseUrl();
        base.setPath(basePath);
        ContentServer client(base);
        const auto version = settle(client.get(u"Message.Version.Number"_s));
        QVERIFY2(version.ok(), qPrintable(version.error));
        QCOMPARE(version.value->toString(), u"1.0.0"_s);
        const auto saved = settle(client.post(u"Message.Listened.Save"_s, {{u"userid"_s, u"nothing"_s}}));
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QCOMPARE(server.requests().size(), 2);
        for (const auto &request : server.requests()) {
            QCOMPARE(request.url.path(), requestPath);
        }
        // The POST also goes below the base path and still carries its operation.
        QCOMPARE(server.requests().at(1).operation(), u"Message.Listened.Save"_s);
    }

    void serverDown()
    {
        // Listening takes a free local port, and closing it again leaves an address where nothing
        // answers.
        QTcpServer reserved;
        reserved.listen(QHostAddress::LocalHost);
        const QUrl dead(u"http://127.0.0.1:%1"_s.arg(reserved.serverPort()));
        reserved.close();
        ContentServer client(dead);
        const auto outcome = settle(client.get(u"Message.Message.List"_s));
        QVERIFY(!outcome.ok());
        // A refused connection is reported as no answer, not as a status.
        QVERIFY2(outcome.error.contains(u"no answer"_s), qPrintable(outcome.error));
    }

    void realServerAnswers()
    {
        ContentServerProcess process;
        QVERIFY2(process.start(), qPrintable(process.errorString()));
        ContentServer client(process.baseUrl());
        const auto version = settle(client.get(u"Message.Version.Number"_s));
        QCOMPARE(version.value->toString(), u"1.0.0"_s);
        const auto list = settle(client.get(u"Message.Message.List"_s));
        QVERIFY(list.value->isArray());
        // The real server's list has over a thousand entries, far more than any scripted answer
        // here.
        QVERIFY(list.value->toArray().size() > 1000);
        // The first listed entry's number is fed back into a POST, so the real server is asked
        // with a value it gave itself.
        const auto audiobook = settle(client.post(
            u"Message.Audiobook.Get"_s,
            {{u"number"_s, list.value->toArray().first().toObject().value(u"number"_s).toString()}}));
        QVERIFY2(audiobook.ok(), qPrintable(audiobook.error));
        QCOMPARE(process.stop(), 0);
    }
};

// The tests need an event loop for the network but no GUI, so they run under a core application.
QTEST_GUILESS_MAIN(TestContentServer)
#include "tst_content_server.moc"

// The server as a process: refused requests, its command line, its output,
// many clients at once, and stopping on a signal.

#include "ContentServerProcess.h"
#include "TestHttp.h"

#include <QJsonArray>
#include <QProcess>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <thread>

// Runs the server binary as a child process and checks it from outside: refused requests, an
// oversized body, twelve clients at once, its standard output, its command line, stopping on
// SIGTERM or SIGINT, and dying with the process that started it. m_server is started once in
// initTestCase and shared by the request tests. The output, command-line and signal tests each
// start a server of their own, so that its exit code and output belong to that test alone.
// Requests are built raw or through TestHttp, and every refused request must still answer in JSON.
class TestServerProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The server picks a free port, so 0 here would mean it never reported one.
        QVERIFY(m_server.port() != 0);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QString save = QStringLiteral("/?s=Message.Listened.Save");
        const QString get = QStringLiteral("/?s=Message.Listened.Get");
        const QString book = QStringLiteral("/?s=Message.Audiobook.Get");
        QTest::newRow("save: not JSON") << QByteArray("POST") << save << QByteArray("userid=1&list=2") << 400;
        QTest::newRow("save: JSON array") << QByteArray("POST") << save << QByteArray("[\"1\",\"2\"]") << 400;
        QTest::newRow("save: truncated JSON") << QByteArray("POST") << save << QByteArray("{\"userid\":\"1\",") << 400;
        QTest::newRow("save: no list") << QByteArray("POST") << save << QByteArray(R"({"userid":"1"})") << 400;
        QTest::newRow("save: list not text") << QByteArray("POST") << save << QByteArray(R"({"userid":"1","list":[1]})") << 400;
        QTest::newRow("save: no userid") << QByteArray("POST") << save << QByteArray(R"({"list":"1"})") << 400;
        // An empty body is a malformed request (400), not an unknown user.
        QTest::newRow("get: empty body") << QByteArray("POST") << get << QByteArray() << 400;
        QTest::newRow("get: userid not text") << QByteArray("POST") << get << QByteArray(R"({"userid":123456})") << 400;
        QTest::newRow("audiobook: number not text") << QByteArray("POST") << book << QByteArray(R"({"number":470412})") << 400;
        QTest::newRow("unknown operation, GET") << QByteArray("GET") << "/?s=Message.Nothing.List" << QByteArray() << 404;
        QTest::newRow("unknown operation, POST") << QByteArray("POST") << "/?s=Message.Nothing.Get" << QByteArray("{}") << 404;
        // An empty s names an unknown operation (404), while a request with no s at all is
        // malformed (400).
        QTest::newRow("empty operation") << QByteArray("GET") << "/?s=" << QByteArray() << 404;
        QTest::newRow("no operation") << QByteArray("GET") << "/" << QByteArray() << 400;
        QTest::newRow("list by POST") << QByteArray("POST") << "/?s=Message.Message.List" << QByteArray("{}") << 405;
        QTest::newRow("save by GET") << QByteArray("GET") << save << QByteArray() << 405;
        // An unknown method gets 404, where a known method on the wrong operation gets 405.
        QTest::newRow("other method") << QByteArray("DELETE") << "/?s=Message.Message.List" << QByteArray() << 404;
    }

    void refusedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        TestHttp http(m_server.port());
        // Content-Type and Content-Length are sent with every method, with Content-Length: 0 when
        // the body is empty.
        const Reply reply = http.raw(method + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                     + "Content-Type: application/json\r\nContent-Length: "
                                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QCOMPARE(reply.status, status);
        // Every refusal is JSON whose code repeats the HTTP status and has no data member.
        QCOMPARE(reply.header("Content-Type"), QStringLiteral("application/json"));
        const QJsonObject answer = reply.json();
        QCOMPARE(answer.value(u"code").toInt(), status);
        QVERIFY(!answer.contains(u"data"));
    }

    void oversizedBodyIsRefused()
    {
        TestHttp http(m_server.port());
        // One MiB of digits in the list makes the body just over 1 MiB, which must get 413.
        const QByteArray list(1 << 20, '1');
        const Reply reply = http.post(QStringLiteral("/?s=Message.Listened.Save"),
                                      R"({"userid":"1","list":")" + list + R"("})");
        QCOMPARE(reply.status, 413);
        QVERIFY(!reply.json().contains(u"data"));
        // The server goes on answering.
        QCOMPARE(TestHttp(m_server.port()).get(QStringLiteral("/?s=Message.Version.Number")).status, 200);
    }

    void manyClientsAtOnce()
    {
        constexpr int kClients = 12;
        // Each slot starts at -1, so a thread that never wrote its result shows as -1 rather than
        // as a pass.
        QVector<int> listSizes(kClients, -1);
        QVector<int> rangeStatus(kClients, -1);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                TestHttp http(m_server.port());
                const Reply list = http.get(QStringLiteral("/?s=Message.Message128.List"));
                // A failed list counts as 0 entries; the expected count is 1200.
                listSizes[c] = list.status == 200 ? int(list.json().value(u"data").toArray().size()) : 0;
                // Each thread takes entry number c, so the twelve clients fetch twelve different
                // files.
                const QString url = list.json().value(u"data").toArray().at(c).toObject().value(u"url").toString();
                // Bytes 100 to 4195 are 4096 bytes, within the file.
                rangeStatus[c] = http.get(QUrl(url).path(), {{"Range", "bytes=100-4195"}}).status;
            });
        }
        // The results are read only after every thread has joined, and each thread writes only its
        // own slot.
        for (auto &t : clients)
            t.join();
        for (int c = 0; c < kClients; ++c) {
            QCOMPARE(listSizes[c], 1200);
            QCOMPARE(rangeStatus[c], 206);
        }
    }

    void outputLines()
    {
        // Without --log: the listening line, then one line per request, on
        // standard output; a last line when stopped.
        QTemporaryDir dir;
        QProcess server;
        // Standard error passes through to the test's own output, so only standard output is read.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(ContentServerProcess::serverBinary(),
                     {"--port", "0", "--store", dir.filePath(QStringLiteral("s.sqlite"))});
        QVERIFY(server.waitForStarted());
        // Waits until a whole line has arrived, since the first read may hold part of one.
        while (!server.canReadLine())
            QVERIFY(server.waitForReadyRead(30000));
        const QString first = QString::fromUtf8(server.readLine());
        const auto listening = QRegularExpression(
            QStringLiteral(R"(^halvane-content-server: listening on http://127\.0\.0\.1:(\d+)\n$)")).match(first);
        QVERIFY2(listening.hasMatch(), qPrintable(first));
        const quint16 port = quint16(listening.captured(1).toUInt());
        QVERIFY(port != 0);

        // The random probe in the address lets the expected lines match these requests only.
        const QString probe = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TestHttp http(port);
        QCOMPARE(http.get(QStringLiteral("/?s=Message.Version.Number&probe=") + probe).status, 200);
        // The last field of the log line is the byte count, so bytes 0 to 9 are logged as 206 10.
        QCOMPARE(http.get(QStringLiteral("/player/img/taq.jpg"), {{"Range", "bytes=0-9"}}).status, 206);
        QCOMPARE(http.get(QStringLiteral("/missing/") + probe).status, 404);

        // terminate() sends SIGTERM, which must give a normal exit with code 0.
        server.terminate();
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        // The listening line was already read, so what remains is three request lines and the
        // stopped line.
        const QStringList lines = QString::fromUtf8(server.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QString stamp = QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 )");
        // Each request came on its own connection, so their lines may be in
        // any order; each must appear exactly once.
        const QStringList expected{
            stamp + QStringLiteral(R"(GET /\?s=Message\.Version\.Number&probe=%1 200 \d+$)").arg(probe),
            stamp + QStringLiteral(R"(GET /player/img/taq\.jpg 206 10$)"),
            stamp + QStringLiteral(R"(GET /missing/%1 404 \d+$)").arg(probe),
        };
        QCOMPARE(lines.size(), expected.size() + 1);
        QCOMPARE(lines.last(), QStringLiteral("halvane-content-server: stopped"));
        for (const QString &pattern : expected) {
            const QRegularExpression re(pattern);
            QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                                   [&](const QString &line) { return re.match(line).hasMatch(); }),
                     1);
        }
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // expected in standard output or error
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--public-url URL";
        QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << "unknown option --colour";
        QTest::newRow("bad port") << QStringList{"--port", "http"} << 2 << "--port needs a number";
        // A port above 65535 gets the same message as a port that is not a number.
        QTest::newRow("port out of range") << QStringList{"--port", "70000"} << 2 << "--port needs a number";
        QTest::newRow("bad public address") << QStringList{"--public-url", "demo.example"} << 2 << "--public-url needs";
        // A missing content directory exits with 1, while usage errors exit with 2.
        QTest::newRow("missing content") << QStringList{"--port", "0", "--content", "/nonexistent/halvane"} << 1
                                         << "does not exist";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QTemporaryDir dir;
        QProcess server;
        // Each run gets its own store in a fresh temporary directory.
        server.start(ContentServerProcess::serverBinary(),
                     QStringList{"--store", dir.filePath(QStringLiteral("s.sqlite"))} + arguments);
        // Every case must exit by itself; --port 0 lets the missing-content case bind before it
        // checks the content.
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), exitCode);
        // Both streams are joined, since a message may be on either.
        const QString text = QString::fromUtf8(server.readAllStandardOutput() + server.readAllStandardError());
        QVERIFY2(text.contains(output), qPrintable(text));
    }

    void stopsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("openConnection");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGTERM with a client connected") << int(SIGTERM) << true;
    }

    void stopsCleanlyOnSignal()
    {
        QFETCH(int, signal);
        QFETCH(bool, openConnection);
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The client keeps its connection open, so the third row checks stopping with a connection
        // still idle.
        TestHttp http(server.port(), /*keepAlive=*/true);
        if (openConnection) // the connection stays open after the answer
            QCOMPARE(http.get(QStringLiteral("/?s=Message.Version.Number")).status, 200);
        // The signal goes straight to the server process, and it must exit with code 0 and a last
        // stopped line.
        QCOMPARE(::kill(pid_t(server.processId()), signal), 0);
        QCOMPARE(server.waitForExit(), 0);
        QVERIFY(server.log().endsWith(QStringLiteral("halvane-content-server: stopped\n")));
    }

    // A test that dies without stopping its server (a crash, or killed by
    // its runner) takes the server with it: left behind, the server would
    // hold the test's output open, and ctest would wait on it to its time
    // limit instead of reporting the crash.
    void goesWithTheTestThatStartedIt()
    {
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper starts a server, prints its pid and a second field, then is killed.
        owner.start(QStringLiteral(HALVANE_SERVER_OWNER_KILLED));
        QVERIFY(owner.waitForFinished(30000));
        QCOMPARE(owner.exitStatus(), QProcess::CrashExit);
        // Only the first of the two fields is used: the server's pid.
        const QList<QByteArray> started = owner.readAllStandardOutput().trimmed().split(' ');
        QCOMPARE(started.size(), 2);
        const pid_t pid = pid_t(started[0].toInt());
        QVERIFY(pid > 0);
        // Gone or a zombie: no longer running.
        const auto running = [pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            // The state letter comes two characters after the last ')', because the command name
            // in parentheses may hold spaces; in "123 (srv) S" the ')' is at 8 and 'S' at 10.
            const qsizetype state = line.lastIndexOf(')') + 2;
            // A zombie (Z) or a dead process (X) counts as not running, as does a stat file that
            // cannot be opened.
            return state < line.size() && line[state] != 'Z' && line[state] != 'X';
        };
        // If the check fails, the guard kills a server still running so that it does not outlive
        // this test.
        const auto leftBehind = qScopeGuard([&] {
            if (running())
                ::kill(pid, SIGKILL);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
    }

private:
    // Shared by the request tests; it is started once, in initTestCase.
    ContentServerProcess m_server;
};

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_serverprocess.moc"

// The deployment's nginx configuration (deploy/nginx-halvane.conf), run by
// Debian's nginx in front of the real server: files come from nginx as the
// server itself would serve them, operations pass through to the server, the
// listener's limits stay per listener, and a message plays through nginx.

#include "ContentServerProcess.h"
#include "NginxProcess.h"
#include "TestHttp.h"
#include "platform/mpv_audio_player.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Starts the real server once for the whole class and puts nginx in front of it. Then it checks
// that nginx answers for files exactly as the server does, passes operations through to the
// server, keeps failed-lookup limits per listener, and lets the player stream and seek a message.
// initTestCase must run first, because nginx is given the server's port. request() sends Host
// listen.example and Connection: close by default, so each reply ends with its connection; any
// extra headers passed to it must end in their own \r\n. mediaMapLeavesOutUnsafeEntries stands
// apart: it runs the server binary once to print a map from a catalogue it writes itself.
QByteArray request(const QByteArray &target, const QByteArray &headers = {}, const QByteArray &method = "GET")
{
    return method + " " + target + " HTTP/1.1\r\nHost: listen.example\r\n" + headers + "Connection: close\r\n\r\n";
}

// Reads a file under the demo content directory; a missing or unreadable file gives an empty
// array, the same as an empty file.
QByteArray fileBytes(const QString &relative)
{
    QFile f(ContentServerProcess::demoContentDir() + u'/' + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestNginxDeploy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ContentServerProcess::Options options;
        options.extraArguments = {"--trusted-proxy", "127.0.0.1", "--max-failed-lookups", "2"};
        m_server = std::make_unique<ContentServerProcess>(options);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // nginx is told the server's port, so it can only start once the server is up.
        m_nginx = std::make_unique<NginxProcess>(NginxProcess::Options{{}, {m_server->port()}, 1, {}});
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
    }

    void cleanupTestCase()
    {
        if (m_nginx)
            QCOMPARE(m_nginx->stop(), 0);
        // A startup or config error logged as [emerg] fails the run even when nginx stopped with
        // 0.
        QVERIFY2(!m_nginx->errorLog().contains(QStringLiteral("[emerg]")), qPrintable(m_nginx->errorLog()));
    }

    // The map is nginx syntax made from catalogue text: numbers and files
    // that could break out of a quoted string or name a variable are left
    // out, with a line naming them.
    void mediaMapLeavesOutUnsafeEntries()
    {
        // The content holds nothing but this catalogue, so the map can only contain lines made
        // from the six entries below.
        QTemporaryDir content;
        QVERIFY(QDir(content.path()).mkpath(QStringLiteral("catalogue")));
        QFile catalogue(content.filePath(QStringLiteral("catalogue/32k.json")));
        QVERIFY(catalogue.open(QIODevice::WriteOnly));
        auto entry = [](int id, const char *number, const char *audio) {
            return QJsonObject{{"id", id}, {"number", QString::fromUtf8(number)}, {"title", "t"}, {"year", "1947"},
                               {"audio", audio}};
        };
        // Only the first entry has a transcript, so it alone adds an /lrc line to the map.
        QJsonObject first = entry(1, "47-0101", "pool/a.mp3");
        first.insert("transcript", "pool/a.lrc");
        // Entry 2 has a quote and semicolons in its number, entry 3 a $ in its audio path, entry 4
        // a space, and entry 5 a path starting with ..; entries 1 and 6 are expected to be kept.
        const QJsonArray entries{first,
                                 entry(2, "47\"; include /etc/passwd; #", "pool/b.mp3"),
                                 entry(3, "47-0103", "pool/$request_uri.mp3"),
                                 entry(4, "47 0104", "pool/c.mp3"),
                                 entry(5, "47-0105", "../outside.mp3"),
                                 entry(6, "讲道-1", "pool/d.mp3")};
        catalogue.write(QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
        catalogue.close();
        QProcess map;
        // The server prints the map to standard output when given - as the file, and it runs once
        // without serving.
        map.start(ContentServerProcess::serverBinary(),
                  {QStringLiteral("--content"), content.path(), QStringLiteral("--write-nginx-map"), QStringLiteral("-")});
        QVERIFY(map.waitForFinished(30000));
        QCOMPARE(map.exitCode(), 0);
        const QString out = QString::fromUtf8(map.readAllStandardOutput());
        const QString err = QString::fromUtf8(map.readAllStandardError());
        // Each line maps an address to the catalogue's file path with a leading slash; the
        // /media/32k prefix matches the catalogue's name, 32k.json.
        QCOMPARE(out, QStringLiteral("\"/media/32k/47-0101.mp3\" \"/pool/a.mp3\";\n"
                                     "\"/lrc/47-0101.lrc\" \"/pool/a.lrc\";\n"
                                     "\"/media/32k/讲道-1.mp3\" \"/pool/d.mp3\";\n"));
        // There is one line on standard error for each of the four entries left out: 2, 3, 4 and
        // 5.
        QCOMPARE(err.count(QStringLiteral("is left out of the map")), 4);
    }

    // The same request to nginx and to the server: the same status, type,
    // range and bytes.
    void filesAsTheServerServesThem_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("type"); // empty: not compared
        QTest::newRow("recording") << QByteArray("/media/32k/47-0113.mp3") << QByteArray() << 200 << "audio/mpeg";
        QTest::newRow("recording, 128k") << QByteArray("/media/128k/47-0113.mp3") << QByteArray() << 200
                                         << "audio/mpeg";
        QTest::newRow("recording, English") << QByteArray("/media/32ke/47-0101.mp3") << QByteArray() << 200
                                            << "audio/mpeg";
        // Ranges from the middle, from an offset to the end and as a suffix; each must come back
        // as 206 with the same Content-Range from both.
        QTest::newRow("a range") << QByteArray("/media/32k/47-0113.mp3") << QByteArray("Range: bytes=100-199\r\n")
                                 << 206 << "audio/mpeg";
        QTest::newRow("from an offset") << QByteArray("/media/32k/47-0113.mp3")
                                        << QByteArray("Range: bytes=300000-\r\n") << 206 << "audio/mpeg";
        QTest::newRow("the last bytes") << QByteArray("/media/32k/47-0113.mp3") << QByteArray("Range: bytes=-10\r\n")
                                        << 206 << "audio/mpeg";
        QTest::newRow("past the end") << QByteArray("/media/32k/47-0113.mp3")
                                      << QByteArray("Range: bytes=99999999-\r\n") << 416 << QString();
        // With more than one range, both answer with the whole file and 200 instead of a multipart
        // body.
        QTest::newRow("several ranges: whole file") << QByteArray("/media/32k/47-0113.mp3")
                                                    << QByteArray("Range: bytes=0-1,5-6\r\n") << 200 << "audio/mpeg";
        QTest::newRow("transcript") << QByteArray("/lrc/47-0101.lrc") << QByteArray() << 200
                                    << "text/plain; charset=utf-8";
        QTest::newRow("extended transcript") << QByteArray("/lrc/47-0101-ext.lrc") << QByteArray() << 200
                                             << "text/plain; charset=utf-8";
        QTest::newRow("pool transcript") << QByteArray("/pool/lrc/zh-1.lrc") << QByteArray() << 200
                                         << "text/plain; charset=utf-8";
        QTest::newRow("cover") << QByteArray("/player/img/taq.jpg") << QByteArray() << 200 << "image/jpeg";
        QTest::newRow("catalogue file") << QByteArray("/catalogue/32k.json") << QByteArray() << 200
                                        << "application/json";
        QTest::newRow("unknown number") << QByteArray("/media/32k/99-9999.mp3") << QByteArray() << 404 << QString();
        // An unknown source and an unknown number both give 404, not an empty file.
        QTest::newRow("unknown source") << QByteArray("/media/64k/47-0113.mp3") << QByteArray() << 404 << QString();
        QTest::newRow("no transcript") << QByteArray("/lrc/99-9999.lrc") << QByteArray() << 404 << QString();
        QTest::newRow("missing file") << QByteArray("/player/img/none.jpg") << QByteArray() << 404 << QString();
        // A folder gives 404 from both, so nginx lists no directory.
        QTest::newRow("a folder") << QByteArray("/pool/") << QByteArray() << 404 << QString();
    }

    void filesAsTheServerServesThem()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(QString, type);
        // The same raw request goes first straight to the server, then through nginx.
        const Reply direct = TestHttp(m_server->port()).raw(request(target, headers));
        const Reply proxied = TestHttp(m_nginx->port()).raw(request(target, headers));
        QCOMPARE(direct.status, status);
        QCOMPARE(proxied.status, status);
        // For errors only the status is compared; a 416 must also give the same Content-Range,
        // which names the file's length.
        if (status >= 400) {
            if (status == 416)
                QCOMPARE(proxied.header("Content-Range"), direct.header("Content-Range"));
            return;
        }
        QCOMPARE(proxied.header("Content-Type"), type);
        QCOMPARE(direct.header("Content-Type"), type);
        // For a 200 reply both headers are absent, so empty strings are compared.
        QCOMPARE(proxied.header("Content-Range"), direct.header("Content-Range"));
        // Sizes are compared first so that a mismatch shows both lengths before the bytes are
        // compared.
        QCOMPARE(proxied.body.size(), direct.body.size());
        QVERIFY(proxied.body == direct.body);
        if (status == 200) // nginx names it in whole answers only
            QCOMPARE(proxied.header("Accept-Ranges"), QStringLiteral("bytes"));
        // Caching headers are checked on nginx's reply only.
        QVERIFY2(proxied.header("Cache-Control").startsWith(QStringLiteral("public, max-age=")),
                 qPrintable(proxied.header("Cache-Control")));
        QVERIFY(!proxied.header("ETag").isEmpty());
    }

    // Paths that try to leave the content directory get nothing.
    void noFileOutsideTheContent_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot segments") << QByteArray("/../../etc/passwd");
        QTest::newRow("encoded dots") << QByteArray("/%2e%2e/%2e%2e/etc/passwd");
        // Slashes and dots percent-encoded inside a media number.
        QTest::newRow("through a media address") << QByteArray("/media/32k/..%2f..%2f..%2fetc%2fpasswd");
    }

    void noFileOutsideTheContent()
    {
        QFETCH(QByteArray, target);
        // Only nginx is asked. Any status of 400 or above passes, but the body must not hold the
        // start of a password file line.
        const Reply reply = TestHttp(m_nginx->port()).raw(request(target));
        QVERIFY2(reply.status >= 400, qPrintable(QString::number(reply.status)));
        QVERIFY(!reply.body.contains("root:"));
    }

    // The operations reach the server; list addresses name nginx's address
    // (the listener's Host), and the list's caching works through nginx.
    void operationsPassThrough()
    {
        TestHttp http(m_nginx->port());
        // The Host is nginx's own address, so the list's urls must start with nginx's base URL.
        const QByteArray host = "127.0.0.1:" + QByteArray::number(m_nginx->port());
        const QByteArray list = "GET /?s=Message.Message.List HTTP/1.1\r\nHost: " + host
            + "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n";
        const Reply first = http.raw(list);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.header("Content-Encoding"), QStringLiteral("gzip"));
        const QString tag = first.header("ETag");
        // The tag for the compressed reply ends in -gzip, so it differs from the plain reply's
        // tag.
        QVERIFY(tag.endsWith(QStringLiteral("-gzip\"")));
        QCOMPARE(first.header("Cache-Control"), QStringLiteral("public, max-age=60"));

        QByteArray again = list;
        // The same request with the tag in If-None-Match, placed before the Connection line, must
        // get 304 with no body.
        again.replace("Connection:", "If-None-Match: " + tag.toLatin1() + "\r\nConnection:");
        const Reply unchanged = http.raw(again);
        QCOMPARE(unchanged.status, 304);
        QVERIFY(unchanged.body.isEmpty());

        // The list is asked for again through TestHttp::get with the same Host, and its JSON is
        // read from that reply.
        const Reply plain = http.get(QStringLiteral("/?s=Message.Message.List"), {{"Host", host.toStdString()}});
        QCOMPARE(plain.status, 200);
        const QJsonArray entries = plain.json().value(u"data").toArray();
        QVERIFY(entries.size() > 1000);
        const QString url = entries.first().toObject().value(u"url").toString();
        QVERIFY2(url.startsWith(m_nginx->baseUrl().toString() + QStringLiteral("/media/32k/")), qPrintable(url));
        // The first url's path, fetched through nginx, must be served, so the list names files
        // that nginx has.
        QCOMPARE(TestHttp(m_nginx->port()).get(QUrl(url).path()).status, 200);

        const Reply version = http.get(QStringLiteral("/?s=Message.Version.Number"));
        QCOMPARE(version.json().value(u"data").toString(), QStringLiteral("1.0.0"));
        // Save answers with a code in data.id; Get takes that code as userid and must give back
        // the list unchanged.
        const Reply saved = http.operation(QStringLiteral("Message.Listened.Save"),
                                           {{"userid", "1"}, {"list", "47-0101,47-0113"}});
        QCOMPARE(saved.status, 200);
        const QString code = saved.json().value(u"data").toObject().value(u"id").toString();
        const Reply got = http.operation(QStringLiteral("Message.Listened.Get"), {{"userid", code}});
        QCOMPARE(got.json().value(u"data").toObject().value(u"list").toString(), QStringLiteral("47-0101,47-0113"));
    }

    // Behind nginx every request comes from nginx's address: the server
    // counts failed lookups per listener, as nginx names it, or one
    // listener's typos would lock out everyone.
    void listenerLimitsFollowTheListener()
    {
        // POSTs a Listened.Get from a chosen source address, through nginx or straight to the
        // server, with optional extra headers, and returns only the status.
        auto lookup = [this](const char *from, const QByteArray &extra = {}, bool direct = false) {
            TestHttp http(direct ? m_server->port() : m_nginx->port());
            http.setSourceAddress(from);
            // Each lookup is expected to find no list and so counts as a failed lookup for its
            // listener.
            const QByteArray body = R"({"userid":"ZZZZZZZZ"})";
            return http
                .raw("POST /?s=Message.Listened.Get HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n" + extra
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body)
                .status;
        };
        QCOMPARE(lookup("127.0.0.2"), 200);
        QCOMPARE(lookup("127.0.0.2"), 200);
        QCOMPARE(lookup("127.0.0.2"), 429);
        // A header the listener sends cannot name someone else: nginx sets it.
        QCOMPARE(lookup("127.0.0.2", "X-Real-IP: 127.0.0.9\r\n"), 429);
        // A second listener behind the same nginx is still answered: the count follows the
        // listener, not nginx's address.
        QCOMPARE(lookup("127.0.0.3"), 200);
        // Only a trusted proxy may name the listener.
        QCOMPARE(lookup("127.0.0.4", "X-Real-IP: 127.0.0.10\r\n", true), 200);
        QCOMPARE(lookup("127.0.0.4", "X-Real-IP: 127.0.0.11\r\n", true), 200);
        QCOMPARE(lookup("127.0.0.4", "X-Real-IP: 127.0.0.12\r\n", true), 429);
        // The log names the listener too (written once the answer is out).
        QTRY_VERIFY2(m_server->log().contains(QStringLiteral(" 127.0.0.3 POST /?s=Message.Listened.Get 200")),
                     qPrintable(m_server->log().right(600)));
    }

    // A listener's player streams a message from nginx.
    void playsThroughNginx()
    {
        using namespace halvane;
        MpvAudioPlayer::Options options;
        // The null output lets mpv play without a sound device.
        options.audioOutput = QStringLiteral("null");
        MpvAudioPlayer player(options);
        QVERIFY(player.isValid());
        const QUrl url = m_nginx->url(QStringLiteral("/media/32k/47-0226.mp3"));
        bool started = false;
        // The coroutine starts at once and runs until its first co_await; the QTRY loops below run
        // the event loop that resumes it. A PlayerError leaves started false, so the wait times
        // out.
        [](MpvAudioPlayer &player, QList<QueueEntry> entries, bool &started) -> QCoro::Task<> {
            try {
                auto loading = player.setSource(std::move(entries), 0);
                co_await std::move(loading);
                auto playing = player.play();
                co_await std::move(playing);
                started = true;
            } catch (const PlayerError &) {
            }
        }(player, {QueueEntry{QStringLiteral("47-0226"), url, {}}}, started);
        QTRY_VERIFY_WITH_TIMEOUT(started, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Ready, 20000);
        QVERIFY(player.duration().has_value());
        // The file must be over 60 seconds long so that the seek to 60 seconds below lands inside
        // it.
        QVERIFY(*player.duration() > 60s);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1s, 20000);
        // Seeking far ahead reads a range from nginx.
        const auto seek = [](MpvAudioPlayer &player) -> QCoro::Task<> {
            try {
                auto seeking = player.seek(std::chrono::duration_cast<AudioPlayer::Duration>(60s));
                co_await std::move(seeking);
            } catch (const PlayerError &) {
            }
        };
        // The seek's task is not awaited; the next QTRY drives it while it waits for the position.
        seek(player);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 60s, 20000);
        // Served by nginx alone, in ranges.
        QTRY_VERIFY2_WITH_TIMEOUT(m_nginx->accessLog().contains(QStringLiteral("GET /media/32k/47-0226.mp3")),
                                  qPrintable(m_nginx->accessLog().right(600)), 5000);
        // At least one request for the file was answered with 206, a range.
        QVERIFY(m_nginx->accessLog().contains(QRegularExpression(QStringLiteral("GET /media/32k/47-0226.mp3 [^\n]*\" 206 "))));
        // The server's log has no line for the file, so nginx served it without the server.
        QVERIFY(!m_server->log().contains(QStringLiteral("/media/32k/47-0226.mp3")));
    }

private:
    std::unique_ptr<ContentServerProcess> m_server;
    // m_nginx is declared after m_server, so it is destroyed first.
    std::unique_ptr<NginxProcess> m_nginx;
};

QTEST_GUILESS_MAIN(TestNginxDeploy)
#include "tst_nginxdeploy.moc"

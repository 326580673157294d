// Clients that try to wear the server down or slip past its limits: slow
// and silent connections, floods of headers, oversized and chunked bodies,
// guessed transfer codes, many saves, many kept connections, and framing
// that must be refused.

#include "ContentServerProcess.h"
#include "TestHttp.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

QByteArray postHead(const QByteArray &operation, const QByteArray &framing)
{
    return "POST /?s=" + operation + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + framing
        + "\r\n";
}

QByteArray saveBody(const QString &list)
{
    return QJsonDocument(QJsonObject{{"userid", "1"}, {"list", list}}).toJson(QJsonDocument::Compact);
}

QByteArray chunked(const QByteArray &body, int chunkSize)
{
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); i += chunkSize) {
        const QByteArray piece = body.mid(i, chunkSize);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Saves and returns the code, or an empty text.
QString save(quint16 port, const QString &list)
{
    TestHttp http(port);
    const Reply reply = http.operation(QStringLiteral("Message.Listened.Save"), {{"userid", "1"}, {"list", list}});
    return reply.status == 200 ? reply.json().value(u"data").toObject().value(u"id").toString() : QString();
}

} // namespace

class TestHostileClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    // Slow clients that keep sending a header line now and then, forever,
    // must neither stop the server nor stay: the head has a total deadline.
    void slowHeadersNeitherBlockNorStay()
    {
        ContentServerProcess::Options options;
        options.extraArguments = {"--threads", "2", "--header-timeout", "1500"};
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        constexpr int kSlow = 8; // four times the workers
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < kSlow; ++i) {
            slow.push_back(std::make_unique<RawConnection>(server.port()));
            QVERIFY(slow.back()->send("GET /?s=Message.Version.Number HTTP/1.1\r\nHost: x\r\n"));
        }
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            // A header line per connection every 200 ms, at most 30 s long.
            for (int round = 0; round < 150 && !done; ++round) {
                for (auto &c : slow)
                    c->send("X-Slow: " + QByteArray::number(round) + "\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        auto stopTrickle = qScopeGuard([&] {
            done = true;
            trickle.join();
        });

        // Others are answered meanwhile.
        for (int i = 0; i < 3; ++i) {
            RawConnection normal(server.port());
            QVERIFY(normal.send("GET /?s=Message.Version.Number HTTP/1.1\r\nHost: x\r\n\r\n"));
            QCOMPARE(normal.readReply(5000).status, 200);
        }
        // And every slow client is cut off at its deadline, told why.
        for (auto &c : slow) {
            const Reply reply = c->readReply(10000);
            QCOMPARE(reply.status, 408);
            QVERIFY(c->waitForClose(5000));
        }
        QVERIFY(server.log().contains(QStringLiteral(" 408 ")));
    }

    // A body that trickles in is held to its own deadline too, and a client
    // that connects and says nothing is dropped.
    void slowBodyAndSilenceEnd()
    {
        ContentServerProcess::Options options;
        options.extraArguments = {"--threads", "1", "--header-timeout", "800", "--body-timeout", "800"};
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        RawConnection silent(server.port());
        RawConnection slowBody(server.port());
        QVERIFY(slowBody.send(postHead("Message.Listened.Get", "Content-Length: 100\r\n") + "{\"userid\""));
        QCOMPARE(slowBody.readReply(10000).status, 408);
        QVERIFY(silent.waitForClose(10000));
        QVERIFY(silent.received().isEmpty());
    }

    void headerFloodsAreRefused_data()
    {
        QTest::addColumn<int>("lines"); // after Host
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<int>("status");
        QTest::newRow("100 headers") << 99 << 20 << 200;
        QTest::newRow("101 headers") << 100 << 20 << 431;
        QTest::newRow("100,000 headers") << 100000 << 20 << 431;
        QTest::newRow("30 KB in four lines") << 4 << 7500 << 200;
        QTest::newRow("40 KB in five lines") << 5 << 8000 << 431;
    }

    // The count and the total size of the headers are bounded, so a client
    // cannot make the server hold millions of them.
    void headerFloodsAreRefused()
    {
        QFETCH(int, lines);
        QFETCH(int, lineLength);
        QFETCH(int, status);
        RawConnection c(m_server.port());
        QVERIFY(c.send("GET /?s=Message.Version.Number HTTP/1.1\r\nHost: x\r\n"));
        const QByteArray line = "X-H: " + QByteArray(lineLength - 7, 'a') + "\r\n";
        // Sent in batches; the server may hang up before the end.
        QByteArray batch;
        for (int i = 0; i < 1000; ++i)
            batch += line;
        bool open = true;
        for (int sent = 0; sent < lines && open; sent += 1000)
            open = c.send(sent + 1000 <= lines ? batch : line.repeated(lines - sent));
        if (open)
            c.send("\r\n");
        QCOMPARE(c.readReply(10000).status, status);
        if (status != 200)
            QVERIFY(c.waitForClose(5000));
    }

    void overlongTargets_data()
    {
        QTest::addColumn<int>("lineLength"); // the request line without its end
        QTest::addColumn<bool>("askClose");
        QTest::addColumn<bool>("lineEnds"); // false: the line is sent without its end
        QTest::addColumn<int>("status");
        QTest::newRow("the longest line") << 8190 << false << true << 200;
        QTest::newRow("a byte longer") << 8191 << false << true << 414;
        QTest::newRow("a byte longer, asking to close") << 8191 << true << true << 414;
        QTest::newRow("100 KB") << 100000 << false << true << 414;
        QTest::newRow("9 KB, no line end yet") << 9000 << false << false << 414;
    }

    // A request line longer than the HTTP library takes gets 414 (not 431,
    // however long), and the connection is closed after it; a line that fits
    // is answered and the connection stays.
    void overlongTargets()
    {
        QFETCH(int, lineLength);
        QFETCH(bool, askClose);
        QFETCH(bool, lineEnds);
        QFETCH(int, status);
        const QByteArray start = "GET /?s=Message.Version.Number&pad=";
        const QByteArray end = " HTTP/1.1";
        const QByteArray line = start + QByteArray(lineLength - start.size() - end.size(), 'a') + end;
        RawConnection c(m_server.port());
        QByteArray request = line;
        if (lineEnds)
            request += QByteArray("\r\nHost: x\r\n") + (askClose ? "Connection: close\r\n" : "") + "\r\n";
        // The server may hang up before the end of a line it refuses.
        const bool sent = c.send(request);
        const Reply reply = c.readReply(10000);
        QCOMPARE(reply.status, status);
        if (status == 200) {
            QVERIFY(sent);
            QVERIFY(c.send("GET /?s=Message.Version.Number HTTP/1.1\r\nHost: x\r\n\r\n"));
            QCOMPARE(c.readReply(5000).status, 200);
            return;
        }
        QCOMPARE(reply.header("Connection"), QStringLiteral("close"));
        QVERIFY(!reply.json().contains(u"data"));
        QVERIFY(c.waitForClose(5000));
    }

    void bodiesObeyMaxBody_data()
    {
        QTest::addColumn<QByteArray>("framing"); // "chunked", or a Content-Length
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<int>("status");
        QTest::newRow("chunked, under the limit") << QByteArray("chunked") << 3000 << 200;
        QTest::newRow("chunked, over the limit") << QByteArray("chunked") << 5000 << 413;
        QTest::newRow("chunked, a megabyte") << QByteArray("chunked") << (1 << 20) << 413;
        QTest::newRow("length, under the limit") << QByteArray("length") << 3000 << 200;
        QTest::newRow("length, over the limit") << QByteArray("length") << 5000 << 413;
    }

    // Every body obeys --max-body, however it is framed; nothing over it is stored.
    void bodiesObeyMaxBody()
    {
        QFETCH(QByteArray, framing);
        QFETCH(int, bodySize);
        QFETCH(int, status);
        ContentServerProcess::Options options;
        options.extraArguments = {"--max-body", "4096"};
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        // A list of the right length: "1,1,1,...".
        const QByteArray empty = saveBody(QString());
        const int numbers = (bodySize - int(empty.size()) + 1) / 2;
        QByteArray body = saveBody(QStringLiteral("1,").repeated(numbers).chopped(1));
        QVERIFY(qAbs(body.size() - bodySize) <= 2);

        RawConnection c(server.port());
        if (framing == "chunked") {
            QVERIFY(c.send(postHead("Message.Listened.Save", "Transfer-Encoding: chunked\r\n")));
            c.send(chunked(body, 1000));
        } else {
            QVERIFY(c.send(postHead("Message.Listened.Save", "Content-Length: " + QByteArray::number(body.size())
                                                                 + "\r\n")));
            c.send(body);
        }
        const Reply reply = c.readReply(10000);
        QCOMPARE(reply.status, status);
        const QString code = reply.json().value(u"data").toObject().value(u"id").toString();
        QCOMPARE(code.isEmpty(), status != 200);
    }

    void listsAreChecked_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("status");
        QTest::newRow("10,000 numbers") << QStringLiteral("47-0101,").repeated(10000).chopped(1) << 200;
        QTest::newRow("10,001 numbers") << QStringLiteral("47-0101,").repeated(10001).chopped(1) << 400;
        QTest::newRow("20,000 empty pieces") << QStringLiteral(",").repeated(20000) << 400;
        QTest::newRow("a piece of 33 characters") << QString(33, u'7') << 400;
        QTest::newRow("a control character") << QStringLiteral("47-0101,48\n-0101") << 400;
        QTest::newRow("not ASCII") << QStringLiteral("47-0101,四七") << 400;
    }

    // The list is what a device's listened record can be before it is stored.
    void listsAreChecked()
    {
        QFETCH(QString, list);
        QFETCH(int, status);
        TestHttp http(m_server.port());
        const Reply reply = http.operation(QStringLiteral("Message.Listened.Save"), {{"userid", "1"}, {"list", list}});
        QCOMPARE(reply.status, status);
    }

    // Guessing codes: failed lookups per address are limited; while limited
    // even a right code is not looked up; the limit passes with its window.
    void failedLookupsAreLimited()
    {
        ContentServerProcess::Options options;
        options.fakeClock = true;
        options.now = utc("2024-03-10T12:00:00.000Z");
        options.extraArguments = {"--max-failed-lookups", "5"};
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QString code = save(server.port(), QStringLiteral("47-0412"));
        QVERIFY(!code.isEmpty());

        TestHttp http(server.port());
        auto lookup = [&](const QString &typed) {
            return http.operation(QStringLiteral("Message.Listened.Get"), {{"userid", typed}});
        };
        for (int i = 0; i < 20; ++i) // successes do not count
            QCOMPARE(lookup(code).status, 200);
        for (int i = 0; i < 5; ++i) {
            const Reply miss = lookup(QStringLiteral("ZZZZZZZ") + QChar(u'A' + i));
            QCOMPARE(miss.status, 200);
            QVERIFY(miss.json().value(u"data").toObject().value(u"list").isNull());
        }
        const Reply limited = lookup(QStringLiteral("ZZZZZZZZ"));
        QCOMPARE(limited.status, 429);
        QVERIFY(!limited.json().contains(u"data"));
        QVERIFY(limited.header("Retry-After").toInt() >= 1);
        QCOMPARE(lookup(code).status, 429);

        server.setNow(utc("2024-03-10T12:01:00.000Z"));
        const Reply again = lookup(code);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json().value(u"data").toObject().value(u"list").toString(), QStringLiteral("47-0412"));
    }

    // Saves cannot fill the disk: a daily quota of entries and of bytes, and
    // a limit per address.
    void savesHaveQuotas_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<int>("refusal");
        QTest::newRow("entries") << QStringList{"--store-max-entries", "3"} << "47-0101" << 3 << 507;
        QTest::newRow("bytes") << QStringList{"--store-max-bytes", "100"} << QStringLiteral("47-0101,").repeated(5).chopped(1) << 2
                             << 507;
        QTest::newRow("saves per address") << QStringList{"--max-saves", "4"} << "47-0101" << 4 << 429;
    }

    void savesHaveQuotas()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, list);
        QFETCH(int, accepted);
        QFETCH(int, refusal);
        ContentServerProcess::Options options;
        options.fakeClock = true;
        options.now = utc("2024-03-10T12:00:00.000Z");
        options.extraArguments = arguments;
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        TestHttp http(server.port());
        auto saveReply = [&] {
            return http.operation(QStringLiteral("Message.Listened.Save"), {{"userid", "1"}, {"list", list}});
        };
        QStringList codes;
        for (int i = 0; i < accepted; ++i) {
            const Reply reply = saveReply();
            QCOMPARE(reply.status, 200);
            codes << reply.json().value(u"data").toObject().value(u"id").toString();
        }
        const Reply refused = saveReply();
        QCOMPARE(refused.status, refusal);
        QVERIFY(!refused.json().contains(u"data"));
        // What was saved stays readable.
        QCOMPARE(http.operation(QStringLiteral("Message.Listened.Get"), {{"userid", codes.last()}})
                     .json().value(u"data").toObject().value(u"list").toString(),
                 list);
        // A new day (and a new hour) brings room again.
        server.setNow(utc("2024-03-11T12:00:00.000Z"));
        QCOMPARE(saveReply().status, 200);
    }

    // Kept connections that wait between requests hold no worker: more of
    // them than workers are all answered at once.
    void keptConnectionsDoNotHoldWorkers()
    {
        ContentServerProcess::Options options;
        options.extraArguments = {"--threads", "2", "--idle-timeout", "60000"};
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        constexpr int kClients = 6;
        std::vector<std::unique_ptr<RawConnection>> clients;
        const QByteArray request = "GET /?s=Message.Version.Number HTTP/1.1\r\nHost: x\r\n\r\n";
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < kClients; ++i) {
                if (round == 0)
                    clients.push_back(std::make_unique<RawConnection>(server.port()));
                QVERIFY(clients[i]->send(request));
                const Reply reply = clients[i]->readReply(2000);
                QCOMPARE(reply.status, 200);
                QVERIFY(reply.header("Connection") != QStringLiteral("close"));
            }
        }
    }

    void framingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray body = R"({"userid":"ABCDEFGH"})"; // 21 bytes
        QTest::newRow("one length") << QByteArray("Content-Length: 21\r\n") << body << 200;
        QTest::newRow("the same length twice")
            << QByteArray("Content-Length: 21\r\nContent-Length: 21\r\n") << body << 200;
        QTest::newRow("two different lengths")
            << QByteArray("Content-Length: 21\r\nContent-Length: 5\r\n") << body << 400;
        QTest::newRow("different lengths in one field") << QByteArray("Content-Length: 21, 5\r\n") << body << 400;
        QTest::newRow("a length that is no number") << QByteArray("Content-Length: 2l\r\n") << body << 400;
        QTest::newRow("negative length") << QByteArray("Content-Length: -1\r\n") << body << 400;
        QTest::newRow("length and chunked")
            << QByteArray("Content-Length: 21\r\nTransfer-Encoding: chunked\r\n") << chunked(body, 8) << 400;
        QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << chunked(body, 8) << 200;
        QTest::newRow("another coding") << QByteArray("Transfer-Encoding: gzip, chunked\r\n") << chunked(body, 8)
                                        << 501;
        QTest::newRow("a chunk size that is no number") << QByteArray("Transfer-Encoding: chunked\r\n")
                                                        << QByteArray("zz\r\n") + body + "\r\n0\r\n\r\n" << 400;
        QTest::newRow("expect 100-continue")
            << QByteArray("Content-Length: 21\r\nExpect: 100-continue\r\n") << body << 200;
        QTest::newRow("folded header") << QByteArray("Content-Length: 21\r\nX-A: 1\r\n 2\r\n") << body << 400;
        QTest::newRow("blank before the colon") << QByteArray("Content-Length : 21\r\n") << body << 400;
        QTest::newRow("a NUL in a header's name")
            << QByteArray("Content-Length: 21\r\nX-A\0B: 1\r\n", 30) << body << 400;
    }

    // Framing that two parties could read differently is refused outright.
    void framingIsStrict()
    {
        QFETCH(QByteArray, framing);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        RawConnection c(m_server.port());
        QVERIFY(c.send(postHead("Message.Listened.Get", framing)));
        if (framing.contains("Expect")) // the client waits for the go-ahead
            QCOMPARE(c.readReply(5000).status, 100);
        c.send(body);
        const Reply reply = c.readReply(10000);
        QCOMPARE(reply.status, status);
        if (status == 200)
            QVERIFY(reply.json().value(u"data").toObject().contains(u"list"));
    }

private:
    ContentServerProcess m_server;
};

QTEST_GUILESS_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"

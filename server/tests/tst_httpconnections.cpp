// The connection layer with a handler of the test's own: how many workers
// one address may keep busy, and how addresses are counted.

#include "HttpConnections.h"
#include "TestHttp.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using halvane::server::ConnectionLimits;
using halvane::server::HttpConnections;

class TestHttpConnections : public QObject {
    Q_OBJECT

private slots:
    // Requests of one address beyond its share of the workers wait, though
    // workers are free, and go on as soon as one of its own is done.
    void oneAddressHoldsABoundedShareOfWorkers()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listener, 64), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        const quint16 port = ntohs(addr.sin_port);

        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int mostRunning = 0;
        bool released = false;
        ConnectionLimits limits;
        limits.threads = 4;
        limits.workersPerAddress = 2;
        HttpConnections connections(
            limits,
            [&](httplib::Stream &stream, bool, bool &closed) {
                {
                    std::unique_lock lock(mutex);
                    mostRunning = std::max(mostRunning, ++running);
                    changed.notify_all();
                    changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
                    --running;
                }
                closed = true;
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                return stream.write(answer.data(), answer.size()) == ssize_t(answer.size());
            },
            nullptr);
        std::thread loop([&] { connections.run(listener); });
        auto stop = qScopeGuard([&] {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
            connections.stop();
            loop.join();
        });

        std::vector<std::unique_ptr<RawConnection>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<RawConnection>(port));
            QVERIFY(clients.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        // Two run, the third waits with two workers idle.
        const QDeadlineTimer deadline(10000);
        while (!(connections.waitingRequests() == 1 && running == 2) && !deadline.hasExpired())
            QTest::qWait(10);
        QCOMPARE(connections.waitingRequests(), std::size_t(1));
        {
            std::lock_guard lock(mutex);
            QCOMPARE(running, 2);
            released = true;
        }
        changed.notify_all();
        for (auto &c : clients)
            QCOMPARE(c->readReply(10000).status, 200);
        QCOMPARE(mostRunning, 2);
    }

    // Requests answered by the connection thread itself never make it wait:
    // an answer larger than the socket takes waits beside the loop while a
    // client that does not read holds it, others (pipelined too) are
    // answered meanwhile, and the held answer arrives whole once read.
    void answersAtOnceNeverWaitForSlowReaders()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        QCOMPARE(::listen(listener, 64), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        const quint16 port = ntohs(addr.sin_port);

        constexpr std::size_t kBig = 32 * 1024 * 1024; // more than both socket buffers hold
        std::thread::id loopThread;
        std::atomic<bool> onWorker{false};
        ConnectionLimits limits;
        limits.threads = 1;
        limits.loops = 1;
        HttpConnections connections(
            limits,
            [&](httplib::Stream &stream, bool, bool &) {
                if (std::this_thread::get_id() != loopThread)
                    onWorker = true;
                char line[64] = {};
                stream.read(line, sizeof line - 1);
                const std::size_t size = std::strncmp(line, "GET /big", 8) == 0 ? kBig : 2;
                const std::string head
                    = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
                const std::string body(size, 'b');
                return stream.write(head.data(), head.size()) == ssize_t(head.size())
                    && stream.write(body.data(), body.size()) == ssize_t(body.size());
            },
            nullptr, [](const halvane::server::FramedRequest &request) { return request.method == "GET"; });
        std::thread loop([&] {
            loopThread = std::this_thread::get_id();
            connections.run(listener);
        });
        auto stop = qScopeGuard([&] {
            connections.stop();
            loop.join();
        });

        RawConnection reader(port);
        QVERIFY(reader.send("GET /big HTTP/1.1\r\nHost: x\r\n\r\n"));
        RawConnection other(port);
        QVERIFY(other.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"));
        for (int i = 0; i < 2; ++i) {
            const Reply reply = other.readReply(5000);
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.body, QByteArray("bb"));
        }
        const Reply big = reader.readReply(20000);
        QCOMPARE(big.status, 200);
        QCOMPARE(std::size_t(big.body.size()), kBig);
        QVERIFY(!onWorker);
    }

    void addressKeys_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("key");
        QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1";
        QTest::newRow("IPv6 by its /64") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd" << "2001:db8:1:2::/64";
        QTest::newRow("the same /64") << "2001:db8:1:2::1" << "2001:db8:1:2::/64";
        QTest::newRow("loopback IPv6") << "::1" << "::/64";
        QTest::newRow("IPv4-mapped") << "::ffff:192.0.2.7" << "192.0.2.7";
    }

    void addressKeys()
    {
        QFETCH(QString, ip);
        QFETCH(QString, key);
        QCOMPARE(QString::fromStdString(HttpConnections::addressKey(ip.toStdString())), key);
    }
};

QTEST_GUILESS_MAIN(TestHttpConnections)
#include "tst_httpconnections.moc"

// What the content server delivers to many clients at once, and what slow
// clients cost them.
//
//   bench_server [--seconds S] [--clients N] [--slow N] [--port PORT] [--encodings-only 1]
//
// Starts halvane-content-server on 127.0.0.1 (a port chosen by the system;
// or uses one already listening on 127.0.0.1:PORT) and runs its loads, each
// from N clients (default 64) on kept-alive connections for S seconds
// (default 5): the catalogue list (plain and as gzip), a small answer (the
// version), and a 64 KB range of a recording; then the small answer for one
// client alone, which shows the latency of a kept connection without queueing.
//
// Each load runs alone and with N slow clients (default 32) attached, in
// one-second rounds that alternate between the two, so that the machine's
// other load falls on both alike. The slow clients send a header line every
// second and never finish their request (reconnecting whenever the server
// cuts them off). Prints requests per second, p50 and p99 latency, failures
// (no answer within 5 s), and the ratio of p99 with and without the slow
// clients.
//
// First, the catalogue answer as one client on a kept connection sees it, in
// each content coding a client may ask for: brotli ("br"), gzip (what Qt's
// network access sends: "gzip, deflate") and none. Prints the first answer's
// latency (which makes the answer), p50 and p99 of the following ones, and
// the bytes on the wire. --encodings-only 1 stops after this part.

#include "ContentServerProcess.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connectTo(quint16 port, int timeoutSeconds)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval bound{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One kept-alive client connection: sends a request, reads one answer.
class Client {
public:
    explicit Client(quint16 port)
        : m_port(port)
    {
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // The body length of the last answer.
    size_t lastLength() const { return m_lastLength; }

    // True when a 2xx answer arrived whole.
    bool request(const std::string &text)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0 && (m_fd = connectTo(m_port, 5)) < 0)
                return false;
            const int status = exchange(text);
            if (status > 0)
                return status / 100 == 2;
            // The server closed a kept connection (idle or count): once more.
            reset();
            if (status == -2)
                return false; // timed out: counts as a failure
        }
        return false;
    }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_buffer.clear();
    }

    // Status; 0 when the connection was closed before an answer; -2 on timeout.
    int exchange(const std::string &text)
    {
        if (::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
            return 0;
        size_t headerEnd;
        while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (const int r = fill(); r <= 0)
                return r;
        }
        const int status = std::atoi(m_buffer.c_str() + 9);
        size_t length = 0;
        const std::string head = m_buffer.substr(0, headerEnd);
        for (const char *name : {"Content-Length: ", "content-length: "}) {
            if (const size_t at = head.find(name); at != std::string::npos)
                length = std::strtoull(head.c_str() + at + std::strlen(name), nullptr, 10);
        }
        const bool close = head.find("Connection: close") != std::string::npos;
        m_buffer.erase(0, headerEnd + 4);
        while (m_buffer.size() < length) {
            if (const int r = fill(); r <= 0)
                return r;
        }
        m_buffer.erase(0, length);
        m_lastLength = length;
        if (close)
            reset();
        return status;
    }

    int fill()
    {
        char chunk[65536];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_buffer.append(chunk, size_t(n));
            return 1;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return -2;
        return 0;
    }

    quint16 m_port;
    int m_fd = -1;
    std::string m_buffer;
    size_t m_lastLength = 0;
};

// Slow clients: each sends a request line, then a header line every second,
// and never ends its headers. When the server cuts one off, it comes back.
class SlowClients {
public:
    SlowClients(quint16 port, int count)
        : m_port(port)
        , m_fds(size_t(count), -1)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~SlowClients()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int reconnects() const { return m_reconnects; }

private:
    void run()
    {
        int round = 0;
        while (!m_stop) {
            for (int &fd : m_fds) {
                // An answer (408) or a close means the server let go: come back.
                if (fd >= 0) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0) {
                        ::close(fd);
                        fd = -1;
                        ++m_reconnects;
                    }
                }
                if (fd < 0) {
                    fd = connectTo(m_port, 1);
                    static const char start[] = "GET /?s=Message.Version.Number HTTP/1.1\r\nHost: slow\r\n";
                    if (fd >= 0)
                        ::send(fd, start, sizeof start - 1, MSG_NOSIGNAL);
                    continue;
                }
                const std::string line = "X-Slow: " + std::to_string(round) + "\r\n";
                if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            ++round;
            for (int i = 0; i < 10 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    quint16 m_port;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reconnects{0};
    std::thread m_thread;
};

struct Result {
    double rps = 0;
    double p50 = 0;
    double p99 = 0;
    long requests = 0;
    long failures = 0;
};

struct Samples {
    std::vector<double> latencies; // ms
    long failures = 0;
    double seconds = 0;

    void add(const Samples &other)
    {
        latencies.insert(latencies.end(), other.latencies.begin(), other.latencies.end());
        failures += other.failures;
        seconds += other.seconds;
    }

    Result summary()
    {
        std::sort(latencies.begin(), latencies.end());
        Result r;
        r.failures = failures;
        r.requests = long(latencies.size());
        r.rps = seconds > 0 ? double(latencies.size()) / seconds : 0;
        if (!latencies.empty()) {
            r.p50 = latencies[latencies.size() / 2];
            r.p99 = latencies[std::min(latencies.size() - 1, size_t(double(latencies.size()) * 0.99))];
        }
        return r;
    }
};

Samples load(quint16 port, const std::string &request, int clients, int seconds)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<long> failures(static_cast<size_t>(clients), 0);
    std::atomic<bool> go{false};
    const auto end = [&] { return Clock::now() + std::chrono::seconds(seconds); };
    Clock::time_point stopAt;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            while (!go)
                std::this_thread::yield();
            // Bounded in time and in count.
            for (int i = 0; i < 1000000 && Clock::now() < stopAt; ++i) {
                const auto t0 = Clock::now();
                const bool ok = client.request(request);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (ok)
                    latencies[size_t(c)].push_back(ms);
                else
                    ++failures[size_t(c)];
            }
        });
    }
    const auto t0 = Clock::now();
    stopAt = end();
    go = true;
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    Samples samples;
    samples.seconds = elapsed;
    for (int c = 0; c < clients; ++c) {
        samples.latencies.insert(samples.latencies.end(), latencies[size_t(c)].begin(), latencies[size_t(c)].end());
        samples.failures += failures[size_t(c)];
    }
    return samples;
}

// The catalogue answer in each content coding, one client at a time on a
// kept connection; the codings alternate in one-second rounds.
void catalogueEncodings(quint16 port, const std::string &host, int seconds)
{
    struct Coding {
        const char *name;
        std::string header;
        double firstMs = -1;
        size_t bytes = 0;
        Samples samples;
    };
    Coding codings[] = {
        {"brotli", "Accept-Encoding: br\r\n"},
        {"gzip", "Accept-Encoding: gzip, deflate\r\n"},
        {"none", ""},
    };
    const auto request = [&](const Coding &c) {
        return "GET /?s=Message.Message.List HTTP/1.1\r\n" + host + c.header + "\r\n";
    };
    for (Coding &c : codings) {
        Client client(port);
        const auto t0 = Clock::now();
        if (client.request(request(c)))
            c.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        c.bytes = client.lastLength();
    }
    for (int round = 0; round < seconds; ++round) {
        for (Coding &c : codings)
            c.samples.add(load(port, request(c), 1, 1));
    }
    std::printf("catalogue answer (Message.Message.List), one client on a kept connection, %d s per coding\n",
                seconds);
    std::printf("%-10s %10s %10s %10s %10s %9s %12s\n", "coding", "first ms", "requests", "p50 ms", "p99 ms",
                "failures", "bytes");
    double noneP50 = 0;
    for (Coding &c : codings) {
        const Result r = c.samples.summary();
        if (c.header.empty())
            noneP50 = r.p50;
        std::printf("%-10s %10.2f %10ld %10.2f %10.2f %9ld %12zu\n", c.name, c.firstMs, r.requests, r.p50, r.p99,
                    r.failures, c.bytes);
    }
    for (Coding &c : codings) {
        if (c.header.empty())
            continue;
        const Result r = c.samples.summary();
        std::printf("%-10s p50 against no coding: %.2fx; p50 %.2f ms (goal < 10 ms)\n", c.name,
                    noneP50 > 0 ? r.p50 / noneP50 : 0.0, r.p50);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 5;
    int clients = 64;
    int slow = 32;
    int port = 0;
    bool encodingsOnly = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (arg == "--seconds")
            seconds = std::clamp(value, 1, 60);
        else if (arg == "--clients")
            clients = std::clamp(value, 1, 1000);
        else if (arg == "--slow")
            slow = std::clamp(value, 0, 1000);
        else if (arg == "--port")
            port = std::clamp(value, 1, 65535);
        else if (arg == "--encodings-only")
            encodingsOnly = value != 0;
    }

    std::unique_ptr<ContentServerProcess> server;
    if (port == 0) {
        server = std::make_unique<ContentServerProcess>();
        if (!server->start()) {
            std::fprintf(stderr, "bench_server: %s\n", qPrintable(server->errorString()));
            return 1;
        }
        port = server->port();
    }

    const QJsonObject pool = ContentServerProcess::demoManifest().value(u"pool").toArray().first().toObject();
    const std::string recording = "/media/" + pool.value(u"source").toString().toStdString() + "/"
        + pool.value(u"sampleNumbers").toArray().first().toString().toStdString() + ".mp3";
    struct Load {
        const char *name;
        std::string request;
        int clients;
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    catalogueEncodings(quint16(port), host, seconds);
    if (encodingsOnly) {
        if (server)
            server->stop();
        return 0;
    }
    const Load loads[] = {
        {"catalogue list", "GET /?s=Message.Message.List HTTP/1.1\r\n" + host + "\r\n", clients},
        // What Qt's network access asks for.
        {"catalogue list, gzip", "GET /?s=Message.Message.List HTTP/1.1\r\n" + host
             + "Accept-Encoding: gzip, deflate\r\n\r\n",
         clients},
        {"small answer, kept alive", "GET /?s=Message.Version.Number HTTP/1.1\r\n" + host + "\r\n", clients},
        {"64 KB range", "GET " + recording + " HTTP/1.1\r\n" + host + "Range: bytes=65536-131071\r\n\r\n",
         clients},
        // One client alone: the latency of a small answer on a kept connection.
        {"small answer, 1 client", "GET /?s=Message.Version.Number HTTP/1.1\r\n" + host + "\r\n", 1},
    };
    load(quint16(port), loads[0].request, clients, 1); // warm up

    std::printf("halvane-content-server on 127.0.0.1:%d: %d clients on kept-alive connections, %d s per load,"
                " %d slow clients\n\n",
                port, clients, seconds, slow);
    std::printf("%-26s %-6s %10s %10s %10s %10s %9s\n", "load", "slow", "requests", "req/s", "p50 ms", "p99 ms",
                "failures");
    // The two conditions alternate in one-second rounds, so that a change in
    // the machine's other load falls on both alike.
    for (const Load &l : loads) {
        Samples aloneSamples;
        Samples slowSamples;
        for (int round = 0; round < seconds; ++round) {
            aloneSamples.add(load(quint16(port), l.request, l.clients, 1));
            SlowClients attached(quint16(port), slow);
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let them connect
            slowSamples.add(load(quint16(port), l.request, l.clients, 1));
        }
        const Result alone = aloneSamples.summary();
        const Result withSlow = slowSamples.summary();
        std::printf("%-26s %-6s %10ld %10.0f %10.2f %10.2f %9ld\n", l.name, "no", alone.requests, alone.rps,
                    alone.p50, alone.p99, alone.failures);
        std::printf("%-26s %-6d %10ld %10.0f %10.2f %10.2f %9ld\n", l.name, slow, withSlow.requests, withSlow.rps,
                    withSlow.p50, withSlow.p99, withSlow.failures);
        std::printf("%-26s p99 with/without slow clients: %.2fx%s\n\n", "",
                    alone.p99 > 0 ? withSlow.p99 / alone.p99 : 0.0,
                    l.clients > 1 ? " (goal < 2x)" : " (one client: its p99 is mostly scheduling noise)");
    }
    if (server)
        server->stop();
    return 0;
}

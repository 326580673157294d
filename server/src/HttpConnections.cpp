#include "HttpConnections.h"
#include "HttpFraming.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace halvane::server {

namespace {

using SteadyClock = std::chrono::steady_clock;



const char *statusText(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

const char *statusMessage(int status)
{
    switch (status) {
    case 400: return "bad request";
    case 408: return "the request did not arrive in time";
    case 413: return "the request body is too large";
    case 414: return "the request address is too long";
    case 431: return "the request headers are too large";
    case 501: return "this transfer coding is not supported";
    case 503: return "too many connections";
    default: return "error";
    }
}

struct Connection;

// The connection whose answer this connection thread is making, if any.
thread_local Connection *tl_answering = nullptr;
thread_local std::size_t *tl_held = nullptr;
// Stands for bytes that sendFile() has sent already.
const char kSentMarker[1] = {0};

// Where workers give a loop's connections back.
struct Mailbox {
    std::vector<Connection *> returned; // under the shared mutex
    int wakeFd = -1;

    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
};

struct Connection {
    enum class Phase {
        Idle,    // kept open, waiting for the next request
        Head,    // reading the request line and headers
        Body,    // reading the body
        Working, // with a worker (or waiting for one); the loop keeps off
        Writing, // answered by the loop; the rest of the answer waits for the socket
        Ended,   // answered; to be closed
        Closing, // answered and shut for writing; draining what still comes
    };
    int fd = -1;
    std::string ip;
    int port = 0;
    std::string key;
    Phase phase = Phase::Head;
    SteadyClock::time_point deadline;
    int served = 0;
    Mailbox *home = nullptr; // the loop that owns it

    std::string in; // received and not yet used
    RequestFramer framer;
    bool peerClosed = false; // the client shut its side after sending
    bool readToEnd = false;  // the client's end may have come: read until the socket is empty

    // Set by the worker, or by the loop when it answers at once.
    std::string request;
    bool keep = false;
    std::string out; // what the socket has not yet taken of an answer made by the loop

    explicit Connection(const FramingLimits &limits)
        : framer(limits)
    {
    }

    void resetRequest()
    {
        framer.reset();
        request.clear();
    }
};

// A whole request in memory for the library to read, and the socket to write
// the answer to. On a worker, writes wait for the socket at most writeTimeout
// at a time. On the loop (`held` given), they never wait: what the socket
// does not take at once is kept in the connection's `out`, counted in *held.
class RequestStream : public httplib::Stream {
public:
    RequestStream(Connection &c, std::chrono::milliseconds writeTimeout, std::size_t *held = nullptr)
        : m_c(c)
        , m_writeTimeoutMs(int(writeTimeout.count()))
        , m_held(held)
    {
    }

    bool is_readable() const override { return m_pos < m_c.request.size(); }
    bool is_writable() const override { return m_held || waitWritable(); }

    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_c.request.size() - m_pos);
        std::memcpy(ptr, m_c.request.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (m_held)
            return keep(ptr, size);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(m_c.fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitWritable())
                continue;
            return -1;
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = m_c.ip;
        port = m_c.port;
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(m_c.fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        char host[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
            ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
            port = ntohs(a->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
            ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
            port = ntohs(a->sin6_port);
        }
        ip = host;
    }

    int socket() const override { return m_c.fd; }

private:
    ssize_t keep(const char *ptr, size_t size)
    {
        if (ptr == kSentMarker)
            return static_cast<ssize_t>(size); // gone out by sendfile
        // Gathered and sent in one go when the answer is made (headers and
        // a small body in one packet), or before a file goes out.
        m_c.out.append(ptr, size);
        *m_held += size;
        return static_cast<ssize_t>(size);
    }

    bool waitWritable() const
    {
        pollfd p{m_c.fd, POLLOUT, 0};
        for (;;) {
            const int r = ::poll(&p, 1, m_writeTimeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLNVAL));
        }
    }

    Connection &m_c;
    int m_writeTimeoutMs;
    std::size_t *m_held;
    size_t m_pos = 0;
};

} // namespace

struct HttpConnections::Impl {
    struct Loop;

    ConnectionLimits limits;
    Handler handler;
    Refusal refusal;
    AtOnce atOnce;
    int listenFd = -1;
    std::atomic<bool> stopping{false};

    // Connections of all loops, in all and per address.
    std::mutex openMutex;
    std::unordered_map<std::string, int> openByKey;
    int openTotal = 0;

    // Shared with the workers.
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::deque<Connection *> ready;                 // complete requests, oldest first
    std::unordered_map<std::string, int> busyByKey; // workers per address
    bool workersQuit = false;
    std::vector<std::thread> workers;

    std::vector<std::unique_ptr<Loop>> loops;

    FramingLimits framingLimits() const
    {
        FramingLimits f;
        f.maxHeaderBytes = limits.maxHeaderBytes;
        f.maxHeaders = limits.maxHeaders;
        f.maxBody = limits.maxBody;
        // The library's own limit, fixed when it is built.
        f.maxRequestLine = CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
        return f;
    }

    // The oldest ready request whose address has a worker to spare.
    Connection *takeReady()
    {
        for (auto it = ready.begin(); it != ready.end(); ++it) {
            if (busyByKey[(*it)->key] < limits.workersPerAddress) {
                Connection *c = *it;
                ready.erase(it);
                return c;
            }
        }
        return nullptr;
    }

    void workerLoop();
    bool run(int fd);
};

// One connection thread: its connections from accept to close, except while
// a worker has one.
struct HttpConnections::Impl::Loop {
    Impl &s;
    int epollFd = -1;
    Mailbox mailbox;
    std::optional<SteadyClock::time_point> acceptPausedUntil;
    std::size_t held = 0; // bytes of answers made by this loop that wait for their sockets
    std::unordered_map<int, std::unique_ptr<Connection>> connections;

    explicit Loop(Impl &shared)
        : s(shared)
    {
    }

    ~Loop()
    {
        if (epollFd >= 0)
            ::close(epollFd);
        if (mailbox.wakeFd >= 0)
            ::close(mailbox.wakeFd);
    }

    bool open()
    {
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        mailbox.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epollFd < 0 || mailbox.wakeFd < 0)
            return false;
        listen();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = mailbox.wakeFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, mailbox.wakeFd, &ev);
        return true;
    }

    // Every loop waits on the listening socket; a new connection wakes one.
    void listen()
    {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLEXCLUSIVE;
        ev.data.fd = s.listenFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, s.listenFd, &ev);
    }

    // Edge-triggered, registered once: while a worker has the connection its
    // events are ignored, and the loop reads whatever came meanwhile when the
    // connection comes back (service()).
    void watch(Connection &c)
    {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        ev.data.fd = c.fd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &ev);
    }

    void close(Connection &c)
    {
        ::close(c.fd); // also leaves the epoll set
        held -= c.out.size();
        {
            std::lock_guard lock(s.openMutex);
            --s.openTotal;
            if (auto it = s.openByKey.find(c.key); it != s.openByKey.end() && --it->second <= 0)
                s.openByKey.erase(it);
        }
        connections.erase(c.fd); // destroys c
    }

    // Answers with an error and closes: shut for writing, then read and drop
    // what the client still sends for a moment, so that the answer is not
    // lost to a reset while the client is still sending.
    void refuse(Connection &c, int status)
    {
        const std::string body = std::string(R"({"code":)") + std::to_string(status) + R"(,"message":")"
            + statusMessage(status) + "\"}";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status)
            + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] ssize_t n = ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (s.refusal)
            s.refusal(c.ip, c.framer.method(), c.framer.target(), status, body.size());
        ::shutdown(c.fd, SHUT_WR);
        c.in.clear();
        c.resetRequest();
        c.phase = Connection::Phase::Closing;
        c.deadline = SteadyClock::now() + std::chrono::seconds(2);
    }

    void accept()
    {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const int fd = ::accept4(s.listenFd, reinterpret_cast<sockaddr *>(&addr), &len,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The waiting connection would wake the loop at once,
                    // again and again: stop listening for a moment.
                    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, s.listenFd, nullptr);
                    acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(100);
                }
                return;
            }
            auto c = std::make_unique<Connection>(s.framingLimits());
            c->fd = fd;
            char host[INET6_ADDRSTRLEN] = {};
            if (addr.ss_family == AF_INET) {
                const auto *a = reinterpret_cast<const sockaddr_in *>(&addr);
                ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
                c->port = ntohs(a->sin_port);
            } else if (addr.ss_family == AF_INET6) {
                const auto *a = reinterpret_cast<const sockaddr_in6 *>(&addr);
                ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
                c->port = ntohs(a->sin6_port);
            }
            c->ip = host;
            c->key = addressKey(c->ip);
            // Headers and bodies go out in separate writes; without this the
            // second small write waits for the client's delayed ACK.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

            bool full;
            {
                std::lock_guard lock(s.openMutex);
                int &open = s.openByKey[c->key];
                full = s.openTotal >= s.limits.maxConnections || open >= s.limits.maxConnectionsPerAddress;
                ++open;
                ++s.openTotal;
            }
            c->home = &mailbox;
            Connection &ref = *c;
            connections.emplace(fd, std::move(c));
            if (full) {
                // Told at once and let go, without holding the descriptor.
                refuse(ref, 503);
                close(ref);
                continue;
            }
            watch(ref);
            ref.phase = Connection::Phase::Head;
            ref.deadline = SteadyClock::now() + s.limits.headerTimeout;
        }
    }

    // Reads what the socket has; false when the client has closed its side
    // (what arrived before is still used).
    bool receive(Connection &c)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (c.phase == Connection::Phase::Closing)
                    continue; // dropped
                c.in.append(buffer, static_cast<size_t>(n));
                // Never hold much more than one request's worth: parse what is
                // here first (and refuse it if it is too much).
                if (c.in.size() > s.limits.maxHeaderBytes + s.limits.maxBody + sizeof buffer)
                    return true;
                // A short read emptied the socket; what comes later raises
                // another event (edge-triggered), so no second call is needed.
                // (Unless the client's end arrived too: then read on to it.)
                if (size_t(n) < sizeof buffer && !c.readToEnd)
                    return true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            return false; // end of stream or an error

        }
    }

    // Moves the connection's request on with what has arrived.
    void advance(Connection &c)
    {
        // Requests answered at once leave the connection idle, with what
        // came after them still to read.
        while (advanceOnce(c)) {
        }
    }

    // True when a request was answered at once and the next may follow.
    bool advanceOnce(Connection &c)
    {
        if (c.phase != Connection::Phase::Idle && c.phase != Connection::Phase::Head
            && c.phase != Connection::Phase::Body)
            return false;
        if (c.phase == Connection::Phase::Idle) {
            if (c.in.empty())
                return false;
            c.phase = Connection::Phase::Head;
            c.deadline = SteadyClock::now() + s.limits.headerTimeout;
        }
        switch (c.framer.feed(c.in)) {
        case RequestFramer::State::Head:
            return false;
        case RequestFramer::State::Body:
            if (c.phase == Connection::Phase::Head) {
                if (c.framer.expectsContinue()) {
                    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                    [[maybe_unused]] ssize_t n
                        = ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                c.phase = Connection::Phase::Body;
                c.deadline = SteadyClock::now() + s.limits.bodyTimeout;
            }
            return false;
        case RequestFramer::State::Refused:
            refuse(c, c.framer.status());
            return false;
        case RequestFramer::State::Done:
            dispatch(c);
            return c.phase == Connection::Phase::Idle;
        }
        return false;
    }

    void dispatch(Connection &c)
    {
        FramedRequest request = c.framer.take();
        const bool here = s.atOnce && held < s.limits.maxHeldOutput && s.atOnce(request);
        c.request = std::move(request.head);
        c.request += request.body;
        c.phase = Connection::Phase::Working;
        ++c.served;
        if (here)
            return answerHere(c);
        {
            std::lock_guard lock(s.mutex);
            s.ready.push_back(&c);
        }
        s.workAvailable.notify_one();
    }

    // A request that the loop answers itself (quick, never waiting): no
    // hand-off to a worker and back.
    void answerHere(Connection &c)
    {
        const bool lastAllowed = c.served >= s.limits.maxRequestsPerConnection;
        RequestStream stream(c, s.limits.writeTimeout, &held);
        bool closed = false;
        bool ok = false;
        tl_answering = &c;
        tl_held = &held;
        try {
            ok = s.handler(stream, lastAllowed || s.stopping, closed);
        } catch (...) {
            ok = false;
        }
        tl_answering = nullptr;
        tl_held = nullptr;
        c.keep = ok && !closed && !lastAllowed;
        c.request.clear();
        c.phase = Connection::Phase::Writing;
        c.deadline = SteadyClock::now() + s.limits.writeTimeout;
        if (!flush(c)) {
            c.keep = false;
            c.phase = Connection::Phase::Ended;
        }
    }

    // Sends what waits in `out`; false when the connection failed.
    bool flush(Connection &c)
    {
        size_t done = 0;
        while (done < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + done, c.out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            else
                return false;
        }
        if (done > 0) {
            c.out.erase(0, done);
            held -= done;
            c.deadline = SteadyClock::now() + s.limits.writeTimeout;
        }
        if (c.out.empty()) {
            if (c.out.capacity() > 256 * 1024)
                c.out.shrink_to_fit();
            answered(c);
        }
        return true;
    }

    // After an answer: idle for the next request, or to be closed.
    void answered(Connection &c)
    {
        if (!c.keep || c.peerClosed) {
            c.phase = Connection::Phase::Ended;
            return;
        }
        c.resetRequest();
        c.phase = Connection::Phase::Idle;
        c.deadline = SteadyClock::now() + s.limits.idleTimeout;
    }



    void takeBack()
    {
        std::vector<Connection *> back;
        {
            std::lock_guard lock(s.mutex);
            back.swap(mailbox.returned);
        }
        for (Connection *c : back) {
            if (!c->keep || c->peerClosed) {
                ::shutdown(c->fd, SHUT_RDWR);
                close(*c);
                continue;
            }
            c->resetRequest();
            c->phase = Connection::Phase::Idle;
            c->deadline = SteadyClock::now() + s.limits.idleTimeout;
            c->readToEnd = true; // what came meanwhile raised no event we listened to
            service(*c);
        }
    }

    // Reads and moves the request on; closes when the client has gone,
    // unless a request that arrived whole is with a worker.
    void service(Connection &c)
    {
        const bool open = receive(c);
        if (c.phase == Connection::Phase::Writing && !flush(c)) {
            close(c);
            return;
        }
        advance(c);
        if (c.phase == Connection::Phase::Ended) {
            ::shutdown(c.fd, SHUT_RDWR);
            close(c);
            return;
        }
        if (!open) {
            if (c.phase == Connection::Phase::Working || c.phase == Connection::Phase::Writing)
                c.peerClosed = true;
            else
                close(c);
        }
    }

    void expire()
    {
        const auto now = SteadyClock::now();
        std::vector<Connection *> due;
        for (auto &[fd, c] : connections) {
            if (c->phase != Connection::Phase::Working && c->deadline <= now)
                due.push_back(c.get());
        }
        for (Connection *c : due) {
            switch (c->phase) {
            case Connection::Phase::Head:
            case Connection::Phase::Body:
                // Silent connections are dropped; partial requests learn why.
                if (c->phase == Connection::Phase::Head && c->in.empty() && !c->framer.started())
                    close(*c);
                else
                    refuse(*c, 408);
                break;
            default:
                close(*c);
                break;
            }
        }
    }

    void run()
    {
        constexpr int kTickMs = 50;
        auto nextExpiry = SteadyClock::now();
        bool listening = true;
        epoll_event events[256];
        for (;;) {
            if (s.stopping && listening) {
                ::epoll_ctl(epollFd, EPOLL_CTL_DEL, s.listenFd, nullptr);
                listening = false;
            }
            if (s.stopping && connections.empty())
                break;
            if (acceptPausedUntil && SteadyClock::now() >= *acceptPausedUntil && !s.stopping) {
                acceptPausedUntil.reset();
                listen();
            }
            const int n = ::epoll_wait(epollFd, events, 256, kTickMs);
            for (int i = 0; i < n; ++i) {
                const int efd = events[i].data.fd;
                if (efd == s.listenFd) {
                    if (!s.stopping)
                        accept();
                    continue;
                }
                if (efd == mailbox.wakeFd) {
                    std::uint64_t count;
                    [[maybe_unused]] ssize_t r = ::read(mailbox.wakeFd, &count, sizeof count);
                    takeBack();
                    continue;
                }
                auto it = connections.find(efd);
                if (it == connections.end() || it->second->phase == Connection::Phase::Working)
                    continue;
                it->second->readToEnd = (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
                service(*it->second);
            }
            if (SteadyClock::now() >= nextExpiry) {
                expire();
                nextExpiry = SteadyClock::now() + std::chrono::milliseconds(kTickMs);
            }
        }
    }
};

void HttpConnections::Impl::workerLoop()
{
    std::unique_lock lock(mutex);
    for (;;) {
        Connection *c = nullptr;
        workAvailable.wait(lock, [&] { return workersQuit || (c = takeReady()) != nullptr; });
        if (!c)
            return;
        ++busyByKey[c->key];
        lock.unlock();

        const bool lastAllowed = c->served >= limits.maxRequestsPerConnection;
        RequestStream stream(*c, limits.writeTimeout);
        bool closed = false;
        bool ok = false;
        try {
            ok = handler(stream, lastAllowed || stopping, closed);
        } catch (...) {
            ok = false;
        }
        c->keep = ok && !closed && !lastAllowed;
        c->request.clear();
        c->request.shrink_to_fit();

        lock.lock();
        if (auto it = busyByKey.find(c->key); it != busyByKey.end() && --it->second <= 0)
            busyByKey.erase(it);
        // The loop drains the whole list on one wake-up.
        Mailbox &home = *c->home;
        const bool first = home.returned.empty();
        home.returned.push_back(c);
        if (first) {
            lock.unlock();
            home.wake();
            lock.lock();
        }
        // Back to the top: this worker itself takes a request that its
        // address's share kept waiting, so no one else needs waking.
    }
}

bool HttpConnections::Impl::run(int fd)
{
    listenFd = fd;
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    int count = limits.loops > 0 ? limits.loops : int(std::thread::hardware_concurrency());
    count = std::clamp(count, 1, 16);
    for (int i = 0; i < count; ++i) {
        loops.push_back(std::make_unique<Loop>(*this));
        if (!loops.back()->open()) {
            loops.clear();
            return false;
        }
    }

    for (int i = 0; i < std::max(1, limits.threads); ++i)
        workers.emplace_back([this] { workerLoop(); });
    std::vector<std::thread> others;
    for (int i = 1; i < count; ++i)
        others.emplace_back([this, i] { loops[size_t(i)]->run(); });
    loops.front()->run();
    for (std::thread &t : others)
        t.join();

    {
        std::lock_guard lock(mutex);
        workersQuit = true;
    }
    workAvailable.notify_all();
    for (std::thread &t : workers)
        t.join();
    workers.clear();
    loops.clear();
    ::close(listenFd);
    return true;
}

HttpConnections::HttpConnections(ConnectionLimits limits, Handler handler, Refusal refusal, AtOnce atOnce)
    : d(std::make_unique<Impl>())
{
    d->atOnce = std::move(atOnce);
    d->limits = limits;
    d->handler = std::move(handler);
    d->refusal = std::move(refusal);
}

HttpConnections::~HttpConnections() = default;

bool HttpConnections::run(int listenSocket)
{
    return d->run(listenSocket);
}

void HttpConnections::stop()
{
    // The loops see it within their tick; no connection is taken meanwhile.
    d->stopping = true;
    if (d->listenFd >= 0)
        ::shutdown(d->listenFd, SHUT_RDWR);
}

std::size_t HttpConnections::sendFile(int fileFd, std::uint64_t offset, std::size_t length)
{
    Connection *c = tl_answering;
    if (!c)
        return 0;
    // What the answer holds before the file goes first.
    std::size_t done = 0;
    while (done < c->out.size()) {
        const ssize_t n = ::send(c->fd, c->out.data() + done, c->out.size() - done,
                                 MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    c->out.erase(0, done);
    *tl_held -= done;
    if (!c->out.empty())
        return 0;
    std::size_t sent = 0;
    off_t at = static_cast<off_t>(offset);
    while (sent < length) {
        const ssize_t n = ::sendfile(c->fd, fileFd, &at, length - sent);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // full (the rest goes the usual way), or an error the next write meets
    }
    return sent;
}

const char *HttpConnections::sentMarker()
{
    return kSentMarker;
}

std::size_t HttpConnections::waitingRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->ready.size();
}

std::string HttpConnections::addressKey(const std::string &ip)
{
    in6_addr a{};
    if (ip.find(':') == std::string::npos || ::inet_pton(AF_INET6, ip.c_str(), &a) != 1)
        return ip;
    // IPv4-mapped addresses count as the IPv4 address they carry.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.s6_addr, mapped, 12) == 0) {
        char v4[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, a.s6_addr + 12, v4, sizeof v4);
        return v4;
    }
    std::memset(a.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace halvane::server

#include "HttpConnections.h"
#include "HeaderText.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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



bool isTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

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

struct Connection {
    enum class Phase {
        Idle,    // kept open, waiting for the next request
        Head,    // reading the request line and headers
        Body,    // reading the body
        Working, // with a worker (or waiting for one); the loop keeps off
        Closing, // answered and shut for writing; draining what still comes
    };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    int fd = -1;
    std::string ip;
    int port = 0;
    std::string key;
    Phase phase = Phase::Head;
    SteadyClock::time_point deadline;
    int served = 0;

    std::string in;       // received and not yet used
    std::size_t scanned = 0; // head: bytes of `in` already searched for a line end

    // The request being read.
    std::vector<std::string> lines;
    std::string method, target;
    bool chunked = false;
    std::uint64_t remaining = 0; // body bytes still to come (Content-Length)
    Chunk chunk = Chunk::Size;
    std::size_t trailerBytes = 0;
    std::size_t trailerLines = 0;
    bool peerClosed = false; // the client shut its side after sending
    std::string head; // normalized request line and headers, without the end line
    std::string body;

    // Set by the worker.
    std::string request;
    bool keep = false;

    void resetRequest()
    {
        scanned = 0;
        lines.clear();
        method.clear();
        target.clear();
        chunked = false;
        remaining = 0;
        chunk = Chunk::Size;
        trailerBytes = 0;
        trailerLines = 0;
        head.clear();
        body.clear();
        request.clear();
    }
};

// A whole request in memory for the library to read, and the socket to write
// the answer to. Writes wait for the socket at most writeTimeout at a time.
class RequestStream : public httplib::Stream {
public:
    RequestStream(Connection &c, std::chrono::milliseconds writeTimeout)
        : m_c(c)
        , m_writeTimeoutMs(int(writeTimeout.count()))
    {
    }

    bool is_readable() const override { return m_pos < m_c.request.size(); }
    bool is_writable() const override { return waitWritable(); }

    ssize_t read(char *ptr, size_t size) override
    {
        const size_t n = std::min(size, m_c.request.size() - m_pos);
        std::memcpy(ptr, m_c.request.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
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
    size_t m_pos = 0;
};

} // namespace

struct HttpConnections::Impl {
    ConnectionLimits limits;
    Handler handler;
    Refusal refusal;

    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::optional<SteadyClock::time_point> acceptPausedUntil;

    // Loop-owned.
    std::unordered_map<int, std::unique_ptr<Connection>> connections;
    std::unordered_map<std::string, int> openByKey;

    // Shared with the workers.
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::deque<Connection *> ready;                 // complete requests, oldest first
    std::unordered_map<std::string, int> busyByKey; // workers per address
    std::vector<Connection *> returned;             // back from the workers
    bool workersQuit = false;
    std::vector<std::thread> workers;

    void wake()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // Edge-triggered, registered once: while a worker has the connection its
    // events are ignored, and the loop reads whatever came meanwhile when the
    // connection comes back (service()).
    void watch(Connection &c)
    {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        ev.data.fd = c.fd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &ev);
    }

    void close(Connection &c)
    {
        ::close(c.fd); // also leaves the epoll set
        if (auto it = openByKey.find(c.key); it != openByKey.end() && --it->second <= 0)
            openByKey.erase(it);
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
        if (refusal)
            refusal(c.ip, c.method, c.target, status, body.size());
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
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&addr), &len,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The waiting connection would wake the loop at once,
                    // again and again: stop listening for a moment.
                    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    acceptPausedUntil = SteadyClock::now() + std::chrono::milliseconds(100);
                }
                return;
            }
            auto c = std::make_unique<Connection>();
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

            int &open = openByKey[c->key];
            const bool full = int(connections.size()) >= limits.maxConnections
                || open >= limits.maxConnectionsPerAddress;
            ++open;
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
            ref.deadline = SteadyClock::now() + limits.headerTimeout;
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
                if (c.in.size() > limits.maxHeaderBytes + limits.maxBody + sizeof buffer)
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
        if (c.phase == Connection::Phase::Idle) {
            if (c.in.empty())
                return;
            c.phase = Connection::Phase::Head;
            c.deadline = SteadyClock::now() + limits.headerTimeout;
        }
        if (c.phase == Connection::Phase::Head && !readHead(c))
            return;
        if (c.phase == Connection::Phase::Body && !readBody(c))
            return;
        if (c.phase == Connection::Phase::Working)
            dispatch(c);
    }

    // The method and target of a request line, whole or in part, for the log.
    static void readRequestLine(Connection &c, std::string_view line)
    {
        const size_t sp1 = line.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
        c.method = line.substr(0, sp1);
        if (sp1 != std::string::npos)
            c.target = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    }

    // A request line the library would not take (its limit, with the line
    // end, is fixed when it is built) gets 414 here, as soon as it is too
    // long, and the connection closes like after every refusal.
    static bool requestLineTooLong(std::size_t lineBytes)
    {
        return lineBytes + 2 > CPPHTTPLIB_REQUEST_URI_MAX_LENGTH;
    }

    // False while the head is incomplete or after it was refused.
    bool readHead(Connection &c)
    {
        for (;;) {
            const size_t nl = c.in.find('\n', c.scanned);
            if (nl == std::string::npos) {
                c.scanned = c.in.size();
                const bool endsInCr = !c.in.empty() && c.in.back() == '\r';
                if (c.lines.empty() && requestLineTooLong(c.in.size() - (endsInCr ? 1 : 0))) {
                    readRequestLine(c, c.in);
                    refuse(c, 414);
                    return false;
                }
                if (c.in.size() > limits.maxHeaderBytes) {
                    refuse(c, 431);
                    return false;
                }
                return false;
            }
            std::string_view line(c.in.data(), nl);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const size_t consumed = nl + 1;
            if (line.empty() && c.lines.empty()) { // blank lines before a request are allowed
                c.in.erase(0, consumed);
                c.scanned = 0;
                continue;
            }
            if (line.empty()) {
                c.in.erase(0, consumed);
                c.scanned = 0;
                return finishHead(c);
            }
            if (c.lines.empty()) {
                readRequestLine(c, line);
                if (requestLineTooLong(line.size())) {
                    refuse(c, 414);
                    return false;
                }
            }
            // The whole head, not each line, counts against the byte limit.
            std::size_t headBytes = consumed;
            for (const std::string &l : c.lines)
                headBytes += l.size() + 2;
            if (headBytes > limits.maxHeaderBytes || c.lines.size() > limits.maxHeaders) {
                refuse(c, 431);
                return false;
            }
            c.lines.emplace_back(line);
            c.in.erase(0, consumed);
            c.scanned = 0;
        }
    }

    bool finishHead(Connection &c)
    {
        const std::string &requestLine = c.lines.front();
        if (std::count(requestLine.begin(), requestLine.end(), ' ') != 2 || c.method.empty() || c.target.empty()) {
            refuse(c, 400);
            return false;
        }
        std::string head = requestLine + "\r\n";
        std::vector<std::string_view> lengths;
        int transferEncodings = 0;
        bool chunked = false;
        bool expectContinue = false;
        for (size_t i = 1; i < c.lines.size(); ++i) {
            const std::string &line = c.lines[i];
            const size_t colon = line.find(':');
            if (line.front() == ' ' || line.front() == '\t' || colon == std::string::npos || colon == 0
                || !std::all_of(line.begin(), line.begin() + long(colon), isTokenChar)) {
                refuse(c, 400); // no line folding, no blanks before the colon
                return false;
            }
            const std::string_view name(line.data(), colon);
            const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
            if (equalsNoCase(name, "Content-Length")) {
                lengths.push_back(value);
                continue;
            }
            if (equalsNoCase(name, "Transfer-Encoding")) {
                ++transferEncodings;
                chunked = equalsNoCase(value, "chunked");
                continue;
            }
            if (equalsNoCase(name, "Expect")) {
                expectContinue = equalsNoCase(value, "100-continue");
                continue;
            }
            if (equalsNoCase(name, kForwardedRangeHeader))
                continue;
            // The library percent-decodes header values, and reads them up to
            // a NUL where it hands them on. A range and its If-Range are used
            // exactly as sent, so one that holds either is passed on as what
            // it is: unreadable (never as the range it would decode to).
            auto exact = [value] { return value.find('%') == std::string_view::npos && !hasControlCharacter(value); };
            if (equalsNoCase(name, "Range")) {
                head += kForwardedRangeHeader;
                head += ": ";
                head += exact() ? value : std::string_view("unreadable");
                head += "\r\n";
                continue;
            }
            if (equalsNoCase(name, "If-Range") && !exact()) {
                head += "If-Range: unreadable\r\n";
                continue;
            }
            head += line;
            head += "\r\n";
        }

        // Content-Length: every value (also "5, 5" lists) must be the same number.
        std::uint64_t length = 0;
        bool haveLength = false;
        for (std::string_view field : lengths) {
            while (true) {
                const size_t comma = field.find(',');
                const std::string_view item = trimmed(field.substr(0, comma));
                std::uint64_t n = 0;
                if (item.empty() || item.size() > 18
                    || !std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                    refuse(c, 400);
                    return false;
                }
                for (char ch : item)
                    n = n * 10 + std::uint64_t(ch - '0');
                if (haveLength && n != length) {
                    refuse(c, 400);
                    return false;
                }
                length = n;
                haveLength = true;
                if (comma == std::string_view::npos)
                    break;
                field.remove_prefix(comma + 1);
            }
        }
        if (transferEncodings > 0 && haveLength) {
            refuse(c, 400); // both framings at once: refused, never guessed
            return false;
        }
        if (transferEncodings > 0 && (transferEncodings > 1 || !chunked)) {
            refuse(c, 501);
            return false;
        }
        if (haveLength && length > limits.maxBody) {
            refuse(c, 413);
            return false;
        }

        c.head = std::move(head);
        c.chunked = chunked;
        c.remaining = length;
        c.chunk = Connection::Chunk::Size;
        c.lines.clear();
        const bool hasBody = chunked || (haveLength && length > 0);
        if (!hasBody) {
            if (haveLength)
                c.head += "Content-Length: 0\r\n";
            c.phase = Connection::Phase::Working;
            return true;
        }
        if (expectContinue) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] ssize_t n = ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        c.phase = Connection::Phase::Body;
        c.deadline = SteadyClock::now() + limits.bodyTimeout;
        return true;
    }

    // False while the body is incomplete or after it was refused.
    bool readBody(Connection &c)
    {
        if (!c.chunked) {
            const size_t take = size_t(std::min<std::uint64_t>(c.remaining, c.in.size()));
            c.body.append(c.in, 0, take);
            c.in.erase(0, take);
            c.remaining -= take;
            if (c.remaining > 0)
                return false;
            return bodyDone(c);
        }
        size_t pos = 0;
        auto fail = [&](int status) {
            refuse(c, status);
            return false;
        };
        for (;;) {
            switch (c.chunk) {
            case Connection::Chunk::Size: {
                const size_t nl = c.in.find('\n', pos);
                if (nl == std::string::npos) {
                    if (c.in.size() - pos > 1024)
                        return fail(400);
                    c.in.erase(0, pos);
                    return false;
                }
                std::string_view line(c.in.data() + pos, nl - pos);
                pos = nl + 1;
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                const std::string_view digits = trimmed(line.substr(0, line.find(';')));
                if (digits.empty() || digits.size() > 15)
                    return fail(400);
                std::uint64_t size = 0;
                for (char ch : digits) {
                    int v;
                    if (ch >= '0' && ch <= '9')
                        v = ch - '0';
                    else if (ch >= 'a' && ch <= 'f')
                        v = ch - 'a' + 10;
                    else if (ch >= 'A' && ch <= 'F')
                        v = ch - 'A' + 10;
                    else
                        return fail(400);
                    size = size * 16 + std::uint64_t(v);
                }
                if (size == 0) {
                    c.chunk = Connection::Chunk::Trailer;
                    break;
                }
                if (c.body.size() + size > limits.maxBody)
                    return fail(413);
                c.remaining = size;
                c.chunk = Connection::Chunk::Data;
                break;
            }
            case Connection::Chunk::Data: {
                const size_t take = size_t(std::min<std::uint64_t>(c.remaining, c.in.size() - pos));
                c.body.append(c.in, pos, take);
                pos += take;
                c.remaining -= take;
                if (c.remaining > 0) {
                    c.in.erase(0, pos);
                    return false;
                }
                c.chunk = Connection::Chunk::DataEnd;
                break;
            }
            case Connection::Chunk::DataEnd: {
                if (c.in.size() - pos < 1 || (c.in[pos] == '\r' && c.in.size() - pos < 2)) {
                    c.in.erase(0, pos);
                    return false;
                }
                if (c.in[pos] == '\n')
                    pos += 1;
                else if (c.in.compare(pos, 2, "\r\n") == 0)
                    pos += 2;
                else
                    return fail(400);
                c.chunk = Connection::Chunk::Size;
                break;
            }
            case Connection::Chunk::Trailer: {
                const size_t nl = c.in.find('\n', pos);
                if (nl == std::string::npos) {
                    if (c.trailerBytes + (c.in.size() - pos) > limits.maxHeaderBytes)
                        return fail(431);
                    c.in.erase(0, pos);
                    return false;
                }
                std::string_view line(c.in.data() + pos, nl - pos);
                c.trailerBytes += nl + 1 - pos;
                pos = nl + 1;
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                if (line.empty()) {
                    c.in.erase(0, pos);
                    return bodyDone(c);
                }
                // Trailer fields are read and dropped; they count like headers.
                if (c.trailerBytes > limits.maxHeaderBytes || ++c.trailerLines > limits.maxHeaders)
                    return fail(431);
                break;
            }
            }
        }
    }

    bool bodyDone(Connection &c)
    {
        c.head += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        c.phase = Connection::Phase::Working;
        return true;
    }

    void dispatch(Connection &c)
    {
        c.request = std::move(c.head);
        c.request += "\r\n";
        c.request += c.body;
        c.body.clear();
        c.body.shrink_to_fit();
        ++c.served;
        {
            std::lock_guard lock(mutex);
            ready.push_back(&c);
        }
        workAvailable.notify_one();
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

    void workerLoop()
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
            const bool first = returned.empty();
            returned.push_back(c);
            if (first) {
                lock.unlock();
                wake();
                lock.lock();
            }
            // Back to the top: this worker itself takes a request that its
            // address's share kept waiting, so no one else needs waking.
        }
    }

    void takeBack()
    {
        std::vector<Connection *> back;
        {
            std::lock_guard lock(mutex);
            back.swap(returned);
        }
        for (Connection *c : back) {
            if (!c->keep || c->peerClosed) {
                ::shutdown(c->fd, SHUT_RDWR);
                close(*c);
                continue;
            }
            c->resetRequest();
            c->phase = Connection::Phase::Idle;
            c->deadline = SteadyClock::now() + limits.idleTimeout;
            service(*c); // what came meanwhile raised no event we listened to
        }
    }

    // Reads and moves the request on; closes when the client has gone,
    // unless a request that arrived whole is with a worker.
    void service(Connection &c)
    {
        const bool open = receive(c);
        advance(c);
        if (!open) {
            if (c.phase == Connection::Phase::Working)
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
                if (c->phase == Connection::Phase::Head && c->in.empty() && c->lines.empty())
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

    bool run(int fd)
    {
        listenFd = fd;
        ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epollFd < 0 || wakeFd < 0)
            return false;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = listenFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
        ev.data.fd = wakeFd;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);

        for (int i = 0; i < std::max(1, limits.threads); ++i)
            workers.emplace_back([this] { workerLoop(); });

        constexpr int kTickMs = 50;
        auto nextExpiry = SteadyClock::now();
        epoll_event events[256];
        for (;;) {
            if (stopping && listenFd >= 0) {
                ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                ::close(listenFd);
                listenFd = -1;
            }
            if (stopping && connections.empty())
                break;
            if (acceptPausedUntil && SteadyClock::now() >= *acceptPausedUntil && listenFd >= 0) {
                acceptPausedUntil.reset();
                epoll_event listen{};
                listen.events = EPOLLIN;
                listen.data.fd = listenFd;
                ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &listen);
            }
            const int n = ::epoll_wait(epollFd, events, 256, kTickMs);
            for (int i = 0; i < n; ++i) {
                const int efd = events[i].data.fd;
                if (efd == listenFd) {
                    accept();
                    continue;
                }
                if (efd == wakeFd) {
                    std::uint64_t count;
                    [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
                    takeBack();
                    continue;
                }
                auto it = connections.find(efd);
                if (it == connections.end() || it->second->phase == Connection::Phase::Working)
                    continue;
                service(*it->second);
            }
            if (SteadyClock::now() >= nextExpiry) {
                expire();
                nextExpiry = SteadyClock::now() + std::chrono::milliseconds(kTickMs);
            }
        }

        {
            std::lock_guard lock(mutex);
            workersQuit = true;
        }
        workAvailable.notify_all();
        for (std::thread &t : workers)
            t.join();
        workers.clear();
        ::close(epollFd);
        ::close(wakeFd);
        return true;
    }
};

HttpConnections::HttpConnections(ConnectionLimits limits, Handler handler, Refusal refusal)
    : d(std::make_unique<Impl>())
{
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
    d->stopping = true;
    if (d->wakeFd >= 0)
        d->wake();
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

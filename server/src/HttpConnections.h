#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HttpFraming.h"

namespace httplib {
class Stream;
}

namespace halvane::server {

// What one client may cost the server, and when it is cut off.
struct ConnectionLimits {
    // The request line and headers must arrive within this time, counted
    // from the connection (or, on a kept connection, from the request's
    // first byte), however slowly or steadily they trickle in.
    std::chrono::milliseconds headerTimeout{10000};
    // The body must arrive within this time after the headers.
    std::chrono::milliseconds bodyTimeout{30000};
    // A kept connection without a new request is closed after this time.
    std::chrono::milliseconds idleTimeout{5000};
    // A write that cannot go on for this long ends the connection.
    std::chrono::milliseconds writeTimeout{5000};
    std::size_t maxHeaderBytes = 32 * 1024; // request line, headers and chunk trailers
    std::size_t maxHeaders = 100;           // header lines (and trailer lines)
    std::size_t maxBody = 256 * 1024;       // decoded body, chunked or not
    int maxConnections = 4096;
    int maxConnectionsPerAddress = 256;
    int threads = 32;
    // Connection threads, each with its own connections (0: one per core).
    int loops = 0;
    int workersPerAddress = 16;
    int maxRequestsPerConnection = 1000;
    // Answers made by the connection thread that wait for slow readers, in
    // all; above this, such requests go to the workers too.
    std::size_t maxHeldOutput = 64 * 1024 * 1024;
};

// The connection layer in front of the HTTP library.
//
// A connection thread ("loop"; one per core by default, each taking new
// connections from the one listening socket) owns each connection while it
// is idle or while its request arrives: it reads the bytes without blocking, lets a RequestFramer (which
// enforces the limits above) frame them, and answers broken or oversized
// requests itself (400, 408, 413, 431, 501). A request that has arrived whole,
// in the framer's one form, is answered by this thread when AtOnce says so,
// else handed to a worker thread, which lets the library answer it and gives
// the connection back. So a slow or silent client costs a socket
// and a bounded buffer, never a worker; and one address may keep only
// workersPerAddress workers at a time (its further requests wait, others'
// go first).
class HttpConnections {
public:
    // Answers one request read from the stream; sets connectionClosed when the
    // connection must not carry another request. False: the connection failed.
    using Handler = std::function<bool(httplib::Stream &stream, bool closeConnection, bool &connectionClosed)>;
    // Called for each request that the front end answers by itself.
    using Refusal = std::function<void(const std::string &client, const std::string &method,
                                       const std::string &target, int status, std::size_t bytes)>;

    // Whether a request is answered by the connection thread itself, at
    // once: only for requests whose answer is made without waiting (no store,
    // no lock held long). Its answer never waits for the socket: what the
    // client does not take at once is kept and sent as the socket drains.
    using AtOnce = std::function<bool(const FramedRequest &request)>;

    HttpConnections(ConnectionLimits limits, Handler handler, Refusal refusal, AtOnce atOnce = {});
    ~HttpConnections();
    HttpConnections(const HttpConnections &) = delete;
    HttpConnections &operator=(const HttpConnections &) = delete;

    // Serves the listening socket (which it makes non-blocking) until stop()
    // and until every connection has ended; closes it on stop.
    bool run(int listenSocket);
    // From any thread: accept no more connections. Open ones are still served
    // (the handler decides what to answer) and close when idle.
    void stop();

    // For a file in an answer that a connection thread makes (else nothing
    // happens): sends up to `length` bytes of `fileFd` from `offset` straight
    // to the client (sendfile), when nothing of the answer waits before
    // them, and returns how many went. Those bytes are then written to the
    // answer as sentMarker() with that count, which the stream skips. Only
    // for bodies that the library sends as they are (not compressed).
    static std::size_t sendFile(int fileFd, std::uint64_t offset, std::size_t length);
    static const char *sentMarker();

    // Complete requests waiting for a worker (for tests and diagnostics).
    std::size_t waitingRequests() const;

    // The key under which an address is counted: IPv4 as it is, IPv6 by its
    // /64 prefix (one host usually holds a whole /64).
    static std::string addressKey(const std::string &ip);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace halvane::server

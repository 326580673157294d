#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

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
    int workersPerAddress = 16;
    int maxRequestsPerConnection = 1000;
};

// The header that carries a client's Range header to the handlers. The
// front end renames Range so that the HTTP library never applies or refuses
// a range by itself; the handlers parse it under this name (and a client's
// own header of this name is dropped).
inline constexpr const char *kForwardedRangeHeader = "Halvane-Range";

// The connection layer in front of the HTTP library.
//
// One thread owns every connection while it is idle or while its request
// arrives: it reads the request line, headers and body without blocking,
// enforces the limits above, and answers broken or oversized requests
// itself (400, 408, 413, 431, 501). Only a request that has arrived whole is
// handed to a worker thread, as a normalized copy: one Content-Length (a
// chunked body arrives decoded), Range renamed, Expect dropped (the front end
// has already sent "100 Continue"). The worker lets the library answer it
// and gives the connection back. So a slow or silent client costs a socket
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

    HttpConnections(ConnectionLimits limits, Handler handler, Refusal refusal);
    ~HttpConnections();
    HttpConnections(const HttpConnections &) = delete;
    HttpConnections &operator=(const HttpConnections &) = delete;

    // Serves the listening socket (which it makes non-blocking) until stop()
    // and until every connection has ended; closes it on stop.
    bool run(int listenSocket);
    // From any thread: accept no more connections. Open ones are still served
    // (the handler decides what to answer) and close when idle.
    void stop();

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

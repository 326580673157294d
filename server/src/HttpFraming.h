#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::server {

// What one request may hold.
struct FramingLimits {
    std::size_t maxHeaderBytes = 32 * 1024; // request line, headers and chunk trailers
    std::size_t maxHeaders = 100;           // header lines (and trailer lines)
    std::size_t maxBody = 256 * 1024;       // decoded body, chunked or not
    std::size_t maxRequestLine = 8190;      // with its line end
};

// The header that carries a client's Range header to the handlers. The
// framer renames Range so that the HTTP library never applies or refuses a
// range by itself; the handlers parse it under this name (and a client's own
// header of this name is dropped).
inline constexpr const char *kForwardedRangeHeader = "Halvane-Range";

// A request that has arrived whole, in the one form the handlers read: the
// request line and headers as sent, each ending in CRLF, except that it has
// exactly one Content-Length (the decoded size; none when there was neither
// a length nor a body), no Transfer-Encoding (a chunked body comes decoded),
// no Expect, and Range renamed (a value with a percent-escape or a control
// character, of Range or If-Range, reads "unreadable"). `head` ends with the
// blank line.
struct FramedRequest {
    std::string method;
    std::string target;
    std::string head;
    std::string body;
};

// Frames requests out of the bytes of one connection, as they come. It
// never touches a socket: what it cannot take yet stays in the buffer, and
// it stops at the end of a request so that what follows is the next one.
class RequestFramer {
public:
    enum class State {
        Head,    // reading the request line and headers
        Body,    // the head was good; reading the body
        Done,    // a whole request is ready: take() it
        Refused, // the request is refused with status()
    };

    explicit RequestFramer(FramingLimits limits = {});

    // Takes what it can use from the front of `in`.
    State feed(std::string &in);

    State state() const { return m_state; }
    // 400, 413, 414, 431 or 501 once Refused.
    int status() const { return m_status; }
    // Whether the client asked for "100 Continue" before a body.
    bool expectsContinue() const { return m_expectContinue; }
    // Whether any line of a request has arrived (blank lines before one do not count).
    bool started() const { return !m_lines.empty() || m_state != State::Head; }
    // The method and target as far as they have arrived, for the log.
    const std::string &method() const { return m_request.method; }
    const std::string &target() const { return m_request.target; }

    // The request, once Done; the framer is ready for the next one.
    FramedRequest take();
    // Forgets the request being read.
    void reset();

private:
    enum class Chunk { Size, Data, DataEnd, Trailer };

    State refuse(int status);
    State readHead(std::string &in);
    State finishHead();
    State readBody(std::string &in);
    State bodyDone();
    void readRequestLine(std::string_view line);

    FramingLimits m_limits;
    State m_state = State::Head;
    int m_status = 0;
    std::size_t m_scanned = 0; // bytes of the buffer already searched for a line end
    std::vector<std::string> m_lines;
    bool m_expectContinue = false;
    bool m_chunked = false;
    std::uint64_t m_remaining = 0; // body bytes still to come (length or current chunk)
    Chunk m_chunk = Chunk::Size;
    std::size_t m_trailerBytes = 0;
    std::size_t m_trailerLines = 0;
    FramedRequest m_request;
};

// The first request in `bytes`, all at once: its framing, and how many bytes
// it took when it is whole.
struct Framing {
    RequestFramer::State state = RequestFramer::State::Head; // Head or Body: incomplete
    int status = 0;
    FramedRequest request;
    std::size_t consumed = 0;
};
Framing frameRequest(std::string_view bytes, const FramingLimits &limits = {});

} // namespace halvane::server

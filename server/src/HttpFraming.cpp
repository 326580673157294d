#include "HttpFraming.h"
#include "HeaderText.h"

#include <algorithm>
#include <cstring>

namespace halvane::server {

namespace {

bool isTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

} // namespace

RequestFramer::RequestFramer(FramingLimits limits)
    : m_limits(limits)
{
}

void RequestFramer::reset()
{
    m_state = State::Head;
    m_status = 0;
    m_scanned = 0;
    m_lines.clear();
    m_expectContinue = false;
    m_chunked = false;
    m_remaining = 0;
    m_chunk = Chunk::Size;
    m_trailerBytes = 0;
    m_trailerLines = 0;
    m_request = {};
}

FramedRequest RequestFramer::take()
{
    FramedRequest request = std::move(m_request);
    reset();
    return request;
}

RequestFramer::State RequestFramer::feed(std::string &in)
{
    if (m_state == State::Head)
        m_state = readHead(in);
    if (m_state == State::Body)
        m_state = readBody(in);
    return m_state;
}

RequestFramer::State RequestFramer::refuse(int status)
{
    m_status = status;
    return State::Refused;
}

void RequestFramer::readRequestLine(std::string_view line)
{
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
    m_request.method = line.substr(0, sp1);
    if (sp1 != std::string::npos)
        m_request.target = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
}

RequestFramer::State RequestFramer::readHead(std::string &in)
{
    // A request line the HTTP library would not take gets 414 as soon as it
    // is too long, before its end has arrived.
    auto lineTooLong = [this](std::size_t bytes) { return bytes + 2 > m_limits.maxRequestLine; };
    for (;;) {
        const size_t nl = in.find('\n', m_scanned);
        if (nl == std::string::npos) {
            m_scanned = in.size();
            const bool endsInCr = !in.empty() && in.back() == '\r';
            if (m_lines.empty() && lineTooLong(in.size() - (endsInCr ? 1 : 0))) {
                readRequestLine(in);
                return refuse(414);
            }
            if (in.size() > m_limits.maxHeaderBytes)
                return refuse(431);
            return State::Head;
        }
        std::string_view line(in.data(), nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t consumed = nl + 1;
        if (line.empty() && m_lines.empty()) { // blank lines before a request are allowed
            in.erase(0, consumed);
            m_scanned = 0;
            continue;
        }
        if (line.empty()) {
            in.erase(0, consumed);
            m_scanned = 0;
            return finishHead();
        }
        if (m_lines.empty()) {
            readRequestLine(line);
            if (lineTooLong(line.size()))
                return refuse(414);
        }
        // The whole head, not each line, counts against the byte limit.
        std::size_t headBytes = consumed;
        for (const std::string &l : m_lines)
            headBytes += l.size() + 2;
        if (headBytes > m_limits.maxHeaderBytes || m_lines.size() > m_limits.maxHeaders)
            return refuse(431);
        m_lines.emplace_back(line);
        in.erase(0, consumed);
        m_scanned = 0;
    }
}

RequestFramer::State RequestFramer::finishHead()
{
    const std::string &requestLine = m_lines.front();
    if (std::count(requestLine.begin(), requestLine.end(), ' ') != 2 || m_request.method.empty()
        || m_request.target.empty())
        return refuse(400);
    std::string head = requestLine + "\r\n";
    std::vector<std::string_view> lengths;
    int transferEncodings = 0;
    bool chunked = false;
    for (size_t i = 1; i < m_lines.size(); ++i) {
        const std::string &line = m_lines[i];
        const size_t colon = line.find(':');
        if (line.front() == ' ' || line.front() == '\t' || colon == std::string::npos || colon == 0
            || !std::all_of(line.begin(), line.begin() + long(colon), isTokenChar))
            return refuse(400); // no line folding, no blanks before the colon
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
            m_expectContinue = equalsNoCase(value, "100-continue");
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
                || !std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                return refuse(400);
            for (char ch : item)
                n = n * 10 + std::uint64_t(ch - '0');
            if (haveLength && n != length)
                return refuse(400);
            length = n;
            haveLength = true;
            if (comma == std::string_view::npos)
                break;
            field.remove_prefix(comma + 1);
        }
    }
    if (transferEncodings > 0 && haveLength)
        return refuse(400); // both framings at once: refused, never guessed
    if (transferEncodings > 0 && (transferEncodings > 1 || !chunked))
        return refuse(501);
    if (haveLength && length > m_limits.maxBody)
        return refuse(413);

    m_request.head = std::move(head);
    m_chunked = chunked;
    m_remaining = length;
    m_chunk = Chunk::Size;
    m_lines.clear();
    const bool hasBody = chunked || (haveLength && length > 0);
    if (!hasBody) {
        m_expectContinue = false;
        if (haveLength)
            m_request.head += "Content-Length: 0\r\n";
        m_request.head += "\r\n";
        return State::Done;
    }
    return State::Body;
}

RequestFramer::State RequestFramer::readBody(std::string &in)
{
    if (!m_chunked) {
        const size_t take = size_t(std::min<std::uint64_t>(m_remaining, in.size()));
        m_request.body.append(in, 0, take);
        in.erase(0, take);
        m_remaining -= take;
        if (m_remaining > 0)
            return State::Body;
        return bodyDone();
    }
    size_t pos = 0;
    auto fail = [&](int status) {
        in.erase(0, pos);
        return refuse(status);
    };
    for (;;) {
        switch (m_chunk) {
        case Chunk::Size: {
            const size_t nl = in.find('\n', pos);
            if (nl == std::string::npos) {
                if (in.size() - pos > 1024)
                    return fail(400);
                in.erase(0, pos);
                return State::Body;
            }
            std::string_view line(in.data() + pos, nl - pos);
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
                m_chunk = Chunk::Trailer;
                break;
            }
            if (m_request.body.size() + size > m_limits.maxBody)
                return fail(413);
            m_remaining = size;
            m_chunk = Chunk::Data;
            break;
        }
        case Chunk::Data: {
            const size_t take = size_t(std::min<std::uint64_t>(m_remaining, in.size() - pos));
            m_request.body.append(in, pos, take);
            pos += take;
            m_remaining -= take;
            if (m_remaining > 0) {
                in.erase(0, pos);
                return State::Body;
            }
            m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::DataEnd: {
            if (in.size() - pos < 1 || (in[pos] == '\r' && in.size() - pos < 2)) {
                in.erase(0, pos);
                return State::Body;
            }
            if (in[pos] == '\n')
                pos += 1;
            else if (in.compare(pos, 2, "\r\n") == 0)
                pos += 2;
            else
                return fail(400);
            m_chunk = Chunk::Size;
            break;
        }
        case Chunk::Trailer: {
            const size_t nl = in.find('\n', pos);
            if (nl == std::string::npos) {
                if (m_trailerBytes + (in.size() - pos) > m_limits.maxHeaderBytes)
                    return fail(431);
                in.erase(0, pos);
                return State::Body;
            }
            std::string_view line(in.data() + pos, nl - pos);
            m_trailerBytes += nl + 1 - pos;
            pos = nl + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.empty()) {
                in.erase(0, pos);
                return bodyDone();
            }
            // Trailer fields are read and dropped; they count like headers.
            if (m_trailerBytes > m_limits.maxHeaderBytes || ++m_trailerLines > m_limits.maxHeaders)
                return fail(431);
            break;
        }
        }
    }
}

RequestFramer::State RequestFramer::bodyDone()
{
    m_request.head += "Content-Length: " + std::to_string(m_request.body.size()) + "\r\n\r\n";
    return State::Done;
}

Framing frameRequest(std::string_view bytes, const FramingLimits &limits)
{
    RequestFramer framer(limits);
    std::string in(bytes);
    Framing out;
    out.state = framer.feed(in);
    out.status = framer.status();
    if (out.state == RequestFramer::State::Done) {
        out.consumed = bytes.size() - in.size();
        out.request = framer.take();
    }
    return out;
}

} // namespace halvane::server

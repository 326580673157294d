// What must hold for every framing of any bytes, shared by the framing test
// and the fuzz target. Each check returns a description of what broke, or
// an empty text.
#pragma once

#include "HttpFraming.h"

#include <string>
#include <string_view>

namespace halvane::server::checks {

inline bool endsWith(std::string_view s, std::string_view end)
{
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

inline std::size_t countNoCase(std::string_view head, std::string_view name)
{
    std::size_t n = 0;
    for (std::size_t pos = head.find("\r\n"); pos != std::string_view::npos; pos = head.find("\r\n", pos + 2)) {
        const std::string_view rest = head.substr(pos + 2);
        if (rest.size() > name.size() && rest[name.size()] == ':') {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = (rest[i] | 0x20) == (name[i] | 0x20);
            n += same;
        }
    }
    return n;
}

// `bytes` framed at once, and fed in two parts split at `split`, must come to
// the same; a whole request is in the one form the handlers read, and frames
// again to the same body.
inline std::string check(std::string_view bytes, std::size_t split, const FramingLimits &limits)
{
    const Framing whole = frameRequest(bytes, limits);

    RequestFramer framer(limits);
    std::string in(bytes.substr(0, std::min(split, bytes.size())));
    std::size_t given = in.size();
    RequestFramer::State state = framer.feed(in);
    if (state != RequestFramer::State::Done && state != RequestFramer::State::Refused) {
        in.append(bytes.substr(given));
        given = bytes.size();
        state = framer.feed(in);
    }
    if (state != whole.state)
        return "fed in two parts, the request frames differently";
    if (state == RequestFramer::State::Refused) {
        if (framer.status() != whole.status)
            return "fed in two parts, the request is refused with another status";
        const int s = whole.status;
        if (s != 400 && s != 413 && s != 414 && s != 431 && s != 501)
            return "refused with an unexpected status";
        return {};
    }
    if (state != RequestFramer::State::Done)
        return {};
    const FramedRequest parts = framer.take();
    const FramedRequest &r = whole.request;
    if (parts.head != r.head || parts.body != r.body || whole.consumed != given - in.size())
        return "fed in two parts, the request comes out different";
    if (whole.consumed > bytes.size() || r.body.size() > limits.maxBody)
        return "the request takes more than it may";
    if (!endsWith(r.head, "\r\n\r\n") || r.head.find("\r\n\r\n") != r.head.size() - 4)
        return "the head does not end with exactly one blank line";
    if (countNoCase(r.head, "Content-Length") > 1 || countNoCase(r.head, "Transfer-Encoding") != 0
        || countNoCase(r.head, "Expect") != 0 || countNoCase(r.head, "Range") != 0)
        return "the head is not in its one form";
    if (!r.body.empty() && countNoCase(r.head, "Content-Length") != 1)
        return "a body without its length";

    FramingLimits roomy = limits;
    roomy.maxHeaderBytes += 64;
    roomy.maxRequestLine += 64;
    const Framing again = frameRequest(r.head + r.body, roomy);
    if (again.state != RequestFramer::State::Done || again.request.body != r.body
        || again.consumed != r.head.size() + r.body.size())
        return "the framed request does not frame again to itself";
    return {};
}

} // namespace halvane::server::checks

#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace halvane::server {

enum class ContentCoding { Identity, Gzip, Brotli };

// The coding to answer with for a request's Accept-Encoding: brotli or gzip
// when the client accepts it (a q of 0 refuses), the one with the higher q
// when it accepts both (brotli on a tie), otherwise none.
ContentCoding preferredCoding(std::string_view acceptEncoding);

// The Content-Encoding value of a coding; empty for Identity.
const char *codingName(ContentCoding coding);

// Whole-buffer compression; false when the library failed.
bool gzipCompress(std::string_view data, std::string *out);
bool brotliCompress(std::string_view data, std::string *out);

// Whether an If-None-Match value names the given entity tag (a quoted
// string): "*", or a list of tags compared weakly (a W/ before a tag is
// ignored). Anything that cannot be read matches nothing.
bool ifNoneMatchHits(std::string_view ifNoneMatch, std::string_view etag);

// One answer body that never changes, kept with its compressed forms. Each
// form is made at its first use, once, whichever thread asks; the object is
// shared between request threads as it is.
//
// Each form has a strong entity tag made from the body's bytes, so every
// server that serves the same catalogue gives the same tag for it; the
// compressed forms' tags end in "-gzip" and "-br", since their bytes differ.
class EncodedBody {
public:
    explicit EncodedBody(std::string identity);

    struct Form {
        ContentCoding coding;
        const std::string &bytes;
        const std::string &etag; // with its quotes
    };
    // The body in the wanted coding; the identity body when compressing it
    // failed.
    Form form(ContentCoding wanted) const;

    const std::string &identity() const { return m_identity; }

private:
    struct Compressed {
        std::once_flag made;
        bool ok = false;
        std::string bytes;
    };

    const std::string m_identity;
    std::string m_etags[3]; // by ContentCoding
    mutable Compressed m_gzip;
    mutable Compressed m_brotli;
};

} // namespace halvane::server

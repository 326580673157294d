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

// One answer body that never changes, kept with its compressed forms. Each
// form is made at its first use, once, whichever thread asks; the object is
// shared between request threads as it is.
class EncodedBody {
public:
    explicit EncodedBody(std::string identity);

    struct Form {
        ContentCoding coding;
        const std::string &bytes;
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
    mutable Compressed m_gzip;
    mutable Compressed m_brotli;
};

} // namespace halvane::server

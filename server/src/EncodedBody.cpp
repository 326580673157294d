/*
 * Chooses a content coding from an Accept-Encoding header, compresses bytes with gzip or brotli,
 * checks If-None-Match lists, and holds one response body with an entity tag for each coding.
 * preferredCoding picks the coding. EncodedBody::form then returns that form's bytes and tag,
 * compressing each coding once, on first use. The tags come from a SHA-256 of the plain bytes with
 * a suffix per coding, so ifNoneMatchHits can compare a request's tags with the tag of the form
 * being sent.
 */
#include "EncodedBody.h"
#include "HeaderText.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace halvane::server {

namespace {

// Levels that compress a catalogue answer in a few milliseconds: an answer is
// made once per process and base address, but a client naming ever new hosts
// makes new ones, so no level may be slow.
constexpr int kGzipLevel = 6;
constexpr int kBrotliQuality = 5;



// The q of one Accept-Encoding item's parameters ("q=0.5"); 1 without one, 0
// when it cannot be read.
double qualityOf(std::string_view params)
{
    // Parameters are split on ';' and the first one named q (case-insensitively) decides, so
    // "level=1;q=0.5" gives 0.5 and other parameters are skipped.
    while (!params.empty()) {
        const std::size_t semicolon = params.find(';');
        const std::string_view param = trimmed(params.substr(0, semicolon));
        params = semicolon == std::string_view::npos ? std::string_view() : params.substr(semicolon + 1);
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos || !equalsNoCase(trimmed(param.substr(0, eq)), "q"))
            continue;
        const std::string value(trimmed(param.substr(eq + 1)));
        char *end = nullptr;
        const double q = std::strtod(value.c_str(), &end);
        // An empty value, trailing text such as "0.5x", or a value outside 0..1 (NaN included)
        // reads as 0, which refuses the coding.
        if (value.empty() || end != value.c_str() + value.size() || !(q >= 0 && q <= 1))
            return 0;
        return q;
    }
    return 1;
}

} // namespace

ContentCoding preferredCoding(std::string_view acceptEncoding)
{
    // -1 means the header did not name the coding, which differs from an explicit q=0 refusal.
    double brotli = -1;
    double gzip = -1;
    double any = -1;
    while (!acceptEncoding.empty()) {
        const std::size_t comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view name = trimmed(item.substr(0, semicolon));
        const double q = semicolon == std::string_view::npos ? 1 : qualityOf(item.substr(semicolon + 1));
        // A repeated br keeps its last q, while gzip and x-gzip keep the largest q seen.
        if (equalsNoCase(name, "br"))
            brotli = q;
        else if (equalsNoCase(name, "gzip") || equalsNoCase(name, "x-gzip"))
            gzip = std::max(gzip, q);
        else if (name == "*")
            any = q;
    }
    // A coding the header does not name takes the q of "*", or stays -1 when there is no "*".
    if (brotli < 0)
        brotli = any;
    if (gzip < 0)
        gzip = any;
    // Ties go to brotli: "gzip;q=0.8, br;q=0.8" gives Brotli, and "br;q=0, *" gives gzip at q 1,
    // so Gzip.
    if (brotli > 0 && brotli >= gzip)
        return ContentCoding::Brotli;
    if (gzip > 0)
        return ContentCoding::Gzip;
    return ContentCoding::Identity;
}

const char *codingName(ContentCoding coding)
{
    switch (coding) {
    case ContentCoding::Gzip: return "gzip";
    case ContentCoding::Brotli: return "br";
    case ContentCoding::Identity: break;
    }
    // Identity has no coding name, so it gives the empty string.
    return "";
}

bool gzipCompress(std::string_view data, std::string *out)
{
    z_stream stream{};
    // 15 + 16: a window of 2^15 with the gzip wrapper.
    if (deflateInit2(&stream, kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // The buffer is deflateBound plus 32 spare bytes, so one Z_FINISH call can write the whole
    // stream. If that call does not reach Z_STREAM_END, the function returns false.
    out->resize(deflateBound(&stream, uLong(data.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out->data());
    stream.avail_out = uInt(out->size());
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return false;
    out->resize(written);
    return true;
}

bool brotliCompress(std::string_view data, std::string *out)
{
    // A maximum size of 0 means the input is too large for brotli to bound.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0)
        return false;
    out->resize(size);
    // size goes in as the buffer's capacity and comes out as the number of bytes written.
    if (!BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const uint8_t *>(data.data()), &size,
                               reinterpret_cast<uint8_t *>(out->data())))
        return false;
    out->resize(size);
    return true;
}

bool ifNoneMatchHits(std::string_view value, std::string_view etag)
{
    value = trimmed(value);
    // A lone "*" matches whatever tag is current.
    if (value == "*")
        return true;
    bool hit = false;
    while (true) {
        value = trimmed(value);
        // The weak prefix is dropped, so W/"x" and "x" compare the same.
        if (value.substr(0, 2) == "W/")
            value.remove_prefix(2);
        // A malformed item makes the whole header a miss, even when an earlier tag already
        // matched.
        if (value.empty() || value.front() != '"')
            return false;
        const std::size_t close = value.find('"', 1);
        if (close == std::string_view::npos)
            return false;
        // The comparison includes the quotes, so etag must be given in its quoted form, as it is
        // stored in m_etags.
        hit = hit || value.substr(0, close + 1) == etag;
        value = trimmed(value.substr(close + 1));
        if (value.empty())
            return hit;
        if (value.front() != ',')
            return false;
        value.remove_prefix(1);
    }
}

EncodedBody::EncodedBody(std::string identity)
    : m_identity(std::move(identity))
{
    // 128 bits of SHA-256 in base64url: the same bytes give the same tag in
    // every process, other bytes practically never do.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromRawData(m_identity.data(),
                                                                                qsizetype(m_identity.size())),
                                                       QCryptographicHash::Sha256)
                                  .left(16)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const std::string tag = digest.toStdString();
    // Each coding gets its own suffix, so a cache never pairs gzip or brotli bytes with the plain
    // tag.
    m_etags[int(ContentCoding::Identity)] = '"' + tag + '"';
    m_etags[int(ContentCoding::Gzip)] = '"' + tag + "-gzip\"";
    m_etags[int(ContentCoding::Brotli)] = '"' + tag + "-br\"";
}

EncodedBody::Form EncodedBody::form(ContentCoding wanted) const
{
    Compressed *compressed = wanted == ContentCoding::Gzip ? &m_gzip
        : wanted == ContentCoding::Brotli                  ? &m_brotli
                                                           : nullptr;
    const std::string &plainTag = m_etags[int(ContentCoding::Identity)];
    if (!compressed)
        return {ContentCoding::Identity, m_identity, plainTag};
    // call_once makes concurrent first requests compress only once. The others wait, and
    // afterwards ok and bytes are read without a lock.
    std::call_once(compressed->made, [&] {
        compressed->ok = wanted == ContentCoding::Gzip ? gzipCompress(m_identity, &compressed->bytes)
                                                       : brotliCompress(m_identity, &compressed->bytes);
        if (!compressed->ok)
            compressed->bytes.clear();
    });
    // When compression fails, the plain bytes go out with the plain tag, so the tag always matches
    // the bytes sent.
    if (!compressed->ok)
        return {ContentCoding::Identity, m_identity, plainTag};
    return {wanted, compressed->bytes, m_etags[int(wanted)]};
}

} // namespace halvane::server

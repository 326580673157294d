#include "MediaFiles.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "Clock.h"
#include "HeaderText.h"

namespace fs = std::filesystem;

namespace halvane::server {

ContentRoot::ContentRoot(const fs::path &root)
    : m_root(fs::canonical(root))
{
}

ContentRoot::Lookup ContentRoot::resolveUrlPath(std::string_view urlPath) const
{
    if (urlPath.empty() || urlPath.front() != '/')
        return {Status::Forbidden, {}};
    // A path that ends in a slash names a directory, never a file.
    if (urlPath.back() == '/')
        return {Status::NotFound, {}};
    return resolveSegments(urlPath);
}

ContentRoot::Lookup ContentRoot::resolveRelative(std::string_view relative) const
{
    if (!relative.empty() && relative.front() == '/')
        return {Status::Forbidden, {}};
    return resolveSegments(relative);
}

ContentRoot::Lookup ContentRoot::resolveSegments(std::string_view path) const
{
    // Backslashes and NUL never appear in our file names; refusing them keeps
    // other path syntaxes from sneaking past the segment check.
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
        return {Status::Forbidden, {}};

    fs::path joined = m_root;
    std::size_t segments = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..")
            return {Status::Forbidden, {}};
        joined /= fs::path(std::string(segment));
        ++segments;
    }
    if (segments == 0)
        return {Status::NotFound, {}};

    std::error_code ec;
    const fs::path real = fs::canonical(joined, ec);
    if (ec)
        return {Status::NotFound, {}};
    // Symbolic links are followed by canonical(); whatever they point at must
    // still lie inside the root.
    const auto [rootEnd, realIt] = std::mismatch(m_root.begin(), m_root.end(), real.begin(), real.end());
    if (rootEnd != m_root.end() || realIt == real.end())
        return {Status::Forbidden, {}};
    if (!fs::is_regular_file(real, ec))
        return {Status::NotFound, {}};
    return {Status::Ok, real};
}

std::string mimeTypeFor(const fs::path &file)
{
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp3")
        return "audio/mpeg";
    if (ext == ".lrc" || ext == ".txt")
        return "text/plain; charset=utf-8";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".png")
        return "image/png";
    if (ext == ".json")
        return "application/json";
    if (ext == ".wav")
        return "audio/wav";
    if (ext == ".ogg" || ext == ".oga")
        return "audio/ogg";
    if (ext == ".html" || ext == ".htm")
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

namespace {

bool readNumber(std::string_view text, std::uint64_t &out)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

} // namespace

ByteRange parseByteRange(std::string_view header, std::uint64_t size)
{
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
            s.remove_suffix(1);
        return s;
    };
    // Only the exact form counts; anything else (another unit, blanks inside,
    // several ranges, no numbers) is ignored and the whole file is sent.
    header = trim(header);
    // Control characters never belong in a range; NUL in particular would cut
    // the value short wherever it is read as a C string.
    if (hasControlCharacter(header))
        return {};
    constexpr std::string_view unit = "bytes=";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (header.size() <= unit.size()
        || !std::equal(unit.begin(), unit.end(), header.begin(), [&](char u, char h) { return u == lower(h); }))
        return {};
    const std::string_view spec = header.substr(unit.size());
    if (spec.find_first_of(", \t") != std::string_view::npos)
        return {};
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos)
        return {};
    const std::string_view a = spec.substr(0, dash);
    const std::string_view b = spec.substr(dash + 1);

    ByteRange r;
    if (a.empty()) { // suffix: the last n bytes
        std::uint64_t n = 0;
        if (!readNumber(b, n))
            return {};
        if (n == 0 || size == 0)
            return {ByteRange::Kind::Unsatisfiable, 0, 0};
        r.length = std::min(n, size);
        r.first = size - r.length;
    } else {
        std::uint64_t first = 0;
        if (!readNumber(a, first))
            return {};
        std::uint64_t last = size ? size - 1 : 0;
        if (!b.empty()) {
            if (!readNumber(b, last))
                return {};
            if (last < first)
                return {ByteRange::Kind::Unsatisfiable, 0, 0};
            last = std::min(last, size ? size - 1 : 0);
        }
        if (first >= size)
            return {ByteRange::Kind::Unsatisfiable, 0, 0};
        r.first = first;
        r.length = last - first + 1;
    }
    r.kind = ByteRange::Kind::Partial;
    return r;
}

FileValidators fileValidators(std::uint64_t size, std::int64_t mtimeSeconds, long mtimeNanoseconds,
                              std::int64_t nowSeconds)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx.%lx-%llx\"", static_cast<unsigned long long>(mtimeSeconds),
                  static_cast<unsigned long>(mtimeNanoseconds), static_cast<unsigned long long>(size));
    FileValidators v;
    v.etag = tag;
    v.lastModified = httpDate(mtimeSeconds);
    v.dateIsStrong = mtimeSeconds < nowSeconds;
    return v;
}

bool ifRangeHolds(std::string_view ifRange, const FileValidators &file)
{
    ifRange = trimmed(ifRange);
    if (ifRange.empty())
        return false;
    // An entity tag: only a strong one can vouch for bytes (W/ never matches).
    if (ifRange.front() == '"' || ifRange.substr(0, 2) == "W/")
        return ifRange == file.etag;
    return file.dateIsStrong && ifRange == file.lastModified;
}

} // namespace halvane::server

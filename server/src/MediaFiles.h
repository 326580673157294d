#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvane::server {

// The directory whose files the server hands out. Every lookup ends inside it:
// ".." segments are refused before touching the disk, and the resolved file
// is checked again after the system has followed every symbolic link.
class ContentRoot {
public:
    enum class Status { Ok, NotFound, Forbidden };
    struct Lookup {
        Status status = Status::NotFound;
        std::filesystem::path file; // canonical, set when status is Ok
    };

    // root must exist; it is made canonical here.
    explicit ContentRoot(const std::filesystem::path &root);

    const std::filesystem::path &path() const { return m_root; }

    // urlPath: the request's path after percent-decoding, starting with "/".
    Lookup resolveUrlPath(std::string_view urlPath) const;
    // relative: a path relative to the root, as written in the catalogue.
    Lookup resolveRelative(std::string_view relative) const;

private:
    Lookup resolveSegments(std::string_view path) const;

    std::filesystem::path m_root;
};

// Content-Type for a served file, by its extension.
std::string mimeTypeFor(const std::filesystem::path &file);

// One byte range of a Range header, applied to a file of a known size.
struct ByteRange {
    enum class Kind {
        Whole,         // no usable Range header: send everything with 200
        Partial,       // send [first, first + length) with 206
        Unsatisfiable, // 416
    };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Reads "bytes=a-b", "bytes=a-" and "bytes=-n", exactly. Anything else is
// ignored (the whole file is sent), as HTTP allows: another unit, blanks
// inside, several ranges at once, missing numbers, a control character
// anywhere (also NUL, so pass the header's whole value). A range that starts
// at or past the end, a reversed range or an empty suffix cannot be
// satisfied.
ByteRange parseByteRange(std::string_view header, std::uint64_t size);

// What a served file is known by, so that a download can resume against it.
struct FileValidators {
    std::string etag;         // strong: "<mtime s>.<mtime ns>-<size>", in hex
    std::string lastModified; // the modification time as an HTTP date
    // Whether the date may stand for the bytes: the second of the last change
    // is over, so a further change would show in the date.
    bool dateIsStrong = false;
};
FileValidators fileValidators(std::uint64_t size, std::int64_t mtimeSeconds, long mtimeNanoseconds,
                              std::int64_t nowSeconds);

// Whether a Range may be applied under the request's If-Range value: an
// entity tag must be strong and equal to the file's tag; a date must be the
// file's Last-Modified text, exactly as sent, and strong. Anything else (a
// weak tag, another tag or date, a value that is neither) sends the whole file.
bool ifRangeHolds(std::string_view ifRange, const FileValidators &file);

} // namespace halvane::server

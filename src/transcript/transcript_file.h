// Reading a cached transcript file safely. The cache folder is the user's own,
// yet what lies at a file's name is not trusted: only a regular file is read,
// never through a link and never waiting on a FIFO, and never more than the
// size limit, so that nothing found there can block, exhaust memory or reach
// text layout unbounded.
#pragma once

#include "transcript/transcript_model.h"

#include <QString>

#include <sys/types.h>

namespace halvane {

namespace transcript_limits {
// The most a transcript file may hold, far above any real transcript (a few
// tens of kilobytes). Downloads and reads stop as soon as they pass it.
inline constexpr qint64 maxFileBytes = 2 * 1024 * 1024;
// The most characters of one line handed to text layout; a longer line is cut.
inline constexpr qsizetype maxLineChars = 4000;
} // namespace transcript_limits

// A file opened for reading by name. Opening never follows a link and never
// blocks (a FIFO opens at once, to be refused by read()). Move-only; closes
// its descriptor when it goes.
class TranscriptFile
{
public:
    TranscriptFile() = default;
    ~TranscriptFile();
    TranscriptFile(TranscriptFile &&other) noexcept;
    TranscriptFile &operator=(TranscriptFile &&other) noexcept;
    TranscriptFile(const TranscriptFile &) = delete;
    TranscriptFile &operator=(const TranscriptFile &) = delete;

    static TranscriptFile open(const QString &path);

    const QString &path() const { return m_path; }
    // Nothing at the name: the ordinary state before the first download.
    bool missing() const { return m_missing; }

    enum class Status {
        Ok,
        Missing,  // nothing at the name
        Unusable, // not a regular file (a link, a FIFO, a device, a folder) or larger than the limit
        Failed,   // could not be read, or not UTF-8 text
    };
    struct Result {
        Status status = Status::Missing;
        QString text;
        QString error; // why, for the console
        // The file that was looked at, so that an unusable one can be removed
        // without touching a newer file at the same name.
        dev_t device = 0;
        ino_t inode = 0;
    };
    // Reads the whole file as UTF-8 text, at most maxBytes bytes; any thread.
    Result read(qint64 maxBytes = transcript_limits::maxFileBytes);

    // Removes the entry at `path` when it is still the one that `result`
    // describes (a link or FIFO is removed itself, never what it points to;
    // a folder only when empty).
    static bool removeIfUnchanged(const QString &path, const Result &result);

private:
    QString m_path;
    int m_fd = -1;
    int m_openError = 0;
    bool m_missing = true;
};

} // namespace halvane

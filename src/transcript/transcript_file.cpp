/*
 * Reads a cached transcript by name without trusting what lies there. open() makes a non-blocking,
 * no-follow descriptor and keeps the errno of a failed open. read() sorts the outcome into
 * Missing, Unusable, Failed or Ok, records the device and inode of what it looked at, and decodes
 * at most maxBytes bytes as UTF-8. removeIfUnchanged() takes that recorded identity and removes
 * the entry only if the name still leads to it.
 */
#include "transcript/transcript_file.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TranscriptFile::~TranscriptFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

TranscriptFile::TranscriptFile(TranscriptFile &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_openError(other.m_openError)
    , m_missing(other.m_missing)
{
}

TranscriptFile &TranscriptFile::operator=(TranscriptFile &&other) noexcept
{
    if (this != &other) {
        // The descriptor held before the move is closed here, as nothing would close it once m_fd
        // is overwritten.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_openError = other.m_openError;
        m_missing = other.m_missing;
    }
    return *this;
}

TranscriptFile TranscriptFile::open(const QString &path)
{
    TranscriptFile file;
    file.m_path = path;
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW: a link at the name fails (ELOOP) instead of being followed.
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer.
    int fd;
    // An open interrupted by a signal is retried; any other errno is kept for read() to report.
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.m_openError = errno;
        // Only ENOENT counts as missing; a denied or looping open is reported by read() instead.
        file.m_missing = errno == ENOENT;
        return file;
    }
    file.m_fd = fd;
    file.m_missing = false;
    return file;
}

TranscriptFile::Result TranscriptFile::read(qint64 maxBytes)
{
    Result result;
    if (m_fd < 0) {
        if (m_missing) {
            result.status = Status::Missing;
            return result;
        }
        struct stat entry = {};
        // lstat records the identity of the entry itself (a link, not its target), so that
        // removeIfUnchanged can remove that entry.
        if (::lstat(QFile::encodeName(m_path).constData(), &entry) == 0) {
            result.device = entry.st_dev;
            result.inode = entry.st_ino;
        }
        // ELOOP: a link at the name.
        result.status = m_openError == ELOOP ? Status::Unusable : Status::Failed;
        result.error = m_openError == ELOOP ? u"%1 is a link, not a file"_s.arg(m_path)
                                            : u"cannot open %1: %2"_s.arg(m_path, systemError(m_openError));
        return result;
    }
    struct stat info = {};
    // fstat describes the file that was opened, not whatever sits at the name by now.
    if (::fstat(m_fd, &info) != 0) {
        result.status = Status::Failed;
        result.error = u"cannot examine %1: %2"_s.arg(m_path, systemError(errno));
        return result;
    }
    result.device = info.st_dev;
    result.inode = info.st_ino;
    if (!S_ISREG(info.st_mode)) {
        result.status = Status::Unusable;
        result.error = u"%1 is not a regular file"_s.arg(m_path);
        return result;
    }
    const auto tooLarge = [&] {
        result.status = Status::Unusable;
        result.error = u"%1 is larger than %2 bytes"_s.arg(m_path).arg(maxBytes);
        return result;
    };
    if (info.st_size > maxBytes) {
        return tooLarge();
    }
    // The size may change under us: read at most one byte past the limit.
    QByteArray bytes;
    // One byte more than the size fstat gave leaves room for a read to show that the file has
    // grown. A zero-length file still gets a one-byte buffer.
    bytes.resize(qsizetype(info.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes) {
                return tooLarge();
            }
            // The buffer grows to twice its use plus 4096, but never past maxBytes + 1. From 1
            // byte it grows to 4098, and once used reaches maxBytes + 1 the check above refuses
            // the file.
            bytes.resize(std::min<qsizetype>(maxBytes + 1, used * 2 + 4096));
        }
        const ssize_t got = ::read(m_fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.status = Status::Failed;
            result.error = u"cannot read %1: %2"_s.arg(m_path, systemError(errno));
            return result;
        }
        if (got == 0) {
            break;
        }
        used += got;
    }
    if (used > maxBytes) {
        return tooLarge();
    }
    bytes.truncate(used);
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    result.text = decoder(bytes);
    if (decoder.hasError()) {
        // No partly decoded text is handed back with a Failed status.
        result.text.clear();
        result.status = Status::Failed;
        result.error = u"%1 is not UTF-8 text"_s.arg(m_path);
        return result;
    }
    result.status = Status::Ok;
    return result;
}

bool TranscriptFile::removeIfUnchanged(const QString &path, const Result &result)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry = {};
    // The entry must still have the device and inode that read() saw; otherwise a newer file at
    // the name is left alone.
    if (::lstat(native.constData(), &entry) != 0 || entry.st_dev != result.device || entry.st_ino != result.inode) {
        return false;
    }
    // An empty folder goes too: it would stop every download's rename.
    return ::remove(native.constData()) == 0;
}

} // namespace halvane

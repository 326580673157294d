#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace halvane::platform {

namespace {

QString systemError(int code)
{
    return qt_error_string(code);
}

// Opens a new file with a name of its own beside `path` (a dot file, so that
// folder listings pass it by); -1 with errno set when none can be made.
int openNewBeside(const QFileInfo &target, QByteArray &name)
{
    const QDir folder = target.absoluteDir();
    // Short enough that the name stays within the usual 255 bytes.
    const QString stem = target.fileName().left(64);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const quint64 random = QRandomGenerator::global()->generate64();
        name = QFile::encodeName(folder.filePath(u".%1.%2.new"_s.arg(stem, QString::number(random, 16))));
        int fd;
        do {
            fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

bool writeWholeFile(const QString &path, QByteArrayView bytes, QString *error)
{
    const QFileInfo target(path);
    const QByteArray targetName = QFile::encodeName(path);
    const auto failed = [&](const QString &why) {
        if (error) {
            *error = why;
        }
        return false;
    };

    QByteArray newName;
    const int fd = openNewBeside(target, newName);
    if (fd < 0) {
        return failed(u"cannot write %1: %2"_s.arg(path, systemError(errno)));
    }
    // Whatever goes wrong from here takes the new file away again.
    const auto abandon = [&](int code, const QString &what) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(newName.constData());
        return failed(u"%1 %2: %3"_s.arg(what, path, systemError(code)));
    };

    struct stat existing {};
    if (::lstat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // Not worth failing for: the content is what matters.
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    if (!writeAll(fd, bytes)) {
        return abandon(errno, u"cannot write"_s);
    }
    if (::fsync(fd) != 0) {
        return abandon(errno, u"cannot flush"_s);
    }
    // Some file systems report a failed write only here.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(newName.constData());
        return failed(u"cannot write %1: %2"_s.arg(path, systemError(code)));
    }
    if (::rename(newName.constData(), targetName.constData()) != 0) {
        const int code = errno;
        ::unlink(newName.constData());
        return failed(u"cannot put the new %1 in place: %2"_s.arg(path, systemError(code)));
    }
    // The rename itself is kept only once the folder is on the disk.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return failed(u"cannot flush the folder of %1: %2"_s.arg(path, systemError(errno)));
    }
    const bool synced = ::fsync(folder) == 0 || errno == EINVAL; // EINVAL: the file system keeps no folder to flush
    const int code = errno;
    ::close(folder);
    if (!synced) {
        return failed(u"cannot flush the folder of %1: %2"_s.arg(path, systemError(code)));
    }
    return true;
}

} // namespace halvane::platform

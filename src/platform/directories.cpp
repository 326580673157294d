/*
 * Resolves the per-user folders where the program keeps its files, using Qt's standard locations
 * and falling back to fixed paths under the home directory when Qt gives no location. The
 * documents folder is created with mkpath, and the data folder is not created at all. The private
 * cache folder is created and checked with POSIX calls, so that its owner, type and mode can be
 * inspected.
 */
#include "platform/directories.h"
#include "common/logging.h"


#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace halvane::platform {

QString documentsDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) {
        path = QDir::home().filePath(u"Documents"_s);
    }
    // The path is returned whatever mkpath reports.
    QDir().mkpath(path);
    return path;
}

QString dataDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty()) {
        path = QDir::home().filePath(u".local/share/halvane"_s);
    }
    return path;
}

QString privateCacheDirectory(const QString &name)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty()) {
        base = QDir::home().filePath(u".cache/halvane"_s);
    }
    const QString path = QDir(base).filePath(name);
    // Each failing step logs one warning naming the folder and the reason, then returns this empty
    // string.
    const auto fail = [&path](const QString &why) {
        qCWarning(lcApp).noquote() << u"preparing the cache folder %1 failed: "_s.arg(path) + why;
        return QString();
    };
    if (!QDir().mkpath(base)) {
        return fail(u"cannot create %1"_s.arg(base));
    }
    const QByteArray native = QFile::encodeName(path);
    // A new folder gets mode 0700. EEXIST is accepted because an existing folder is checked in the
    // steps below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info = {};
    // lstat does not follow a symbolic link, so a link stays a link here and the S_ISDIR test
    // below rejects it.
    if (::lstat(native.constData(), &info) != 0) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return fail(u"not a directory of this user"_s);
    }
    // The 07777 mask also covers the setuid, setgid and sticky bits. For example, 0755 differs
    // from 0700 and is narrowed by chmod, while 0700 skips the chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return path;
}

} // namespace halvane::platform

#include "platform/directories.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace halvane::platform {

QString documentsDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) {
        path = QDir::home().filePath(u"Documents"_s);
    }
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

QString temporaryDirectory()
{
    const QString path = QDir(QDir::tempPath()).filePath(u"halvane-%1"_s.arg(::getuid()));
    QDir().mkpath(path);
    return path;
}

} // namespace halvane::platform

#include "common/console.h"

#include <cstdio>
#include <mutex>

namespace halvane {

void printLine(const QString &text)
{
    static std::mutex mutex;
    QString line = text.simplified();
    const QByteArray bytes = (QStringLiteral("halvane: ") + line + QLatin1Char('\n')).toUtf8();
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void printError(const QString &what, const QString &error)
{
    printLine(what + QStringLiteral(" failed: ") + error);
}

} // namespace halvane

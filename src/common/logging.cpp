/*
 * Declares the program's logging categories and a process-wide message handler that writes
 * messages from halvane categories to standard output as single prefixed lines. Messages from
 * other categories go to the handler that was installed before ours, or, if there was none, to
 * standard error in Qt's own format. Installing and removing share one mutex with the handler's
 * read of the previous handler, so any thread may log while either runs.
 */
#include "common/logging.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace halvane {

// Debug messages are off unless QT_LOGGING_RULES turns them on.
Q_LOGGING_CATEGORY(lcApp, "halvane.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDatabase, "halvane.database", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "halvane.catalogue", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLibrary, "halvane.library", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayer, "halvane.player", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMpris, "halvane.mpris", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTranscript, "halvane.transcript", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfig, "halvane.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "halvane.screens", QtInfoMsg)

namespace {

// Guards previousHandler and installed, which install, remove and handleMessage all use.
std::mutex handlerMutex;
QtMessageHandler previousHandler = nullptr;
bool installed = false;

void writeLine(const QString &message)
{
    const QByteArray bytes = (consoleLine(message) + QLatin1Char('\n')).toUtf8();
    // Messages come from the database thread too: one whole line at a time.
    static std::mutex writeMutex;
    std::lock_guard lock(writeMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Halvane messages never reach the previous handler, so they are not printed twice.
    if (isHalvaneCategory(context.category)) {
        writeLine(message);
        return;
    }
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard lock(handlerMutex);
        // Only the copy is made under the lock, so a previous handler that logs again cannot block
        // on handlerMutex.
        previous = previousHandler;
    }
    if (previous) {
        previous(type, context, message);
        return;
    }
    // No handler before ours: Qt's own form, on standard error.
    const QByteArray line = (qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool isHalvaneCategory(const char *category)
{
    if (!category) {
        return false;
    }
    // Matches "halvane" and "halvane.player", but not "halvanex".
    return std::strcmp(category, "halvane") == 0 || std::strncmp(category, "halvane.", 8) == 0;
}

QString consoleLine(const QString &message)
{
    // simplified() turns newlines and runs of spaces into one space, so "a\n  b" prints as
    // "halvane: a b".
    return QStringLiteral("halvane: ") + message.simplified();
}

QtMessageHandler installConsoleHandler()
{
    std::lock_guard lock(handlerMutex);
    // A second install keeps the first previous handler, so handleMessage never becomes its own
    // previous handler.
    if (!installed) {
        previousHandler = qInstallMessageHandler(handleMessage);
        installed = true;
    }
    return previousHandler;
}

void removeConsoleHandler()
{
    std::lock_guard lock(handlerMutex);
    if (installed) {
        // Puts back the handler that was found at install time.
        qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
        installed = false;
    }
}

} // namespace halvane

// Runs a task that nobody waits for; an error that escapes it is logged in
// the given area ("<what> failed: <error>").
#pragma once

#include "common/logging.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace halvane {

inline void logDetachedFailure(const QLoggingCategory &category, const QString &what, const char *error)
{
    qCWarning(category).noquote() << what + QStringLiteral(" failed: ") + QString::fromUtf8(error);
}

inline QCoro::Task<> runDetached(QCoro::Task<> task, QString what, const QLoggingCategory &category)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        logDetachedFailure(category, what, error.what());
    }
}

inline QCoro::Task<> runDetached(QCoro::Task<> task, QString what)
{
    return runDetached(std::move(task), std::move(what), lcApp());
}

} // namespace halvane

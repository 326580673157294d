// The one way to fire and forget: runs a task that nobody waits for; an error
// that escapes it is logged in the given area ("<what> failed: <error>").
// A task is never just dropped: its error would go unseen.
#pragma once

#include "common/logging.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <utility>

namespace halvane {

inline void logDetachedFailure(const QLoggingCategory &category, const QString &what, const char *error)
{
    qCWarning(category).noquote() << what + QStringLiteral(" failed: ") + QString::fromUtf8(error);
}

// The task's value, if it has one, is not wanted.
template<typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString what, const QLoggingCategory &category)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        logDetachedFailure(category, what, error.what());
    }
}

template<typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString what)
{
    return runDetached(std::move(task), std::move(what), lcApp());
}

} // namespace halvane

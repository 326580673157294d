// Runs a task that nobody waits for; an error that escapes it is printed.
#pragma once

#include "common/console.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace halvane {

inline QCoro::Task<> runDetached(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        printError(what, QString::fromUtf8(error.what()));
    }
}

} // namespace halvane

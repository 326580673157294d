// One clear line on standard output for errors that nobody waits for.
#pragma once

#include <QString>

namespace halvane {

// Writes "halvane: <text>" as one line on standard output and flushes it.
void printLine(const QString &text);

// Same as printLine, for a failure in the named piece of work.
void printError(const QString &what, const QString &error);

} // namespace halvane

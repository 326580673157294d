// Older form of the console lines, kept so that code written against it still
// builds: both now log in the category halvane.app. New code logs in its
// area's category (common/logging.h).
#pragma once

#include <QString>

namespace halvane {

// Logs "<text>" in halvane.app.
void printLine(const QString &text);

// Logs "<what> failed: <error>" in halvane.app.
void printError(const QString &what, const QString &error);

} // namespace halvane

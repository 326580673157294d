/*
 * Both functions log through lcApp with the text left unquoted, so each message appears as a
 * single console line.
 */
#include "common/console.h"

#include "common/logging.h"

namespace halvane {

void printLine(const QString &text)
{
    qCWarning(lcApp).noquote() << text;
}

void printError(const QString &what, const QString &error)
{
    qCWarning(lcApp).noquote() << what + QStringLiteral(" failed: ") + error;
}

} // namespace halvane

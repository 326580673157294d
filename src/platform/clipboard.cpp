/*
 * Reads and writes plain text on the system clipboard proper (QClipboard::Clipboard), not the
 * selection.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace halvane {

void Clipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QString Clipboard::text() const
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

} // namespace halvane

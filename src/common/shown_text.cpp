#include "common/shown_text.h"

namespace halvane {

QString ShownText::cut(const QString &text, qsizetype maximum)
{
    if (text.size() <= maximum) {
        return text;
    }
    qsizetype end = qMax<qsizetype>(0, maximum - 1);
    if (end > 0 && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.left(end) + QChar(0x2026);
}

} // namespace halvane

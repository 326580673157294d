#include "common/shown_text.h"

#include "common/whole_characters.h"

namespace halvane {

QString ShownText::cut(const QString &text, qsizetype maximum)
{
    if (text.size() <= maximum) {
        return text;
    }
    // The ellipsis takes the last place.
    return wholeCharactersPrefix(text, maximum - 1).toString() + QChar(0x2026);
}

} // namespace halvane

// Cutting a text to a length without splitting a character in two: a cut
// never leaves the first half of a surrogate pair at the end.
#pragma once

#include <QStringView>

#include <algorithm>

namespace halvane {

// The first `limit` UTF-16 code units of `text` (all of it when it is no
// longer), one fewer when the last of them would be the first half of a
// surrogate pair.
inline QStringView wholeCharactersPrefix(QStringView text, qsizetype limit)
{
    if (text.size() <= limit) {
        return text;
    }
    qsizetype end = std::max<qsizetype>(0, limit);
    if (end > 0 && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.first(end);
}

} // namespace halvane

/*
 * Builds the settings seed list once, as a function-local static constant, and returns a reference
 * to that one list on every call.
 */
#include "db_helpers/settings_records.h"

using namespace Qt::StringLiterals;

namespace halvane::settings {

const QList<Record> &seedList()
{
    // It is initialized on the first call, and C++ makes that first initialization thread-safe.
    static const QList<Record> seeds{
        {1, source, u"32k"_s},
        {2, themeMode, u"system"_s},
        {3, language, u"zh"_s},
        {4, fontSetting, u"local"_s},
        {5, noteListen, on},
        {6, listenTransfer, u"nothing"_s},
        {7, listenTransferDate, u"000"_s},
        {8, isHighlight, off},
        {9, lyricAlign, u"1.left"_s},
        // Last on purpose: its presence marks a seeded table.
        {10, themeColor, u"lightColorScheme"_s},
    };
    return seeds;
}

} // namespace halvane::settings

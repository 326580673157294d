// Reads LRC text into transcript lines.
#pragma once

#include "transcript/transcript_model.h"

#include <QRegularExpression>

namespace halvane {

class ParserLrc
{
public:
    explicit ParserLrc(QString text);

    // One line per piece of the text (split at line feeds only) that holds a
    // time tag; pieces without one (headers such as [ti:Title], blank lines,
    // untimed text) are dropped. The first tag of a piece gives the start
    // time and is cut out; further tags stay in the text; a text of exactly
    // "//" becomes empty. With isMain the text is the main text, otherwise the
    // extension text. The lines keep the order of the text.
    // Throws LyricParseError when a tag's numbers cannot be read.
    QList<TranscriptLine> parseLines(bool isMain = true) const;

    // The tag's time in milliseconds: [01:02.47] gives 62,470. The fraction
    // is padded on the right to three digits ([00:05.10] is 5,100 like
    // [00:05.100]). None for a blank text or one without a tag.
    // Throws LyricParseError when the tag's numbers cannot be read, as in
    // [01:02:47], which the tag pattern accepts.
    static std::optional<qint64> timeTagToTS(QStringView tag);

    // [mm:ss.ff]: 2 or 3 digits of minutes, 2 of seconds, any one character,
    // 2 or 3 digits of fraction.
    static const QRegularExpression &tagPattern();
    // The same, capturing what stands between the brackets.
    static const QRegularExpression &valuePattern();

private:
    QString m_text;
};

} // namespace halvane

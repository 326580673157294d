// Reads the word-timed form of a transcript: each line starts with a tag
// [start,duration] and each word is followed by its own timing (start,duration),
// all in milliseconds. The text may be wrapped in an XML attribute
// LyricContent="...".
#pragma once

#include "transcript/transcript_model.h"

namespace halvane {

class ParserWordTimed
{
public:
    explicit ParserWordTimed(QString text);

    // One line per line of the text that holds a [digits,digits] tag; its
    // start time is the tag's first number, its text is the rest of the line
    // without the tag and the word timings, and each word timing becomes a
    // span over the text since the previous one. With isMain the text is the
    // main text, otherwise the extension text.
    // Throws LyricParseError for a number beyond 2,147,483,647.
    QList<TranscriptLine> parseLines(bool isMain = true) const;

    // Whether the text is in this form: it holds "LyricContent=" or a
    // [digits,digits] tag.
    static bool recognizes(const QString &text);

private:
    QString m_text;
};

} // namespace halvane

// Chooses the parser for a transcript text: the word-timed form when the text
// is in it, LRC otherwise.
#pragma once

#include "transcript/transcript_model.h"

namespace halvane {

class ParserSmart
{
public:
    explicit ParserSmart(QString text);

    // Throws LyricParseError, as the chosen parser does.
    QList<TranscriptLine> parseLines(bool isMain = true) const;

private:
    QString m_text;
};

} // namespace halvane

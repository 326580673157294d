/*
 * Hands the whole text and isMain to the word-timed parser when ParserWordTimed::recognizes it,
 * and to the LRC parser otherwise.
 */
#include "transcript/parser_smart.h"

#include "transcript/parser_lrc.h"
#include "transcript/parser_word_timed.h"

namespace halvane {

ParserSmart::ParserSmart(QString text)
    : m_text(std::move(text))
{
}

QList<TranscriptLine> ParserSmart::parseLines(bool isMain) const
{
    if (ParserWordTimed::recognizes(m_text)) {
        return ParserWordTimed(m_text).parseLines(isMain);
    }
    return ParserLrc(m_text).parseLines(isMain);
}

} // namespace halvane

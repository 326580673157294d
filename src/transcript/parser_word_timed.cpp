/*
 * Parses the word-timed transcript form into TranscriptLines. parseLines first narrows the text to
 * the value of the first LyricContent attribute, when there is one, and then keeps each piece that
 * holds a [start,duration] tag. The tag is cut out, the (start,duration) timings written after
 * words become spans, and the text between the timings becomes the line text. Every number goes
 * through readTime, which throws LyricParseError.
 */
#include "transcript/parser_word_timed.h"

#include <QRegularExpression>

#include <limits>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// The transcript inside LyricContent="…"> (or "…"/>, as XML writes an empty
// element): up to the first closing quote that a closing bracket follows.
const QRegularExpression &contentPattern()
{
    static const QRegularExpression pattern(uR"re(LyricContent="(.*?)"/?>)re"_s,
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression &lineTagPattern()
{
    static const QRegularExpression pattern(uR"(\[(\d+),(\d+)\])"_s);
    return pattern;
}

const QRegularExpression &wordTimingPattern()
{
    static const QRegularExpression pattern(uR"(\((\d+),(\d+)\))"_s);
    return pattern;
}

qint64 readTime(QStringView digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // Only runs of digits reach here, so no value is negative. A run too long for qint64 fails
    // toLongLong and throws the same error.
    if (!ok || value > std::numeric_limits<qint32>::max()) {
        throw LyricParseError(u"time out of range: %1"_s.arg(digits.toString()));
    }
    return value;
}

} // namespace

ParserWordTimed::ParserWordTimed(QString text)
    : m_text(std::move(text))
{
}

bool ParserWordTimed::recognizes(const QString &text)
{
    return text.contains(u"LyricContent="_s) || lineTagPattern().match(text).hasMatch();
}

QList<TranscriptLine> ParserWordTimed::parseLines(bool isMain) const
{
    QStringView text(m_text);
    // Without the attribute the whole text is parsed. With it, any text outside the first match's
    // value is ignored.
    if (const auto content = contentPattern().match(m_text); content.hasMatch()) {
        text = text.sliced(content.capturedStart(1), content.capturedLength(1));
    }

    QList<TranscriptLine> lines;
    for (const QStringView piece : transcriptPieces(text)) {

        const QRegularExpressionMatch tag = lineTagPattern().match(piece);
        if (!tag.hasMatch()) {
            continue;
        }
        QString rest;
        rest.reserve(piece.size() - tag.capturedLength());
        // Only the first tag of a piece is cut out, so a later [a,b] stays in the line text.
        rest.append(piece.first(tag.capturedStart())).append(piece.sliced(tag.capturedEnd()));

        // Each word timing closes the word written since the previous one.
        QString lineText;
        QList<TranscriptSpan> spans;
        qsizetype wordStart = 0;
        for (auto timings = wordTimingPattern().globalMatch(rest); timings.hasNext();) {
            const QRegularExpressionMatch timing = timings.next();
            TranscriptSpan span;
            // For rest "Hi(100,200) you(300,150)!" the spans are "Hi" at offset 0 starting at 100
            // ms and " you" at offset 2 starting at 300 ms, and the line text becomes "Hi you!".
            span.text = rest.sliced(wordStart, timing.capturedStart() - wordStart);
            span.offset = lineText.size();
            span.start = readTime(timing.capturedView(1));
            span.duration = readTime(timing.capturedView(2));
            lineText += span.text;
            spans.append(std::move(span));
            wordStart = timing.capturedEnd();
        }
        lineText += QStringView(rest).sliced(wordStart);

        TranscriptLine line;
        // The tag's second number is never read, so it is not range-checked.
        line.startTime = readTime(piece.sliced(tag.capturedStart(1), tag.capturedLength(1)));
        if (isMain) {
            line.mainText = std::move(lineText);
        } else {
            line.extText = std::move(lineText);
        }
        line.spans = std::move(spans);
        lines.append(std::move(line));
    }
    return lines;
}

} // namespace halvane

#include "transcript/parser_lrc.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// A decimal integer of ASCII digits only; none when there is anything else.
std::optional<qint64> readDecimal(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

ParserLrc::ParserLrc(QString text)
    : m_text(std::move(text))
{
}

const QRegularExpression &ParserLrc::tagPattern()
{
    static const QRegularExpression pattern(uR"(\[\d{2,3}:\d{2}.\d{2,3}\])"_s);
    return pattern;
}

const QRegularExpression &ParserLrc::valuePattern()
{
    static const QRegularExpression pattern(uR"(\[(\d{2,3}:\d{2}.\d{2,3})\])"_s);
    return pattern;
}

QList<TranscriptLine> ParserLrc::parseLines(bool isMain) const
{
    QList<TranscriptLine> lines;
    const QStringView text(m_text);
    for (const QStringView piece : transcriptPieces(text)) {

        const QRegularExpressionMatch tag = tagPattern().match(piece);
        if (!tag.hasMatch()) {
            continue;
        }
        const qsizetype tagStart = tag.capturedStart();
        const qsizetype tagEnd = tag.capturedEnd();
        QString lineText;
        lineText.reserve(piece.size() - (tagEnd - tagStart));
        lineText.append(piece.first(tagStart)).append(piece.sliced(tagEnd));
        if (lineText == u"//"_s) {
            lineText.clear();
        }
        TranscriptLine line;
        line.startTime = timeTagToTS(piece.sliced(tagStart, tagEnd - tagStart));
        if (isMain) {
            line.mainText = std::move(lineText);
        } else {
            line.extText = std::move(lineText);
        }
        lines.append(std::move(line));
    }
    return lines;
}

std::optional<qint64> ParserLrc::timeTagToTS(QStringView tag)
{
    if (tag.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = valuePattern().match(tag);
    const QStringView value = match.hasMatch() ? tag.sliced(match.capturedStart(1), match.capturedLength(1))
                                               : QStringView();
    if (value.isEmpty()) {
        return std::nullopt;
    }

    // Minutes and seconds stand before the full stop, the fraction after it.
    // When the seconds end with another character, as in [01:02:47], the
    // whole value stands in for both, and the fraction "01:" cannot be read.
    const qsizetype firstDot = value.indexOf(u'.');
    const qsizetype lastDot = value.lastIndexOf(u'.');
    const QStringView clock = firstDot < 0 ? value : value.first(firstDot);
    // Padded on the right to three digits, or cut to its first three.
    const QStringView fractionText = lastDot < 0 ? value : value.sliced(lastDot + 1);
    const QStringView fraction = fractionText.first(std::min<qsizetype>(3, fractionText.size()));

    const qsizetype firstColon = clock.indexOf(u':');
    const qsizetype lastColon = clock.lastIndexOf(u':');
    const QStringView minutesText = firstColon < 0 ? clock : clock.first(firstColon);
    const QStringView secondsText = lastColon < 0 ? clock : clock.sliced(lastColon + 1);

    const auto minutes = readDecimal(minutesText);
    const auto seconds = readDecimal(secondsText);
    static constexpr qint64 padding[] = {1000, 100, 10, 1};
    const auto millis = fraction.isEmpty() ? std::optional<qint64>(0) : readDecimal(fraction);
    if (!minutes || !seconds || !millis) {
        throw LyricParseError(u"unreadable time tag %1"_s.arg(tag.toString()));
    }
    return *minutes * 60000 + *seconds * 1000 + *millis * padding[fraction.size()];
}

} // namespace halvane

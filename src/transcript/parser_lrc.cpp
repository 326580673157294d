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

// The number of line feeds: a pass without an early exit, so that it
// vectorises.
qsizetype lineFeeds(QStringView text)
{
    qsizetype count = 0;
    for (const QChar c : text) {
        count += c.unicode() == u'\n';
    }
    return count;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Whether the piece holds a UTF-16 surrogate, paired or not. The tag pattern
// reads such a piece by code points (a pair is one character) and finds no
// match at all in one with a lone surrogate, so those pieces go through the
// pattern itself. One pass without an early exit, so that it vectorises.
bool holdsSurrogate(QStringView piece)
{
    bool found = false;
    for (const QChar c : piece) {
        found |= (c.unicode() & 0xf800) == 0xd800;
    }
    return found;
}

// The length of a tag of the tag pattern that starts at `at` (an opening
// bracket), or 0. Reads the piece by UTF-16 units: only for pieces without
// surrogates, where that is the pattern's own reading. `separator` receives
// the place of the character between seconds and fraction.
qsizetype tagLengthAt(QStringView piece, qsizetype at, qsizetype &separator)
{
    const qsizetype size = piece.size();
    const auto digit = [&](qsizetype i) { return i < size && isAsciiDigit(piece[i]); };
    const auto is = [&](qsizetype i, char16_t c) { return i < size && piece[i] == c; };

    // 2 or 3 digits of minutes and a colon.
    if (!digit(at + 1) || !digit(at + 2)) {
        return 0;
    }
    qsizetype colon = at + 3;
    if (!is(colon, u':')) {
        if (!digit(colon) || !is(colon + 1, u':')) {
            return 0;
        }
        ++colon;
    }
    // 2 digits of seconds and any one character (never a line feed here).
    if (!digit(colon + 1) || !digit(colon + 2) || colon + 3 >= size) {
        return 0;
    }
    separator = colon + 3;
    // 2 or 3 digits of fraction and the closing bracket.
    const qsizetype fraction = separator + 1;
    if (!digit(fraction) || !digit(fraction + 1)) {
        return 0;
    }
    if (is(fraction + 2, u']')) {
        return fraction + 3 - at;
    }
    if (digit(fraction + 2) && is(fraction + 3, u']')) {
        return fraction + 4 - at;
    }
    return 0;
}

// The first match of the tag pattern in the piece: its start and length,
// with the length 0 for none.
struct TagMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype separator = -1; // -1 when the pattern itself found the tag
};

TagMatch firstTag(QStringView piece)
{
    if (holdsSurrogate(piece)) {
        const QRegularExpressionMatch match = ParserLrc::tagPattern().match(piece);
        return match.hasMatch() ? TagMatch{match.capturedStart(), match.capturedLength()} : TagMatch{};
    }
    for (qsizetype at = piece.indexOf(u'['); at >= 0; at = piece.indexOf(u'[', at + 1)) {
        qsizetype separator = -1;
        if (const qsizetype length = tagLengthAt(piece, at, separator); length > 0) {
            return {at, length, separator};
        }
    }
    return {};
}

qint64 digitsValue(QStringView piece, qsizetype from, qsizetype to)
{
    qint64 value = 0;
    for (qsizetype i = from; i < to; ++i) {
        value = value * 10 + (piece[i].unicode() - u'0');
    }
    return value;
}

// The time of a tag found by firstTag: read in place when a full stop
// separates seconds and fraction, otherwise (and for a tag the pattern
// found) by timeTagToTS, which has the rule for the odd tags.
std::optional<qint64> tagTime(QStringView piece, const TagMatch &tag)
{
    if (tag.separator < 0 || piece[tag.separator] != u'.') {
        return ParserLrc::timeTagToTS(piece.sliced(tag.start, tag.length));
    }
    const qint64 minutes = digitsValue(piece, tag.start + 1, tag.separator - 3);
    const qint64 seconds = digitsValue(piece, tag.separator - 2, tag.separator);
    const qsizetype fractionEnd = tag.start + tag.length - 1; // the closing bracket
    const qint64 fraction = digitsValue(piece, tag.separator + 1, fractionEnd);
    // Two digits are hundredths, three thousandths.
    const bool hundredths = fractionEnd - (tag.separator + 1) == 2;
    return minutes * 60000 + seconds * 1000 + fraction * (hundredths ? 10 : 1);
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
    // At most one line a piece; header pieces make this a little more.
    lines.reserve(lineFeeds(text) + 1);
    forEachTranscriptPiece(text, [&](QStringView piece) {
        const TagMatch tag = firstTag(piece);
        if (tag.length == 0) {
            return;
        }
        const QStringView before = piece.first(tag.start);
        const QStringView after = piece.sliced(tag.start + tag.length);
        QString lineText;
        if (before.isEmpty()) {
            if (after != u"//") {
                lineText = after.toString();
            }
        } else {
            lineText.reserve(before.size() + after.size());
            lineText.append(before).append(after);
            if (lineText == u"//") {
                lineText.clear();
            }
        }
        TranscriptLine &line = lines.emplace_back();
        line.startTime = tagTime(piece, tag);
        if (isMain) {
            line.mainText = std::move(lineText);
        } else {
            line.extText = std::move(lineText);
        }
    });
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

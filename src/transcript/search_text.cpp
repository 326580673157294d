/*
 * Splits text into search words and maps a query back onto a line. tokenize walks the text by code
 * point. ASCII letters and digits are lowercased into the current word, and the code points
 * isIdeograph lists each become a one-character word. Combining marks are dropped, other letters
 * and numbers are NFKD-decomposed and case-folded, and anything else ends a word. Every word keeps
 * its UTF-16 range in the input. words and indexBody give the index and the query the same words,
 * matchExpression turns them into a quoted phrase, and matchedRanges with pieces find that phrase
 * in a line and cut the line for highlighting.
 */
#include "transcript/search_text.h"

#include <QChar>

namespace halvane::search_text {

namespace {

bool isIdeograph(char32_t cp)
{
    // CJK Unified Ideographs, Extension A, hiragana and katakana, bopomofo, and the supplementary
    // range 0x20000 to 0x3134F.
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x3040 && cp <= 0x30FF)
        || (cp >= 0x3100 && cp <= 0x312F) || (cp >= 0x20000 && cp <= 0x3134F);
}

bool isMark(char32_t cp)
{
    const auto category = QChar::category(cp);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

struct Token {
    QString text;
    // UTF-16 indices into the tokenized text, with end exclusive. Every part of a decomposed
    // character gets the whole source character's range.
    qsizetype start = 0; // in the original text
    qsizetype end = 0;
};

// Calls sink(token) for each word of `text`, in order.
template<typename Sink>
void tokenize(QStringView text, Sink &&sink)
{
    Token current;
    bool open = false;
    auto close = [&] {
        if (open) {
            sink(current);
            current.text.clear();
            open = false;
        }
    };
    auto add = [&](char32_t folded, qsizetype start, qsizetype end) {
        // Only a word's first character sets start, while every character moves end, so dropped
        // marks inside a word fall within its range.
        if (!open) {
            current.start = start;
            open = true;
        }
        current.end = end;
        if (QChar::requiresSurrogates(folded)) {
            current.text.append(QChar::highSurrogate(folded));
            current.text.append(QChar::lowSurrogate(folded));
        } else {
            current.text.append(QChar(char16_t(folded)));
        }
    };
    auto alone = [&](char32_t cp, qsizetype start, qsizetype end) {
        close();
        add(cp, start, end);
        close();
    };

    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype start = i;
        char32_t cp = text[i].unicode();
        ++i;
        // An unpaired surrogate stays a single unit, which is not a letter, so it ends the word.
        if (QChar::isHighSurrogate(cp) && i < size && text[i].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text[i].unicode());
            ++i;
        }
        if (cp < 0x80) {
            if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) {
                add(cp, start, i);
            } else if (cp >= 'A' && cp <= 'Z') {
                add(cp + ('a' - 'A'), start, i);
            } else {
                close();
            }
            continue;
        }
        if (isIdeograph(cp)) {
            alone(cp, start, i);
            continue;
        }
        if (isMark(cp)) {
            // A mark between letters does not end the word: "e", U+0301, "x" gives the single word
            // "ex".
            continue; // an accent: dropped, the word goes on
        }
        if (!QChar::isLetterOrNumber(cp)) {
            close();
            continue;
        }
        // Compatibility forms (full-width, half-width, ligatures) and accents.
        const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD);
        for (qsizetype d = 0; d < decomposed.size();) {
            char32_t part = decomposed[d].unicode();
            ++d;
            if (QChar::isHighSurrogate(part) && d < decomposed.size()) {
                part = QChar::surrogateToUcs4(char16_t(part), decomposed[d].unicode());
                ++d;
            }
            if (isMark(part)) {
                continue;
            }
            if (isIdeograph(part)) {
                // An ideograph produced by decomposition stands alone with the source character's
                // range.
                alone(part, start, i);
            } else if (QChar::isLetterOrNumber(part)) {
                add(QChar::toCaseFolded(part), start, i);
            } else {
                close();
            }
        }
    }
    close();
}

} // namespace

QStringList words(QStringView text)
{
    QStringList all;
    tokenize(text, [&](const Token &token) { all.append(token.text); });
    return all;
}

QString indexBody(QStringView text)
{
    QString body;
    body.reserve(text.size() * 2);
    tokenize(text, [&](const Token &token) {
        // Words are joined by single spaces, so "Hello, World!" gives "hello world".
        if (!body.isEmpty()) {
            body.append(u' ');
        }
        body.append(token.text);
    });
    return body;
}

QString matchExpression(QStringView query)
{
    // The query is tokenized exactly as the index body, so case, accents and width fold the same
    // way on both sides. A query with no words gives an empty expression.
    const QStringList found = words(query);
    if (found.isEmpty()) {
        return {};
    }
    // Words hold only letters and digits: nothing in them is syntax. A
    // Chinese character is a word of its own, so a word that starts with it
    // is that word: without the '*' the index reads its lines one by one up
    // to the limit instead of gathering every one of them first.
    const bool whole = isIdeograph(found.constLast().toUcs4().constFirst());
    // "hello wor" gives "hello wor" *, a phrase whose last word may be a prefix, while "你好" gives
    // "你 好" without the star.
    return u'"' + found.join(u' ') + (whole ? QStringLiteral("\"") : QStringLiteral("\" *"));
}

QList<Range> matchedRanges(QStringView line, QStringView query)
{
    const QStringList wanted = words(query);
    if (wanted.isEmpty()) {
        return {};
    }
    QList<Token> tokens;
    tokenize(line, [&](const Token &token) { tokens.append(token); });
    QList<Range> ranges;
    const qsizetype n = wanted.size();
    // Every wanted word but the last must equal its token, and the last need only be a prefix,
    // like the '*' of matchExpression. After a match the scan jumps past it, so matches never
    // overlap. For line "Hello, hello" and query "he" the ranges are {0,5} and {7,5}.
    for (qsizetype i = 0; i + n <= tokens.size();) {
        bool match = true;
        for (qsizetype k = 0; k < n && match; ++k) {
            const QString &token = tokens[i + k].text;
            match = k + 1 < n ? token == wanted[k] : token.startsWith(wanted[k]);
        }
        if (!match) {
            ++i;
            continue;
        }
        const qsizetype start = tokens[i].start;
        const qsizetype end = tokens[i + n - 1].end;
        // Ranges that touch are merged. For line "你你" and query "你" the matches {0,1} and {1,1}
        // become {0,2}.
        if (!ranges.isEmpty() && ranges.last().start + ranges.last().length >= start) {
            ranges.last().length = end - ranges.last().start; // touching: one range
        } else {
            ranges.append({start, end - start});
        }
        i += n;
    }
    return ranges;
}

QStringList pieces(QStringView line, const QList<Range> &ranges)
{
    QStringList out;
    qsizetype at = 0;
    for (const Range &range : ranges) {
        // The output alternates unmatched and matched text, always holding twice as many entries
        // as ranges plus one, with the matches at odd indices. For "Hello, hello" with {0,5} and
        // {7,5} it is "", "Hello", ", ", "hello", "". The ranges must be ascending and must not
        // overlap, as matchedRanges makes them.
        out.append(line.sliced(at, range.start - at).toString());
        out.append(line.sliced(range.start, range.length).toString());
        at = range.start + range.length;
    }
    out.append(line.sliced(at).toString());
    return out;
}

} // namespace halvane::search_text

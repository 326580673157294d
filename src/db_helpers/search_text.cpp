#include "db_helpers/search_text.h"

#include <QChar>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace halvane::search_text {

namespace {

// The tokens of word starts: this mark and the word's first characters.
constexpr char16_t startMark = 0x01;
constexpr qsizetype maxStartLength = 3;

bool isIdeograph(char32_t cp)
{
    return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x3040 && cp <= 0x30FF)
        || (cp >= 0x3100 && cp <= 0x312F) || (cp >= 0x20000 && cp <= 0x3134F);
}

bool isMark(char32_t cp)
{
    const auto category = QChar::category(cp);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

// The text being cut, as code points with their offsets in its own units:
// UTF-16 code units for a QString, bytes for what SQLite hands over (so the
// index's tokenizer makes no QString of each line).
struct Utf16Input {
    QStringView text;
    qsizetype size() const { return text.size(); }
    char32_t next(qsizetype &i) const
    {
        char32_t cp = text[i].unicode();
        ++i;
        if (QChar::isHighSurrogate(cp) && i < text.size() && text[i].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text[i].unicode());
            ++i;
        }
        return cp;
    }
};

struct Utf8Input {
    QByteArrayView bytes;
    qsizetype size() const { return bytes.size(); }
    // A byte that starts no valid sequence is U+FFFD, a separator, as
    // QString::fromUtf8 makes it.
    char32_t next(qsizetype &i) const
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        ++i;
        if (lead < 0x80) {
            return lead;
        }
        int more = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, cp = lead & 0x07, least = 0x10000;
        } else {
            return 0xFFFD;
        }
        if (i + more > bytes.size()) {
            return 0xFFFD;
        }
        for (int k = 0; k < more; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return 0xFFFD;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return 0xFFFD;
        }
        i += more;
        return cp;
    }
};

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// A word's folded text as it is made, in one of the two forms.
struct Utf16Word {
    QString text;
    void clear() { text.resize(0); } // keeps its room for the next word
    void append(char32_t cp)
    {
        if (QChar::requiresSurrogates(cp)) {
            text.append(QChar::highSurrogate(cp));
            text.append(QChar::lowSurrogate(cp));
        } else {
            text.append(QChar(char16_t(cp)));
        }
    }
};

struct Utf8Word {
    std::string text;
    qsizetype codePoints = 0;
    qsizetype cuts[maxStartLength] = {}; // bytes of its first code points
    void clear()
    {
        text.clear();
        codePoints = 0;
    }
    void append(char32_t cp)
    {
        appendUtf8(text, cp);
        if (codePoints < maxStartLength) {
            cuts[codePoints] = qsizetype(text.size());
        }
        ++codePoints;
    }
};

// Calls sink(word, start, end) for each word of `input`, in order, with its
// place in the input's units.
template<typename Input, typename Word, typename Sink>
void tokenize(const Input &input, Word &word, Sink &&sink)
{
    bool open = false;
    qsizetype wordStart = 0;
    qsizetype wordEnd = 0;
    auto close = [&] {
        if (open) {
            sink(std::as_const(word), wordStart, wordEnd);
            word.clear();
            open = false;
        }
    };
    auto add = [&](char32_t folded, qsizetype start, qsizetype end) {
        if (!open) {
            wordStart = start;
            open = true;
        }
        wordEnd = end;
        word.append(folded);
    };
    auto alone = [&](char32_t cp, qsizetype start, qsizetype end) {
        close();
        add(cp, start, end);
        close();
    };

    word.clear();
    const qsizetype size = input.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype start = i;
        const char32_t cp = input.next(i);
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
            continue; // an accent: dropped, the word goes on
        }
        if (!QChar::isLetterOrNumber(cp)) {
            close();
            continue;
        }
        // Compatibility forms (full-width, half-width, ligatures) and accents.
        const QString decomposed = QString::fromUcs4(&cp, 1).normalized(QString::NormalizationForm_KD);
        Utf16Input parts{decomposed};
        for (qsizetype d = 0; d < parts.size();) {
            const char32_t part = parts.next(d);
            if (isMark(part)) {
                continue;
            }
            if (isIdeograph(part)) {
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

struct Token {
    QString text;
    qsizetype start = 0; // in the original text
    qsizetype end = 0;
};

// The words of `text` with their places, in order.
template<typename Sink>
void tokenize(QStringView text, Sink &&sink)
{
    Utf16Word word;
    tokenize(Utf16Input{text}, word, [&](const Utf16Word &each, qsizetype start, qsizetype end) {
        sink(Token{each.text, start, end});
    });
}

} // namespace

QStringList words(QStringView text)
{
    QStringList all;
    tokenize(text, [&](const Token &token) { all.append(token.text); });
    return all;
}

namespace {
// Words counted, not kept.
struct Uncopied {
    void clear() { }
    void append(char32_t) { }
};
} // namespace

qsizetype wordCount(QStringView text)
{
    qsizetype count = 0;
    Uncopied word;
    tokenize(Utf16Input{text}, word, [&](const Uncopied &, qsizetype, qsizetype) { ++count; });
    return count;
}

QList<Place> places(QByteArrayView found)
{
    QList<Place> all(found.size() / qsizetype(sizeof(Place)));
    std::memcpy(static_cast<void *>(all.data()), found.data(), size_t(all.size()) * sizeof(Place));
    return all;
}

QString matchExpression(QStringView query)
{
    const QStringList found = words(query);
    if (found.isEmpty()) {
        return {};
    }
    // Words hold only letters and digits: nothing in them is syntax. A
    // Chinese character is a word of its own, so a word that starts with it
    // is that word: without the '*' the index reads its lines one by one up
    // to the limit instead of gathering every one of them first.
    const QString &last = found.constLast();
    const QList<uint> lastCodePoints = last.toUcs4();
    const QString phrase = u'"' + found.join(u' ') + u'"';
    if (isIdeograph(lastCodePoints.constFirst())) {
        return phrase;
    }
    if (lastCodePoints.size() <= maxStartLength) {
        // The word itself, or a longer one by the token of its start: two
        // lists read side by side in the order of the lines.
        QStringList before = found.mid(0, found.size() - 1);
        before.append(QChar(startMark) + last);
        return phrase + QStringLiteral(" OR \"") + before.join(u' ') + u'"';
    }
    return phrase + QStringLiteral(" *");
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
        out.append(line.sliced(at, range.start - at).toString());
        out.append(line.sliced(range.start, range.length).toString());
        at = range.start + range.length;
    }
    out.append(line.sliced(at).toString());
    return out;
}

namespace {

using TokenCallback = int (*)(void *, int, const char *, int, int, int);

// Hands the words of `utf8` (at `base` bytes into the tokenized text) to
// FTS5, with their word starts when `starts`.
int emitWords(QByteArrayView utf8, int base, bool starts, void *context, TokenCallback onToken)
{
    Utf8Word word;
    std::string start;
    int rc = SQLITE_OK;
    tokenize(Utf8Input{utf8}, word, [&](const Utf8Word &each, qsizetype from, qsizetype to) {
        if (rc != SQLITE_OK) {
            return;
        }
        const int begin = base + int(from);
        const int end = base + int(to);
        rc = onToken(context, 0, each.text.data(), int(each.text.size()), begin, end);
        // Its starts, shorter than the word: "t" and "th" of "the". A
        // Chinese character is a word of one character: it has none.
        for (qsizetype length = 1; starts && rc == SQLITE_OK && length <= maxStartLength && length < each.codePoints;
             ++length) {
            start.assign(1, char(startMark));
            start.append(each.text, 0, size_t(each.cuts[length - 1]));
            rc = onToken(context, FTS5_TOKEN_COLOCATED, start.data(), int(start.size()), begin, end);
        }
    });
    return rc;
}

int tokenizeForFts(Fts5Tokenizer *, void *context, int flags, const char *text, int size, TokenCallback onToken)
{
    try {
        const QByteArrayView all(text, size);
        if (!(flags & FTS5_TOKENIZE_QUERY)) {
            return emitWords(all, 0, true, context, onToken);
        }
        // A query: blank-separated pieces, a start token taken as it is.
        int rc = SQLITE_OK;
        qsizetype from = 0;
        while (rc == SQLITE_OK && from < all.size()) {
            qsizetype to = all.indexOf(' ', from);
            if (to < 0) {
                to = all.size();
            }
            const QByteArrayView piece = all.sliced(from, to - from);
            if (!piece.isEmpty() && piece.front() == char(startMark)) {
                rc = onToken(context, 0, piece.data(), int(piece.size()), int(from), int(to));
            } else if (!piece.isEmpty()) {
                rc = emitWords(piece, int(from), false, context, onToken);
            }
            from = to + 1;
        }
        return rc;
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_ERROR;
    }
}

int createTokenizer(void *, const char **, int, Fts5Tokenizer **out)
{
    // It keeps no state: any pointer that is not null stands for it.
    static char self;
    *out = reinterpret_cast<Fts5Tokenizer *>(&self);
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer *)
{
}

} // namespace

namespace {

// halvane_places(<table>): each match of the query in the row, as Places.
void findPlaces(const Fts5ExtensionApi *api, Fts5Context *fts, sqlite3_context *result, int, sqlite3_value **)
{
    int count = 0;
    int rc = api->xInstCount(fts, &count);
    QVarLengthArray<Place, 16> found;
    for (int i = 0; rc == SQLITE_OK && i < count; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        found.append(Place{offset, api->xPhraseSize(fts, phrase)});
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    sqlite3_result_blob(result, found.constData(), int(found.size() * qsizetype(sizeof(Place))), SQLITE_TRANSIENT);
}

int registerTokenizer(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (api == nullptr || api->iVersion < 2) {
        return SQLITE_OK; // no FTS5: the index's tables cannot be made or read, and say so
    }
    static fts5_tokenizer tokenizer{createTokenizer, deleteTokenizer, tokenizeForFts};
    api->xCreateTokenizer(api, "halvane", nullptr, &tokenizer, nullptr);
    api->xCreateFunction(api, "halvane_places", nullptr, &findPlaces, nullptr);
    return SQLITE_OK;
}

} // namespace

void installTokenizer()
{
    // Once is enough: SQLite keeps the entry point for the whole process.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&registerTokenizer));
}

} // namespace halvane::search_text

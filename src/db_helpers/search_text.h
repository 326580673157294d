// The one form in which transcript lines are indexed and queries are looked
// up, so that both sides meet:
//
// - compatibility forms are folded (full-width letters, digits and
//   punctuation to their usual forms), accents dropped, case folded;
// - a word is a run of letters and digits; anything else separates words;
// - every Chinese or Japanese character is a word of its own, so that one or
//   two characters find their lines (the index's own tokenizer, below, cuts
//   lines into these words, and so never needs three characters).
//
// A query is never handed to the index as syntax: its words are put inside
// one quoted phrase, so quotes, '*', '-' and NEAR are only text. The last
// word matches as a word start ("gra" finds "grace").
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace halvane::search_text {

// The words of `text` in the folded form, in order.
QStringList words(QStringView text);

// The index's match expression for a query: one quoted phrase of its words,
// the last one a word start; empty when the query has no word at all. A
// short last word (up to three letters) is looked up by the index's own
// tokens for word starts (see installTokenizer), so that "t" reads one list
// instead of gathering every word that starts with it.
QString matchExpression(QStringView query);

// The index's tokenizer, "halvane", made known to every SQLite connection
// the program opens after the first call (SQLite's automatic extensions): it cuts a
// line into the words of words() (with their places in the line), and gives
// each word of letters or digits (not a Chinese character) its starts of one
// to three characters, shorter than the word, as tokens at the same place.
// A query's words are cut the same way, without the starts; a query token
// that begins with U+0001 is such a start, taken as it is.
//
// With it comes the index's function halvane_places(<table>): where the
// query's matches stand in the row found, read by places().
void installTokenizer();

// The number of words of `text` (a line without one is not indexed): the
// places the tokenizer gives its words run from 0 to this, less one.
qsizetype wordCount(QStringView text);

// A match of the query in a row of the index: the place of its first word
// and its number of words.
struct Place {
    int first = 0;
    int words = 0;
};
QList<Place> places(QByteArrayView found);

// Where the query's words stand in `line`, as ranges of the line's own
// characters (start, length), in order and not overlapping: each place where
// the words follow one another as matchExpression() would find them.
struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};
QList<Range> matchedRanges(QStringView line, QStringView query);

// The line cut into pieces at those ranges: plain text pieces, every other
// one emphasised (starting with an unemphasised one, which may be empty).
QStringList pieces(QStringView line, const QList<Range> &ranges);

} // namespace halvane::search_text

// The one form in which transcript lines are indexed and queries are looked
// up, so that both sides meet:
//
// - compatibility forms are folded (full-width letters, digits and
//   punctuation to their usual forms), accents dropped, case folded;
// - a word is a run of letters and digits; anything else separates words;
// - every Chinese or Japanese character is a word of its own, so that one or
//   two characters find their lines (the index's tokenizer splits on blanks
//   and so never needs three characters).
//
// A query is never handed to the index as syntax: its words are put inside
// one quoted phrase, so quotes, '*', '-' and NEAR are only text. The last
// word matches as a word start ("gra" finds "grace").
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace halvane::search_text {

// The words of `text` in the folded form, in order.
QStringList words(QStringView text);

// The text the index is given for a line: its words joined by blanks.
QString indexBody(QStringView text);

// The index's match expression for a query: one quoted phrase of its words,
// the last one a word start; empty when the query has no word at all.
QString matchExpression(QStringView query);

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

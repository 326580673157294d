// The transcript model that the transcript view draws: the lines of a
// message's transcript, each with its start and end time, its main text and
// the matching line of the extension transcript.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace halvane {

// A transcript whose time tags cannot be read. It ends the whole parse; the
// caller shows the empty transcript.
class LyricParseError : public std::runtime_error
{
public:
    explicit LyricParseError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
};

// One word of the word-timed form.
struct TranscriptSpan {
    QString text;
    qsizetype offset = 0; // where the word starts in its line's text
    qint64 start = 0;     // milliseconds
    qint64 duration = 0;  // milliseconds

    qint64 end() const { return start + duration; }
    bool operator==(const TranscriptSpan &) const = default;
};

// One line of the transcript. Times are in milliseconds.
struct TranscriptLine {
    std::optional<qint64> startTime;          // from the line's time tag
    std::optional<qint64> endTime;            // filled in by LyricsModelBuilder
    std::optional<QString> mainText;
    std::optional<QString> extText;           // the matching extension line's text
    std::optional<QList<TranscriptSpan>> spans; // word-timed form only

    bool operator==(const TranscriptLine &) const = default;
};

// The main lines in the order of the main text (not sorted by time).
struct TranscriptModel {
    QList<TranscriptLine> lines;

    bool isEmpty() const { return lines.isEmpty(); }
    bool operator==(const TranscriptModel &) const = default;
};

// Calls visit(piece) for each piece of a transcript text between line feeds,
// in order, without collecting them; a carriage return stays in its piece.
// A text of n line feeds has n + 1 pieces (the empty text has one).
template<typename Visit>
void forEachTranscriptPiece(QStringView text, Visit &&visit)
{
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(u'\n', from);
        if (to < 0) {
            to = text.size();
        }
        visit(text.sliced(from, to - from));
        from = to + 1;
    }
}

// The pieces of a transcript text between line feeds, as a list.
inline QList<QStringView> transcriptPieces(QStringView text)
{
    QList<QStringView> pieces;
    forEachTranscriptPiece(text, [&](QStringView piece) { pieces.append(piece); });
    return pieces;
}

} // namespace halvane

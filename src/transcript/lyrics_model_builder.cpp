#include "transcript/lyrics_model_builder.h"

#include "transcript/parser_smart.h"

#include <QHash>

namespace halvane {

namespace {

constexpr qint64 lastLineLength = 5000;

// A line's start and end time, by which extension lines find their main line.
struct Timing {
    std::optional<qint64> start;
    std::optional<qint64> end;
    bool operator==(const Timing &) const = default;
};

size_t qHash(const Timing &timing, size_t seed = 0)
{
    return qHashMulti(seed, timing.start.has_value(), timing.start.value_or(0), timing.end.has_value(),
                      timing.end.value_or(0));
}

} // namespace

LyricsModelBuilder LyricsModelBuilder::create()
{
    return LyricsModelBuilder();
}

LyricsModelBuilder &LyricsModelBuilder::bindLyricToMain(const QString &text)
{
    m_mainLines = ParserSmart(text).parseLines(true);
    return *this;
}

LyricsModelBuilder &LyricsModelBuilder::bindLyricToExt(const QString &text)
{
    m_extLines = ParserSmart(text).parseLines(false);
    return *this;
}

void LyricsModelBuilder::fillEndTimes(QList<TranscriptLine> &lines)
{
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        lines[i].endTime = lines[i + 1].startTime;
    }
    if (!lines.isEmpty()) {
        TranscriptLine &last = lines.last();
        if (last.spans && !last.spans->isEmpty()) {
            last.endTime = last.spans->last().end();
        } else {
            last.endTime = last.startTime.value_or(0) + lastLineLength;
        }
    }
}

namespace {

// The extension line for each main line when both lists run in time order:
// with extension start times rising strictly, no two extension lines share
// a timing, so walking both lists once finds each main line's only
// candidate. False, having joined nothing, when the lists are not so.
bool joinInOrder(QList<TranscriptLine> &mainLines, const QList<TranscriptLine> &extLines)
{
    for (qsizetype i = 0; i < extLines.size(); ++i) {
        if (!extLines[i].startTime || (i > 0 && *extLines[i].startTime <= *extLines[i - 1].startTime)) {
            return false;
        }
    }
    for (qsizetype i = 0; i < mainLines.size(); ++i) {
        if (!mainLines[i].startTime || (i > 0 && *mainLines[i].startTime < *mainLines[i - 1].startTime)) {
            return false;
        }
    }
    qsizetype candidate = 0;
    for (TranscriptLine &line : mainLines) {
        while (candidate < extLines.size() && *extLines[candidate].startTime < *line.startTime) {
            ++candidate;
        }
        const bool joined = candidate < extLines.size() && extLines[candidate].startTime == line.startTime
                            && extLines[candidate].endTime == line.endTime;
        line.extText = joined ? extLines[candidate].extText : std::nullopt;
    }
    return true;
}

// Any lists: the first extension line of each timing, found through a hash
// filled from the back, so that an earlier line replaces a later one with
// the same timing.
void joinByTiming(QList<TranscriptLine> &mainLines, const QList<TranscriptLine> &extLines)
{
    QHash<Timing, qsizetype> byTiming;
    byTiming.reserve(extLines.size());
    for (qsizetype i = extLines.size() - 1; i >= 0; --i) {
        const TranscriptLine &ext = extLines.at(i);
        byTiming.insert(Timing{ext.startTime, ext.endTime}, i);
    }
    for (TranscriptLine &line : mainLines) {
        const auto match = byTiming.constFind(Timing{line.startTime, line.endTime});
        line.extText = match == byTiming.cend() ? std::nullopt : extLines.at(*match).extText;
    }
}

} // namespace

TranscriptModel LyricsModelBuilder::getModel()
{
    // The lines are finished in the builder's own lists, which nothing else
    // shares on the first call, so that no line is copied; the model then
    // shares the main list.
    if (m_mainLines) {
        fillEndTimes(*m_mainLines);
    }
    if (m_extLines) {
        fillEndTimes(*m_extLines);
        QList<TranscriptLine> &lines = m_mainLines ? *m_mainLines : m_model.lines;
        if (!joinInOrder(lines, *m_extLines)) {
            joinByTiming(lines, *m_extLines);
        }
    }
    if (m_mainLines) {
        m_model.lines = *m_mainLines;
    }
    return m_model;
}

} // namespace halvane

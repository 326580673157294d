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

TranscriptModel LyricsModelBuilder::getModel()
{
    if (m_mainLines) {
        fillEndTimes(*m_mainLines);
        m_model.lines = *m_mainLines;
    }
    if (m_extLines) {
        fillEndTimes(*m_extLines);
        // The first extension line of each timing: filled from the back, so
        // that an earlier line replaces a later one with the same timing.
        QHash<Timing, qsizetype> byTiming;
        byTiming.reserve(m_extLines->size());
        for (qsizetype i = m_extLines->size() - 1; i >= 0; --i) {
            const TranscriptLine &ext = m_extLines->at(i);
            byTiming.insert(Timing{ext.startTime, ext.endTime}, i);
        }
        for (TranscriptLine &line : m_model.lines) {
            const auto match = byTiming.constFind(Timing{line.startTime, line.endTime});
            line.extText = match == byTiming.cend() ? std::nullopt : m_extLines->at(*match).extText;
        }
    }
    return m_model;
}

} // namespace halvane

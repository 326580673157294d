// Finds the playing line of a transcript for a playback position, in
// logarithmic time: a binary search over the lines' start times, sorted once.
//
// The playing line is the line with the latest start time not after the
// position:
// - before the first start time no line is playing (-1);
// - between two start times the earlier line plays, also across a gap after
//   its end time;
// - after the last line's end the last line stays the playing line, so that
//   the view keeps the end of the transcript in sight;
// - lines without a start time are never playing;
// - of lines with equal start times the last in the text plays (the others
//   end where they start);
// - lines out of time order are found by their own start time, not by their
//   place in the text.
// For a transcript in time order this is the line whose start and end time
// contain the position, up to the last line's end.
#pragma once

#include "transcript/transcript_model.h"

#include <vector>

namespace halvane {

class PlayingLineIndex
{
public:
    PlayingLineIndex() = default;
    explicit PlayingLineIndex(const QList<TranscriptLine> &lines);

    // The row of the playing line in the lines given, or -1.
    int lineAt(qint64 positionMs) const;

private:
    std::vector<qint64> m_starts; // ascending
    std::vector<int> m_rows;      // the row of each start time
};

} // namespace halvane

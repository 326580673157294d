/*
 * Maps a playback position to the transcript line playing at that moment. Only lines with a start
 * time are kept; they are ordered by start and then found by binary search.
 */
#include "view/player/lyric/playing_line_index.h"

#include <algorithm>

namespace halvane {

PlayingLineIndex::PlayingLineIndex(const QList<TranscriptLine> &lines)
{
    std::vector<int> rows;
    rows.reserve(size_t(lines.size()));
    for (int row = 0; row < int(lines.size()); ++row) {
        if (lines[row].startTime) {
            rows.push_back(row);
        }
    }
    // Stable, so that equal start times keep the order of the text.
    auto byStart = [&](int a, int b) { return *lines[a].startTime < *lines[b].startTime; };
    // The sort is skipped when the lines are already in time order.
    if (!std::is_sorted(rows.begin(), rows.end(), byStart)) {
        std::stable_sort(rows.begin(), rows.end(), byStart);
    }
    m_starts.reserve(rows.size());
    for (const int row : rows) {
        m_starts.push_back(*lines[row].startTime);
    }
    m_rows = std::move(rows);
}

int PlayingLineIndex::lineAt(qint64 positionMs) const
{
    // The last start at or before the position wins: starts 500, 1500 and 4000 at rows 0, 2 and 3
    // give row 2 for 1500 and for 3999, and -1 for 200.
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), positionMs);
    if (after == m_starts.begin()) {
        return -1;
    }
    return m_rows[size_t(after - m_starts.begin() - 1)];
}

} // namespace halvane

#include "transcript/playing_line_index.h"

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
    if (m_starts.empty()) {
        return -1;
    }
    // The last start time not after the position lies in [first, first + count)
    // if there is one. Halving without a branch on the comparison keeps
    // the search fast for positions that jump (seeks), not only for those
    // that move forward little by little.
    const qint64 *first = m_starts.data();
    size_t count = m_starts.size();
    while (count > 1) {
        const size_t half = count / 2;
        first = first[half] <= positionMs ? first + half : first;
        count -= half;
    }
    return *first <= positionMs ? m_rows[size_t(first - m_starts.data())] : -1;
}

} // namespace halvane

/*
 * PlayQueue keeps the queue's entries, the index of the current one, the loop mode and a shuffle
 * list that holds every entry index once in shuffled order. playOrder() is that list when shuffle
 * is on and 0..size-1 otherwise; nextIndex() and previousIndex() walk it from the current entry's
 * place. Edits renumber the shuffle list and the current index so both still point at the same
 * entries, and most edits end with touch(). state() copies all of this into one SequenceState.
 */
#include "platform/play_queue.h"

#include <algorithm>
#include <numeric>

namespace halvane {

PlayQueue::PlayQueue(quint64 seed)
{
    // The 64-bit seed is split into low and high words so all of it seeds the generator; one seed
    // always yields the same shuffles.
    const quint32 words[2] = {quint32(seed), quint32(seed >> 32)};
    m_random = QRandomGenerator(words, 2);
}

const QueueEntry *PlayQueue::currentEntry() const
{
    return m_current >= 0 && m_current < size() ? &m_entries[m_current] : nullptr;
}

QList<int> PlayQueue::playOrder() const
{
    if (m_shuffleEnabled)
        return m_shuffle;
    QList<int> order(size());
    std::iota(order.begin(), order.end(), 0);
    return order;
}

int PlayQueue::playPosition(int entryIndex) const
{
    if (entryIndex < 0 || entryIndex >= size())
        return -1;
    // With shuffle on, the play position is where the index sits in the shuffle list.
    return m_shuffleEnabled ? int(m_shuffle.indexOf(entryIndex)) : entryIndex;
}

int PlayQueue::nextIndex() const
{
    if (m_current < 0)
        return -1;
    // Loop One makes both next and previous return the current entry.
    if (m_loopMode == LoopMode::One)
        return m_current;
    const QList<int> order = playOrder();
    const int pos = playPosition(m_current);
    // Example: shuffle [2,0,1] with current 0 gives position 1 and next order[2] = 1; from current
    // 1 (position 2) next is order.first() = 2 with loop All, else -1.
    if (pos + 1 < size())
        return order[pos + 1];
    return m_loopMode == LoopMode::All ? order.first() : -1;
}

int PlayQueue::previousIndex() const
{
    if (m_current < 0)
        return -1;
    if (m_loopMode == LoopMode::One)
        return m_current;
    const QList<int> order = playOrder();
    const int pos = playPosition(m_current);
    if (pos > 0)
        return order[pos - 1];
    return m_loopMode == LoopMode::All ? order.last() : -1;
}

void PlayQueue::replace(QList<QueueEntry> entries, int current)
{
    m_entries = std::move(entries);
    // replace(three entries, 7) clamps the current index to 2; the redrawn shuffle then puts entry
    // 2 first.
    m_current = m_entries.isEmpty() ? -1 : std::clamp(current, 0, size() - 1);
    drawShuffle();
    touch();
}

void PlayQueue::addAll(const QList<QueueEntry> &entries)
{
    if (entries.isEmpty())
        return;
    const int first = size();
    m_entries.append(entries);
    // New entries go after the current one's place in the shuffled order.
    const int lowest = m_current >= 0 ? int(m_shuffle.indexOf(m_current)) + 1 : 0;
    for (int index = first; index < size(); ++index) {
        const int place = lowest + int(m_random.bounded(quint32(m_shuffle.size() - lowest + 1)));
        m_shuffle.insert(place, index);
    }
    if (m_current < 0)
        m_current = 0;
    touch();
}

bool PlayQueue::removeRange(int start, int end)
{
    // The range is clipped to the queue; an empty range changes nothing and returns false.
    start = std::max(start, 0);
    end = std::min(end, size());
    if (start >= end)
        return false;
    return removeWhere([&](int index) { return index >= start && index < end; });
}

bool PlayQueue::removeEntries(const QList<int> &indices)
{
    // Out-of-range and repeated indices are dropped; when none is left nothing changes.
    QList<bool> mask(size(), false);
    bool any = false;
    for (int index : indices) {
        if (index >= 0 && index < size()) {
            mask[index] = true;
            any = true;
        }
    }
    if (!any)
        return false;
    return removeWhere([&](int index) { return index >= 0 && index < mask.size() && mask[index]; });
}

template<typename Removed>
bool PlayQueue::removeWhere(Removed removed)
{
    // newIndex[i]: where entry i goes, -1 when it goes away.
    QList<int> newIndex(size(), -1);
    int kept = 0;
    for (int index = 0; index < size(); ++index)
        newIndex[index] = removed(index) ? -1 : kept++;

    // A removed current entry is replaced by the first survivor after it in play order, else the
    // nearest one before it, else -1. Example: order [0,1,2,3], current 1, removing 1 and 2 picks
    // entry 3, renumbered 1.
    const bool currentRemoved = m_current >= 0 && newIndex[m_current] < 0;
    int newCurrent = -1;
    if (currentRemoved) {
        const QList<int> order = playOrder();
        const int pos = playPosition(m_current);
        for (int p = pos + 1; p < order.size() && newCurrent < 0; ++p)
            newCurrent = newIndex[order[p]];
        for (int p = pos - 1; p >= 0 && newCurrent < 0; --p)
            newCurrent = newIndex[order[p]];
    } else if (m_current >= 0) {
        newCurrent = newIndex[m_current];
    }

    QList<QueueEntry> entries;
    entries.reserve(kept);
    for (int index = 0; index < size(); ++index)
        if (newIndex[index] >= 0)
            entries.append(std::move(m_entries[index]));
    QList<int> shuffle;
    shuffle.reserve(kept);
    // Surviving shuffle places keep their order but take the renumbered indices.
    for (int index : std::as_const(m_shuffle))
        if (newIndex[index] >= 0)
            shuffle.append(newIndex[index]);
    m_entries = std::move(entries);
    m_shuffle = std::move(shuffle);
    m_current = newCurrent;
    touch();
    // True only when the current entry went away, so the caller knows it must load another.
    return currentRemoved;
}

bool PlayQueue::moveInPlayOrder(int from, int to)
{
    if (from < 0 || from >= size() || to < 0 || to >= size())
        return false;
    if (from == to)
        return true;
    if (m_shuffleEnabled) {
        // With shuffle on, from and to are play positions and only the shuffle list moves; entry
        // indices stay.
        m_shuffle.move(from, to);
        touch();
        return true;
    }
    // The entries themselves move: every index between the two shifts by one.
    const auto moved = [from, to](int index) {
        if (index == from)
            return to;
        if (from < to && index > from && index <= to)
            return index - 1;
        if (from > to && index >= to && index < from)
            return index + 1;
        return index;
    };
    m_entries.move(from, to);
    for (int &index : m_shuffle)
        index = moved(index);
    if (m_current >= 0)
        m_current = moved(m_current);
    touch();
    return true;
}

void PlayQueue::insertNext(const QList<QueueEntry> &entries)
{
    if (entries.isEmpty())
        return;
    // With no current entry, inserting next is the same as appending.
    if (m_current < 0) {
        append(entries);
        return;
    }
    const int at = m_current + 1;
    const int count = int(entries.size());
    // Indices from at onward shift by count to free at..at+count-1, which then go right after the
    // current entry in the shuffle list, so both orders play them next. Example: current 1, two
    // entries: 2 and 3 become 4 and 5.
    for (int &index : m_shuffle)
        if (index >= at)
            index += count;
    const int place = int(m_shuffle.indexOf(m_current)) + 1;
    for (int k = 0; k < count; ++k)
        m_shuffle.insert(place + k, at + k);
    for (int k = 0; k < count; ++k)
        m_entries.insert(at + k, entries[k]);
    touch();
}

void PlayQueue::append(const QList<QueueEntry> &entries)
{
    if (entries.isEmpty())
        return;
    const int first = size();
    m_entries.append(entries);
    // Unlike addAll(), appended entries also go last in the shuffled order.
    for (int index = first; index < size(); ++index)
        m_shuffle.append(index);
    if (m_current < 0)
        m_current = 0;
    touch();
}

bool PlayQueue::setShuffleOrder(const QList<int> &order)
{
    // Only a permutation of 0..size-1 is accepted: a wrong length, an out-of-range index or a
    // repeat returns false and leaves the order unchanged.
    if (order.size() != size())
        return false;
    QList<bool> seen(size(), false);
    for (int index : order) {
        if (index < 0 || index >= size() || seen[index])
            return false;
        seen[index] = true;
    }
    m_shuffle = order;
    touch();
    return true;
}

QList<int> PlayQueue::upcoming() const
{
    if (m_current < 0)
        return {};
    const QList<int> order = playOrder();
    // Loop mode is ignored: with loop All nothing wraps around after the last entry.
    return order.mid(playPosition(m_current) + 1);
}

bool PlayQueue::setCurrentIndex(int index)
{
    if (index < 0 || index >= size())
        return false;
    // touch() is called only on a real change; a repeated index still returns true.
    if (index != m_current) {
        m_current = index;
        touch();
    }
    return true;
}

void PlayQueue::setLoopMode(LoopMode mode)
{
    if (mode != m_loopMode) {
        m_loopMode = mode;
        touch();
    }
}

void PlayQueue::setShuffleEnabled(bool enabled)
{
    if (enabled != m_shuffleEnabled) {
        m_shuffleEnabled = enabled;
        touch();
    }
}

void PlayQueue::reshuffle()
{
    drawShuffle();
    touch();
}

void PlayQueue::drawShuffle()
{
    // Runs whether or not shuffle is on, so the shuffle list always holds every index; the current
    // entry is put first and the swaps draw only from places from..i.
    m_shuffle.resize(size());
    std::iota(m_shuffle.begin(), m_shuffle.end(), 0);
    // Fisher-Yates over the entries other than the current one, which goes first.
    int from = 0;
    if (m_current >= 0) {
        std::swap(m_shuffle[0], m_shuffle[m_current]);
        from = 1;
    }
    for (int i = size() - 1; i > from; --i) {
        const int j = from + int(m_random.bounded(quint32(i - from + 1)));
        std::swap(m_shuffle[i], m_shuffle[j]);
    }
}

SequenceState PlayQueue::state() const
{
    SequenceState s;
    s.entries = m_entries;
    s.shuffleIndices = m_shuffle;
    s.playOrder = playOrder();
    s.effectiveSequence.reserve(size());
    // effectiveSequence lists the entries themselves in play order.
    for (int index : std::as_const(s.playOrder))
        s.effectiveSequence.append(m_entries[index]);
    s.currentIndex = m_current;
    s.shuffleEnabled = m_shuffleEnabled;
    s.loopMode = m_loopMode;
    return s;
}

} // namespace halvane

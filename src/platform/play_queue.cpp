#include "platform/play_queue.h"

#include <algorithm>
#include <numeric>

namespace halvane {

PlayQueue::PlayQueue(quint64 seed)
{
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
    return m_shuffleEnabled ? int(m_shuffle.indexOf(entryIndex)) : entryIndex;
}

int PlayQueue::nextIndex() const
{
    if (m_current < 0)
        return -1;
    if (m_loopMode == LoopMode::One)
        return m_current;
    const QList<int> order = playOrder();
    const int pos = playPosition(m_current);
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
    start = std::max(start, 0);
    end = std::min(end, size());
    if (start >= end)
        return false;
    const int count = end - start;
    const auto removed = [&](int index) { return index >= start && index < end; };
    const auto shifted = [&](int index) { return index >= end ? index - count : index; };

    const bool currentRemoved = removed(m_current);
    int newCurrent = -1;
    if (currentRemoved) {
        const QList<int> order = playOrder();
        const int pos = playPosition(m_current);
        for (int p = pos + 1; p < order.size() && newCurrent < 0; ++p)
            if (!removed(order[p]))
                newCurrent = shifted(order[p]);
        for (int p = pos - 1; p >= 0 && newCurrent < 0; --p)
            if (!removed(order[p]))
                newCurrent = shifted(order[p]);
    } else {
        newCurrent = shifted(m_current);
    }

    m_entries.remove(start, count);
    QList<int> shuffle;
    shuffle.reserve(m_entries.size());
    for (int index : std::as_const(m_shuffle))
        if (!removed(index))
            shuffle.append(shifted(index));
    m_shuffle = std::move(shuffle);
    m_current = newCurrent;
    touch();
    return currentRemoved;
}

bool PlayQueue::setCurrentIndex(int index)
{
    if (index < 0 || index >= size())
        return false;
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
    for (int index : std::as_const(s.playOrder))
        s.effectiveSequence.append(m_entries[index]);
    s.currentIndex = m_current;
    s.shuffleEnabled = m_shuffleEnabled;
    s.loopMode = m_loopMode;
    return s;
}

} // namespace halvane

// The queue of entries and the order in which they are played.
#pragma once

#include "platform/player_types.h"

#include <QRandomGenerator>

namespace halvane {

// A plain value class holding the entries, the current entry, the loop mode and
// the shuffle order, and answering which entry comes next or before. Both audio
// players keep one, so that the real engine and the test double decide the order
// the same way.
//
// The shuffle order is always a permutation of the entry indices, also while
// shuffle is off; it is drawn anew (current entry first) by reshuffle() and by
// replace(), and kept up to date by additions and removals.
class PlayQueue {
public:
    explicit PlayQueue(quint64 seed = QRandomGenerator::global()->generate64());

    const QList<QueueEntry> &entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    int currentIndex() const { return m_current; }
    const QueueEntry *currentEntry() const;
    LoopMode loopMode() const { return m_loopMode; }
    bool shuffleEnabled() const { return m_shuffleEnabled; }
    const QList<int> &shuffleIndices() const { return m_shuffle; }

    // Entry indices in play order.
    QList<int> playOrder() const;
    // Position of an entry index in the play order, -1 when out of range.
    int playPosition(int entryIndex) const;

    // The entry to go to on "next": with loop one the current entry itself,
    // with loop all wrapping from the last in play order to the first, with
    // loop off -1 after the last. The same entry follows when an entry ends.
    int nextIndex() const;
    // The entry to go to on "previous", symmetrical to nextIndex().
    int previousIndex() const;

    // Replaces all entries; current is clamped into range (-1 when empty).
    void replace(QList<QueueEntry> entries, int current);
    void add(const QueueEntry &entry) { addAll({entry}); }
    // Appends entries. An empty queue gets entry 0 as its current entry. While
    // shuffled, the new entries take random places after the current entry's
    // place in play order, so that they are still to come.
    void addAll(const QList<QueueEntry> &entries);
    // Removes entries [start, end). Returns true when the current entry was
    // among them: then the first remaining entry after it in play order becomes
    // current, or, with none after it, the last remaining one before it.
    bool removeRange(int start, int end);
    bool removeAt(int index) { return removeRange(index, index + 1); }
    // Removes the given entries (any order, repeats allowed); the current
    // entry moves on as with removeRange().
    bool removeEntries(const QList<int> &indices);
    // Moves the entry at play position `from` to play position `to`; the
    // current entry stays current. With shuffle on only the shuffle order
    // changes, otherwise the entries themselves. False for a position out of range.
    bool moveInPlayOrder(int from, int to);
    // Puts entries right after the current one, in the entry order and in the
    // shuffle order alike, so that they come next whether shuffle is on or
    // off. An empty queue gets the first of them as its current entry.
    void insertNext(const QList<QueueEntry> &entries);
    // Appends entries at the end of the entry order and of the shuffle order.
    void append(const QList<QueueEntry> &entries);
    // Takes a saved shuffle order; false (nothing changed) unless it is a
    // permutation of the entry indices.
    bool setShuffleOrder(const QList<int> &order);
    // The entries after the current one in play order.
    QList<int> upcoming() const;
    // Returns false (and changes nothing) for an index out of range.
    bool setCurrentIndex(int index);
    void setLoopMode(LoopMode mode);
    void setShuffleEnabled(bool enabled);
    // Draws a new random shuffle order with the current entry first.
    void reshuffle();

    SequenceState state() const;
    // Grows with every change; lets a player publish only when something changed.
    quint64 revision() const { return m_revision; }

private:
    void drawShuffle();
    // Removes the entries for which `removed` holds; true when the current
    // entry was among them.
    template<typename Removed>
    bool removeWhere(Removed removed);
    void touch() { ++m_revision; }

    QList<QueueEntry> m_entries;
    QList<int> m_shuffle;
    int m_current = -1;
    LoopMode m_loopMode = LoopMode::Off;
    bool m_shuffleEnabled = false;
    quint64 m_revision = 0;
    QRandomGenerator m_random;
};

} // namespace halvane

// The order in which the queue is played: next/previous under the loop modes,
// with and without shuffle, and how edits move the current entry.
#include "platform/play_queue.h"

#include <QSet>
#include <QTest>

#include <algorithm>

using namespace halvane;

namespace {

// Every field of each entry is built from the same decimal string, so an entry's id, URL file name
// and third field all equal its number; makeEntries(3, 5) gives ids "5", "6", "7", which lets the
// tests compare queues with plain number lists.
QList<QueueEntry> makeEntries(int count, int firstId = 0)
{
    QList<QueueEntry> entries;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(firstId + i);
        entries.append({id, QUrl(QStringLiteral("http://media.test/%1.mp3").arg(id)), id});
    }
    return entries;
}

// The list is taken by value so sorting leaves the caller's copy alone; after sorting, a
// permutation of 0..size-1 must hold i at place i, so {2, 0, 1} passes for size 3 while {0, 0, 2}
// fails at place 1, and the final size check rejects a list of another length.
bool isPermutation(QList<int> order, int size)
{
    std::sort(order.begin(), order.end());
    for (int i = 0; i < order.size(); ++i)
        if (order[i] != i)
            return false;
    return order.size() == size;
}

QStringList ids(const QList<QueueEntry> &entries)
{
    QStringList result;
    for (const auto &e : entries)
        result.append(e.id);
    return result;
}

} // namespace

// Every test builds its own PlayQueue, and where shuffling matters it passes a fixed seed so the
// drawn order is the same on every run.
class TestPlayQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Positions are places in play order, so the same rows hold for the
    // shuffled order (whatever permutation was drawn) and the plain one.
    void nextAndPrevious_data()
    {
        QTest::addColumn<LoopMode>("loop");
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<int>("from");     // place in play order
        QTest::addColumn<int>("next");     // place, -1: none
        QTest::addColumn<int>("previous"); // place, -1: none

        // Each row is added twice, once plain and once shuffled, since the expected places hold
        // for either order.
        for (bool shuffled : {false, true}) {
            const char *s = shuffled ? "shuffled" : "in order";
            // With loop Off there is no previous before place 0 and no next after place 4, which
            // -1 marks.
            QTest::addRow("off, first, %s", s) << LoopMode::Off << shuffled << 0 << 1 << -1;
            QTest::addRow("off, middle, %s", s) << LoopMode::Off << shuffled << 2 << 3 << 1;
            QTest::addRow("off, last, %s", s) << LoopMode::Off << shuffled << 4 << -1 << 3;
            // Loop One returns the current place for both next and previous.
            QTest::addRow("one, first, %s", s) << LoopMode::One << shuffled << 0 << 0 << 0;
            QTest::addRow("one, last, %s", s) << LoopMode::One << shuffled << 4 << 4 << 4;
            // Loop All wraps around: previous of place 0 is place 4, and next of place 4 is place
            // 0.
            QTest::addRow("all, first, %s", s) << LoopMode::All << shuffled << 0 << 1 << 4;
            QTest::addRow("all, middle, %s", s) << LoopMode::All << shuffled << 2 << 3 << 1;
            QTest::addRow("all, last, %s", s) << LoopMode::All << shuffled << 4 << 0 << 3;
        }
    }

    void nextAndPrevious()
    {
        QFETCH(LoopMode, loop);
        QFETCH(bool, shuffled);
        QFETCH(int, from);
        QFETCH(int, next);
        QFETCH(int, previous);

        PlayQueue queue(42);
        queue.replace(makeEntries(5), 0);
        queue.setShuffleEnabled(shuffled);
        queue.setLoopMode(loop);
        // The order is read after shuffle and loop are set, and places are turned into entry
        // indexes through it; from 2 makes order[2] current and expects order[3] next and order[1]
        // previous.
        const QList<int> order = queue.playOrder();
        QVERIFY(isPermutation(order, 5));
        if (!shuffled)
            QCOMPARE(order, QList<int>({0, 1, 2, 3, 4}));

        QVERIFY(queue.setCurrentIndex(order[from]));
        QCOMPARE(queue.nextIndex(), next < 0 ? -1 : order[next]);
        QCOMPARE(queue.previousIndex(), previous < 0 ? -1 : order[previous]);
    }

    void emptyQueueHasNoCurrentEntry()
    {
        PlayQueue queue;
        QCOMPARE(queue.currentIndex(), -1);
        QCOMPARE(queue.nextIndex(), -1);
        QCOMPARE(queue.previousIndex(), -1);
        QVERIFY(!queue.setCurrentIndex(0));

        // With three entries a start of 7 lands on the last one, index 2.
        queue.replace(makeEntries(3), 7); // clamped
        QCOMPARE(queue.currentIndex(), 2);
        queue.replace({}, 0);
        QCOMPARE(queue.currentIndex(), -1);
        // Adding to an empty queue makes the first added entry current.
        queue.addAll(makeEntries(2));
        QCOMPARE(queue.currentIndex(), 0);
        // The shuffle indices are kept in step with the entries even while shuffle is off.
        QVERIFY(isPermutation(queue.shuffleIndices(), 2));
    }

    // Entry order 0..5, current entry 2, shuffle off.
    void removeAdjustsCurrent_data()
    {
        // Rows remove the half-open range [start, end) from six entries with entry 2 current;
        // removeRange reports whether the current entry was among them.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("currentRemoved");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("remaining");

        QTest::newRow("after current") << 4 << 5 << false << 2 << QStringList{"0", "1", "2", "3", "5"};
        // Removing entries before the current one shifts its index down by the count: removing [0,
        // 1) moves 2 to 1, removing [0, 2) moves it to 0.
        QTest::newRow("before current") << 0 << 1 << false << 1 << QStringList{"1", "2", "3", "4", "5"};
        QTest::newRow("range before current") << 0 << 2 << false << 0 << QStringList{"2", "3", "4", "5"};
        // The removed current entry's index is taken by the first entry after the range, "3" here
        // and "4" for the range [1, 4).
        QTest::newRow("current: the next takes its place") << 2 << 3 << true << 2 << QStringList{"0", "1", "3", "4", "5"};
        QTest::newRow("range over current") << 1 << 4 << true << 1 << QStringList{"0", "4", "5"};
        // Nothing follows the range, so the current index falls back to the entry before it, index
        // 1.
        QTest::newRow("current to the end: the one before") << 2 << 6 << true << 1 << QStringList{"0", "1"};
        QTest::newRow("all, as from 0 to the length") << 0 << 6 << true << -1 << QStringList{};
        // An empty or out-of-range span changes nothing and reports that the current entry was not
        // removed.
        QTest::newRow("empty range") << 3 << 3 << false << 2 << QStringList{"0", "1", "2", "3", "4", "5"};
        QTest::newRow("out of range") << 6 << 9 << false << 2 << QStringList{"0", "1", "2", "3", "4", "5"};
    }

    void removeAdjustsCurrent()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, currentRemoved);
        QFETCH(int, current);
        QFETCH(QStringList, remaining);

        PlayQueue queue;
        queue.replace(makeEntries(6), 2);
        QCOMPARE(queue.removeRange(start, end), currentRemoved);
        QCOMPARE(queue.currentIndex(), current);
        QCOMPARE(ids(queue.entries()), remaining);
        QVERIFY(isPermutation(queue.shuffleIndices(), int(remaining.size())));
    }

    // While shuffled, removal keeps the order of the rest and moves on in play order.
    void removeWhileShuffled_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::newRow("one entry") << 3 << 4;
        QTest::newRow("a range") << 1 << 5;
        QTest::newRow("the current one") << 2 << 3;
        QTest::newRow("from 0") << 0 << 3;
    }

    void removeWhileShuffled()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        // Twenty seeds give twenty permutations, so the rules are checked against many positions
        // of the removed ids.
        for (quint64 seed = 1; seed <= 20; ++seed) {
            PlayQueue queue(seed);
            queue.replace(makeEntries(8), 2);
            queue.setShuffleEnabled(true);
            queue.reshuffle();
            // Move the current entry into the middle of the play order.
            QVERIFY(queue.setCurrentIndex(queue.playOrder()[4]));
            // The effective sequence lists the entries in play order, so this snapshot is the old
            // play order.
            const QStringList before = ids(queue.state().effectiveSequence);
            const QString currentId = queue.currentEntry()->id;

            queue.removeRange(start, end);

            QStringList expected = before;
            QStringList gone;
            // Entry i has id "i", so the removed ids are start..end-1.
            for (int i = start; i < end; ++i)
                gone.append(QString::number(i));
            expected.removeIf([&](const QString &id) { return gone.contains(id); });
            QCOMPARE(ids(queue.state().effectiveSequence), expected);
            QVERIFY(isPermutation(queue.shuffleIndices(), 8 - (end - start)));

            // The current entry, or the first survivor after it in the old play order.
            QString expectedCurrent;
            // The walk starts at the current entry's old place and takes the first id not removed;
            // for the row "the current one" that is the entry right after it in the old play
            // order.
            for (int p = int(before.indexOf(currentId)); p < before.size() && expectedCurrent.isEmpty(); ++p)
                if (!gone.contains(before[p]))
                    expectedCurrent = before[p];
            QCOMPARE(queue.currentEntry()->id, expectedCurrent);
        }
    }

    void addWhileShuffled()
    {
        for (quint64 seed = 1; seed <= 20; ++seed) {
            PlayQueue queue(seed);
            queue.replace(makeEntries(5), 3);
            queue.setShuffleEnabled(true);
            queue.setCurrentIndex(queue.playOrder()[2]);
            const QStringList before = ids(queue.state().effectiveSequence);
            const int current = queue.currentIndex();

            // Entries 5 to 7 come in as a batch and entry 8 singly, giving 5 + 3 + 1 = 9 entries.
            queue.addAll(makeEntries(3, 5));
            queue.add(makeEntries(1, 8).first());

            QCOMPARE(queue.size(), 9);
            QCOMPARE(queue.currentIndex(), current);
            QVERIFY(isPermutation(queue.shuffleIndices(), 9));
            const QStringList after = ids(queue.state().effectiveSequence);
            // The earlier entries keep their order; the new ones all come after the current one.
            QStringList old = after;
            // Ids 5 and up are the new entries; dropping them must leave the old play order
            // unchanged.
            old.removeIf([](const QString &id) { return id.toInt() >= 5; });
            QCOMPARE(old, before);
            // playPosition maps an entry index to its place in play order, so every new id must
            // sit at a later place than the current entry.
            const int currentPlace = queue.playPosition(current);
            for (int id = 5; id < 9; ++id)
                QVERIFY2(after.indexOf(QString::number(id)) > currentPlace, qPrintable(after.join(' ')));
        }
        // Without shuffle they are simply appended.
        PlayQueue plain;
        plain.replace(makeEntries(2), 1);
        plain.addAll(makeEntries(2, 2));
        QCOMPARE(ids(plain.state().effectiveSequence), QStringList({"0", "1", "2", "3"}));
    }

    void reshuffleKeepsCurrentFirst()
    {
        PlayQueue queue(7);
        queue.replace(makeEntries(6), 4);
        queue.setShuffleEnabled(true);
        QSet<QList<int>> orders;
        for (int round = 0; round < 10; ++round) {
            // Each reshuffle must raise the revision, so a watcher comparing revisions sees every
            // redraw.
            const quint64 revision = queue.revision();
            queue.reshuffle();
            QVERIFY(queue.revision() > revision);
            QVERIFY(isPermutation(queue.shuffleIndices(), 6));
            // Each redraw puts the current entry, 4, at place 0, so with the queue's loop mode
            // untouched there is no previous entry.
            QCOMPARE(queue.shuffleIndices().first(), 4);
            QCOMPARE(queue.currentIndex(), 4);
            QCOMPARE(queue.previousIndex(), -1);
            orders.insert(queue.shuffleIndices());
        }
        // Ten redraws from seed 7 must give at least two distinct orders, showing that reshuffle
        // draws anew.
        QVERIFY2(orders.size() > 1, "each redraw gave the same order");
    }

    void stateListsThePlayOrder()
    {
        PlayQueue queue(3);
        queue.replace(makeEntries(4), 1);
        queue.setLoopMode(LoopMode::All);
        SequenceState s = queue.state();
        // Without shuffle the effective sequence is the entry order.
        QCOMPARE(ids(s.effectiveSequence), QStringList({"0", "1", "2", "3"}));
        QCOMPARE(s.currentIndex, 1);
        QCOMPARE(s.loopMode, LoopMode::All);
        QVERIFY(!s.shuffleEnabled);

        queue.setShuffleEnabled(true);
        s = queue.state();
        QVERIFY(s.shuffleEnabled);
        // While shuffled, the play order is the shuffle indices, and place k of the effective
        // sequence holds entries[shuffleIndices[k]].
        QCOMPARE(s.playOrder, s.shuffleIndices);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(s.effectiveSequence[k], s.entries[s.shuffleIndices[k]]);
        QCOMPARE(s.effectiveSequence.first().tag, QVariant(QStringLiteral("1"))); // current first, tag carried
    }
};

// The tests run without a GUI application object, and the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPlayQueue)
#include "tst_play_queue.moc"

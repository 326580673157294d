// The test double keeps the queue like the real player and lets a test play
// out exact event orders.
#include "platform/fake_audio_player.h"

#include "tracked_task.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace halvane;
using namespace halvane::testing;
using namespace std::chrono_literals;

namespace {

// Builds count entries whose id is the index as text and whose URL ends in <index>.mp3. The
// failure test looks for the URL of entry 0 in the error message.
QList<QueueEntry> makeEntries(int count)
{
    QList<QueueEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({QString::number(i), QUrl(QStringLiteral("http://media.test/%1.mp3").arg(i)), i});
    return entries;
}

} // namespace

class TestFakeAudioPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three completions from entry 0 of three. Off moves to 1, then 2, then stays at 2 and ends
    // Completed. One stays at 0 and Ready. All wraps from 2 back to 0.
    void completingEntriesFollowsTheLoopMode_data()
    {
        QTest::addColumn<LoopMode>("loop");
        QTest::addColumn<QList<int>>("indices"); // current index after each completion
        QTest::addColumn<ProcessingState>("finalState");
        QTest::newRow("off") << LoopMode::Off << QList<int>{1, 2, 2} << ProcessingState::Completed;
        QTest::newRow("one") << LoopMode::One << QList<int>{0, 0, 0} << ProcessingState::Ready;
        QTest::newRow("all") << LoopMode::All << QList<int>{1, 2, 0} << ProcessingState::Ready;
    }

    void completingEntriesFollowsTheLoopMode()
    {
        QFETCH(LoopMode, loop);
        QFETCH(QList<int>, indices);
        QFETCH(ProcessingState, finalState);

        FakeAudioPlayer player;
        player.setLoopMode(loop);
        // track() starts both operations without blocking; QTRY_VERIFY spins the event loop until
        // both have finished.
        auto loaded = track(player.setSource(makeEntries(3), 0));
        auto played = track(player.play());
        QTRY_VERIFY(loaded->done && played->done);
        QCOMPARE(player.processingState(), ProcessingState::Ready);
        QVERIFY(player.playing());

        for (int index : indices) {
            player.setDuration(5s);
            player.completeCurrent();
            QCOMPARE(player.currentIndex(), index);
        }
        QCOMPARE(player.processingState(), finalState);
        QVERIFY(player.playing()); // completed leaves the wish to play, as the real player does
        // The call log names the loop mode by its enum key, hence QMetaEnum. setDuration and
        // completeCurrent add nothing to it.
        QCOMPARE(player.calls(), QStringList({QStringLiteral("setLoopMode %1").arg(QMetaEnum::fromType<LoopMode>().valueToKey(int(loop))),
                                              "setSource 3 0 0 1", "play"}));
    }

    void eventsComeInTheOrderTheTestPlays()
    {
        FakeAudioPlayer player;
        QSignalSpy events(&player, &AudioPlayer::playbackEvent);
        QSignalSpy sequences(&player, &AudioPlayer::sequenceStateChanged);
        // The task is dropped unawaited; the sequence state is already emitted when setSource
        // returns.
        player.setSource(makeEntries(2), 1, 0us, false);
        QCOMPARE(sequences.count(), 1);
        QCOMPARE(sequences.last().first().value<SequenceState>().currentIndex, 1);

        // The events of setSource are discarded, so only the scripted ones below are counted.
        events.clear();
        player.setProcessingState(ProcessingState::Loading);
        player.setProcessingState(ProcessingState::Buffering);
        // A buffered-position change emits a playback event carrying the current state, which is
        // why Buffering appears twice.
        player.setBufferedPosition(2s);
        player.setPosition(1s); // progress only: no playback event
        player.setProcessingState(ProcessingState::Ready);
        QList<ProcessingState> states;
        for (const auto &args : events)
            states.append(args.first().value<PlaybackEvent>().processingState);
        QCOMPARE(states, QList<ProcessingState>({ProcessingState::Loading, ProcessingState::Buffering,
                                                 ProcessingState::Buffering, ProcessingState::Ready}));
        // The last event carries the positions and index set before it, although setPosition
        // itself emitted nothing.
        const auto last = events.last().first().value<PlaybackEvent>();
        QCOMPARE(last.bufferedPosition, 2s);
        QCOMPARE(last.updatePosition, 1s);
        QCOMPARE(last.currentIndex, 1);
    }

    void scriptedFailuresAndHeldOperations()
    {
        FakeAudioPlayer player;
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        player.setSource(makeEntries(2), 0, 0us, false);

        // The next operation fails with this text; the message also names the current entry's URL,
        // and the failure leaves the player Idle without the wish to play.
        player.failNext(QStringLiteral("HTTP error 404"));
        auto failed = track(player.play());
        QTRY_VERIFY(failed->done);
        QVERIFY(failed->error.contains("http://media.test/0.mp3"));
        QVERIFY(failed->error.contains("HTTP error 404"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QVERIFY(!player.playing());

        // With operations held, play() sets the wish to play at once, but its task finishes only
        // at settlePending().
        player.holdOperations(true);
        auto held = track(player.play());
        // Running the event loop for 50 ms shows that the task is held, not just not yet resumed.
        QTest::qWait(50);
        QVERIFY(!held->done);
        QVERIFY(player.playing());
        player.settlePending();
        QTRY_VERIFY(held->done);
        QCOMPARE(held->error, QString());

        // failCurrent() emits the error at once, for entry 0, and clears the wish to play.
        player.failCurrent(QStringLiteral("the stream broke off"));
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.last().first().value<PlayerFailure>().index, 0);
        QVERIFY(!player.playing());
    }
};

QTEST_GUILESS_MAIN(TestFakeAudioPlayer)
#include "tst_fake_audio_player.moc"

// The sleep timer: at the minute mark (a clock of the test's, so nothing
// waits minutes) and at the end of the message (the real engine playing a
// short recording to its end, also on repeat), the fade of the last 10 s,
// the pause, the volume back on the next play, a change cancelling what ran,
// and the minutes standing still while playback is paused.
#include "listening_rig.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using namespace halvane::testing;

namespace {

// The wall clock of a test: it moves only when told.
struct TestClock {
    qint64 now = 1000000;
    SleepTimer::Clock clock()
    {
        return [this] { return now; };
    }
};

constexpr int kTick = 2000; // ms: a few of the timer's looks

} // namespace

class TestSleepTimer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestClock m_clock;
    std::unique_ptr<ListeningRig> m_rig;

    SleepTimer &timer() { return *m_rig->aids->sleepTimer(); }
    MyAudioHandler &handler() { return *m_rig->handler; }
    bool playing() { return handler().playbackState().playing; }

private slots:
    void init()
    {
        ListeningAids::Options options;
        options.clock = m_clock.clock();
        m_rig = std::make_unique<ListeningRig>(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction())),
                                               std::move(options));
    }

    void cleanup()
    {
        m_rig.reset();
    }

    void theChoices()
    {
        QCOMPARE(SleepTimer::choices(), (QList<int>{0, 5, 15, 30, 45, 60, -1}));
        QSignalSpy changed(&timer(), &SleepTimer::choiceChanged);
        timer().choose(7); // not a choice
        QCOMPARE(timer().choice(), 0);
        QCOMPARE(changed.count(), 0);
    }

    void remainingAtTheStart_data()
    {
        QTest::addColumn<int>("minutes");
        for (int minutes : {5, 15, 30, 45, 60}) {
            QTest::addRow("%d min", minutes) << minutes;
        }
    }

    void remainingAtTheStart()
    {
        QFETCH(int, minutes);
        // The minutes count while playback plays.
        QVERIFY(m_rig->playList({message(u"long"_s)}));
        timer().choose(minutes);
        QVERIFY(timer().isActive());
        QCOMPARE(timer().remainingMs(), qint64(minutes) * 60000);
        m_clock.now += 1500;
        // Whole seconds, rounded up.
        QTRY_COMPARE_WITH_TIMEOUT(timer().remainingMs(), qint64(minutes) * 60000 - 1000, kTick);
        timer().choose(SleepTimer::off);
        QCOMPARE(timer().remainingMs(), -1);
    }

    // At the minute mark: the last 10 s fade the volume, then playback
    // pauses with the volume down; the next play brings it back.
    void firesAtTheMinuteMark()
    {
        QVERIFY(m_rig->playList({message(u"long"_s)}));
        QSignalSpy fired(&timer(), &SleepTimer::fired);
        timer().choose(5);
        m_clock.now += 4 * 60000 + 45000; // 15 s left: not fading yet
        QTRY_COMPARE_WITH_TIMEOUT(timer().remainingMs(), 15000, kTick);
        QCOMPARE(handler().volume(), 1.0);
        QVERIFY(playing());

        m_clock.now += 10000; // 5 s left: half way down
        QTRY_VERIFY_WITH_TIMEOUT(handler().volume() <= 0.5 && handler().volume() > 0.3, kTick);
        QVERIFY(playing());
        QCOMPARE(fired.count(), 0);

        m_clock.now += 5000; // the mark
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, kTick);
        QTRY_VERIFY(!playing());
        QCOMPARE(handler().volume(), 0.0);
        QVERIFY(!timer().isActive());
        QCOMPARE(timer().remainingMs(), -1);

        // A manual play: the volume is back, the timer stays off.
        settle(handler().play());
        QTRY_VERIFY(playing());
        QCOMPARE(handler().volume(), 1.0);
        QVERIFY(!timer().isActive());
    }

    // At the end of the message: the time left is the message's, the volume
    // fades and playback pauses before the next message plays on.
    void firesAtTheEndOfTheMessage()
    {
        QVERIFY(m_rig->playList({message(u"short"_s, u"short"_s), message(u"next"_s)}));
        QSignalSpy fired(&timer(), &SleepTimer::fired);
        timer().choose(SleepTimer::endOfMessage);
        QTRY_VERIFY_WITH_TIMEOUT(timer().remainingMs() > 0 && timer().remainingMs() <= 5000, kTick);
        // The 5 s recording is within its last 10 s from the start: fading.
        QTRY_VERIFY_WITH_TIMEOUT(handler().volume() < 1.0, kTick);
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 10000);
        QTRY_VERIFY(!playing());
        QCOMPARE(handler().volume(), 0.0);
        QVERIFY(!timer().isActive());
        // Paused at the end of the message or at the start of the next one.
        const bool atTheEnd = handler().mediaItem()->number() == u"short"_s && handler().position() > 4s;
        const bool atTheNext = handler().mediaItem()->number() == u"next"_s && handler().position() < 1s;
        QVERIFY2(atTheEnd || atTheNext, qPrintable(handler().mediaItem()->number()));

        settle(handler().play());
        QTRY_VERIFY(playing());
        QCOMPARE(handler().volume(), 1.0);
    }

    // Repeating one message, "the end of this message" is the end of the
    // loop under way: playback pauses there (or at the start of the next
    // loop) instead of going round again.
    void repeatOneStopsAtTheEndOfTheLoop()
    {
        QVERIFY(m_rig->playList({message(u"short"_s, u"short"_s), message(u"next"_s)}));
        settle(handler().setRepeatMode(RepeatMode::One));
        QTRY_COMPARE(handler().playbackState().repeatMode, RepeatMode::One);
        QSignalSpy fired(&timer(), &SleepTimer::fired);
        // Where playback stood as the timer fired.
        std::chrono::microseconds firedAt{-1};
        connect(&timer(), &SleepTimer::fired, this, [&] { firedAt = handler().position(); });
        timer().choose(SleepTimer::endOfMessage);
        QTRY_VERIFY_WITH_TIMEOUT(timer().remainingMs() > 0, kTick);
        const qint64 left = timer().remainingMs();
        QVERIFY(left <= 6000); // the 5 s recording, rounded up to whole seconds
        // Within this loop, with some room for the engine: never a second loop.
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, int(left) + 2500);
        QVERIFY2(firedAt > 4s || firedAt < 1s, qPrintable(QString::number(ms(firedAt))));
        QTRY_VERIFY(!playing());
        QCOMPARE(handler().mediaItem()->number(), u"short"_s);
        QCOMPARE(handler().volume(), 0.0);
        QVERIFY(!timer().isActive());
        settle(handler().setRepeatMode(RepeatMode::None));
    }

    // The minutes count only while playback plays: paused, the time left
    // stands still (and the timer says it is held) however long the pause;
    // playing again, it counts on from there.
    void aPauseHoldsTheMinutes()
    {
        QVERIFY(m_rig->playList({message(u"long"_s)}));
        QSignalSpy fired(&timer(), &SleepTimer::fired);
        QSignalSpy held(&timer(), &SleepTimer::heldChanged);
        timer().choose(5);
        QVERIFY(!timer().isHeld());
        m_clock.now += 60000;
        QTRY_COMPARE_WITH_TIMEOUT(timer().remainingMs(), 4 * 60000, kTick);

        settle(handler().pause());
        QTRY_VERIFY(timer().isHeld());
        QCOMPARE(held.count(), 1);
        m_clock.now += 60 * 60000; // an evening
        QCOMPARE(timer().remainingMs(), 4 * 60000);

        settle(handler().play());
        QTRY_VERIFY(playing());
        QTRY_VERIFY(!timer().isHeld());
        m_clock.now += 60000;
        QTRY_COMPARE_WITH_TIMEOUT(timer().remainingMs(), 3 * 60000, kTick);
        QCOMPARE(fired.count(), 0);
        QCOMPARE(handler().volume(), 1.0);
        m_clock.now += 3 * 60000;
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, kTick);
        QTRY_VERIFY(!playing());
        // Off, the timer holds nothing.
        QVERIFY(!timer().isHeld());
    }

    // A message changed by the listener before its end is followed: the
    // timer then waits for the end of the new one.
    void aSkipFollowsTheNewMessage()
    {
        QVERIFY(m_rig->playList({message(u"first"_s), message(u"second"_s)}));
        QSignalSpy fired(&timer(), &SleepTimer::fired);
        timer().choose(SleepTimer::endOfMessage);
        settle(handler().skipToNext());
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->ready() && handler().mediaItem()->number() == u"second"_s, kPlayTimeout);
        // Once it has looked at the new message it counts to its end.
        QTRY_VERIFY_WITH_TIMEOUT(timer().remainingMs() > 90000, kTick);
        QCOMPARE(fired.count(), 0);
        QVERIFY(playing());
        QVERIFY(timer().isActive());
    }

    // A change cancels the running timer, its fade too: another choice
    // starts afresh, "off" stops it.
    void aChangeCancels()
    {
        QVERIFY(m_rig->playList({message(u"long"_s)}));
        QSignalSpy fired(&timer(), &SleepTimer::fired);
        timer().choose(5);
        m_clock.now += 5 * 60000 - 4000; // fading
        QTRY_VERIFY_WITH_TIMEOUT(handler().volume() < 0.5, kTick);

        timer().choose(15);
        QCOMPARE(handler().volume(), 1.0);
        QCOMPARE(timer().remainingMs(), 15 * 60000);
        m_clock.now += 5000; // past the first mark
        // It has looked at the clock since: the new mark counts.
        QTRY_COMPARE_WITH_TIMEOUT(timer().remainingMs(), 15 * 60000 - 5000, kTick);
        QCOMPARE(fired.count(), 0);
        QVERIFY(playing());

        timer().choose(SleepTimer::off);
        QVERIFY(!timer().isActive()); // nothing looks at the clock any more
        m_clock.now += 15 * 60000;
        QCoreApplication::processEvents();
        QCOMPARE(fired.count(), 0);
        QVERIFY(playing());
        QCOMPARE(handler().volume(), 1.0);
    }

    // A pause and play during the fade: the listener is awake, the volume
    // comes back and the timer is off.
    void aPlayDuringTheFadeCancels()
    {
        QVERIFY(m_rig->playList({message(u"long"_s)}));
        timer().choose(5);
        m_clock.now += 5 * 60000 - 5000;
        QTRY_VERIFY_WITH_TIMEOUT(handler().volume() < 0.6, kTick);
        settle(handler().pause());
        settle(handler().play());
        QTRY_VERIFY(playing());
        QCOMPARE(handler().volume(), 1.0);
        QVERIFY(!timer().isActive());
        m_clock.now += 10000;
        QCoreApplication::processEvents();
        QVERIFY(playing());
    }
};

QTEST_GUILESS_MAIN(TestSleepTimer)
#include "tst_sleep_timer.moc"

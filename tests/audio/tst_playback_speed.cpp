// The playback speed: the steps it takes, that the engine plays at it (the
// position runs faster in the recording's own time) on the next message too,
// and that it is kept across a restart. Real libmpv without output and real
// SQLite files.
#include "listening_rig.h"

#include "support/raw_sql.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using namespace halvane::testing;

class TestPlaybackSpeed : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // How fast the position runs against the wall clock over `wallMs`.
    static double rate(MyAudioHandler &handler, int wallMs)
    {
        QElapsedTimer clock;
        const qint64 from = ms(handler.position());
        clock.start();
        QTest::qWait(wallMs);
        return double(ms(handler.position()) - from) / double(clock.elapsed());
    }

private slots:
    void snapped_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("speed");
        QTest::newRow("below the range") << 0.2 << 0.5;
        QTest::newRow("the slowest") << 0.5 << 0.5;
        QTest::newRow("between steps, nearer below") << 1.23 << 1.2;
        QTest::newRow("between steps, nearer above") << 1.47 << 1.5;
        QTest::newRow("normal") << 1.0 << 1.0;
        QTest::newRow("the fastest") << 3.0 << 3.0;
        QTest::newRow("above the range") << 4.0 << 3.0;
        QTest::newRow("not a number") << std::nan("") << 1.0;
    }

    void snapped()
    {
        QFETCH(double, asked);
        QFETCH(double, speed);
        QCOMPARE(PlaybackSpeed::snapped(asked), speed);
    }

    // Every step from 0.5 to 3.0 is a speed of its own: 26 of them.
    void stepsOfATenth()
    {
        QSet<double> speeds;
        for (double asked = 0.5; asked <= 3.0 + 1e-9; asked += 0.1) {
            speeds.insert(PlaybackSpeed::snapped(asked));
        }
        QCOMPARE(speeds.size(), 26);
    }

    // Chosen while one message plays, the speed holds on the next one: the
    // position, in the recording's own time, runs at twice the wall clock.
    void keptAcrossATrackChange()
    {
        ListeningRig rig(m_dir.filePath(u"change"_s));
        PlaybackSpeed &speed = *rig.aids->speed();
        QVERIFY(rig.playList({message(u"first"_s), message(u"second"_s)}));
        speed.setSpeed(2.0);
        QCOMPARE(speed.speed(), 2.0);
        QCOMPARE(rig.handler->playbackState().speed, 2.0);
        settle(rig.handler->skipToNext());
        QTRY_VERIFY_WITH_TIMEOUT(rig.ready() && rig.handler->mediaItem()->number() == u"second"_s, kPlayTimeout);
        QCOMPARE(speed.speed(), 2.0);
        // Under load the engine may fall behind, never ahead: at 2× it runs
        // clearly faster than 1×.
        const double fast = rate(*rig.handler, 1500);
        QVERIFY2(fast > 1.5 && fast < 2.3, qPrintable(QString::number(fast)));
        // Durations stay the recording's own.
        QCOMPARE(rig.handler->mediaItem()->duration.value_or(0us) / 1s, 100);

        speed.setSpeed(1.0);
        QTest::qWait(300); // the engine's first reports after the change still catch up
        const double normal = rate(*rig.handler, 1500);
        QVERIFY2(normal > 0.6 && normal < 1.4, qPrintable(QString::number(normal)));
    }

    // The choice is kept in our own database, not in the catalogue's
    // settings; the next run plays at it from the start.
    void keptAcrossARestart()
    {
        const QString folder = m_dir.filePath(u"restart"_s);
        {
            ListeningRig first(folder);
            QCOMPARE(first.handler->player().speed(), 1.0);
            first.aids->speed()->setSpeed(1.5);
            QTRY_COMPARE(first.settings->playbackSpeed(), 1.5);
        }
        QCOMPARE(rawQuery(QDir(folder).filePath(u"halvane.db"_s),
                          u"SELECT value FROM user_setting WHERE key = 'playbackSpeed'"_s),
                 QStringList{u"1.5"_s});
        QCOMPARE(rawQuery(QDir(folder).filePath(u"message_db.db"_s), u"SELECT count(*) FROM settings"_s),
                 QStringList{u"0"_s});
        ListeningRig second(folder);
        QCOMPARE(second.handler->player().speed(), 1.5);
        QCOMPARE(second.aids->speed()->speed(), 1.5);
        QVERIFY(second.playList({message(u"again"_s)}));
        QCOMPARE(second.handler->playbackState().speed, 1.5);
    }

    // Changed again before the first change is stored: the last choice holds,
    // in the engine and in the database.
    void aQuickChangeBackHolds()
    {
        const QString folder = m_dir.filePath(u"quick"_s);
        {
            ListeningRig rig(folder);
            rig.aids->speed()->setSpeed(1.5);
            rig.aids->speed()->setSpeed(1.0);
            rig.drain();
            QCOMPARE(rig.handler->player().speed(), 1.0);
            QCOMPARE(rig.aids->speed()->speed(), 1.0);
            QCOMPARE(rig.settings->playbackSpeed(), 1.0);
        }
        ListeningRig again(folder);
        QCOMPARE(again.handler->player().speed(), 1.0);
    }

    // A stored speed that is not one (a damaged or foreign value) plays at
    // normal speed; one out of range is brought into it.
    void aStoredSpeedIsChecked_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("speed");
        QTest::newRow("not a number") << u"fast"_s << 1.0;
        QTest::newRow("negative") << u"-2"_s << 1.0;
        QTest::newRow("too fast") << u"8"_s << 3.0;
        QTest::newRow("off the steps") << u"1.73"_s << 1.7;
    }

    void aStoredSpeedIsChecked()
    {
        QFETCH(QString, stored);
        QFETCH(double, speed);
        const QString folder = m_dir.filePath(u"stored-"_s + QString::fromLatin1(QTest::currentDataTag()));
        {
            ListeningRig first(folder); // makes our own database
        }
        rawQuery(QDir(folder).filePath(u"halvane.db"_s),
                 u"INSERT INTO user_setting(key, value) VALUES ('playbackSpeed', '%1')"_s.arg(stored));
        ListeningRig rig(folder);
        QCOMPARE(rig.handler->player().speed(), speed);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackSpeed)
#include "tst_playback_speed.moc"

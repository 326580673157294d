// Resuming where a message stopped: the margins at both ends, the places
// written on pause, track change, stop and quit, a start at the kept place
// and back to the beginning, a restart over the same files, and what a crash
// between two writes loses. Real libmpv without output and real SQLite files.
#include "listening_rig.h"

#include "support/raw_sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using namespace halvane::testing;

using Duration = std::chrono::microseconds;

class TestResumeKeeper : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The recording "long" lasts 100 s.
    const Duration m_length = 100s;

private slots:
    void worthKeeping_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<qint64>("durationMs"); // -1: not known
        QTest::addColumn<bool>("kept");
        QTest::newRow("at the start") << 0LL << 100000LL << false;
        QTest::newRow("30 s in") << 30000LL << 100000LL << false;
        QTest::newRow("just past 30 s in") << 30001LL << 100000LL << true;
        QTest::newRow("the middle") << 50000LL << 100000LL << true;
        QTest::newRow("just short of 30 s before the end") << 69999LL << 100000LL << true;
        QTest::newRow("30 s before the end") << 70000LL << 100000LL << false;
        QTest::newRow("at the end") << 100000LL << 100000LL << false;
        QTest::newRow("a message of 60 s has no middle") << 30500LL << 60000LL << false;
        QTest::newRow("length not known, 31 s in") << 31000LL << -1LL << true;
        QTest::newRow("length not known, 29 s in") << 29000LL << -1LL << false;
    }

    void worthKeeping()
    {
        QFETCH(qint64, positionMs);
        QFETCH(qint64, durationMs);
        QFETCH(bool, kept);
        const std::optional<Duration> duration =
            durationMs < 0 ? std::nullopt : std::optional<Duration>(std::chrono::milliseconds(durationMs));
        QCOMPARE(ResumeKeeper::worthKeeping(std::chrono::milliseconds(positionMs), duration), kept);
    }

    // Paused at a place, the place is kept or forgotten by the margins; a
    // place kept before is forgotten when the message is left within them.
    void pauseKeepsOrForgetsByTheMargins_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("kept");
        QTest::newRow("29 s in") << 29 << false;
        QTest::newRow("31 s in") << 31 << true;
        QTest::newRow("31 s before the end") << 69 << true;
        QTest::newRow("29 s before the end") << 71 << false;
    }

    void pauseKeepsOrForgetsByTheMargins()
    {
        QFETCH(int, seconds);
        QFETCH(bool, kept);
        ListeningRig rig(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag())));
        const QString number = u"47-0101"_s;
        QVERIFY(rig.playList({message(number)}));
        // A place kept before, in the middle.
        QVERIFY(rig.seekTo(50s));
        settle(rig.handler->pause());
        QTRY_VERIFY_WITH_TIMEOUT(rig.kept(number).value_or(0) >= 50000, 5000);

        settle(rig.handler->play());
        QVERIFY(rig.seekTo(std::chrono::seconds(seconds)));
        settle(rig.handler->pause());
        const qint64 at = ms(rig.handler->position());
        QVERIFY2(at >= seconds * 1000 && at < seconds * 1000 + 2000, qPrintable(QString::number(at)));
        rig.drain();
        // The place as it was when playback paused (the engine may still
        // have moved a few ms since).
        const std::optional<qint64> place = rig.kept(number);
        QCOMPARE(place.has_value(), kept);
        if (kept) {
            QVERIFY2(std::abs(*place - at) < 300, qPrintable(u"kept %1, paused at %2"_s.arg(*place).arg(at)));
        }
    }

    // Playing the message again starts at the kept place and says so; "from
    // the beginning" goes back to 0 and forgets the place.
    void startingAgainResumesAndFromTheBeginningForgets()
    {
        ListeningRig rig(m_dir.filePath(u"again"_s));
        const QString number = u"47-0202"_s;
        QSignalSpy resumed(&rig.resume(), &ResumeKeeper::resumed);
        QVERIFY(rig.playList({message(number)}));
        QCOMPARE(resumed.count(), 0); // nothing was kept
        QVERIFY(rig.seekTo(45s));
        settle(rig.handler->stop()); // a stop keeps the place too
        rig.drain();
        const std::optional<qint64> place = rig.kept(number);
        QVERIFY(place && *place >= 45000 && *place < 47000);

        QVERIFY(rig.playList({message(u"other"_s), message(number)}, 1));
        QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, kPlayTimeout);
        QCOMPARE(resumed.at(0).at(0).toString(), number);
        QCOMPARE(resumed.at(0).at(1).toLongLong(), *place);
        QCOMPARE(rig.resume().resumedNumber(), number);
        QTRY_VERIFY_WITH_TIMEOUT(rig.ready() && ms(rig.handler->position()) >= *place, kPlayTimeout);
        QVERIFY(ms(rig.handler->position()) < *place + 3000);

        rig.resume().startFromBeginning();
        QTRY_VERIFY_WITH_TIMEOUT(rig.ready() && rig.handler->position() < 3s, kPlayTimeout);
        QCOMPARE(rig.resume().resumedNumber(), QString());
        rig.drain();
        QCOMPARE(rig.kept(number), std::nullopt);
        QCOMPARE(resumed.count(), 1);
    }

    // Each audio source has its own recording of a message, and each keeps
    // its own place: a place left in one is not applied to the others.
    void placesStayWithTheirRecording_data()
    {
        QTest::addColumn<QString>("kept");
        QTest::newRow("Chinese standard") << u"32k"_s;
        QTest::newRow("Chinese HD") << u"128k"_s;
        QTest::newRow("English") << u"32ke"_s;
    }
    void placesStayWithTheirRecording()
    {
        QFETCH(QString, kept);
        const QString folder = m_dir.filePath(u"sources-"_s + kept);
        ListeningRig rig(folder);
        const QString number = u"47-0303"_s;
        const QStringList sources{u"32k"_s, u"128k"_s, u"32ke"_s};
        // The three recordings, laid out as the content server lays them out.
        QHash<QString, MediaItem> items;
        for (const QString &source : sources) {
            const QString path = QDir(folder).filePath(u"media/%1/%2.mp3"_s.arg(source, number));
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(QFile::copy(recording(u"long"_s), path));
            items.insert(source, mediaItem(number, QUrl::fromLocalFile(path).toString()));
        }
        QSignalSpy resumed(&rig.resume(), &ResumeKeeper::resumed);
        QVERIFY(rig.playList({items.value(kept)}));
        QVERIFY(rig.seekTo(50s));
        settle(rig.handler->stop());
        rig.drain();
        const std::optional<qint64> place = rig.kept(items.value(kept));
        QVERIFY(place && *place >= 50000 && *place < 53000);

        for (const QString &source : sources) {
            QVERIFY(rig.playList({items.value(source)}));
            rig.drain(); // the kept place has been looked up
            if (source == kept) {
                QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, kPlayTimeout);
                QTRY_VERIFY_WITH_TIMEOUT(rig.ready() && ms(rig.handler->position()) >= *place, kPlayTimeout);
            } else {
                // Only the kept recording, played before or after, resumed.
                QCOMPARE(resumed.count(), sources.indexOf(source) > sources.indexOf(kept) ? 1 : 0);
                QVERIFY(rig.handler->position() < 3s);
                QCOMPARE(rig.kept(items.value(source)), std::nullopt);
            }
            settle(rig.handler->stop());
            rig.drain();
        }
        QCOMPARE(resumed.count(), 1);
        QCOMPARE(rig.kept(items.value(kept)).has_value(), true);
    }

    // Moving to the next message keeps the place of the one that is left;
    // the next one, with nothing kept, starts at its beginning.
    void aTrackChangeKeepsThePlaceLeft()
    {
        ListeningRig rig(m_dir.filePath(u"change"_s));
        QSignalSpy resumed(&rig.resume(), &ResumeKeeper::resumed);
        QVERIFY(rig.playList({message(u"first"_s), message(u"second"_s)}));
        QVERIFY(rig.seekTo(60s));
        settle(rig.handler->skipToNext());
        QTRY_VERIFY_WITH_TIMEOUT(rig.ready() && rig.handler->mediaItem()->number() == u"second"_s, kPlayTimeout);
        rig.drain();
        const std::optional<qint64> place = rig.kept(u"first"_s);
        QVERIFY(place && *place >= 60000 && *place < 62000);
        QVERIFY(rig.handler->position() < 3s);
        QCOMPARE(resumed.count(), 0);
    }

    // A new run over the same files (the program started again) resumes
    // the place the last one kept on quit.
    void aRestartResumesThePlaceKeptOnQuit()
    {
        const QString folder = m_dir.filePath(u"restart"_s);
        const QString number = u"48-0303"_s;
        qint64 left = 0;
        {
            ListeningRig first(folder);
            QVERIFY(first.playList({message(number)}));
            QVERIFY(first.seekTo(52s));
            left = ms(first.handler->position());
        } // quits while playing
        ListeningRig second(folder);
        const std::optional<qint64> place = second.kept(number);
        QVERIFY(place && *place >= left && *place < left + 2000);
        QSignalSpy resumed(&second.resume(), &ResumeKeeper::resumed);
        QVERIFY(second.playList({message(number)}));
        QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, kPlayTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(second.ready() && ms(second.handler->position()) >= *place, kPlayTimeout);
    }

    // While playing, the place is written every interval: a crash (nothing
    // written at the end) loses at most one interval and a little.
    void aCrashLosesAtMostOneInterval()
    {
        const QString folder = m_dir.filePath(u"crash"_s);
        const QString own = QDir(folder).filePath(u"halvane.db"_s);
        ListeningAids::Options options;
        options.resumeWriteInterval = 1s;
        ListeningRig rig(folder, options);
        const QString number = u"49-0404"_s;
        QVERIFY(rig.playList({message(number)}));
        QVERIFY(rig.seekTo(40s));
        // Played on for a few intervals; the file is read as a crash leaves it.
        QTRY_VERIFY_WITH_TIMEOUT(ms(rig.handler->position()) >= 43500, kPlayTimeout);
        const qint64 now = ms(rig.handler->position());
        const QStringList rows = rawQuery(own, u"SELECT position_ms FROM resume_position WHERE number = '49-0404'"_s);
        QCOMPARE(rows.size(), 1);
        const qint64 written = rows.constFirst().toLongLong();
        QVERIFY2(written > 40000 && written <= now && now - written <= 1000 + 600,
                 qPrintable(u"written %1 ms, playing at %2 ms"_s.arg(written).arg(now)));
    }

    // Our own database cannot be used (a damaged file): playing on says so
    // once, not at every write, and the file is left as it was.
    void aBrokenOwnDatabaseIsReportedOnce()
    {
        const QString folder = m_dir.filePath(u"broken"_s);
        QDir().mkpath(folder);
        const QString own = QDir(folder).filePath(u"halvane.db"_s);
        {
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        }
        static QStringList reports;
        reports.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains(u"resume position"_s)) {
                reports.append(text);
            }
        });
        {
            ListeningAids::Options options;
            options.resumeWriteInterval = 300ms;
            ListeningRig rig(folder, options);
            QVERIFY(rig.playList({message(u"51-0606"_s)}));
            QVERIFY(rig.seekTo(40s));
            // Played on for several intervals, each with a new place to write.
            QTRY_VERIFY_WITH_TIMEOUT(ms(rig.handler->position()) >= 41500, kPlayTimeout);
            settle(rig.handler->pause());
            rig.drain();
        }
        qInstallMessageHandler(previous);
        QVERIFY2(reports.size() <= 2, qPrintable(reports.join(u'\n'))); // the read at the start, one write
        QVERIFY(!reports.isEmpty());
        QFile file(own);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(8192, 'x'));
    }

    // The setting off: nothing is written, and a place kept before is not used.
    void theSettingOffNeitherKeepsNorResumes()
    {
        const QString folder = m_dir.filePath(u"off"_s);
        const QString number = u"50-0505"_s;
        {
            ListeningRig rig(folder);
            QVERIFY(rig.playList({message(number)}));
            QVERIFY(rig.seekTo(40s));
            settle(rig.handler->pause());
            QVERIFY(settle(rig.settings->writeResumeEnabled(false)).value.value_or(false));
            QVERIFY(!rig.settings->resumeEnabled());
            settle(rig.handler->play());
            QVERIFY(rig.seekTo(60s));
            settle(rig.handler->pause());
        }
        ListeningRig rig(folder);
        QVERIFY(!rig.settings->resumeEnabled()); // kept across the restart
        const std::optional<qint64> place = rig.kept(number);
        QVERIFY(place && *place < 42000); // the place before the setting went off
        QSignalSpy resumed(&rig.resume(), &ResumeKeeper::resumed);
        QVERIFY(rig.playList({message(number)}));
        rig.drain(); // a lookup of the kept place would have been answered
        QCOMPARE(resumed.count(), 0);
        QVERIFY(rig.handler->position() < 3s);
    }
};

QTEST_GUILESS_MAIN(TestResumeKeeper)
#include "tst_resume_keeper.moc"

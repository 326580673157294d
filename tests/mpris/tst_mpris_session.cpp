// The media session on a real session bus, with playerctl (and dbus-send for
// the root interface) as the desktop's client, over the audio handler driven
// by the fake player and the player state that carries out its requests. The
// session serves from this very process, so clients run asynchronously while
// the event loop keeps answering them.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "store/library_store.h"
#include "platform/image_cache.h"
#include "platform/mpris/mpris_media_session.h"
#include "support/media_items.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using halvane::testing::settle;
using std::chrono::microseconds;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a client to its end while the event loop goes on serving the bus.
Run runClient(const QString &program, const QStringList &arguments)
{
    // The session answers from this same process, so the client is waited for in a nested event
    // loop rather than by blocking; a blocking wait would stall the bus replies the client is
    // waiting on, and neither side could finish.
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start never emits finished, so this is the only way out of the loop
    // in that case; other errors, such as a crash, still end in finished.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            loop.quit();
        }
    });
    process.start(program, arguments);
    loop.exec();
    Run run;
    // The exit code is kept only for a normal exit of a started process; a crash or a missing
    // program leaves the -1 of Run, which no check against 0 accepts.
    if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart) {
        run.exitCode = process.exitCode();
    }
    // Output is trimmed so the trailing newline of playerctl and dbus-send does not spoil the
    // exact string comparisons below.
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

// The -p option picks the player by the part of its bus name after org.mpris.MediaPlayer2., e.g.
// "halvane" for org.mpris.MediaPlayer2.halvane.
Run playerctl(const QString &player, const QStringList &arguments)
{
    return runClient(u"playerctl"_s, QStringList{u"-p"_s, player} + arguments);
}

MediaItem item(const QString &id)
{
    return testing::mediaItem(id);
}

// Matches the primary bus name that init checks after start.
const QString player = u"halvane"_s;
const QString objectPath = u"/org/mpris/MediaPlayer2"_s;

} // namespace

// Records the session's signals as a client on the bus sees them.
class BusSignals : public QObject
{
    Q_OBJECT
public:
    // One entry per PropertiesChanged from the Player interface, in arrival order; seeks holds
    // each Seeked position in microseconds.
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

public Q_SLOTS:
    // Changes on any other interface, and the invalidated list, are dropped, so the counts in
    // announcesChangesAndJumps see only Player properties.
    void propertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == u"org.mpris.MediaPlayer2.Player"_s) {
            changes.append(changed);
        }
    }
    void seeked(qlonglong position) { seeks.append(position); }
};

// Records the TrackList's signals as a client on the bus sees them, one line
// each: "added <id> after <id>", "removed <id>", "replaced <ids> current <id>",
// "metadata <id>"; ids are the last part of the track's path.
class TrackListSignals : public QObject
{
    Q_OBJECT
public:
    QStringList lines;
    int tracksInvalidated = 0;

    // section with -1 keeps what follows the last slash, so "/org/halvane/track/2/b" gives "b".
    static QString last(const QDBusObjectPath &path) { return path.path().section(u'/', -1); }

public Q_SLOTS:
    // One slot takes the raw message because the five signals it is connected to have different
    // signatures; the member name picks the branch.
    void received(const QDBusMessage &message)
    {
        const QList<QVariant> args = message.arguments();
        const QString member = message.member();
        if (member == u"TrackAdded"_s) {
            // TrackAdded carries the new track's metadata map first, with its id under
            // mpris:trackid, and the track it follows second; the map arrives as a QDBusArgument
            // and needs qdbus_cast.
            const auto metadata = qdbus_cast<QVariantMap>(args.at(0));
            lines.append(u"added %1 after %2"_s.arg(last(qdbus_cast<QDBusObjectPath>(metadata.value(u"mpris:trackid"_s))),
                                                    last(args.at(1).value<QDBusObjectPath>())));
        } else if (member == u"TrackRemoved"_s) {
            lines.append(u"removed "_s + last(args.at(0).value<QDBusObjectPath>()));
        } else if (member == u"TrackListReplaced"_s) {
            QStringList ids;
            for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(args.at(0))) {
                ids.append(last(path));
            }
            lines.append(u"replaced %1 current %2"_s.arg(ids.join(u' '), last(args.at(1).value<QDBusObjectPath>())));
        } else if (member == u"TrackMetadataChanged"_s) {
            lines.append(u"metadata "_s + last(args.at(0).value<QDBusObjectPath>()));
        } else if (member == u"PropertiesChanged"_s && args.value(0).toString() == u"org.mpris.MediaPlayer2.TrackList"_s
                   && args.value(2).toStringList() == QStringList{u"Tracks"_s}) {
            // Counted only when the TrackList's invalidated list is exactly ["Tracks"]; other
            // property changes reaching this slot are ignored.
            ++tracksInvalidated;
        }
    }
};

class TestMprisSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<LibraryStore> m_library;
    // Points into the FakeAudioPlayer that init moves into m_handler; it is valid only while
    // m_handler lives.
    FakeAudioPlayer *m_player = nullptr;
    std::unique_ptr<MyAudioHandler> m_handler;
    std::unique_ptr<PageManager> m_page;
    std::unique_ptr<MprisMediaSession> m_session;
    // Counted by the raise callback given to the session in init; reset to 0 before each test.
    int m_raised = 0;

    // Three items, the middle one current with a known duration.
    void loadThree(bool play)
    {
        // Index 1 makes b current, so a lies before it and c after, which is what the skip flags
        // and next/previous rows rely on.
        QVERIFY(settle(m_handler->setNewPlaylist({item(u"a"_s), item(u"b"_s), item(u"c"_s)}, 1)).ok());
        if (play) {
            QVERIFY(settle(m_handler->play()).ok());
        } else {
            // Without play the fake is put in Ready, so the session reports paused with a loaded
            // item rather than stopped.
            m_player->setProcessingState(ProcessingState::Ready);
        }
        // 90 s is what the desktop sees as mpris:length 90000000, in microseconds.
        m_player->setDuration(90s);
        QCOMPARE(m_handler->mediaItem()->id, u"b"_s);
        // Forgets the calls made while loading, so a comparison afterwards holds only what the
        // request under test caused.
        m_player->clearCalls();
    }

private slots:
    void init()
    {
        // startsWithoutBus is the one test that must get past init with no reachable bus, so it is
        // exempt from the skip and from the start below.
        const bool withoutBus = QTest::currentTestFunction() == "startsWithoutBus"_L1;
        if (!withoutBus && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("needs a session bus: run the tests inside dbus-run-session (scripts/test.sh does)");
        }
        // The handler takes ownership of the fake; the raw pointer is kept first so the test can
        // still drive it.
        auto fake = std::make_unique<FakeAudioPlayer>();
        m_player = fake.get();
        m_handler = std::make_unique<MyAudioHandler>(std::move(fake));
        QVERIFY(settle(m_handler->initialize()).ok());
        // A database file per test function, e.g. "listedAndFollowsHandler.db", so no test sees
        // another's library.
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(u"%1.db"_s.arg(QTest::currentTestFunction())));
        m_library = std::make_unique<LibraryStore>(*m_sql);
        m_page = std::make_unique<PageManager>(*m_handler, *m_library);
        m_page->init();
        m_raised = 0;
        m_session = std::make_unique<MprisMediaSession>(*m_handler, *m_page, [this] { ++m_raised; });
        if (!withoutBus) {
            // start claims the bus name; the comparison checks that the plain name, not the
            // instance fallback, was taken.
            QVERIFY(m_session->start());
            QCOMPARE(m_session->serviceName(), u"org.mpris.MediaPlayer2.halvane"_s);
        }
    }

    void cleanup()
    {
        // Torn down in reverse dependency order: the session refers to the handler and page, the
        // page to the handler and library, the library to the database.
        m_session.reset();
        m_page.reset();
        m_handler.reset();
        m_library.reset();
        m_sql.reset();
    }

    void listedAndFollowsHandler()
    {
        // -l prints one player name per line.
        QVERIFY(runClient(u"playerctl"_s, {u"-l"_s}).out.split(u'\n').contains(player));
        QCOMPARE(playerctl(player, {u"status"_s}).out, u"Stopped"_s);

        loadThree(true);
        QCOMPARE(playerctl(player, {u"status"_s}).out, u"Playing"_s);
        // The format joins the fields with "|" so one comparison covers them; the length field
        // comes from the 90 s that loadThree sets.
        const Run metadata = playerctl(
            player, {u"metadata"_s, u"--format"_s,
                     u"{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|{{mpris:artUrl}}"_s});
        // playerctl quotes the object path.
        QCOMPARE(metadata.out, u"'/org/halvane/track/2/b'|Title b|Tobiah Arvel Quense|All|90000000|"
                               u"http://127.0.0.1:8731/player/img/taq.jpg"_s);

        QVERIFY(settle(m_handler->pause()).ok());
        QCOMPARE(playerctl(player, {u"status"_s}).out, u"Paused"_s);
        QVERIFY(settle(m_handler->stop()).ok());
        QCOMPARE(playerctl(player, {u"status"_s}).out, u"Stopped"_s);
    }

    void positionIsReadLive()
    {
        loadThree(true);
        // 42500 ms prints as 42.500000 seconds; times 1000 and rounded gives 42500, rounding away
        // any floating error.
        m_player->setPosition(42500ms);
        // playerctl prints seconds with six decimals.
        QCOMPARE(qRound64(playerctl(player, {u"position"_s}).out.toDouble() * 1000), 42500);
    }

    void requestsReachHandler_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("play-pause while playing") << true << QStringList{u"play-pause"_s} << QStringList{u"pause"_s};
        QTest::newRow("play-pause while paused") << false << QStringList{u"play-pause"_s} << QStringList{u"play"_s};
        QTest::newRow("play") << false << QStringList{u"play"_s} << QStringList{u"play"_s};
        // Stop as the screens stop: back to the start, no current song.
        QTest::newRow("stop") << true << QStringList{u"stop"_s} << QStringList{u"stop"_s, u"seek 0 -1"_s};
        // From b at index 1, next records "seek 0 2" and previous "seek 0 0", the indices of c and
        // a.
        QTest::newRow("next") << true << QStringList{u"next"_s} << QStringList{u"seekToNext"_s, u"seek 0 2"_s};
        QTest::newRow("previous") << true << QStringList{u"previous"_s}
                                  << QStringList{u"seekToPrevious"_s, u"seek 0 0"_s};
        QTest::newRow("absolute position") << true << QStringList{u"position"_s, u"30"_s}
                                           << QStringList{u"seek 30000000 -1"_s};
        // 10+ is relative to the current position; the expected 10000000 µs is 10 s on from where
        // loadThree leaves the player.
        QTest::newRow("relative seek") << true << QStringList{u"position"_s, u"10+"_s}
                                       << QStringList{u"seek 10000000 -1"_s};
        // 100 s on from the start overshoots the 90 s length, so the request turns into the same
        // calls as next.
        QTest::newRow("seek past the end goes on") << true << QStringList{u"position"_s, u"100+"_s}
                                                   << QStringList{u"seekToNext"_s, u"seek 0 2"_s};
        QTest::newRow("loop track") << true << QStringList{u"loop"_s, u"Track"_s}
                                    << QStringList{u"setLoopMode One"_s};
        QTest::newRow("loop playlist") << true << QStringList{u"loop"_s, u"Playlist"_s}
                                       << QStringList{u"setLoopMode All"_s};
        QTest::newRow("shuffle on") << true << QStringList{u"shuffle"_s, u"On"_s}
                                    << QStringList{u"shuffle"_s, u"setShuffleModeEnabled 1"_s};
    }

    void requestsReachHandler()
    {
        QFETCH(bool, playing);
        QFETCH(QStringList, command);
        QFETCH(QStringList, calls);
        loadThree(playing);
        const Run run = playerctl(player, command);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The handler may carry out the request after playerctl has its reply, so the calls are
        // polled while the event loop runs.
        QTRY_COMPARE(m_player->calls(), calls);
    }

    void writesAreReadBack()
    {
        loadThree(true);
        // Each setting is read as None or Off first, written, polled on the handler until it
        // holds, then read back through the bus.
        QCOMPARE(playerctl(player, {u"loop"_s}).out, u"None"_s);
        QCOMPARE(playerctl(player, {u"loop"_s, u"Track"_s}).exitCode, 0);
        QTRY_COMPARE(m_handler->playbackState().repeatMode, RepeatMode::One);
        QCOMPARE(playerctl(player, {u"loop"_s}).out, u"Track"_s);
        QCOMPARE(playerctl(player, {u"shuffle"_s}).out, u"Off"_s);
        QCOMPARE(playerctl(player, {u"shuffle"_s, u"On"_s}).exitCode, 0);
        QTRY_COMPARE(m_handler->playbackState().shuffleMode, ShuffleMode::All);
        QCOMPARE(playerctl(player, {u"shuffle"_s}).out, u"On"_s);
    }

    // The desktop's requests take the screens' path: the buttons, the skip
    // flags and the progress follow them like a press.
    void requestsShowOnTheButtons()
    {
        loadThree(false); // the middle of three, paused
        QCOMPARE(m_page->repeatButton(), RepeatState::Off);
        QVERIFY(!m_page->isFirstSong() && !m_page->isLastSong());

        QCOMPARE(playerctl(player, {u"position"_s, u"30"_s}).exitCode, 0);
        // 30 s absolute, then 5- moves 5 s back from there, giving 25 s.
        QTRY_COMPARE(m_page->progress().current, microseconds(30s));
        QCOMPARE(playerctl(player, {u"position"_s, u"5-"_s}).exitCode, 0);
        QTRY_COMPARE(m_page->progress().current, microseconds(25s));

        QCOMPARE(playerctl(player, {u"next"_s}).exitCode, 0);
        // Next from b lands on c, the last item, with progress back at 0.
        QTRY_COMPARE(m_page->currentSong()->id, u"c"_s);
        QVERIFY(!m_page->isFirstSong() && m_page->isLastSong());
        QCOMPARE(m_page->progress().current, microseconds(0s));

        QCOMPARE(playerctl(player, {u"loop"_s, u"Track"_s}).exitCode, 0);
        // With one track repeating, neither skip flag is set even on the last item; going back to
        // Off sets the last-song flag again.
        QTRY_COMPARE(m_page->repeatButton(), RepeatState::RepeatSong);
        QVERIFY(!m_page->isFirstSong() && !m_page->isLastSong());
        QCOMPARE(playerctl(player, {u"loop"_s, u"Playlist"_s}).exitCode, 0);
        QTRY_COMPARE(m_page->repeatButton(), RepeatState::RepeatPlaylist);
        QCOMPARE(playerctl(player, {u"loop"_s, u"None"_s}).exitCode, 0);
        QTRY_COMPARE(m_page->repeatButton(), RepeatState::Off);
        QVERIFY(!m_page->isFirstSong() && m_page->isLastSong());

        QCOMPARE(playerctl(player, {u"previous"_s}).exitCode, 0);
        QTRY_COMPARE(m_page->currentSong()->id, u"b"_s);
        QVERIFY(!m_page->isFirstSong() && !m_page->isLastSong());

        // The shuffled order starts with the current item: first in play order.
        QCOMPARE(playerctl(player, {u"shuffle"_s, u"On"_s}).exitCode, 0);
        QTRY_VERIFY(m_page->shuffleEnabled());
        QVERIFY(m_page->isFirstSong() && !m_page->isLastSong());
        QCOMPARE(playerctl(player, {u"shuffle"_s, u"Off"_s}).exitCode, 0);
        QTRY_VERIFY(!m_page->shuffleEnabled());
        QVERIFY(!m_page->isFirstSong() && !m_page->isLastSong());

        // And the other way: a press shows on the desktop.
        m_page->repeat();
        QTRY_COMPARE(playerctl(player, {u"loop"_s}).out, u"Track"_s);
        m_page->shuffle();
        QTRY_COMPARE(playerctl(player, {u"shuffle"_s}).out, u"On"_s);
    }

    void positionForAnotherTrackIsIgnored()
    {
        loadThree(true);
        // a is not the current track, so SetPosition is answered without error but leaves the
        // player untouched.
        const Run run = runClient(u"dbus-send"_s,
                                  {u"--session"_s, u"--print-reply"_s, u"--dest=org.mpris.MediaPlayer2.halvane"_s,
                                   objectPath, u"org.mpris.MediaPlayer2.Player.SetPosition"_s,
                                   u"objpath:/org/halvane/track/1/a"_s, u"int64:30000000"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(m_player->calls(), QStringList());
    }

    void rootInterface_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        // Each value is a fragment of dbus-send's printout; for the two arrays one listed element
        // is checked.
        QTest::newRow("Identity") << "Identity" << R"(string "Halvane")";
        QTest::newRow("DesktopEntry") << "DesktopEntry" << R"(string "halvane")";
        QTest::newRow("CanQuit") << "CanQuit" << "boolean true";
        QTest::newRow("CanRaise") << "CanRaise" << "boolean true";
        QTest::newRow("HasTrackList") << "HasTrackList" << "boolean true";
        QTest::newRow("SupportedUriSchemes") << "SupportedUriSchemes" << R"(string "https")";
        QTest::newRow("SupportedMimeTypes") << "SupportedMimeTypes" << R"(string "audio/mpeg")";
    }

    void rootInterface()
    {
        QFETCH(QString, property);
        QFETCH(QString, value);
        const Run run = runClient(u"dbus-send"_s,
                                  {u"--session"_s, u"--print-reply"_s, u"--dest=org.mpris.MediaPlayer2.halvane"_s,
                                   objectPath, u"org.freedesktop.DBus.Properties.Get"_s,
                                   u"string:org.mpris.MediaPlayer2"_s, u"string:"_s + property});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // contains rather than an equal comparison, as the reply is printed with a header line
        // around the value.
        QVERIFY2(run.out.contains(value), qPrintable(run.out));
    }

    // The rates the player can take frame the Rate it reports.
    void rateRange()
    {
        const auto get = [](const QString &property) {
            return runClient(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s,
                                              u"--dest=org.mpris.MediaPlayer2.halvane"_s, objectPath,
                                              u"org.freedesktop.DBus.Properties.Get"_s,
                                              u"string:org.mpris.MediaPlayer2.Player"_s, u"string:"_s + property})
                .out;
        };
        // Before setRateRange the reported minimum is 1; afterwards both bounds follow the values
        // set.
        QVERIFY2(get(u"MinimumRate"_s).contains(u"double 1"_s), qPrintable(get(u"MinimumRate"_s)));
        m_session->setRateRange(0.5, 3.0);
        QVERIFY2(get(u"MinimumRate"_s).contains(u"double 0.5"_s), qPrintable(get(u"MinimumRate"_s)));
        QVERIFY2(get(u"MaximumRate"_s).contains(u"double 3"_s), qPrintable(get(u"MaximumRate"_s)));
    }

    void raiseBringsWindowForward()
    {
        const Run run = runClient(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s,
                                                   u"--dest=org.mpris.MediaPlayer2.halvane"_s, objectPath,
                                                   u"org.mpris.MediaPlayer2.Raise"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // dbus-send returns only after the reply, so the callback has run by then, exactly once.
        QCOMPARE(m_raised, 1);
    }

    void secondSessionFallsBackToInstanceName()
    {
        // The primary name is held by m_session, so this one falls back to a name with the process
        // id, e.g. halvane.instance1234 for pid 1234; its raise callback is empty.
        MprisMediaSession second(*m_handler, *m_page, {});
        QVERIFY(second.start());
        const QString instance = u"halvane.instance"_s + QString::number(QCoreApplication::applicationPid());
        QCOMPARE(second.serviceName(), u"org.mpris.MediaPlayer2."_s + instance);
        const QStringList players = runClient(u"playerctl"_s, {u"-l"_s}).out.split(u'\n');
        QVERIFY2(players.contains(player) && players.contains(instance), qPrintable(players.join(u", "_s)));
        // Both sessions follow the same handler, so the second reports Playing too.
        loadThree(true);
        QCOMPARE(playerctl(instance, {u"status"_s}).out, u"Playing"_s);
    }

    void announcesChangesAndJumps()
    {
        BusSignals bus;
        QDBusConnection client = QDBusConnection::sessionBus();
        // Both signals are taken from the session's bus name and object path as any desktop client
        // would subscribe.
        QVERIFY(client.connect(m_session->serviceName(), objectPath, u"org.freedesktop.DBus.Properties"_s,
                               u"PropertiesChanged"_s, &bus,
                               SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(client.connect(m_session->serviceName(), objectPath, u"org.mpris.MediaPlayer2.Player"_s,
                               u"Seeked"_s, &bus, SLOT(seeked(qlonglong))));

        loadThree(true);
        QTRY_VERIFY(!bus.changes.isEmpty() && bus.changes.last().value(u"PlaybackStatus"_s) == u"Playing"_s);
        // Metadata arrives as a QDBusArgument holding a map, not as a decoded QVariantMap.
        QCOMPARE(bus.changes.last().value(u"Metadata"_s).value<QDBusArgument>().currentType(),
                 QDBusArgument::MapType);
        // A round trip through the bus from another client: whatever the
        // session sent with that announcement (the new track's Seeked) has
        // reached us before its answer, and is not taken for what follows.
        QCOMPARE(playerctl(player, {u"status"_s}).out, u"Playing"_s);

        // Ticks of playback are neither announced nor Seeked; the pause after
        // them is, and anything sent before it has arrived by then.
        bus.changes.clear();
        bus.seeks.clear();
        m_player->setPosition(200ms);
        m_player->setPosition(400ms);
        QVERIFY(settle(m_handler->pause()).ok());
        QTRY_COMPARE(bus.changes.size(), 1);
        QCOMPARE(bus.changes.first(), (QVariantMap{{u"PlaybackStatus"_s, u"Paused"_s}}));
        QCOMPARE(bus.seeks, QList<qlonglong>());

        // A jump is Seeked once, with the new position.
        QCOMPARE(playerctl(player, {u"position"_s, u"30"_s}).exitCode, 0);
        // 30 s as 30000000 µs, reported once for the jump.
        QTRY_COMPARE(bus.seeks, QList<qlonglong>{30'000'000});
        QVERIFY(settle(m_handler->play()).ok());
        // Play is the second announced change; the Seeked list stays as it was and no change ever
        // carries Position.
        QTRY_COMPARE(bus.changes.size(), 2);
        QCOMPARE(bus.seeks, QList<qlonglong>{30'000'000});
        for (const QVariantMap &changed : std::as_const(bus.changes)) {
            QVERIFY(!changed.contains(u"Position"_s));
        }
    }

    // The queue on the desktop: its tracks and their metadata, each change as
    // the TrackList's signals, and a track chosen from there plays.
    void trackListFollowsTheQueue()
    {
        TrackListSignals bus;
        QDBusConnection client = QDBusConnection::sessionBus();
        // All four TrackList signals go to one slot, which tells them apart by member.
        for (const QString &member :
             {u"TrackAdded"_s, u"TrackRemoved"_s, u"TrackListReplaced"_s, u"TrackMetadataChanged"_s}) {
            QVERIFY(client.connect(m_session->serviceName(), objectPath, u"org.mpris.MediaPlayer2.TrackList"_s, member,
                                   &bus, SLOT(received(QDBusMessage))));
        }
        // The Tracks invalidation comes as a Properties signal on the same object, filtered in
        // received.
        QVERIFY(client.connect(m_session->serviceName(), objectPath, u"org.freedesktop.DBus.Properties"_s,
                               u"PropertiesChanged"_s, &bus, SLOT(received(QDBusMessage))));
        // gdbus prints the reply in GVariant text, which the comparisons below match literally.
        const auto gdbus = [this](const QStringList &call) {
            return runClient(u"gdbus"_s, QStringList{u"call"_s, u"--session"_s, u"--dest"_s, m_session->serviceName(),
                                                     u"--object-path"_s, objectPath, u"--method"_s} + call);
        };

        loadThree(true);
        QTRY_VERIFY(bus.lines.contains(u"replaced a b c current a"_s));
        QTRY_VERIFY(bus.tracksInvalidated > 0);
        Run tracks = gdbus({u"org.freedesktop.DBus.Properties.Get"_s, u"org.mpris.MediaPlayer2.TrackList"_s, u"Tracks"_s});
        QVERIFY2(tracks.exitCode == 0, qPrintable(tracks.err));
        // Paths number the entries in the order they were queued: a 1, b 2, c 3.
        QCOMPARE(tracks.out, u"(<[objectpath '/org/halvane/track/1/a', '/org/halvane/track/2/b', '/org/halvane/track/3/c']>,)"_s);
        // An unknown id in the middle is skipped: two titles come back, in the order asked, c
        // before a.
        const Run metadata = gdbus({u"org.mpris.MediaPlayer2.TrackList.GetTracksMetadata"_s,
                                    u"[objectpath '/org/halvane/track/3/c', '/org/halvane/track/nothing', '/org/halvane/track/1/a']"_s});
        QVERIFY2(metadata.exitCode == 0, qPrintable(metadata.err));
        QCOMPARE(metadata.out.count(u"xesam:title"_s), 2);
        QVERIFY2(metadata.out.indexOf(u"'Title c'"_s) < metadata.out.indexOf(u"'Title a'"_s), qPrintable(metadata.out));

        // Edits as the queue's owner makes them: one signal each, or a
        // removal and an addition for a move.
        bus.lines.clear();
        m_handler->insertNext({item(u"x"_s)});   // a b x c
        m_handler->moveQueueItem(0, 3);           // b x c a
        m_handler->removeQueueItem(1);            // b c a
        m_handler->appendToQueue({item(u"y"_s)}); // b c a y
        m_handler->clearUpcoming();               // b
        // From a b c with b current: x inserted after b, a moved to the end as a removal and an
        // addition after c, x removed, y added after a, then clearing the upcoming items removes
        // c, a and y in queue order.
        QTRY_COMPARE(bus.lines, (QStringList{u"added x after b"_s, u"removed a"_s, u"added a after c"_s,
                                             u"removed x"_s, u"added y after a"_s, u"removed c"_s, u"removed a"_s,
                                             u"removed y"_s}));
        tracks = gdbus({u"org.freedesktop.DBus.Properties.Get"_s, u"org.mpris.MediaPlayer2.TrackList"_s, u"Tracks"_s});
        QCOMPARE(tracks.out, u"(<[objectpath '/org/halvane/track/2/b']>,)"_s);

        // A track chosen on the desktop plays; one not in the queue is passed over.
        m_handler->appendToQueue({item(u"z"_s)});
        QVERIFY(settle(m_handler->pause()).ok());
        // An id not in the queue is accepted without error and changes nothing.
        QCOMPARE(gdbus({u"org.mpris.MediaPlayer2.TrackList.GoTo"_s, u"/org/halvane/track/nothing"_s}).exitCode, 0);
        // z is the sixth entry queued since loading (a 1, b 2, c 3, x 4, y 5, z 6), hence 6 in its
        // path.
        QCOMPARE(gdbus({u"org.mpris.MediaPlayer2.TrackList.GoTo"_s, u"/org/halvane/track/6/z"_s}).exitCode, 0);
        QTRY_COMPARE(m_handler->mediaItem()->id, u"z"_s);
        QTRY_VERIFY(m_handler->playbackState().playing);
        // One seek only, from the GoTo on z; the unknown id made none.
        QCOMPARE(m_player->calls().filter(u"seek"_s).size(), 1);
    }

    // The same message queued twice is two tracks, each with its own id,
    // kept when it moves; GoTo on the second copy plays that entry.
    void aMessageQueuedTwiceIsTwoTracks()
    {
        const auto gdbus = [this](const QStringList &call) {
            return runClient(u"gdbus"_s, QStringList{u"call"_s, u"--session"_s, u"--dest"_s, m_session->serviceName(),
                                                     u"--object-path"_s, objectPath, u"--method"_s} + call);
        };
        const auto tracks = [&] {
            const Run run = gdbus({u"org.freedesktop.DBus.Properties.Get"_s, u"org.mpris.MediaPlayer2.TrackList"_s,
                                   u"Tracks"_s});
            QStringList paths;
            // Captures each single-quoted path in gdbus's printout of the Tracks property.
            static const QRegularExpression path(u"'(/[^']*)'"_s);
            for (const QRegularExpressionMatch &match : path.globalMatch(run.out)) {
                paths.append(match.captured(1));
            }
            return paths;
        };
        QVERIFY(settle(m_handler->setNewPlaylist({item(u"a"_s), item(u"b"_s)}, 0)).ok());
        m_handler->appendToQueue({item(u"a"_s)});
        QVERIFY(settle(m_handler->play()).ok());
        QStringList ids = tracks();
        QCOMPARE(ids.size(), 3);
        // Three distinct ids although two entries hold the same item a.
        QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 3);
        QVERIFY2(ids.at(0).endsWith(u"/a"_s) && ids.at(1).endsWith(u"/b"_s) && ids.at(2).endsWith(u"/a"_s),
                 qPrintable(ids.join(u' ')));
        const QString secondCopy = ids.at(2);

        // A move keeps each track's id.
        m_handler->moveQueueItem(2, 1); // a a' b
        QTRY_COMPARE(tracks(), (QStringList{ids.at(0), secondCopy, ids.at(1)}));

        QCOMPARE(gdbus({u"org.mpris.MediaPlayer2.TrackList.GoTo"_s, secondCopy}).exitCode, 0);
        // The second copy now sits at index 1, so GoTo on it plays that entry, not the first a at
        // index 0.
        QTRY_COMPARE(m_handler->queuePosition(), 1);
        QCOMPARE(m_handler->mediaItem()->id, u"a"_s);
        const Run metadata = playerctl(player, {u"metadata"_s, u"--format"_s, u"{{mpris:trackid}}"_s});
        // The current trackid is the copy's own path, not the first a's.
        QCOMPARE(metadata.out, u"'%1'"_s.arg(secondCopy));
    }

    // The session restored at start is on the desktop paused at its place,
    // with its length, before anything is loaded; Play goes on from there.
    void aRestoredSessionIsPaused()
    {
        QList<MediaItem> items{item(u"a"_s), item(u"b"_s), item(u"c"_s)};
        for (MediaItem &restored : items) {
            restored.duration = 90s;
        }
        // Index 1 makes b current and 40 s its place; items carry their own 90 s duration since
        // nothing is loaded in the player yet.
        QVERIFY(settle(m_handler->restoreQueue(items, {}, 1, 40s, RepeatMode::None, false)).ok());
        // Polled since the restore reaches the desktop through the event loop.
        QTRY_COMPARE(playerctl(player, {u"status"_s}).out, u"Paused"_s);
        QCOMPARE(playerctl(player, {u"metadata"_s, u"--format"_s, u"{{xesam:title}}|{{mpris:length}}"_s}).out,
                 u"Title b|90000000"_s);
        QCOMPARE(playerctl(player, {u"position"_s}).out.toDouble(), 40.0);
        QVERIFY(m_page->processingState() != ProcessingState::Idle);
        m_player->clearCalls();

        QCOMPARE(playerctl(player, {u"play"_s}).exitCode, 0);
        QTRY_COMPARE(playerctl(player, {u"status"_s}).out, u"Playing"_s);
        // Play from the restored state is a bare play with no seek, and the handler is at 40 s.
        QCOMPARE(m_player->calls(), QStringList{u"play"_s});
        QCOMPARE(m_handler->position(), microseconds(40s));
    }

    // The cover as a file for the desktop's widgets: the copy once it is
    // fetched; the bundled picture until then and when no copy can be had.
    void coverIsPublishedAsLocalFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("copied");
        QTest::newRow("a picture") << u"/img/cover.jpg"_s << true;
        QTest::newRow("a web page") << u"/img/page.jpg"_s << false;
        QTest::newRow("missing") << u"/img/missing.jpg"_s << false;
    }

    void coverIsPublishedAsLocalFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, copied);
        using Server = testing::ScriptedHttpServer;
        // The served cover: four fixed leading bytes and 3000 filler bytes, so the cached copy can
        // be compared byte for byte.
        const QByteArray picture = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, 'p');
        // Only cover.jpg is served as an image; page.jpg answers 200 with an HTML body, and any
        // other path gets 404.
        Server server([&](const Server::Request &request) {
            if (request.url.path() == u"/img/cover.jpg"_s) {
                return Server::Answer{200, picture, "image/jpeg"};
            }
            if (request.url.path() == u"/img/page.jpg"_s) {
                return Server::Answer{200, "<html>a picture, really</html>", "text/html"};
            }
            return Server::Answer{404, "{}"};
        });
        QTemporaryDir dir;
        const QString bundled = dir.filePath(u"cover.jpg"_s);
        // Only 100 filler bytes, so the bundled picture is told apart from the served one.
        const QByteArray bundledPicture = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'b');
        {
            QFile file(bundled);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bundledPicture);
        }
        const QString cache = dir.filePath(u"covers"_s);
        QVERIFY(QDir().mkpath(cache));
        // Covers are cached under cache, with the bundled file used until a copy exists or when
        // none can be made.
        platform::CoverFiles covers(cache, bundled);
        m_session->setCoverFiles(&covers);

        MediaItem media = item(u"b"_s);
        media.artUri = QUrl(server.baseUrl().toString() + path);
        QVERIFY(settle(m_handler->setNewPlaylist({media}, 0)).ok());
        QVERIFY(settle(m_handler->play()).ok());
        m_player->setDuration(90s);
        const auto metadata = [] {
            return playerctl(player, {u"metadata"_s, u"--format"_s, u"{{mpris:length}}|{{mpris:artUrl}}"_s}).out;
        };
        // The bundled picture is published as bundled-cover.jpg inside the cache directory.
        const QString standIn = QUrl::fromLocalFile(cache + u"/bundled-cover.jpg"_s).toString();
        // Waits until no fetch is outstanding and the server has had exactly one request.
        QTRY_VERIFY(covers.pending() == 0 && server.requests().size() == 1);
        if (!copied) {
            QCOMPARE(metadata(), u"90000000|"_s + standIn);
            QFile standInFile(QUrl(standIn).toLocalFile());
            QVERIFY(standInFile.open(QIODevice::ReadOnly));
            QCOMPARE(standInFile.readAll(), bundledPicture);
            return;
        }
        QTRY_VERIFY(metadata() != u"90000000|"_s + standIn);
        const QString art = metadata().section(u'|', 1);
        QCOMPARE(metadata().section(u'|', 0, 0), u"90000000"_s);
        // The copy lives in the cache directory with a .jpg name and holds exactly the served
        // bytes.
        QVERIFY2(art.startsWith(QUrl::fromLocalFile(cache).toString() + u'/') && art.endsWith(u".jpg"_s), qPrintable(art));
        QFile copy(QUrl(art).toLocalFile());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), picture);

        // The copy serves the next run at once; that run fetches the cover again.
        platform::CoverFiles nextRun(cache, bundled);
        // A fresh CoverFiles on the same cache answers with the stored copy at once and still
        // fetches again, making the second request.
        QCOMPARE(nextRun.fileFor(media.artUri).toString(), art);
        QTRY_COMPARE(server.requests().size(), 2);
        m_session->setCoverFiles(nullptr);
    }

    void openUriAnswersAsTheCatalogueSays_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a recording of the catalogue") << u"http://127.0.0.1:9/b.mp3"_s << true;
        QTest::newRow("another address") << u"http://example.org/b.mp3"_s << false;
        // Refused in an answer of its own size, not the address's.
        QTest::newRow("a long address") << u"http://example.org/"_s + QString(100000, u'a') << false;
    }

    void openUriAnswersAsTheCatalogueSays()
    {
        QFETCH(QString, uri);
        QFETCH(bool, accepted);
        QStringList asked;
        // The opener gets the address and a callback to answer true or false; the D-Bus reply
        // waits for that answer.
        m_session->setUriOpener([&asked](const QString &address, std::function<void(bool)> answer) {
            asked.append(address);
            // The catalogue answers later, as the database does.
            QTimer::singleShot(10, [address, answer] { answer(address == u"http://127.0.0.1:9/b.mp3"_s); });
        });
        const Run run = runClient(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s,
                                                   u"--dest=org.mpris.MediaPlayer2.halvane"_s, objectPath,
                                                   u"org.mpris.MediaPlayer2.Player.OpenUri"_s, u"string:"_s + uri});
        // dbus-send returns only after the reply, so by then the opener was asked once, with the
        // full address.
        QCOMPARE(asked, QStringList{uri});
        if (accepted) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        } else {
            QVERIFY(run.exitCode != 0);
            // A refusal is InvalidArgs, and for the 100000-character address the error text stays
            // under 1000 characters.
            QVERIFY2(run.err.startsWith(u"Error org.freedesktop.DBus.Error.InvalidArgs: "_s), qPrintable(run.err.left(300)));
            QVERIFY2(run.err.size() < 1000, qPrintable(u"%1 characters"_s.arg(run.err.size())));
        }
    }

    void openUriWithoutCatalogueIsRefused()
    {
        const Run run = runClient(u"dbus-send"_s, {u"--session"_s, u"--print-reply"_s,
                                                   u"--dest=org.mpris.MediaPlayer2.halvane"_s, objectPath,
                                                   u"org.mpris.MediaPlayer2.Player.OpenUri"_s,
                                                   u"string:http://127.0.0.1:9/b.mp3"_s});
        // No opener is set on this session, so OpenUri is refused as NotSupported.
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.startsWith(u"Error org.freedesktop.DBus.Error.NotSupported: "_s), qPrintable(run.err));
    }

    void startsWithoutBus()
    {
        // Set only for the run with an unreachable bus address; elsewhere a bus is present and
        // start would succeed.
        if (!qEnvironmentVariableIsSet("HALVANE_TEST_NO_BUS")) {
            QSKIP("runs as tst_mpris_session_without_bus, with an unreachable bus address");
        }
        QVERIFY(!m_session->start());
        QVERIFY(!m_session->isStarted());
        // Playback goes on with the session not started.
        loadThree(true);
        QCOMPARE(m_handler->playbackState().playing, true);
    }
};

// Runs with a QCoreApplication, enough for D-Bus and QProcess without a GUI.
QTEST_GUILESS_MAIN(TestMprisSession)
#include "tst_mpris_session.moc"

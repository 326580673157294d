// The real player: libmpv without sound output, streaming spoken MP3
// recordings from a loopback HTTP server.
#include "loopback_server.h"
#include "platform/mpv_audio_player.h"

#include "tracked_task.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace halvane;
using namespace halvane::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kTimeout = 20000; // ms; loading from loopback takes a fraction of a second

#define AWAIT_OK(task)                                                                             \
    do {                                                                                           \
        auto outcome_ = track(task);                                                               \
        QTRY_VERIFY_WITH_TIMEOUT(outcome_->done, kTimeout);                                        \
        QCOMPARE(outcome_->error, QString());                                                      \
    } while (false)

MpvAudioPlayer::Options silent()
{
    MpvAudioPlayer::Options options;
    options.audioOutput = QStringLiteral("null");
    return options;
}

struct Drop {
    std::unique_ptr<LoopbackServer> server;
    std::unique_ptr<MpvAudioPlayer> player;
    QList<QueueEntry> entries;
    std::unique_ptr<QSignalSpy> states, indices, errors, reconnects;
    AudioPlayer::Duration stalledAt{0};
};

MpvAudioPlayer::Options quickRetries(std::chrono::milliseconds budget)
{
    MpvAudioPlayer::Options options = silent();
    options.streamReconnectSeconds = 1; // FFmpeg's own: tries at once and after a second
    options.reconnectFirstWait = 200ms;
    options.reconnectLongestWait = 800ms;
    options.reconnectBudget = budget;
    return options;
}

// Plays the third recording (32 kbps: 4000 bytes a second), throttled at `rate` bytes a second.
std::unique_ptr<Drop> startDrop(int rate, std::chrono::milliseconds budget = 60s)
{
    auto drop = std::make_unique<Drop>();
    drop->server = std::make_unique<LoopbackServer>(QStringLiteral(HALVANE_TEST_MEDIA_DIR));
    drop->entries = {{"slow", drop->server->slowUrl("message-3.mp3", rate), {}},
                     {"next", drop->server->mediaUrl("message-1.mp3"), {}}};
    drop->player = std::make_unique<MpvAudioPlayer>(quickRetries(budget));
    MpvAudioPlayer &player = *drop->player;
    drop->states = std::make_unique<QSignalSpy>(&player, &AudioPlayer::processingStateChanged);
    drop->indices = std::make_unique<QSignalSpy>(&player, &AudioPlayer::currentIndexChanged);
    drop->errors = std::make_unique<QSignalSpy>(&player, &AudioPlayer::errorOccurred);
    drop->reconnects = std::make_unique<QSignalSpy>(&player, &AudioPlayer::reconnectingChanged);
    return drop;
}

bool rangeRequestedAfter(const LoopbackServer &server, qsizetype before)
{
    const auto requests = server.requests();
    for (qsizetype i = before; i < requests.size(); ++i)
        if (requests[i].path.startsWith("/slow/") && requests[i].range.startsWith("bytes=")
            && !requests[i].range.startsWith("bytes=0-"))
            return true;
    return false;
}

// Plays on from the place, by itself, to the end of the recording; the
// state never said stopped or completed on the way, no failure.
void expectGoesOnToTheEnd(Drop &drop, AudioPlayer::Duration from)
{
    MpvAudioPlayer &player = *drop.player;
    QTRY_VERIFY_WITH_TIMEOUT(player.processingState() == ProcessingState::Ready && !player.reconnecting(), kTimeout);
    QVERIFY(player.playing());
    QVERIFY2(player.position() >= from - 700ms, qPrintable(QString::number(player.position().count())));
    QVERIFY(player.position() < from + 3s);
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > from + 1s, kTimeout);
    // Then the next entry: the broken one counted as played to its end only now.
    QTRY_COMPARE_WITH_TIMEOUT(player.currentIndex(), 1, kTimeout);
    QVERIFY(drop.errors->isEmpty());
    for (const auto &args : *drop.states) {
        const auto state = args.first().value<ProcessingState>();
        QVERIFY(state != ProcessingState::Idle && state != ProcessingState::Completed);
    }
}

} // namespace

class TestMpvAudioPlayer : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackServer> m_server;
    QList<QueueEntry> m_entries;

    QString lastMediaRequest() const
    {
        QString last;
        for (const auto &r : m_server->requests())
            if (r.path.startsWith("/media/"))
                last = r.path.mid(7);
        return last;
    }

    // Waits until the entry plays: ready, playing, position moving.
    void expectPlaying(MpvAudioPlayer &player, int index)
    {
        QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Ready, kTimeout);
        QCOMPARE(player.currentIndex(), index);
        QVERIFY(player.playing());
        QCOMPARE(lastMediaRequest(), m_entries[index].url.fileName());
        const auto from = player.position();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > from, kTimeout);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<LoopbackServer>(QStringLiteral(HALVANE_TEST_MEDIA_DIR));
        QVERIFY(m_server->port() > 0);
        for (int n = 1; n <= 3; ++n)
            m_entries.append({QString::number(n), m_server->mediaUrl(QStringLiteral("message-%1.mp3").arg(n)),
                              QStringLiteral("tag %1").arg(n)});
    }

    void playReachesReadyAndAdvances()
    {
        MpvAudioPlayer player(silent());
        QVERIFY(player.isValid());
        QSignalSpy states(&player, &AudioPlayer::processingStateChanged);

        AWAIT_OK(player.setSource(m_entries, 0));
        QCOMPARE(player.processingState(), ProcessingState::Ready);
        QVERIFY(!player.playing());
        QVERIFY(player.duration().has_value());
        QVERIFY(*player.duration() > 3s && *player.duration() < 20s);
        QCOMPARE(player.position(), 0us);
        QCOMPARE(states.first().first().value<ProcessingState>(), ProcessingState::Loading);

        AWAIT_OK(player.play());
        expectPlaying(player, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500ms, kTimeout);
        QVERIFY(player.bufferedPosition() > player.position());
        QCOMPARE(player.currentAudioOutput(), QStringLiteral("null"));
        const auto requests = m_server->requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.last().userAgent, QStringLiteral("Halvane/1.0.0"));
    }

    // The position moves on with the engine's clock whenever it is read, but
    // is told (positionChanged) only a few times a second, not for every
    // audio frame; a pause publishes where the clock stopped.
    void positionIsLiveButToldSeldom()
    {
        MpvAudioPlayer player(silent());
        AWAIT_OK(player.setSource(m_entries, 0));
        AWAIT_OK(player.play());
        expectPlaying(player, 0);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300ms, kTimeout);

        QSignalSpy told(&player, &AudioPlayer::positionChanged);
        QSignalSpy events(&player, &AudioPlayer::playbackEvent);
        const auto from = player.position();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > from + 60ms && told.isEmpty(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > from + 2s, kTimeout);
        // Two seconds of 26 ms MP3 frames: some 75 frames; told every half second.
        QVERIFY2(told.size() >= 2 && told.size() <= 8, qPrintable(QString::number(told.size())));
        QVERIFY2(events.size() <= 2, qPrintable(QString::number(events.size())));

        AWAIT_OK(player.pause());
        const auto held = player.position();
        QVERIFY(held > from + 2s);
        QCOMPARE(player.playbackEventSnapshot().updatePosition, held);
    }

    // The engine runs none of its built-in scripts (statistics overlay,
    // console, automatic profiles): each would be a Lua thread of its own,
    // named "mpv/lua script".
    void noScriptThreads()
    {
        MpvAudioPlayer player(silent());
        AWAIT_OK(player.setSource(m_entries.mid(0, 1), 0));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200ms, kTimeout);
        QStringList names;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly))
                names.append(QString::fromUtf8(comm.readAll()).trimmed());
        }
        QVERIFY2(names.contains(QStringLiteral("mpv/mpv core")), qPrintable(names.join(u", ")));
        for (const QString &name : std::as_const(names))
            QVERIFY2(!name.contains(QStringLiteral("script")), qPrintable(names.join(u", ")));
    }

    // Programs that build the player with default options (the application,
    // other tests) get no output through the environment.
    void environmentSelectsTheOutput()
    {
        qputenv("HALVANE_AUDIO_OUTPUT", "null");
        MpvAudioPlayer player;
        AWAIT_OK(player.setSource(m_entries.mid(0, 1), 0));
        QCOMPARE(player.currentAudioOutput(), QStringLiteral("null"));

        QSignalSpy events(&player, &AudioPlayer::playbackEvent);
        player.setSpeed(1.5);
        QCOMPARE(player.speed(), 1.5);
        QCOMPARE(events.last().first().value<PlaybackEvent>().speed, 1.5);
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1500ms, kTimeout);
    }

    void pauseHoldsThePosition()
    {
        MpvAudioPlayer player(silent());
        AWAIT_OK(player.setSource(m_entries, 1));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 300ms, kTimeout);

        QSignalSpy events(&player, &AudioPlayer::playbackEvent);
        AWAIT_OK(player.pause());
        QVERIFY(!player.playing());
        QCOMPARE(player.processingState(), ProcessingState::Ready);
        QVERIFY(!events.isEmpty());
        QVERIFY(!events.last().first().value<PlaybackEvent>().playing);
        QTest::qWait(200); // let the last position report after the pause arrive
        const auto held = player.position();
        QTest::qWait(1000);
        QCOMPARE(player.position(), held);

        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > held, kTimeout);
    }

    void seekWithinTheStream_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("while playing") << true;
        QTest::newRow("while paused") << false;
    }

    void seekWithinTheStream()
    {
        QFETCH(bool, playing);
        MpvAudioPlayer player(silent());
        AWAIT_OK(player.setSource(m_entries, 2));
        if (playing)
            AWAIT_OK(player.play());
        QSignalSpy events(&player, &AudioPlayer::playbackEvent);

        AWAIT_OK(player.seek(4s));
        // mpv lands on the audio frame nearest to the target.
        QVERIFY2(player.position() > 3950ms && player.position() < 5500ms,
                 qPrintable(QString::number(player.position().count())));
        QCOMPARE(player.currentIndex(), 2);
        QCOMPARE(player.playing(), playing);
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.first().first().value<PlaybackEvent>().updatePosition, 4s);
        if (playing)
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > 4300ms, kTimeout);

        AWAIT_OK(player.seek(1s)); // back, from the cache
        QVERIFY2(player.position() > 950ms && player.position() < 2500ms,
                 qPrintable(QString::number(player.position().count())));
    }

    // Actions on a queue of the three recordings, from a start entry that is
    // already 2 s in (so that a restart shows).
    void nextPreviousAndEnd_data()
    {
        QTest::addColumn<LoopMode>("loop");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("action"); // next, previous, end (plays to its end)
        QTest::addColumn<int>("expected");   // current index afterwards
        QTest::addColumn<bool>("restarted"); // position back near 0
        QTest::addColumn<bool>("completed");

        QTest::newRow("off: next") << LoopMode::Off << 0 << "next" << 1 << true << false;
        QTest::newRow("off: next after the last does nothing") << LoopMode::Off << 2 << "next" << 2 << false << false;
        QTest::newRow("off: previous") << LoopMode::Off << 1 << "previous" << 0 << true << false;
        QTest::newRow("off: previous before the first does nothing") << LoopMode::Off << 0 << "previous" << 0 << false << false;
        QTest::newRow("off: the end moves on") << LoopMode::Off << 0 << "end" << 1 << true << false;
        QTest::newRow("off: the end of the last completes") << LoopMode::Off << 2 << "end" << 2 << false << true;
        QTest::newRow("one: next restarts") << LoopMode::One << 1 << "next" << 1 << true << false;
        QTest::newRow("one: previous restarts") << LoopMode::One << 1 << "previous" << 1 << true << false;
        QTest::newRow("one: the end restarts") << LoopMode::One << 2 << "end" << 2 << true << false;
        QTest::newRow("all: next wraps") << LoopMode::All << 2 << "next" << 0 << true << false;
        QTest::newRow("all: previous wraps") << LoopMode::All << 0 << "previous" << 2 << true << false;
        QTest::newRow("all: the end of the last wraps") << LoopMode::All << 2 << "end" << 0 << true << false;
    }

    void nextPreviousAndEnd()
    {
        QFETCH(LoopMode, loop);
        QFETCH(int, from);
        QFETCH(QString, action);
        QFETCH(int, expected);
        QFETCH(bool, restarted);
        QFETCH(bool, completed);

        MpvAudioPlayer player(silent());
        player.setLoopMode(loop);
        AWAIT_OK(player.setSource(m_entries, from, 2s));
        AWAIT_OK(player.play());
        expectPlaying(player, from);
        QSignalSpy states(&player, &AudioPlayer::processingStateChanged);

        if (action == "next") {
            AWAIT_OK(player.seekToNext());
        } else if (action == "previous") {
            AWAIT_OK(player.seekToPrevious());
        } else {
            AWAIT_OK(player.seek(*player.duration() - 700ms));
        }

        if (completed) {
            QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Completed, kTimeout);
            QCOMPARE(player.currentIndex(), expected);
            return;
        }
        if (restarted)
            QTRY_VERIFY_WITH_TIMEOUT(player.currentIndex() == expected && player.position() < 1500ms, kTimeout);
        expectPlaying(player, expected);
        if (!restarted)
            QVERIFY(player.position() >= 2s);
        for (const auto &args : states)
            QVERIFY(args.first().value<ProcessingState>() != ProcessingState::Completed);
    }

    void completionOfTheLastEntry()
    {
        MpvAudioPlayer player(silent());
        QSignalSpy events(&player, &AudioPlayer::playbackEvent);
        AWAIT_OK(player.setSource(m_entries, 2));
        AWAIT_OK(player.play());
        AWAIT_OK(player.seek(*player.duration() - 500ms));

        QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Completed, kTimeout);
        QCOMPARE(player.currentIndex(), 2);
        QCOMPARE(player.position(), *player.duration());
        // Completed while still wanting to play; the position stands still.
        const auto last = events.last().first().value<PlaybackEvent>();
        QCOMPARE(last.processingState, ProcessingState::Completed);
        QVERIFY(last.playing);
        QTest::qWait(500);
        QCOMPARE(player.position(), *player.duration());

        // What the player state manager does then: back to 0, paused.
        auto rewound = track(player.seek(0us));
        AWAIT_OK(player.pause());
        QTRY_VERIFY_WITH_TIMEOUT(rewound->done, kTimeout);
        QCOMPARE(rewound->error, QString());
        QCOMPARE(player.processingState(), ProcessingState::Ready);
        QVERIFY(!player.playing());
        QVERIFY(player.position() < 500ms);
        QCOMPARE(player.currentIndex(), 2);
    }

    void shuffleOrderAndRedraw()
    {
        QList<QueueEntry> entries;
        for (int i = 0; i < 6; ++i) { // the three recordings twice, as six entries
            QueueEntry e = m_entries[i % 3];
            e.id = QString::number(i);
            entries.append(e);
        }
        MpvAudioPlayer player(silent());
        QSignalSpy sequences(&player, &AudioPlayer::sequenceStateChanged);
        AWAIT_OK(player.setSource(entries, 4, 0us, false));
        player.setShuffleModeEnabled(true);
        AWAIT_OK(player.shuffle());

        SequenceState s = sequences.last().first().value<SequenceState>();
        QVERIFY(s.shuffleEnabled);
        QCOMPARE(s.currentIndex, 4);
        QCOMPARE(s.shuffleIndices.first(), 4);
        QCOMPARE(s.playOrder, s.shuffleIndices);
        for (int k = 0; k < 6; ++k)
            QCOMPARE(s.effectiveSequence[k].id, QString::number(s.shuffleIndices[k]));

        AWAIT_OK(player.play());
        AWAIT_OK(player.seekToNext());
        const int second = s.shuffleIndices[1];
        QCOMPARE(player.currentIndex(), second);
        QCOMPARE(sequences.last().first().value<SequenceState>().currentIndex, second);
        QTRY_COMPARE_WITH_TIMEOUT(player.processingState(), ProcessingState::Ready, kTimeout);
        QCOMPARE(lastMediaRequest(), entries[second].url.fileName());

        // Each redraw delivers a new order with the current entry first.
        QSet<QList<int>> orders;
        for (int round = 0; round < 5; ++round) {
            const auto count = sequences.count();
            AWAIT_OK(player.shuffle());
            QCOMPARE(sequences.count(), count + 1);
            const QList<int> order = player.shuffleIndices();
            QCOMPARE(order.first(), second);
            orders.insert(order);
        }
        QVERIFY(orders.size() > 1);
        QCOMPARE(player.currentIndex(), second);
        QVERIFY(player.playing());

        // Loop mode changes are delivered as sequence states too.
        const auto count = sequences.count();
        player.setLoopMode(LoopMode::All);
        QCOMPARE(sequences.count(), count + 1);
        QCOMPARE(sequences.last().first().value<SequenceState>().loopMode, LoopMode::All);
    }

    // The way the audio handler replaces its queue: stop, empty it, add the
    // new entries, move to the start entry while idle, then play.
    void replaceTheQueueWhileStopped()
    {
        MpvAudioPlayer player(silent());
        AWAIT_OK(player.setSource({}, 0));
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QCOMPARE(player.currentIndex(), -1);
        player.addAll(m_entries.mid(0, 2));
        AWAIT_OK(player.play());
        expectPlaying(player, 0);

        AWAIT_OK(player.stop());
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QVERIFY(!player.playing());
        player.removeRange(0, 2);
        QCOMPARE(player.currentIndex(), -1);
        player.addAll(m_entries);
        AWAIT_OK(player.seek(0us, 2));
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QCOMPARE(player.currentIndex(), 2);
        AWAIT_OK(player.play());
        expectPlaying(player, 2);

        // Removing the entry being played moves on to the next one that is left.
        player.removeAt(2);
        QCOMPARE(player.currentIndex(), 1); // none after it: the one before
        expectPlaying(player, 1);
    }

    void unplayableEntryFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<FailureReason>("reason");
        QTest::newRow("not found") << "404" << FailureReason::ServerRefused;
        QTest::newRow("connection refused") << "refused" << FailureReason::NoConnection;
        QTest::newRow("not audio") << "text" << FailureReason::NotAudio;
    }

    void unplayableEntryFails()
    {
        QFETCH(QString, kind);
        QFETCH(FailureReason, reason);
        QUrl bad;
        if (kind == "404") {
            bad = m_server->mediaUrl(QStringLiteral("missing.mp3"));
        } else if (kind == "refused") {
            LoopbackServer gone;
            bad = gone.url(QStringLiteral("/message.mp3"));
            gone.stop();
        } else {
            m_server->setContent(QStringLiteral("/notes.txt"), QByteArray(4000, 'x'), QStringLiteral("text/plain"));
            bad = m_server->url(QStringLiteral("/notes.txt"));
        }
        const QList<QueueEntry> entries{m_entries[0], {QStringLiteral("bad"), bad, {}}, m_entries[2]};

        MpvAudioPlayer player(silent());
        QSignalSpy errors(&player, &AudioPlayer::errorOccurred);
        AWAIT_OK(player.setSource(entries, 0));
        AWAIT_OK(player.play());

        auto failed = track(player.seekToNext());
        QTRY_VERIFY_WITH_TIMEOUT(failed->done, kTimeout);
        QVERIFY2(failed->error.contains(bad.toString()), qPrintable(failed->error));
        QCOMPARE(errors.count(), 1);
        const auto failure = errors.first().first().value<PlayerFailure>();
        QCOMPARE(failure.index, 1);
        QCOMPARE(failure.url, bad);
        QCOMPARE(failure.reason, reason);
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QVERIFY(!player.playing());
        QCOMPARE(player.currentIndex(), 1);
        QCOMPARE(player.sequenceState().currentIndex, 1);

        // play() tries the failed entry again, and fails again.
        failed = track(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(failed->done, kTimeout);
        QVERIFY(!failed->error.isEmpty());
        QCOMPARE(errors.count(), 2);

        // The player stays usable.
        AWAIT_OK(player.seekToNext());
        QCOMPARE(player.currentIndex(), 2);
        AWAIT_OK(player.play());
        expectPlaying(player, 2);
    }

    // --- the server drops away in the middle of a recording -------------------
    // The recording is throttled so that little of it lies ahead; the server
    // is stopped (its transfers cut, connections refused) and started again on
    // the same port. The waits are short so that the cases run in seconds.

    void dropShorterThanTheBuffer()
    {
        // Twice as fast as it plays: some two seconds lie ahead at 2 s.
        auto drop = startDrop(8000);
        MpvAudioPlayer &player = *drop->player;
        AWAIT_OK(player.setSource(drop->entries, 0));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2s, kTimeout);
        drop->states->clear();
        drop->indices->clear();
        const auto before = drop->server->requests().size();

        QVERIFY(drop->server->restart()); // cut, and back at once
        const auto at = player.position();
        // The stream is taken up again where it broke, and playback never stopped.
        QTRY_VERIFY_WITH_TIMEOUT(rangeRequestedAfter(*drop->server, before), kTimeout);
        QVERIFY(player.playing());
        expectGoesOnToTheEnd(*drop, at);
    }

    void dropLongerThanTheBuffer()
    {
        // Hardly faster than it plays: the buffer runs dry during the drop.
        auto drop = startDrop(4400);
        MpvAudioPlayer &player = *drop->player;
        AWAIT_OK(player.setSource(drop->entries, 0));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2s, kTimeout);
        drop->states->clear();
        drop->indices->clear();

        drop->server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(player.reconnecting(), kTimeout);
        QCOMPARE(player.processingState(), ProcessingState::Buffering);
        QVERIFY(player.playing());
        QCOMPARE(player.currentIndex(), 0);
        QVERIFY(player.playbackEventSnapshot().reconnecting);
        QVERIFY(player.duration().has_value()); // the screen keeps its length, not 0:00
        const auto stalledAt = player.position();
        QVERIFY(stalledAt > 2s);

        QVERIFY(drop->server->restart());
        expectGoesOnToTheEnd(*drop, stalledAt);
    }

    // The attempts run out: held paused at the place, a failure saying the
    // connection was lost; play() takes it up again from there.
    void dropLongerThanTheRetries()
    {
        auto drop = startDrop(4400, 2s);
        MpvAudioPlayer &player = *drop->player;
        AWAIT_OK(player.setSource(drop->entries, 0));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2s, kTimeout);
        drop->states->clear();
        drop->indices->clear();

        drop->server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(player.reconnecting(), kTimeout);
        const auto stalledAt = player.position();
        QTRY_COMPARE_WITH_TIMEOUT(drop->errors->count(), 1, kTimeout);
        const auto failure = drop->errors->first().first().value<PlayerFailure>();
        QCOMPARE(failure.reason, FailureReason::ConnectionLost);
        QCOMPARE(failure.index, 0);
        QVERIFY(!player.reconnecting());
        QVERIFY(!player.playing());
        QCOMPARE(player.processingState(), ProcessingState::Ready); // paused, not stopped
        QCOMPARE(player.currentIndex(), 0);
        QVERIFY(drop->indices->isEmpty());
        QVERIFY(player.position() >= stalledAt - 100ms && player.position() <= stalledAt + 100ms);
        QVERIFY(player.duration().has_value());
        for (const auto &args : *drop->states) {
            const auto state = args.first().value<ProcessingState>();
            QVERIFY(state != ProcessingState::Idle && state != ProcessingState::Completed);
        }

        // Still gone: play() tries once more and holds it there again.
        auto again = track(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(again->done, kTimeout);
        QVERIFY(!again->error.isEmpty());
        QCOMPARE(drop->errors->count(), 2);
        QCOMPARE(player.processingState(), ProcessingState::Ready);
        QVERIFY(!player.playing());

        QVERIFY(drop->server->restart());
        drop->errors->clear();
        drop->states->clear();
        drop->indices->clear();
        AWAIT_OK(player.play());
        expectGoesOnToTheEnd(*drop, stalledAt);
    }

    // A seek while the stream is away moves the place it is taken up from.
    void seekDuringTheDrop()
    {
        auto drop = startDrop(4400);
        MpvAudioPlayer &player = *drop->player;
        AWAIT_OK(player.setSource(drop->entries, 0));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2s, kTimeout);
        drop->states->clear();
        drop->indices->clear();

        drop->server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(player.reconnecting(), kTimeout);
        AWAIT_OK(player.seek(1s));
        QCOMPARE(player.position(), AudioPlayer::Duration(1s));
        QVERIFY(player.reconnecting());
        QVERIFY(player.playing());

        QVERIFY(drop->server->restart());
        expectGoesOnToTheEnd(*drop, 1s);
    }

    // A pause while the stream is away: it is taken up again, and waits paused.
    void pauseDuringTheDrop()
    {
        auto drop = startDrop(4400);
        MpvAudioPlayer &player = *drop->player;
        AWAIT_OK(player.setSource(drop->entries, 0));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2s, kTimeout);
        drop->states->clear();
        drop->indices->clear();

        drop->server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(player.reconnecting(), kTimeout);
        const auto stalledAt = player.position();
        AWAIT_OK(player.pause());
        QVERIFY(!player.playing());
        QVERIFY(player.reconnecting());
        QCOMPARE(player.processingState(), ProcessingState::Buffering);

        QVERIFY(drop->server->restart());
        QTRY_VERIFY_WITH_TIMEOUT(player.processingState() == ProcessingState::Ready && !player.reconnecting(), kTimeout);
        QVERIFY(!player.playing());
        const auto held = player.position();
        QVERIFY(held >= stalledAt - 700ms && held <= stalledAt + 100ms);

        AWAIT_OK(player.play());
        expectGoesOnToTheEnd(*drop, held);
    }

    void stopKeepsThePlaceAndReleaseEndsIt()
    {
        MpvAudioPlayer player(silent());
        AWAIT_OK(player.setSource(m_entries, 1, 2s));
        AWAIT_OK(player.play());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2500ms, kTimeout);
        AWAIT_OK(player.stop());
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QVERIFY(!player.playing());
        QCOMPARE(player.currentIndex(), 1);
        const auto kept = player.position();
        QVERIFY(kept > 2500ms);

        AWAIT_OK(player.play()); // loads again, from where it stopped
        QVERIFY(player.position() >= kept - 100ms);
        expectPlaying(player, 1);

        AWAIT_OK(player.release());
        QVERIFY(!player.isValid());
        QCOMPARE(player.processingState(), ProcessingState::Idle);
        QVERIFY(!player.playing());
        AWAIT_OK(player.play()); // does nothing any more
        QVERIFY(!player.playing());
    }
};

QTEST_GUILESS_MAIN(TestMpvAudioPlayer)
#include "tst_mpv_audio_player.moc"

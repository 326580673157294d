// The audio handler: its published values and transport operations, with the
// fake player for exact event orders and with the real player once end to end.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/position_reporter.h"
#include "platform/fake_audio_player.h"
#include "platform/mpv_audio_player.h"
#include "support/media_items.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using halvane::testing::settle;

namespace {

MediaItem item(const QString &id, const QString &url = QString())
{
    return testing::mediaItem(id, url);
}

// Reduces a queue to its ids, so comparisons show only which items appear and in what order,
// whatever the other fields hold.
QStringList ids(const QList<MediaItem> &items)
{
    QStringList out;
    for (const MediaItem &media : items) {
        out.append(media.id);
    }
    return out;
}

} // namespace

// Each test gets a new handler over a FakeAudioPlayer. m_player is a non-owning pointer into the
// player that m_handler owns, so it is valid only between init and cleanup.
class TestAudioHandler : public QObject
{
    Q_OBJECT

    FakeAudioPlayer *m_player = nullptr;
    std::unique_ptr<MyAudioHandler> m_handler;

    // The common starting queue a, b, c at index 0. The ids follow the player's entry indices, so
    // entry i is the letter 'a' + i, which the shuffle tests rely on.
    void loadThree()
    {
        settle(m_handler->setNewPlaylist({item(u"a"_s), item(u"b"_s), item(u"c"_s)}, 0));
    }

private slots:
    void init()
    {
        auto player = std::make_unique<FakeAudioPlayer>();
        m_player = player.get();
        m_handler = std::make_unique<MyAudioHandler>(std::move(player));
        // The call log is cleared after initialize, so each test's log holds only its own
        // operations.
        QVERIFY(settle(m_handler->initialize()).ok());
        m_player->clearCalls();
    }
    // Destroying the handler also destroys the player it owns, which leaves m_player dangling
    // until the next init.
    void cleanup() { m_handler.reset(); }

    void startsEmptyAndIdle()
    {
        QCOMPARE(m_handler->playbackState().processingState, ProcessingState::Idle);
        QVERIFY(!m_handler->playbackState().playing);
        QVERIFY(m_handler->queue().isEmpty());
        QVERIFY(!m_handler->mediaItem());
    }

    // The second control is the only one that depends on playing: "Play" while paused, "Pause"
    // while playing.
    void controlsFollowPlaying_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("second");
        QTest::newRow("paused") << false << "Play";
        QTest::newRow("playing") << true << "Pause";
    }

    void controlsFollowPlaying()
    {
        QFETCH(bool, playing);
        QFETCH(QString, second);
        loadThree();
        if (playing) {
            settle(m_handler->play());
        } else {
            // The paused row gets a ready player without calling play, so a state is still
            // published for it.
            m_player->setProcessingState(ProcessingState::Ready);
        }
        const PlaybackState &state = m_handler->playbackState();
        QStringList labels;
        for (const MediaControl &control : state.controls) {
            labels.append(control.label);
        }
        QCOMPARE(labels, (QStringList{u"Previous"_s, second, u"Stop"_s, u"Next"_s}));
        // The compact view holds Previous, Play or Pause, and Next (indices 0, 1, 3 of the labels
        // above) and leaves out Stop.
        QCOMPARE(state.compactViewIndices, (QList<int>{0, 1, 3}));
        QCOMPARE(state.systemActions, QList<MediaAction>{MediaAction::Seek});
        QCOMPARE(state.playing, playing);
        QCOMPARE(state.queueIndex, std::optional<int>(0));
    }

    // Group has no loop mode of its own: it loops the player like All and is published as All.
    void repeatModes_data()
    {
        QTest::addColumn<RepeatMode>("mode");
        QTest::addColumn<LoopMode>("loop");
        QTest::addColumn<RepeatMode>("published");
        QTest::newRow("none") << RepeatMode::None << LoopMode::Off << RepeatMode::None;
        QTest::newRow("one") << RepeatMode::One << LoopMode::One << RepeatMode::One;
        QTest::newRow("all") << RepeatMode::All << LoopMode::All << RepeatMode::All;
        QTest::newRow("group loops like all") << RepeatMode::Group << LoopMode::All << RepeatMode::All;
    }

    void repeatModes()
    {
        QFETCH(RepeatMode, mode);
        QFETCH(LoopMode, loop);
        QFETCH(RepeatMode, published);
        loadThree();
        m_player->setLoopMode(LoopMode::One); // start elsewhere, so every row changes it
        settle(m_handler->setRepeatMode(mode));
        QCOMPARE(m_player->loopMode(), loop);
        m_player->setProcessingState(ProcessingState::Ready);
        QCOMPARE(m_handler->playbackState().repeatMode, published);
    }

    // Every request for shuffle draws a new order, even when shuffle is already on, so two
    // requests give two "shuffle" calls.
    void shuffleDrawsANewOrderEachTime()
    {
        loadThree();
        settle(m_handler->setShuffleMode(ShuffleMode::All));
        settle(m_handler->setShuffleMode(ShuffleMode::All));
        QCOMPARE(m_player->calls().count(u"shuffle"_s), 2);
        QVERIFY(m_player->shuffleModeEnabled());
        // The published queue is in play order.
        QList<MediaItem> expected;
        // The expected queue maps each index of the play order to its letter; for example, indices
        // 2, 0, 1 give c, a, b.
        for (int index : m_player->shuffleIndices()) {
            expected.append(item(QString(QChar(u'a' + index))));
        }
        QCOMPARE(ids(m_handler->queue()), ids(expected));
        // Turning shuffle off publishes the queue in entry order again.
        settle(m_handler->setShuffleMode(ShuffleMode::None));
        QVERIFY(!m_player->shuffleModeEnabled());
        QCOMPARE(ids(m_handler->queue()), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    // Both positions lie just outside a three-item queue: one below 0 and one equal to its length.
    void skipOutsideTheQueueIsIgnored_data()
    {
        QTest::addColumn<int>("position");
        QTest::newRow("-1") << -1;
        QTest::newRow("length") << 3;
    }

    void skipOutsideTheQueueIsIgnored()
    {
        QFETCH(int, position);
        loadThree();
        m_player->clearCalls();
        settle(m_handler->skipToQueueItem(position));
        // On failure, the message prints the whole call log to show which call was made.
        QVERIFY2(m_player->calls().filter(u"seek"_s).isEmpty(), qPrintable(m_player->calls().join(u", "_s)));
    }

    // Starting at index 1 makes y current, both in the player's currentIndex and in the published
    // media item. The signal may fire more than once, hence the lower bound.
    void newPlaylistReplacesTheQueue()
    {
        loadThree();
        QSignalSpy items(m_handler.get(), &MyAudioHandler::mediaItemChanged);
        settle(m_handler->setNewPlaylist({item(u"x"_s), item(u"y"_s)}, 1));
        QCOMPARE(ids(m_handler->queue()), (QStringList{u"x"_s, u"y"_s}));
        QCOMPARE(m_player->entries().size(), 2);
        QCOMPARE(m_player->currentIndex(), 1);
        QVERIFY(m_handler->mediaItem());
        QCOMPARE(m_handler->mediaItem()->id, u"y"_s);
        QVERIFY(items.size() >= 1);
    }

    // An empty list clears the player's entries and neither seeks nor starts playing.
    void emptyNewPlaylistPlaysNothing()
    {
        loadThree();
        m_player->clearCalls();
        settle(m_handler->setNewPlaylist({}, 0));
        QVERIFY(m_player->entries().isEmpty());
        QVERIFY(m_player->calls().filter(u"seek"_s).isEmpty());
        QVERIFY(!m_player->playing());
    }

    // A duration that arrives with no current entry publishes no queue change and creates no media
    // item.
    void durationWithoutCurrentEntryChangesNothing()
    {
        QSignalSpy queue(m_handler.get(), &MyAudioHandler::queueChanged);
        m_player->setDuration(90s);
        QCOMPARE(queue.size(), 0);
        QVERIFY(!m_handler->mediaItem());
    }

    // With shuffle on, the queue position and the player's entry index differ. The duration must
    // land on the queue position of the current entry. For example, with shuffleIndices 1, 2, 0,
    // skipping to position 2 plays entry 0 ("a"), and indexOf(0) is 2.
    void durationLandsOnThePlayOrderPosition()
    {
        loadThree();
        settle(m_handler->setShuffleMode(ShuffleMode::All));
        settle(m_handler->skipToQueueItem(2));
        const int entry = m_player->currentIndex();
        const QString id = QString(QChar(u'a' + entry));
        m_player->setDuration(90s);
        const int position = int(m_player->shuffleIndices().indexOf(entry));
        QCOMPARE(m_handler->queue().at(position).id, id);
        QCOMPARE(m_handler->queue().at(position).duration, std::optional(std::chrono::microseconds(90s)));
        QCOMPARE(m_handler->mediaItem()->id, id);
        QCOMPARE(m_handler->mediaItem()->duration, std::optional(std::chrono::microseconds(90s)));
        // Skipping by queue position follows the play order.
        QCOMPARE(position, 2);
    }

    // An unknown action such as "explode" leaves the player and playback as they were. "dispose"
    // releases the player and publishes Idle.
    void customActions()
    {
        loadThree();
        settle(m_handler->play());
        settle(m_handler->customAction(u"explode"_s));
        QVERIFY(!m_player->isReleased());
        QVERIFY(m_handler->playbackState().playing);
        settle(m_handler->customAction(u"dispose"_s));
        QVERIFY(m_player->isReleased());
        QCOMPARE(m_handler->playbackState().processingState, ProcessingState::Idle);
    }

    // With shuffle on, adding and removing publish the queue in play order:
    // exactly the items of the player's sequence, not the old list with the
    // new items at its end or with the entry index removed.
    void queueChangesKeepThePlayOrderWhileShuffled_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("add one") << "addQueueItem";
        QTest::newRow("add several") << "addQueueItems";
        QTest::newRow("remove one") << "removeQueueItemAt";
    }

    // Four rounds of the same change, each compared with the ids of the player's
    // effectiveSequence. Removing position 1 four times takes the five items down to one.
    void queueChangesKeepThePlayOrderWhileShuffled()
    {
        QFETCH(QString, change);
        settle(m_handler->setNewPlaylist({item(u"a"_s), item(u"b"_s), item(u"c"_s), item(u"d"_s), item(u"e"_s)}, 0));
        QVERIFY(settle(m_handler->setShuffleMode(ShuffleMode::All)).ok());
        QCOMPARE(m_handler->playbackState().shuffleMode, ShuffleMode::All);
        QStringList expected;
        for (int round = 0; round < 4; ++round) {
            if (change == u"addQueueItem"_s) {
                QVERIFY(settle(m_handler->addQueueItem(item(u"x%1"_s.arg(round)))).ok());
            } else if (change == u"addQueueItems"_s) {
                QVERIFY(settle(m_handler->addQueueItems({item(u"x%1"_s.arg(round)), item(u"y%1"_s.arg(round))})).ok());
            } else {
                QVERIFY(settle(m_handler->removeQueueItemAt(1)).ok());
            }
            expected.clear();
            for (const QueueEntry &entry : m_player->sequenceState().effectiveSequence) {
                expected.append(entry.id);
            }
            QCOMPARE(ids(m_handler->queue()), expected);
        }
        // The current item is still the one at its place in the published queue.
        QCOMPARE(m_handler->queue().at(m_handler->queuePosition()), *m_handler->mediaItem());
    }

    // Destroyed without "dispose", the player shuts down (and publishes that)
    // as the handler goes away; the handler must hear none of it.
    void destroyedWithoutDisposePublishesNothing()
    {
        loadThree();
        settle(m_handler->play());
        QVERIFY(m_handler->playbackState().playing);
        int published = 0;
        QObject observer;
        // The observer is the context of all three connections, so they end when it leaves scope
        // at the end of the test. Any one of the three signals raises the count.
        connect(m_handler.get(), &PlaybackPublisher::playbackStateChanged, &observer, [&published] { ++published; });
        connect(m_handler.get(), &PlaybackPublisher::queueChanged, &observer, [&published] { ++published; });
        connect(m_handler.get(), &PlaybackPublisher::mediaItemChanged, &observer, [&published] { ++published; });
        // Reset destroys the handler and, with it, the player, during which nothing may reach the
        // connections above.
        m_handler.reset();
        QCOMPARE(published, 0);
    }

    void stopPublishesIdle()
    {
        loadThree();
        settle(m_handler->play());
        QCOMPARE(m_handler->playbackState().processingState, ProcessingState::Ready);
        QVERIFY(settle(m_handler->stop()).ok());
        QCOMPARE(m_handler->playbackState().processingState, ProcessingState::Idle);
    }

    // Unknown durations get 200 ms. Known ones are held between 16 ms and 200 ms, as the rows for
    // 5 s and for an hour show, with 100 s giving 125 ms.
    void positionReportIntervals_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<qint64>("intervalMs");
        QTest::newRow("unknown") << qint64(-1) << qint64(200);
        QTest::newRow("short: at least 16 ms") << qint64(5000) << qint64(16);
        QTest::newRow("100 s") << qint64(100000) << qint64(125);
        QTest::newRow("an hour: at most 200 ms") << qint64(3600000) << qint64(200);
    }

    void positionReportIntervals()
    {
        QFETCH(qint64, durationMs);
        QFETCH(qint64, intervalMs);
        // A negative duration in a row stands for an unknown duration, which is passed as nullopt.
        const auto duration = durationMs < 0 ? std::nullopt
                                             : std::optional<std::chrono::microseconds>(std::chrono::milliseconds(durationMs));
        QCOMPARE(PositionReporter::intervalFor(duration).count(), intervalMs);
    }

    void positionReportsOnlyWhilePlaying()
    {
        // The reporter is built before the playlist is loaded, so it watches every change from an
        // idle start.
        PositionReporter reporter(*m_handler);
        QSignalSpy reports(&reporter, &PositionReporter::positionReported);
        loadThree();
        QVERIFY(!reporter.isReporting());
        settle(m_handler->play());
        // The duration arrives after play. Reporting has started by the next line, at the 125 ms
        // interval that 100 s gets in the table above.
        m_player->setDuration(100s);
        QVERIFY(reporter.isReporting());
        QCOMPARE(reporter.interval(), std::chrono::milliseconds(125));
        m_player->setPosition(3s);
        // The test waits until a report carries the new position, not just any report.
        QTRY_VERIFY(!reports.isEmpty() && reports.last().first().value<std::chrono::microseconds>() == 3s);
        settle(m_handler->pause());
        // Its clock stopped: nothing more reports, once what was under way
        // has been handled.
        QVERIFY(!reporter.isReporting());
        const auto count = reports.size();
        // One round of events lets anything already under way come through; after it, the count
        // must stay the same.
        QCoreApplication::processEvents();
        QCOMPARE(reports.size(), count);
    }

    // End to end over a local content server. It uses three short 32k recordings from the demo
    // manifest, because playback and skips here follow real streams and need ten-second waits.
    void realPlayerPlaysSkipsRepeatsAndShuffles()
    {
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QJsonArray shortOnes = ContentServerProcess::demoManifest()
                                         .value(u"shortNumbers"_s).toObject().value(u"32k"_s).toArray();
        QVERIFY(shortOnes.size() >= 3);
        QList<MediaItem> items;
        for (int i = 0; i < 3; ++i) {
            const QString number = shortOnes.at(i).toString();
            items.append(item(number, server.url(u"/media/32k/%1.mp3"_s.arg(number)).toString()));
        }
        // A "null" audio output lets mpv play without a sound device.
        MyAudioHandler handler(std::make_unique<MpvAudioPlayer>(MpvAudioPlayer::Options{.audioOutput = u"null"_s}));
        settle(handler.initialize());
        // Starting at index 1 leaves one item on each side, so a plain skip and a wrapping skip
        // can both be shown.
        settle(handler.setNewPlaylist(items, 1));
        const auto played = settle(handler.play());
        QVERIFY2(played.ok(), qPrintable(played.error));
        QTRY_VERIFY_WITH_TIMEOUT(handler.playbackState().playing
                                     && handler.playbackState().processingState == ProcessingState::Ready, 10000);
        QCOMPARE(handler.mediaItem()->id, items[1].id);
        QTRY_VERIFY_WITH_TIMEOUT(handler.mediaItem()->duration.has_value(), 10000);

        settle(handler.skipToNext());
        QTRY_COMPARE_WITH_TIMEOUT(handler.mediaItem()->id, items[2].id, 10000);
        // With repeat all, skipping on from the last item wraps back to the first.
        settle(handler.setRepeatMode(RepeatMode::All));
        settle(handler.skipToNext());
        QTRY_COMPARE_WITH_TIMEOUT(handler.mediaItem()->id, items[0].id, 10000);
        settle(handler.seek(2s));
        QTRY_VERIFY_WITH_TIMEOUT(handler.player().position() >= 2s, 10000);
        // Shuffle is turned on while item 0 plays, and the current item must survive the
        // reordering.
        settle(handler.setShuffleMode(ShuffleMode::All));
        QCOMPARE(handler.playbackState().shuffleMode, ShuffleMode::All);
        QCOMPARE(handler.queue().size(), 3);
        QCOMPARE(handler.mediaItem()->id, items[0].id); // the current entry stays current
        settle(handler.customAction(u"dispose"_s));
        QVERIFY(handler.isReleased());
    }
};

// The tests run on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAudioHandler)
#include "tst_audio_handler.moc"

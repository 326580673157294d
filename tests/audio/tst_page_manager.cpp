// The player state: its ten values, the skip flags, the completed state and
// the listened mark, over the fake player and a real database file.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "db_helpers/settings_records.h"
#include "generated/l10n.h"
#include "db_helpers/sql_manager.h"
#include "store/library_store.h"
#include "platform/fake_audio_player.h"
#include "platform/mpv_audio_player.h"
#include "support/media_items.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using halvane::testing::settle;
using std::chrono::microseconds;

namespace {

MediaItem item(const QString &id)
{
    return testing::mediaItem(id);
}

// Items n0 to n(count-1). The tests read them back both as ids and as the current song's "number".
QList<MediaItem> items(int count)
{
    QList<MediaItem> list;
    for (int i = 0; i < count; ++i) {
        list.append(item(u"n%1"_s.arg(i)));
    }
    return list;
}

} // namespace

// Each test opens a new database file with a random name inside one temporary folder, so listened
// rows and settings never carry over between tests. m_player points into the player owned by
// m_handler.
class TestPageManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<LibraryStore> m_library;
    FakeAudioPlayer *m_player = nullptr;
    std::unique_ptr<MyAudioHandler> m_handler;
    std::unique_ptr<PageManager> m_page;

    // Writes the noteListen setting row directly through SQL. init turns it on, and
    // noListenedMarkWhenTurnedOff turns it off before m_page->init() runs.
    void setNoteListen(const QString &value)
    {
        settle(m_sql->insertByMap(u"settings"_s, {{u"id"_s, 5}, {u"project"_s, settings::noteListen}, {u"setup"_s, value}}));
    }

    // Counts the "listened" rows for `number`. A failed query counts as zero rows.
    qsizetype listenedRows(const QString &number)
    {
        return settle(m_sql->queryByParams(u"listened"_s, u"number"_s, number)).value.value_or(Rows{}).size();
    }

    // Plays the first of `count` messages, of the given length.
    void playFirst(int count, microseconds total)
    {
        // The duration is set only after playAS, so the total reaches the page while it is already
        // playing.
        settle(m_handler->setNewPlaylist(items(count), 0));
        settle(m_page->playAS());
        m_player->setDuration(total);
    }

    // Moves the player and waits until a position report has carried it.
    void reportAt(microseconds position)
    {
        m_player->setPosition(position);
        // The wait uses QTRY's default timeout until the page's progress shows exactly this
        // position.
        QTRY_COMPARE(m_page->progress().current, position);
    }

private slots:
    // The order follows the dependencies: the library needs the database, the setting row needs
    // m_sql, and the page needs both the handler and the library.
    void init()
    {
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        m_library = std::make_unique<LibraryStore>(*m_sql);
        setNoteListen(settings::on);
        auto player = std::make_unique<FakeAudioPlayer>();
        m_player = player.get();
        m_handler = std::make_unique<MyAudioHandler>(std::move(player));
        QVERIFY(settle(m_handler->initialize()).ok());
        m_page = std::make_unique<PageManager>(*m_handler, *m_library);
    }

    // The teardown runs in reverse, page first, because it holds references to the handler and the
    // library, and the library holds one to the database.
    void cleanup()
    {
        m_page.reset();
        m_handler.reset();
        m_library.reset();
        m_sql.reset();
    }

    void valuesBeforeAndAfterInit()
    {
        // The same defaults must hold before init and after it, while the handler has no queue.
        const auto check = [this] {
            QVERIFY(!m_page->currentSong());
            QCOMPARE(m_page->processingState(), ProcessingState::Idle);
            QVERIFY(m_page->playlist().isEmpty());
            QCOMPARE(m_page->progress().total, 0us);
            QCOMPARE(m_page->repeatButton(), RepeatState::Off);
            QVERIFY(m_page->isFirstSong());
            QCOMPARE(m_page->playButton(), ButtonState::Paused);
            QVERIFY(m_page->isLastSong());
            QVERIFY(!m_page->shuffleEnabled());
            QVERIFY(!m_page->isPlaying());
        };
        check();
        m_page->init();
        check();
        QVERIFY(m_page->currentSongMap().isEmpty());
    }

    // Each text form is the type name and the value, joined by a dot.
    void textForms()
    {
        QCOMPARE(PageManager::toString(ButtonState::Paused), u"ButtonState.paused"_s);
        QCOMPARE(PageManager::toString(ButtonState::Loading), u"ButtonState.loading"_s);
        QCOMPARE(PageManager::toString(RepeatState::Off), u"RepeatState.off"_s);
        QCOMPARE(PageManager::toString(RepeatState::RepeatSong), u"RepeatState.repeatSong"_s);
        QCOMPARE(PageManager::toString(RepeatState::RepeatPlaylist), u"RepeatState.repeatPlaylist"_s);
    }

    // Read through QObject::property, the way QML reads them. n1 is the second of two items, so
    // isLastSong is true. Since play was never called, the button shows Paused.
    void valuesAreReadableThroughTheMetaObject()
    {
        m_page->init();
        settle(m_handler->setNewPlaylist(items(2), 1));
        m_player->setDuration(90s);
        QCOMPARE(m_page->property("currentSong").toMap().value(u"number"_s), u"n1"_s);
        QCOMPARE(m_page->property("playlist").toList().size(), 2);
        const auto progress = m_page->property("progress").value<ProgressBarState>();
        QCOMPARE(progress.totalMs(), 90000);
        QCOMPARE(m_page->property("isLastSong").toBool(), true);
        QCOMPARE(m_page->property("playButton").value<ButtonState>(), ButtonState::Paused);
    }

    // The duration republishes the same item. Since its id is unchanged, the page neither signals
    // nor replaces its copy, which therefore still has no duration. The playlist and the progress
    // are signalled anyway, and the total becomes 90 s.
    void sameIdIsNotNotifiedButEveryListAndRecordIs()
    {
        m_page->init();
        settle(m_handler->setNewPlaylist(items(2), 0));
        QSignalSpy song(m_page.get(), &PageManager::currentSongChanged);
        QSignalSpy list(m_page.get(), &PageManager::playlistChanged);
        QSignalSpy progress(m_page.get(), &PageManager::progressChanged);
        m_player->setDuration(90s); // republishes the queue and the same item with its duration
        QCOMPARE(song.size(), 0);
        QVERIFY(!m_page->currentSong()->duration);
        QVERIFY(list.size() >= 1);
        QVERIFY(progress.size() >= 1);
        QCOMPARE(m_page->progress().total, microseconds(90s));
    }

    void playButtonFollowsTheState_data()
    {
        QTest::addColumn<ProcessingState>("state");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<ButtonState>("button");
        QTest::addColumn<bool>("isPlaying");
        // Loading and buffering show the spinning button whatever playing says. Only a ready,
        // paused player shows Paused, and an idle player that is playing shows Playing.
        QTest::newRow("loading") << ProcessingState::Loading << true << ButtonState::Loading << true;
        QTest::newRow("buffering") << ProcessingState::Buffering << true << ButtonState::Loading << true;
        QTest::newRow("ready, paused") << ProcessingState::Ready << false << ButtonState::Paused << false;
        QTest::newRow("ready, playing") << ProcessingState::Ready << true << ButtonState::Playing << true;
        QTest::newRow("idle, playing") << ProcessingState::Idle << true << ButtonState::Playing << true;
    }

    void playButtonFollowsTheState()
    {
        QFETCH(ProcessingState, state);
        QFETCH(bool, playing);
        QFETCH(ButtonState, button);
        QFETCH(bool, isPlaying);
        m_page->init();
        settle(m_handler->setNewPlaylist(items(2), 0));
        settle(m_page->playAS());
        if (!playing) {
            // The paused row pauses through the handler before the processing state is set.
            settle(m_handler->pause());
        }
        m_player->setProcessingState(state);
        QCOMPARE(m_page->processingState(), state);
        QCOMPARE(m_page->playButton(), button);
        QCOMPARE(m_page->isPlaying(), isPlaying); // loading leaves it as it was
    }

    // A broken stream being opened again: said on the player; the play button
    // spins while the listener wants to play and stays a play button while
    // paused; nothing is marked listened, whatever the reports said before.
    void reconnectingIsShownAndKeepsThePlayButton()
    {
        m_page->init();
        playFirst(2, 100s);
        QSignalSpy shown(m_page.get(), &PageManager::reconnectingChanged);
        // A report at 40 s is taken before the reconnect, so the test can check that the position
        // survives it.
        m_player->setProcessingState(ProcessingState::Ready);
        reportAt(40s);

        m_player->setReconnecting(true);
        QVERIFY(m_page->reconnecting());
        // Becoming reconnecting is signalled exactly once.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(m_page->playButton(), ButtonState::Loading);
        QVERIFY(m_page->isPlaying());
        settle(m_handler->pause());
        QCOMPARE(m_page->playButton(), ButtonState::Paused);
        QVERIFY(m_page->reconnecting());

        m_player->setReconnecting(false);
        // The reconnect ends as the player turns ready again. The progress must still show 40 s of
        // 100 s.
        m_player->setProcessingState(ProcessingState::Ready);
        QVERIFY(!m_page->reconnecting());
        QCOMPARE(m_page->progress().current, microseconds(40s));
        QCOMPARE(m_page->progress().total, microseconds(100s));
        // The current song's number is read from its extras.
        QCOMPARE(listenedRows(m_page->currentSong()->extras.value(u"number"_s).toString()), 0);
    }

    // Each failure of playback is told once, as the text of its kind.
    void failuresAreTold_data()
    {
        QTest::addColumn<FailureReason>("reason");
        QTest::addColumn<QString>("key");
        QTest::addColumn<ButtonState>("button");
        // Every failure leaves the button at Paused. Each reason has its own text key.
        QTest::newRow("no connection") << FailureReason::NoConnection << u"playNoConnection"_s << ButtonState::Paused;
        QTest::newRow("server") << FailureReason::ServerRefused << u"playNotDelivered"_s << ButtonState::Paused;
        QTest::newRow("not audio") << FailureReason::NotAudio << u"playUnreadable"_s << ButtonState::Paused;
        QTest::newRow("lost") << FailureReason::ConnectionLost << u"playConnectionLost"_s << ButtonState::Paused;
    }

    void failuresAreTold()
    {
        QFETCH(FailureReason, reason);
        QFETCH(QString, key);
        QFETCH(ButtonState, button);
        m_page->init();
        playFirst(2, 100s);
        QSignalSpy told(m_page.get(), &PageManager::playbackFailed);
        // Only the lost-connection row is reconnecting when it fails, which checks that a failure
        // also clears the reconnecting state.
        if (reason == FailureReason::ConnectionLost)
            m_player->setReconnecting(true);
        m_player->failCurrent(u"gone"_s, reason);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toString(), key);
        QCOMPARE(m_page->playButton(), button);
        QVERIFY(!m_page->reconnecting());
        QVERIFY(m_page->currentSong().has_value());
        // The key must have an English text, so the notice never shows an empty string.
        QVERIFY(!l10n::englishText(key).isEmpty());
    }

    // Each press moves Off to RepeatSong, then RepeatPlaylist, then back to Off. The player's loop
    // mode is polled, since it may follow only after repeat() returns.
    void repeatCyclesBackToOff()
    {
        m_page->init();
        settle(m_handler->setNewPlaylist(items(2), 0));
        const QList<std::pair<RepeatState, LoopMode>> cycle{{RepeatState::RepeatSong, LoopMode::One},
                                                           {RepeatState::RepeatPlaylist, LoopMode::All},
                                                           {RepeatState::Off, LoopMode::Off}};
        for (const auto &[state, loop] : cycle) {
            m_page->repeat();
            QCOMPARE(m_page->repeatButton(), state);
            QTRY_COMPARE(m_player->loopMode(), loop);
        }
        QCOMPARE(m_handler->playbackState().repeatMode, RepeatMode::None);
    }

    void skipFlags_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("repeatPresses");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("last");
        // One press of repeat gives RepeatSong and two give RepeatPlaylist. With any repeat,
        // nothing is first or last, even with one item. Without repeat, one item is both first and
        // last.
        QTest::newRow("one item") << 1 << 0 << 0 << true << true;
        QTest::newRow("one item, repeat one") << 1 << 0 << 1 << false << false;
        QTest::newRow("one item, repeat all") << 1 << 0 << 2 << false << false;
        QTest::newRow("first of three") << 3 << 0 << 0 << true << false;
        QTest::newRow("middle of three") << 3 << 1 << 0 << false << false;
        QTest::newRow("last of three") << 3 << 2 << 0 << false << true;
        QTest::newRow("last of three, repeat all") << 3 << 2 << 2 << false << false;
    }

    void skipFlags()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, repeatPresses);
        QFETCH(bool, first);
        QFETCH(bool, last);
        m_page->init();
        settle(m_handler->setNewPlaylist(items(count), current));
        for (int i = 0; i < repeatPresses; ++i) {
            m_page->repeat();
        }
        QTRY_COMPARE(m_page->isFirstSong(), first);
        QTRY_COMPARE(m_page->isLastSong(), last);
    }

    // Shuffling from n0 moves nothing in front of it, so it is still first and, with four items,
    // not last.
    void skipFlagsFollowTheShuffledOrder()
    {
        m_page->init();
        settle(m_handler->setNewPlaylist(items(4), 0));
        m_page->shuffle();
        QVERIFY(m_page->shuffleEnabled());
        QTRY_VERIFY(m_player->shuffleModeEnabled());
        // The shuffled order starts with the current entry.
        QCOMPARE(m_handler->queue().first().id, u"n0"_s);
        QVERIFY(m_page->isFirstSong());
        QVERIFY(!m_page->isLastSong());
    }

    // Repeat and shuffle belong to the handler: a change that does not come
    // through the buttons (the media session, a play request) shows on them
    // and in the skip flags.
    void repeatAndShuffleFollowTheHandler()
    {
        m_page->init();
        // Starting at n2, the last of three, so every change below moves the skip flags off their
        // defaults.
        settle(m_handler->setNewPlaylist(items(3), 2));
        QVERIFY(m_page->isLastSong());
        QSignalSpy repeat(m_page.get(), &PageManager::repeatButtonChanged);
        // Group is shown as RepeatPlaylist, with one change signal, and with a repeat the last
        // item is no longer last.
        QVERIFY(settle(m_handler->setRepeatMode(RepeatMode::Group)).ok());
        QCOMPARE(m_page->repeatButton(), RepeatState::RepeatPlaylist);
        QCOMPARE(repeat.size(), 1);
        QVERIFY(!m_page->isFirstSong() && !m_page->isLastSong());
        QVERIFY(settle(m_handler->setRepeatMode(RepeatMode::None)).ok());
        QCOMPARE(m_page->repeatButton(), RepeatState::Off);
        QVERIFY(m_page->isLastSong());

        QSignalSpy shuffle(m_page.get(), &PageManager::shuffleEnabledChanged);
        // Shuffling through the handler puts the current n2 at the front, so it is first and not
        // last.
        QVERIFY(settle(m_handler->setShuffleMode(ShuffleMode::All)).ok());
        QVERIFY(m_page->shuffleEnabled());
        QCOMPARE(shuffle.size(), 1);
        // The shuffled order starts with the current entry.
        QVERIFY(m_page->isFirstSong() && !m_page->isLastSong());
        // The button turns shuffle off again, which restores the entry order, where n2 is last.
        m_page->shuffle();
        QVERIFY(!m_page->shuffleEnabled());
        QVERIFY(!m_player->shuffleModeEnabled());
        QVERIFY(!m_page->isFirstSong() && m_page->isLastSong());
    }

    // While nothing plays there are no periodic reports, yet every seek,
    // completion, pause, new entry and stop shows its position at once.
    void progressFollowsWhileNotPlaying_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<qint64>("expectedMs");
        // The expected positions are in ms: 50000 for the seek, 70000 for the unreported jump, and
        // 0 for next, for stop and for the completed last entry.
        QTest::newRow("seek while paused") << "seek" << qint64(50000);
        QTest::newRow("pause after a jump") << "jump and pause" << qint64(70000);
        QTest::newRow("next while paused") << "next" << qint64(0);
        QTest::newRow("stop") << "stop" << qint64(0);
        QTest::newRow("last entry completes") << "complete" << qint64(0);
    }

    void progressFollowsWhileNotPlaying()
    {
        QFETCH(QString, action);
        QFETCH(qint64, expectedMs);
        m_page->init();
        playFirst(2, 100s);
        reportAt(10s);
        if (action == u"complete"_s) {
            // Skips to the second and last entry, gives it a length, and completes it from 99 s,
            // so completion returns to the start.
            settle(m_handler->skipToNext());
            m_player->setDuration(100s);
            reportAt(99s);
            m_player->completeCurrent();
        } else if (action == u"jump and pause"_s) {
            // Moved without a report in between (a report is at most 200 ms away).
            m_player->setPosition(70s);
            m_page->pause();
        } else {
            // Every other action starts from a pause that the page has already taken up.
            m_page->pause();
            QTRY_COMPARE(m_page->playButton(), ButtonState::Paused);
            if (action == u"seek"_s) {
                // seek takes milliseconds: 50000 is 50 s.
                m_page->seek(50000);
            } else if (action == u"next"_s) {
                m_page->next();
            } else if (action == u"stop"_s) {
                m_page->stopPlaying();
            }
        }
        QTRY_COMPARE(m_page->playButton(), ButtonState::Paused);
        QTRY_COMPARE(m_page->progress().current, microseconds(std::chrono::milliseconds(expectedMs)));
        // The player's own position must match what the page shows, not only the progress.
        QCOMPARE(m_player->position(), microseconds(std::chrono::milliseconds(expectedMs)));
    }

    // The same with the real player streaming from the content server: a seek
    // while paused moves the progress, and it stays there.
    void seekWhilePausedWithTheRealPlayer()
    {
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const QJsonArray shortOnes =
            ContentServerProcess::demoManifest().value(u"shortNumbers"_s).toObject().value(u"32k"_s).toArray();
        // Two items are enough, because only a seek within the first is tested.
        QVERIFY(shortOnes.size() >= 2);
        QList<MediaItem> list;
        for (int i = 0; i < 2; ++i) {
            const QString number = shortOnes.at(i).toString();
            list.append(testing::mediaItem(number, server.url(u"/media/32k/%1.mp3"_s.arg(number)).toString()));
        }
        MyAudioHandler handler(std::make_unique<MpvAudioPlayer>(MpvAudioPlayer::Options{.audioOutput = u"null"_s}));
        QVERIFY(settle(handler.initialize()).ok());
        PageManager page(handler, *m_library);
        page.init();
        QVERIFY(settle(handler.setNewPlaylist(list, 0)).ok());
        const auto played = settle(page.playAS());
        QVERIFY2(played.ok(), qPrintable(played.error));
        // A total over 2 s means the duration is known and the target below is well inside the
        // recording.
        QTRY_VERIFY_WITH_TIMEOUT(page.playButton() == ButtonState::Playing && page.progress().total > 2s, 10000);
        page.pause();
        QTRY_COMPARE_WITH_TIMEOUT(page.playButton(), ButtonState::Paused, 10000);
        QTest::qWait(250); // longer than a report interval: nothing reports while paused

        // The target is half the total. "near" allows 300 ms, the margin used for a real stream's
        // positions.
        const microseconds target = page.progress().total / 2;
        const auto near = [&page](microseconds position) {
            return std::chrono::abs(page.progress().current - position) < 300ms;
        };
        // The progress must start away from the target, so only the seek can bring it there.
        QVERIFY(!near(target));
        page.seek(std::chrono::duration_cast<std::chrono::milliseconds>(target).count());
        QTRY_VERIFY_WITH_TIMEOUT(near(target), 10000);
        // The test waits until the handler has reached the page's position and is ready. The check
        // after that shows the progress stayed at the target instead of drifting.
        QTRY_VERIFY_WITH_TIMEOUT(near(handler.position()) && handler.playbackState().processingState == ProcessingState::Ready, 10000);
        QVERIFY(near(target));
        QCOMPARE(page.playButton(), ButtonState::Paused);
        // Release is asynchronous, hence the wait that follows.
        page.dispose();
        QTRY_VERIFY(handler.isReleased());
    }

    void emptyQueueClearsTheCurrentSong()
    {
        m_page->init();
        settle(m_handler->setNewPlaylist(items(2), 1));
        QCOMPARE(m_page->currentSong()->id, u"n1"_s);
        // An empty list leaves the handler naming an item, but the page shows no current song. On
        // an empty list, it counts as both first and last.
        settle(m_handler->setNewPlaylist({}, 0));
        QVERIFY(m_handler->mediaItem()); // the handler still names one
        QVERIFY(!m_page->currentSong());
        QVERIFY(m_page->playlist().isEmpty());
        QVERIFY(m_page->isFirstSong() && m_page->isLastSong());
    }

    void completionReturnsToTheStartAndPauses()
    {
        m_page->init();
        playFirst(1, 60s);
        // Completion starts from 59 s of 60, so the return to 0 is a visible move.
        m_player->setPosition(59s);
        m_player->clearCalls();
        m_player->completeCurrent();
        QTRY_COMPARE(m_page->playButton(), ButtonState::Paused);
        // Exactly one seek to the start and then a pause, in that order, in the fake player's log
        // format.
        QCOMPARE(m_player->calls(), (QStringList{u"seek 0 -1"_s, u"pause"_s}));
        QCOMPARE(m_player->position(), 0us);
        QVERIFY(!m_page->isPlaying());
        // Completion keeps the song current; only the position and the playing state change.
        QCOMPARE(m_page->currentSong()->id, u"n0"_s);
    }

    void stopLeavesNoCurrentSong()
    {
        m_page->init();
        playFirst(3, 60s);
        m_player->setPosition(20s);
        m_player->clearCalls();
        QVERIFY(settle(m_page->stop()).ok());
        // Stop comes before the seek back to the start, and the page then shows no current song.
        QCOMPARE(m_player->calls(), (QStringList{u"stop"_s, u"seek 0 -1"_s}));
        QVERIFY(!m_page->currentSong());
        QCOMPARE(m_page->playButton(), ButtonState::Paused);
    }

    // ---- the listened mark -----------------------------------------------------

    void listenedMark_data()
    {
        QTest::addColumn<qint64>("totalMs");
        QTest::addColumn<QList<qint64>>("positionsMs");
        QTest::addColumn<int>("rows");
        // For 100 s, the mark falls in second 85 (85.000 to 85.999), and any number of reports in
        // it, or a seek back into it, give one row. Reports at 84.999 and 86.000 jump over it. A
        // 15.5 s recording is marked in its first second, and one of 14.9 s never.
        QTest::newRow("100 s at 85.000") << qint64(100000) << QList<qint64>{85000} << 1;
        QTest::newRow("100 s at 85.999") << qint64(100000) << QList<qint64>{85999} << 1;
        QTest::newRow("100 s, many reports in second 85") << qint64(100000) << QList<qint64>{85000, 85300, 85600, 85999} << 1;
        QTest::newRow("100 s, seek back into second 85") << qint64(100000) << QList<qint64>{85100, 90000, 85500} << 1;
        QTest::newRow("100 s at 84.999 and 86.000") << qint64(100000) << QList<qint64>{84999, 86000} << 0;
        QTest::newRow("15.5 s in its first second") << qint64(15500) << QList<qint64>{0, 400} << 1;
        QTest::newRow("14.9 s never") << qint64(14900) << QList<qint64>{0, 1000, 14000} << 0;
    }

    void listenedMark()
    {
        QFETCH(qint64, totalMs);
        QFETCH(QList<qint64>, positionsMs);
        QFETCH(int, rows);
        m_page->init();
        playFirst(2, std::chrono::milliseconds(totalMs));
        // The positions are reported in order, each one waited for, so every one reaches the page
        // before the count.
        for (qint64 ms : positionsMs) {
            reportAt(std::chrono::milliseconds(ms));
        }
        QCOMPARE(listenedRows(u"n0"_s), rows);
    }

    // With no duration set, the total stays 0, and even reports at 0, 1 and 15 s leave no mark.
    void noListenedMarkWhileTheTotalIsZero()
    {
        m_page->init();
        settle(m_handler->setNewPlaylist(items(1), 0));
        settle(m_page->playAS());
        for (qint64 seconds : {0, 1, 15}) {
            reportAt(std::chrono::seconds(seconds));
        }
        QCOMPARE(m_page->progress().total, 0us);
        QCOMPARE(listenedRows(u"n0"_s), 0);
    }

    void noListenedMarkWhenTurnedOff()
    {
        // The setting is turned off before the page's init, and a report in second 85 of 100 s
        // then leaves no row.
        setNoteListen(settings::off);
        m_page->init();
        playFirst(1, 100s);
        reportAt(85500ms);
        QCOMPARE(listenedRows(u"n0"_s), 0);
    }
};

// The tests run on a QCoreApplication; no display is needed.
QTEST_GUILESS_MAIN(TestPageManager)
#include "tst_page_manager.moc"

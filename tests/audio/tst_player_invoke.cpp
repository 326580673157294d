// Play requests: the request map and its media item, the url encoding, the
// 500 ms debounce and the sequence that starts a list, with the fake player;
// once end to end through the real player and the content server.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "db_helpers/message.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "store/library_store.h"
#include "platform/fake_audio_player.h"
#include "platform/mpv_audio_player.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace halvane;
using halvane::testing::settle;

namespace {

// Base URL handed to PlayerInvoke in init; the artUri expected in requestMapAndMediaItem begins
// with it, so changing it means changing that expected string too.
const QUrl mediaHost(u"http://media.test:8080"_s);

Message message(qint64 id, const QString &number, const QString &url = QString())
{
    Message m;
    m.id = id;
    m.number = number;
    m.title = u"Title "_s + number;
    m.year = u"1963"_s;
    m.address = u"Jeffersonville"_s;
    m.url = url.isEmpty() ? u"http://127.0.0.1:9/media/"_s + number + u".mp3"_s : url;
    return m;
}

} // namespace

// Each test slot gets a fresh database, library, fake-player handler, page manager and invoke from
// init, and cleanup tears them down, so no queue, call record or stored row carries over between
// tests.
class TestPlayerInvoke : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Named with a new UUID in init, so every test writes its own database file inside the shared
    // temporary folder; m_library holds a reference to it and must go first.
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<LibraryStore> m_library;
    // Ownership of the fake player moves into m_handler; this pointer is only usable between init
    // and cleanup, while the handler lives.
    FakeAudioPlayer *m_player = nullptr;
    std::unique_ptr<MyAudioHandler> m_handler;
    std::unique_ptr<PageManager> m_page;
    std::unique_ptr<PlayerInvoke> m_invoke;

    // Ids follow list order starting at 1, with album "All" and source "32k"; e.g. {"a", "b"}
    // yields ids 1 and 2.
    QList<QVariantMap> requestOf(const QStringList &numbers)
    {
        QList<QVariantMap> list;
        for (int i = 0; i < numbers.size(); ++i) {
            list.append(m_invoke->playRequestMap(message(i + 1, numbers[i]), u"All"_s, u"32k"_s));
        }
        return list;
    }

private slots:
    // The order matters: the raw player pointer is taken before the player moves into the handler,
    // the handler is initialized before the page manager is built on it, and the call record is
    // cleared last so tests see only the calls they cause.
    void init()
    {
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        m_library = std::make_unique<LibraryStore>(*m_sql);
        auto player = std::make_unique<FakeAudioPlayer>();
        m_player = player.get();
        m_handler = std::make_unique<MyAudioHandler>(std::move(player));
        QVERIFY(settle(m_handler->initialize()).ok());
        m_page = std::make_unique<PageManager>(*m_handler, *m_library);
        m_page->init();
        m_invoke = std::make_unique<PlayerInvoke>(*m_page, mediaHost);
        m_player->clearCalls();
    }

    // Resets in the reverse order of creation, because each later object was built on a reference
    // to an earlier one.
    void cleanup()
    {
        m_invoke.reset();
        m_page.reset();
        m_handler.reset();
        m_library.reset();
        m_sql.reset();
    }

    void requestMapAndMediaItem()
    {
        const QVariantMap map = m_invoke->playRequestMap(message(42, u"63-0318"_s), u"1963"_s, u"32ke"_s);
        QCOMPARE(map.value(u"id"_s), u"42"_s);
        QCOMPARE(map.value(u"album"_s), u"1963"_s);
        QCOMPARE(map.value(u"artist"_s), u"63-0318 Tobiah Arvel Quense"_s);
        QCOMPARE(map.value(u"artUri"_s), u"http://media.test:8080/player/img/taq.jpg"_s);
        QCOMPARE(map.value(u"address"_s), u"Jeffersonville"_s);

        Message placeless = message(1, u"x"_s);
        placeless.address.reset();
        // A missing address is written into the map as the literal string "null", not left out.
        QCOMPARE(m_invoke->playRequestMap(placeless, u"All"_s, u"32k"_s).value(u"address"_s), u"null"_s);
        QCOMPARE(m_invoke->playRequestMap(placeless, u"All"_s, u"32k"_s).value(u"artist"_s), u"x 托比亚.阿维尔.昆斯"_s);

        const MediaItem item = mediaItemFromPlayRequest(map);
        QCOMPARE(item.id, u"42"_s);
        QCOMPARE(item.artUri, QUrl(u"http://media.test:8080/player/img/taq.jpg"_s));
        QCOMPARE(item.number(), u"63-0318"_s);
        // The request map carries no duration, so the item's duration stays empty until the player
        // learns it.
        QVERIFY(!item.duration);

        // A favourite's request has no address; missing keys take their defaults.
        const MediaItem favourite = mediaItemFromPlayRequest(
            m_invoke->playRequestMapWithoutAddress(message(7, u"y"_s), u"collect"_s, u"32k"_s));
        QVERIFY(favourite.extras.contains(u"address"_s));
        QVERIFY(!favourite.extras.value(u"address"_s).isValid());
        // Even an empty map yields empty id and title and still three extras keys.
        const MediaItem bare = mediaItemFromPlayRequest({});
        QCOMPARE(bare.id, QString(u""_s));
        QCOMPARE(bare.title, QString(u""_s));
        QCOMPARE(bare.extras.size(), 3);
    }

    void urlEncoding_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("blanks and Chinese letters")
            << u"http://h/媒体/a b.mp3"_s << u"http://h/%E5%AA%92%E4%BD%93/a%20b.mp3"_s;
        QTest::newRow("listed characters stay")
            << u"http://u@h:1/a-b_c.d~e!$&'()*+,;=?q=1#f"_s << u"http://u@h:1/a-b_c.d~e!$&'()*+,;=?q=1#f"_s;
        // The percent sign is itself encoded, so an already encoded url is encoded again: "%20"
        // turns into "%2520".
        QTest::newRow("a percent sign is encoded") << u"http://h/a%20b"_s << u"http://h/a%2520b"_s;
        QTest::newRow("other ASCII is encoded") << u"\"<>[]\\^`{|}"_s << u"%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"_s;
    }

    void urlEncoding()
    {
        QFETCH(QString, url);
        QFETCH(QString, encoded);
        QCOMPARE(encodeFullUri(url), encoded);
    }

    // What the player receives, rendered fully encoded, must equal the UTF-8 percent encoding of
    // the Chinese folder name and the blanks in the raw url.
    void encodedUrlIsWhatThePlayerGets()
    {
        const QString raw = u"http://127.0.0.1:9/media/主日 信息/63 0318.mp3"_s;
        const QList<QVariantMap> list{m_invoke->playRequestMap(message(1, u"63-0318"_s, raw), u"All"_s, u"32k"_s)};
        QVERIFY(settle(m_invoke->init(0, list)).ok());
        QCOMPARE(m_player->entries().size(), 1);
        QCOMPARE(m_player->entries().first().url.toString(QUrl::FullyEncoded),
                 u"http://127.0.0.1:9/media/%E4%B8%BB%E6%97%A5%20%E4%BF%A1%E6%81%AF/63%200318.mp3"_s);
    }

    void threeQuickTapsPlayOnlyTheLast()
    {
        // Each tap comes while the one before still waits, and its delay
        // starts again from that tap.
        const auto tap = [&](QStringList numbers, int start) {
            // With the 500 ms delay, late is 400 ms: each tap waits until under 400 ms remain, so
            // some time has passed, checks nothing has played yet, and then requires the due time
            // to be back above 400 ms, which proves the delay restarted.
            const auto late = PlayerInvoke::debounceDelay * 4 / 5;
            QTRY_VERIFY_WITH_TIMEOUT(m_invoke->requestDueIn() < late, 5000);
            QVERIFY(m_player->calls().isEmpty());
            m_invoke->playerPlayProcessDebounce(requestOf(numbers), start);
            QVERIFY(m_invoke->requestDueIn() > late);
        };
        m_invoke->playerPlayProcessDebounce(requestOf({u"a"_s, u"b"_s}), 0);
        tap({u"c"_s, u"d"_s}, 0);
        // A failed QVERIFY inside the lambda returns only from the lambda, so the test checks for
        // failure here and stops itself.
        if (QTest::currentTestFailed()) {
            return;
        }
        tap({u"e"_s, u"f"_s, u"g"_s}, 2);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(m_player->calls().isEmpty()); // nothing before the last request's delay
        QTRY_VERIFY(m_player->playing());
        // A single stop shows only the last request ran its start sequence; its three items form
        // the queue and start index 2 makes "g" current.
        QCOMPARE(m_player->calls().count(u"stop"_s), 1);
        QCOMPARE(m_handler->queue().size(), 3);
        QCOMPARE(m_page->currentSong()->number(), u"g"_s);
        QVERIFY(!m_invoke->isRequestPending()); // nothing left to play later
    }

    // Once the first request has played, a later one is not merged with it and runs its own
    // sequence, so stop and play each reach two calls.
    void tapsFarApartStartTwoSequences()
    {
        m_invoke->playerPlayProcessDebounce(requestOf({u"a"_s, u"b"_s}), 1);
        QTRY_VERIFY(m_player->playing());
        QVERIFY(!m_invoke->isRequestPending()); // the first has played
        m_invoke->playerPlayProcessDebounce(requestOf({u"c"_s, u"d"_s}), 0);
        QTRY_COMPARE(m_player->calls().count(u"stop"_s), 2);
        QTRY_COMPARE(m_player->calls().count(u"play"_s), 2);
        QCOMPARE(m_page->currentSong()->number(), u"c"_s);
    }

    // A negative start index falls back to the first item.
    void negativeStartPlaysTheFirst()
    {
        QVERIFY(settle(m_invoke->init(-1, requestOf({u"a"_s, u"b"_s, u"c"_s}))).ok());
        QCOMPARE(m_handler->mediaItem()->number(), u"a"_s);
        QCOMPARE(m_player->currentIndex(), 0);
        QVERIFY(m_player->playing());
    }

    void shuffleIsRestoredAfterTheTappedMessageStarts()
    {
        QVERIFY(settle(m_invoke->init(0, requestOf({u"a"_s, u"b"_s}))).ok());
        m_page->shuffle();
        QTRY_VERIFY(m_player->shuffleModeEnabled());
        m_player->clearCalls();

        // Index 3 of p..t is "s"; shuffle was on before, and after the new list starts it is on
        // again with "s" moved to the front of the queue.
        QVERIFY(settle(m_invoke->init(3, requestOf({u"p"_s, u"q"_s, u"r"_s, u"s"_s, u"t"_s}))).ok());
        QCOMPARE(m_handler->mediaItem()->number(), u"s"_s);
        QCOMPARE(m_player->currentIndex(), 3);
        QVERIFY(m_player->shuffleModeEnabled());
        QVERIFY(m_page->shuffleEnabled());
        QCOMPARE(m_handler->queue().first().number(), u"s"_s); // the new order starts with it
        const QStringList calls = m_player->calls();
        const auto at = [&](const QString &call) { return calls.indexOf(call); };
        // indexOf gives -1 for a missing call, which would pass every "less than" check against
        // stop, so the final clause also requires that stop was called.
        QVERIFY2(at(u"stop"_s) < at(u"setShuffleModeEnabled 0"_s) && at(u"setShuffleModeEnabled 0"_s) < at(u"play"_s)
                     && at(u"play"_s) < at(u"shuffle"_s) && at(u"shuffle"_s) < at(u"setShuffleModeEnabled 1"_s)
                     && at(u"stop"_s) >= 0,
                 qPrintable(calls.join(u", "_s)));
    }

    // Both ids are reset, so both items become id "0"; being alike by id, the current item counts
    // as both first and last.
    void messagesWithoutIdPlayAsIdZero()
    {
        Message first = message(0, u"a"_s);
        Message second = message(0, u"b"_s);
        first.id.reset();
        second.id.reset();
        const QList<QVariantMap> list{m_invoke->playRequestMap(first, u"All"_s, u"32k"_s),
                                      m_invoke->playRequestMap(second, u"All"_s, u"32k"_s)};
        QVERIFY(settle(m_invoke->init(1, list)).ok());
        QCOMPARE(m_page->currentSong()->id, u"0"_s);
        QCOMPARE(m_handler->mediaItem()->number(), u"b"_s);
        QCOMPARE(m_player->currentIndex(), 1);
        // Alike by id, the current item is both the first and the last.
        QVERIFY(m_page->isFirstSong());
        QVERIFY(m_page->isLastSong());
    }

    void realPlayerStartsTheTappedMessageAndMarksItListened()
    {
        ContentServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // Two full-length recordings: the listened mark needs more than 15 seconds.
        QStringList numbers;
        // Takes sample numbers only from non-short pool entries of the 32k source, since short
        // recordings cannot reach the 15-second mark.
        for (const QJsonValue &pool : ContentServerProcess::demoManifest().value(u"pool"_s).toArray()) {
            const QJsonObject entry = pool.toObject();
            if (entry.value(u"source"_s).toString() == u"32k"_s && !entry.value(u"short"_s).toBool()) {
                for (const QJsonValue &number : entry.value(u"sampleNumbers"_s).toArray()) {
                    numbers.append(number.toString());
                }
            }
        }
        QVERIFY(numbers.size() >= 2);

        // Stores the settings row that turns the listen note on before the page manager is built,
        // so this run records listened marks.
        settle(m_sql->insertByMap(u"settings"_s, {{u"project"_s, settings::noteListen}, {u"setup"_s, settings::on}}));
        // Real libmpv with null audio output, so nothing is heard; it still reports position and
        // duration.
        MyAudioHandler handler(std::make_unique<MpvAudioPlayer>(MpvAudioPlayer::Options{.audioOutput = u"null"_s}));
        QVERIFY(settle(handler.initialize()).ok());
        PageManager page(handler, *m_library);
        page.init();
        PlayerInvoke invoke(page, server.baseUrl());

        QList<QVariantMap> list;
        for (int i = 0; i < 2; ++i) {
            const QString url = server.url(u"/media/32k/%1.mp3"_s.arg(numbers[i])).toString();
            list.append(invoke.playRequestMap(message(i + 1, numbers[i], url), u"All"_s, u"32k"_s));
        }
        invoke.playerPlayProcessDebounce(list, 1);
        QTRY_COMPARE_WITH_TIMEOUT(page.playButton(), ButtonState::Playing, 15000);
        QCOMPARE(page.currentSong()->number(), numbers[1]);
        QTRY_VERIFY_WITH_TIMEOUT(page.progress().total > 15s, 15000);

        // Just before the last 15 seconds; playing on crosses them.
        const auto total = page.progress().total;
        // Seeks to 16.5 s before the end, 1.5 s ahead of the last 15 seconds, so normal playback
        // crosses the mark.
        QVERIFY(settle(page.seekTo(total - 16500ms)).ok());
        const auto listened = [&] {
            return settle(m_sql->queryByParams(u"listened"_s, u"number"_s, numbers[1])).value.value_or(Rows{}).size();
        };
        // After the mark is crossed the count must be exactly one, and stay one once progress is
        // past total minus 14 s, so crossing writes no second row.
        QTRY_COMPARE_WITH_TIMEOUT(listened(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page.progress().current > total - 14s, 20000);
        QCOMPARE(listened(), 1);
        QCOMPARE(settle(m_sql->queryCount(u"listened"_s)).value, std::optional<qint64>(1));
        // Disposes the page first, then waits for the handler to report its player released before
        // the local objects go out of scope.
        page.dispose();
        QTRY_VERIFY(handler.isReleased());
    }
};

QTEST_GUILESS_MAIN(TestPlayerInvoke)
#include "tst_player_invoke.moc"

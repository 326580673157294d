// The All tab's screen state over a real database file.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "store/library_store.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"
#include "support/gone_object.h"
#include "support/settle.h"
#include "view/message/all_message.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::GoneObject;
using halvane::testing::settle;

// Each test gets a fresh database file in the shared temporary directory, named after the test
// function, with a catalogue store and a settings store built over it in init() and dropped in
// cleanup().
class TestAllMessage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The stores hold a reference to this manager, so it is built before them and reset after
    // them.
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<CatalogueStore> m_catalogue;
    std::unique_ptr<SettingsStore> m_settings;

    // The tab loads only once both stores are set (see tabLoadsOnceBothStoresAreSet), so the
    // second setter here starts the load and a caller must spy on loaded before calling open().
    void open(AllMessage &tab)
    {
        tab.setSettings(m_settings.get());
        tab.setCatalogue(m_catalogue.get());
    }

    // Message numbers in the order the model holds them, which is the order the tab shows.
    QStringList shown(AllMessage &tab)
    {
        QStringList numbers;
        for (const Message &message : tab.model()->messages()) {
            numbers.append(message.number);
        }
        return numbers;
    }

    // Waits until what the database was asked so far has run, and the reads
    // the answers lead to (a screen's load is a chain of up to three).
    void drain()
    {
        // Each count query joins the back of the database queue, so a round ends only after
        // everything issued before it, including reads issued from the previous round's answers.
        for (int round = 0; round < 3; ++round) {
            settle(m_sql->queryCount(u"message"_s));
        }
    }

    void waitLoaded(AllMessage &tab, const std::function<void()> &start)
    {
        // The spy exists before start() runs, so a load finishing during start() is still counted;
        // the test fails if nothing arrives within 5 s.
        QSignalSpy loaded(&tab, &AllMessage::loaded);
        start();
        QVERIFY(loaded.wait(5000));
    }

private slots:
    void init()
    {
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".db"_s);
        m_sql = std::make_unique<SqlManager>(path);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
    }
    void cleanup()
    {
        // Stores go before the manager they reference.
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
    }

    void emptyCatalogue()
    {
        AllMessage tab;
        waitLoaded(tab, [&] { open(tab); });
        QCOMPARE(tab.model()->count(), 0);
        // With no source setting stored, the artist name is the Chinese one.
        QCOMPARE(tab.artistName(), u"托比亚.阿维尔.昆斯"_s);
    }

    void ordersAndFilters()
    {
        for (int id : {1, 2, 3, 4}) {
            // These inserts are not waited for: the tab's reads are issued later on the same
            // database queue and run after them.
            m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, u"n%1"_s.arg(id)}, {u"title"_s, u"t"_s},
                                              {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}});
        }
        AllMessage tab;
        waitLoaded(tab, [&] { open(tab); });
        const QStringList opened = shown(tab);
        // The opening order is by id, highest first.
        QCOMPARE(opened, (QStringList{u"n4"_s, u"n3"_s, u"n2"_s, u"n1"_s}));

        // Before anything is listened to, "c" shows nothing and "e" shows every message in
        // ascending order.
        waitLoaded(tab, [&] { tab.switchMessages(u"c"_s); });
        QCOMPARE(tab.choice(), u"c"_s);
        QCOMPARE(shown(tab), QStringList{}); // nothing listened yet
        waitLoaded(tab, [&] { tab.switchMessages(u"e"_s); });
        QCOMPARE(shown(tab), (QStringList{u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s}));

        // Waited for, so the listened rows exist before the next switches read them.
        settle(m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"n3"_s}}));
        settle(m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"n1"_s}}));
        waitLoaded(tab, [&] { tab.switchMessages(u"b"_s); });
        // "b" is every message ascending, "c" only the listened (n1, n3), "e" only the unlistened
        // (n2, n4), and "a" returns to the opening order.
        QCOMPARE(shown(tab), (QStringList{u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s}));
        waitLoaded(tab, [&] { tab.switchMessages(u"c"_s); });
        QCOMPARE(shown(tab), (QStringList{u"n1"_s, u"n3"_s}));
        waitLoaded(tab, [&] { tab.switchMessages(u"e"_s); });
        QCOMPARE(shown(tab), (QStringList{u"n2"_s, u"n4"_s}));
        waitLoaded(tab, [&] { tab.switchMessages(u"a"_s); });
        QCOMPARE(shown(tab), opened);
    }

    // A row that cannot make a Message (no title, no url) is left out; the
    // others still show, in every order and filter.
    void aBrokenRowIsLeftOutAndTheOthersShow()
    {
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 1}, {u"number"_s, u"n1"_s}, {u"title"_s, u"t"_s},
                                          {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}});
        // Row 2 has no title and row 3 has no url, so neither can become a Message.
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 2}, {u"number"_s, u"no title"_s}, {u"year"_s, u"1950"_s},
                                          {u"url"_s, u"u"_s}});
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 3}, {u"number"_s, u"n3"_s}, {u"title"_s, u"t"_s},
                                          {u"year"_s, u"1950"_s}});
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 4}, {u"number"_s, u"n4"_s}, {u"title"_s, u"t"_s},
                                          {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}});
        AllMessage tab;
        waitLoaded(tab, [&] { open(tab); });
        QCOMPARE(shown(tab), (QStringList{u"n4"_s, u"n1"_s}));
        waitLoaded(tab, [&] { tab.switchMessages(u"e"_s); });
        QCOMPARE(shown(tab), (QStringList{u"n1"_s, u"n4"_s}));
    }

    void tabLoadsOnceBothStoresAreSet()
    {
        AllMessage tab;
        QSignalSpy loaded(&tab, &AllMessage::loaded);
        tab.setCatalogue(m_catalogue.get());
        drain();
        // After drain() every read the catalogue alone could start has run, and no load came.
        QCOMPARE(loaded.size(), 0);
        tab.setSettings(m_settings.get());
        QVERIFY(loaded.wait(5000));
        QCOMPARE(loaded.size(), 1);
    }

    // From QML the stores are set while the object is built, in any order;
    // it loads once, when it is complete.
    void fromQmlItLoadsOnceWhenComplete()
    {
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 1}, {u"number"_s, u"n1"_s}, {u"title"_s, u"t"_s},
                                          {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}});
        qmlRegisterType<AllMessage>("Halvane.Test", 1, 0, "AllMessage");
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(u"catalogueStore"_s, m_catalogue.get());
        engine.rootContext()->setContextProperty(u"settingsStore"_s, m_settings.get());
        QQmlComponent component(&engine);
        component.setData("import Halvane.Test\nAllMessage { catalogue: catalogueStore; settings: settingsStore }", QUrl());
        // beginCreate() applies the bindings but holds back completion, so the spy can attach
        // before any load can start.
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *tab = qobject_cast<AllMessage *>(object.get());
        QSignalSpy loaded(tab, &AllMessage::loaded);
        component.completeCreate();
        QVERIFY(loaded.wait(5000));
        // Draining after the first load gives any second load time to arrive before the count is
        // checked.
        drain(); // a second load would have shown by now
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(shown(*tab), QStringList{u"n1"_s});
    }

    void englishSourceGivesTheEnglishArtist()
    {
        // Source "32ke" switches the artist name to the English one.
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, u"32ke"_s}});
        AllMessage tab;
        waitLoaded(tab, [&] { open(tab); });
        QCOMPARE(tab.artistName(), u"Tobiah Arvel Quense"_s);
    }

    void playingMarkFollowsIdAndAlbum()
    {
        for (int id : {1, 2, 3}) {
            m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, u"n%1"_s.arg(id)}, {u"title"_s, u"t"_s},
                                              {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}});
        }
        AllMessage tab;
        waitLoaded(tab, [&] { open(tab); });
        MessageListModel &model = *tab.model();
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        auto playingRows = [&] {
            QList<int> rows;
            for (int row = 0; row < model.rowCount(); ++row) {
                if (model.data(model.index(row), MessageListModel::PlayingRole).toBool()) {
                    rows.append(row);
                }
            }
            return rows;
        };
        // With three rows shown as n3, n2, n1, id "2" is row 1, but it is marked only when the
        // album is "All".
        tab.setPlaying(u"2"_s, u"1950"_s); // same id, another list
        QCOMPARE(playingRows(), QList<int>{});
        tab.setPlaying(u"2"_s, u"All"_s);
        QCOMPARE(playingRows(), QList<int>{1});
        tab.setPlaying(u"3"_s, u"All"_s);
        QCOMPARE(playingRows(), QList<int>{0});
        // One dataChanged per affected row: on for row 1, off for row 1, on for row 0.
        QCOMPARE(changed.size(), 3); // row 1 on, row 1 off, row 0 on: no full rebuild
    }

    // A tap plays exactly the shown list, from the tapped row, under the
    // album "All" and the preacher's name of the audio source; the row of the
    // playing message is marked once it plays, and not from another list.
    void tapPlaysTheShownListAndMarksTheRow_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("artist");
        QTest::newRow("32k") << u"32k"_s << u"托比亚.阿维尔.昆斯"_s;
        QTest::newRow("128k") << u"128k"_s << u"托比亚.阿维尔.昆斯"_s;
        QTest::newRow("32ke") << u"32ke"_s << u"Tobiah Arvel Quense"_s;
    }
    void tapPlaysTheShownListAndMarksTheRow()
    {
        QFETCH(QString, source);
        QFETCH(QString, artist);
        // Stored before the load so the source decides the artist written into the queued items.
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, source}});
        for (int id : {1, 2, 3, 4}) {
            QVariantMap row{{u"id"_s, id}, {u"number"_s, u"n%1"_s.arg(id)}, {u"title"_s, u"t%1"_s.arg(id)},
                            {u"year"_s, u"1950"_s}, {u"url"_s, u"http://127.0.0.1:9/%1.mp3"_s.arg(id)}};
            // Message 3 gets no address, so its queued item carries the text "null" (checked
            // below).
            if (id != 3) {
                row.insert(u"address"_s, u"a%1"_s.arg(id));
            }
            m_sql->insertByMap(u"message"_s, row);
        }
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"n1"_s}});
        m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"n3"_s}});

        LibraryStore library(*m_sql);
        auto fake = std::make_unique<FakeAudioPlayer>();
        // The fake player is owned by the handler from here.
        MyAudioHandler handler(std::move(fake));
        QVERIFY(settle(handler.initialize()).ok());
        PageManager player(handler, library);
        player.init();
        PlayerInvoke invoke(player, QUrl(u"http://media.test"_s));

        AllMessage tab;
        // Both are set before the load so the tap below can reach the player.
        tab.setPlayerInvoke(&invoke);
        tab.setPlayer(&player);
        waitLoaded(tab, [&] { open(tab); });
        waitLoaded(tab, [&] { tab.switchMessages(u"c"_s); });
        QCOMPARE(shown(tab), (QStringList{u"n1"_s, u"n3"_s}));

        // Row 1 of the "c" list (n1, n3) is n3: the whole shown list is queued and playback starts
        // at n3.
        tab.play(1);
        QTRY_COMPARE_WITH_TIMEOUT(player.playlist().size(), 2, 5000);
        QStringList queued;
        for (const MediaItem &item : player.playlist()) {
            QCOMPARE(item.album, u"All"_s);
            // The artist field is the message number, a space, then the preacher's name for the
            // source.
            QCOMPARE(item.artist, item.number() + u' ' + artist);
            queued.append(item.number());
        }
        QCOMPARE(queued, (QStringList{u"n1"_s, u"n3"_s}));
        QCOMPARE(player.playlist().at(1).extras.value(u"address"_s).toString(), u"null"_s);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentSong() && player.currentSong()->number() == u"n3"_s, 5000);
        MessageListModel &model = *tab.model();
        QTRY_VERIFY(model.data(model.index(1), MessageListModel::PlayingRole).toBool());
        QVERIFY(!model.data(model.index(0), MessageListModel::PlayingRole).toBool());

        // Reloaded in another order, the mark follows the message.
        waitLoaded(tab, [&] { tab.switchMessages(u"a"_s); });
        // n3 is at row 1 in this order too; the model was rebuilt by the reload, yet the mark is
        // set again.
        QCOMPARE(shown(tab), (QStringList{u"n4"_s, u"n3"_s, u"n2"_s, u"n1"_s}));
        QVERIFY(model.data(model.index(1), MessageListModel::PlayingRole).toBool());
        tab.setPlayer(nullptr);
        // Without a player, no row is marked.
        QVERIFY(!model.data(model.index(1), MessageListModel::PlayingRole).toBool());
    }

    // With a message to list and the English name to switch to, every step
    // of the load would have something to write into the tab.
    void aLoadFinishingAfterTheTabIsGoneIsDropped()
    {
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 1}, {u"number"_s, u"n1"_s}, {u"title"_s, u"t"_s},
                                          {u"year"_s, u"1950"_s}, {u"url"_s, u"u"_s}});
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, u"32ke"_s}});
        // The tab is destroyed while its load is still queued; untouched() then tells whether
        // anything wrote into it afterwards.
        GoneObject<AllMessage> tab;
        open(*tab);
        tab.destroy(); // the load is still queued
        // Twice through the database queue: the source read, then the list
        // read a load running on would issue.
        QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, 1);
        QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, 1);
        QVERIFY(tab.untouched());
    }
};

QTEST_GUILESS_MAIN(TestAllMessage)
#include "tst_all_message.moc"

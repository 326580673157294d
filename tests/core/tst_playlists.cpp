// The playlists screen, the add-to-playlist screen and a playlist's own
// screen over a real database file.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "route/router.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/gone_object.h"
#include "support/raw_sql.h"
#include "support/settle.h"
#include "view/playlist/playlist_detail.h"
#include "view/playlist/playlist_screen.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::GoneObject;
using halvane::testing::rawQuery;
using halvane::testing::settle;

class TestPlaylists : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<LibraryStore> m_library;
    std::unique_ptr<CatalogueStore> m_catalogue;
    std::unique_ptr<SettingsStore> m_settings;

    template<typename Screen>
    void waitLoaded(Screen &screen, const std::function<void()> &start)
    {
        QSignalSpy loaded(&screen, &Screen::loaded);
        start();
        QVERIFY(loaded.wait(5000));
    }

    void openScreen(PlaylistScreen &screen)
    {
        waitLoaded(screen, [&] { screen.setLibrary(m_library.get()); });
    }

    void create(PlaylistScreen &screen, const QString &name)
    {
        screen.setNameText(name);
        waitLoaded(screen, [&] { screen.addList(); });
    }

    void openDetail(PlaylistDetail &detail, const QString &name)
    {
        detail.setName(name);
        detail.setLibrary(m_library.get());
        detail.setSettings(m_settings.get());
        waitLoaded(detail, [&] { detail.setCatalogue(m_catalogue.get()); });
    }

    static QStringList shown(PlaylistDetail &detail)
    {
        QStringList numbers;
        for (const Message &message : detail.model()->messages()) {
            numbers.append(message.number);
        }
        return numbers;
    }

    void addMessages(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, u"n%1"_s.arg(id)},
                                              {u"title"_s, u"t%1"_s.arg(id)}, {u"year"_s, u"1950"_s},
                                              {u"address"_s, u"a%1"_s.arg(id)},
                                              {u"url"_s, u"http://127.0.0.1:9/%1.mp3"_s.arg(id)}});
        }
    }

    QStringList entries()
    {
        return rawQuery(m_path, u"SELECT category, number FROM plDetail ORDER BY id"_s);
    }

private slots:
    void init()
    {
        // One file per test and data row.
        m_path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                                + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag()))) + u".db"_s);
        m_sql = std::make_unique<SqlManager>(m_path);
        m_library = std::make_unique<LibraryStore>(*m_sql);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
    }
    void cleanup()
    {
        m_settings.reset();
        m_catalogue.reset();
        m_library.reset();
        m_sql.reset();
    }

    // Playlists come in the order of creation, each with its own count; a
    // number outside the catalogue still counts, and entries of a name that
    // is no playlist show nowhere.
    void listsShowNamesAndCountsInCreationOrder()
    {
        addMessages({1});
        for (const QString &name : {u"b"_s, u"a"_s, u"c"_s}) {
            settle(m_library->addPlaylist(name));
        }
        settle(m_library->addToPlaylist(u"a"_s, u"n1"_s));
        settle(m_library->addToPlaylist(u"a"_s, u"gone"_s));
        settle(m_library->addToPlaylist(u"c"_s, u"n1"_s));
        settle(m_library->addToPlaylist(u"orphan"_s, u"n1"_s));
        PlayList screen;
        openScreen(screen);
        QCOMPARE(screen.model()->names(), (QStringList{u"b"_s, u"a"_s, u"c"_s}));
        QCOMPARE(screen.model()->counts(), (QList<qint64>{0, 2, 1}));
    }

    // Tapping one playlist twice stores the message once; the count rises
    // only the first time. One message goes into several playlists.
    void addingTheSameMessageTwiceStoresItOnce()
    {
        PlayListAdd screen;
        screen.setNumber(u"n7"_s);
        openScreen(screen);
        create(screen, u"Sunday"_s);
        create(screen, u"Monday"_s);
        QCOMPARE(screen.model()->counts(), (QList<qint64>{0, 0})); // created empty
        waitLoaded(screen, [&] { screen.addSong(u"Sunday"_s); });
        QCOMPARE(screen.model()->counts(), (QList<qint64>{1, 0}));
        waitLoaded(screen, [&] { screen.addSong(u"Sunday"_s); });
        QCOMPARE(screen.model()->counts(), (QList<qint64>{1, 0}));
        waitLoaded(screen, [&] { screen.addSong(u"Monday"_s); });
        QCOMPARE(screen.model()->counts(), (QList<qint64>{1, 1}));
        QCOMPARE(entries(), (QStringList{u"Sunday|n7"_s, u"Monday|n7"_s}));
    }

    // Overlapping taps (issued before either has finished) still store once.
    void overlappingAddsStoreOnce()
    {
        settle(m_library->addPlaylist(u"L"_s));
        PlayListAdd screen;
        screen.setNumber(u"n1"_s);
        openScreen(screen);
        screen.addSong(u"L"_s);
        screen.addSong(u"L"_s);
        screen.addSong(u"L"_s);
        QTRY_COMPARE(screen.model()->counts(), QList<qint64>{1});
        settle(m_sql->queryCount(u"plDetail"_s));
        QCOMPARE(entries(), QStringList{u"L|n1"_s});
    }

    // Deleting a playlist takes its entries with it, and no other
    // playlist's: a new playlist under the same name starts empty.
    void deletingAPlaylistRemovesItsEntries()
    {
        PlayList screen;
        openScreen(screen);
        create(screen, u"Sunday"_s);
        create(screen, u"Other"_s);
        settle(m_library->addToPlaylist(u"Sunday"_s, u"n1"_s));
        settle(m_library->addToPlaylist(u"Sunday"_s, u"n2"_s));
        settle(m_library->addToPlaylist(u"Other"_s, u"n1"_s));
        waitLoaded(screen, [&] { screen.delPlaylist(u"Sunday"_s); });
        QCOMPARE(screen.model()->names(), QStringList{u"Other"_s});
        QCOMPARE(entries(), QStringList{u"Other|n1"_s});

        screen.setNameText(u"Sunday"_s);
        waitLoaded(screen, [&] { screen.addList(); });
        QCOMPARE(screen.model()->names(), (QStringList{u"Other"_s, u"Sunday"_s}));
        QCOMPARE(screen.model()->counts(), (QList<qint64>{1, 0}));
    }

    // The entries and the playlist go in one write: when the second half
    // fails, the entries are all still there.
    void aFailedDeleteKeepsThePlaylistWhole()
    {
        settle(m_library->addPlaylist(u"Sunday"_s));
        settle(m_library->addToPlaylist(u"Sunday"_s, u"n1"_s));
        rawQuery(m_path, u"CREATE TRIGGER keep BEFORE DELETE ON playlist BEGIN SELECT RAISE(ABORT, 'kept'); END"_s);
        PlayList screen;
        openScreen(screen);
        const auto deleted = settle(m_library->deletePlaylist(u"Sunday"_s));
        QVERIFY(!deleted.ok());
        QVERIFY2(deleted.error.contains(u"kept"_s), qPrintable(deleted.error));
        QCOMPARE(entries(), QStringList{u"Sunday|n1"_s});
        // From the screen: the failure is printed and the list stays.
        screen.delPlaylist(u"Sunday"_s);
        // The deletion, then the reload it leads to.
        for (int round = 0; round < 2; ++round) {
            settle(m_sql->queryCount(u"playlist"_s));
        }
        QCOMPARE(screen.model()->counts(), QList<qint64>{1});
    }

    // The name is taken exactly as typed: blanks alone make a name, an
    // empty text makes none, a name that exists is not added again, and
    // names differing in case are two playlists.
    void namesAreTakenAsTyped_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("blanks only") << QStringList{u"   "_s} << QStringList{u"   "_s};
        QTest::newRow("blanks kept around a name") << QStringList{u" a "_s, u"a"_s} << QStringList{u" a "_s, u"a"_s};
        QTest::newRow("empty") << QStringList{QString()} << QStringList{};
        QTest::newRow("twice") << QStringList{u"List"_s, u"List"_s} << QStringList{u"List"_s};
        QTest::newRow("case") << QStringList{u"List"_s, u"list"_s} << QStringList{u"List"_s, u"list"_s};
    }
    void namesAreTakenAsTyped()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, names);
        PlayList screen;
        openScreen(screen);
        for (const QString &name : typed) {
            screen.setNameText(name);
            auto created = screen._addList();
            settle(std::move(created));
        }
        settle(screen._loadList());
        QCOMPARE(screen.model()->names(), names);
        QCOMPARE(rawQuery(m_path, u"SELECT playlist FROM playlist ORDER BY id"_s), names);
    }

    // The name text stays after a create, so the dialog shows it again.
    void theNameTextOutlivesACreate()
    {
        PlayListAdd screen;
        openScreen(screen);
        create(screen, u"Sunday"_s);
        QCOMPARE(screen.nameText(), u"Sunday"_s);
    }

    // A name with any character goes through the playlists screen's
    // location and back to the playlist's own screen unchanged, and that
    // screen shows the playlist's messages and plays them under that name.
    void specialNamesReachTheirPlaylist_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash") << u"a/b"_s;
        QTest::newRow("question mark") << u"why?"_s;
        QTest::newRow("number sign") << u"#1"_s;
        QTest::newRow("percent") << u"100%25 %"_s;
        QTest::newRow("blanks only") << u"   "_s;
        QTest::newRow("chinese") << u"主日/晚上 聚会"_s;
        QTest::newRow("dots") << u".."_s;
    }
    void specialNamesReachTheirPlaylist()
    {
        QFETCH(QString, name);
        addMessages({1, 2});
        PlayList screen;
        openScreen(screen);
        create(screen, name);
        settle(m_library->addToPlaylist(name, u"n2"_s));
        settle(m_library->addToPlaylist(u"other"_s, u"n1"_s));

        const QString location = router::location(u"/PlaylistDetail/:name"_s, {{u"name"_s, name}});
        const auto match = router::match(location);
        QVERIFY2(match, qPrintable(location));
        QCOMPARE(match->route.path, u"/PlaylistDetail/:name"_s);
        const QString handed = match->parameters.value(u"name"_s).toString();
        QCOMPARE(handed, name);

        PlaylistDetail detail;
        openDetail(detail, handed);
        QCOMPARE(detail.album(), name);
        QCOMPARE(shown(detail), QStringList{u"n2"_s});
    }

    // The playlist's messages come by ascending id whatever the order they
    // were added in; a number that left the catalogue shows no row (but
    // still counts on the playlists screen).
    void detailShowsTheCatalogueOrder()
    {
        addMessages({1, 2, 3});
        for (const QString &number : {u"n3"_s, u"gone"_s, u"n1"_s}) {
            settle(m_library->addToPlaylist(u"L"_s, number));
        }
        settle(m_library->addPlaylist(u"L"_s));
        PlaylistDetail detail;
        openDetail(detail, u"L"_s);
        QCOMPARE(shown(detail), (QStringList{u"n1"_s, u"n3"_s}));
        PlayList screen;
        openScreen(screen);
        QCOMPARE(screen.model()->counts(), QList<qint64>{3});
    }

    // A tap plays only the playlist, from the tapped message, under the
    // playlist's name; the row is marked here and not in another list with
    // the same message. Removing the playing message leaves the queue as it
    // is; "Clear List" empties the playlist and keeps it, with the count 0.
    void detailPlaysRemovesAndClears()
    {
        addMessages({1, 2, 3, 4});
        const QString name = u"主日/晚上 #1"_s;
        settle(m_library->addPlaylist(name));
        settle(m_library->addPlaylist(u"other"_s));
        for (const QString &number : {u"n4"_s, u"n2"_s, u"n3"_s}) {
            settle(m_library->addToPlaylist(name, number));
        }
        settle(m_library->addToPlaylist(u"other"_s, u"n1"_s));
        settle(m_library->addToPlaylist(u"other"_s, u"n3"_s));

        auto fake = std::make_unique<FakeAudioPlayer>();
        MyAudioHandler handler(std::move(fake));
        QVERIFY(settle(handler.initialize()).ok());
        PageManager player(handler, *m_library);
        player.init();
        PlayerInvoke invoke(player, QUrl(u"http://media.test"_s));

        PlaylistDetail detail;
        detail.setPlayerInvoke(&invoke);
        detail.setPlayer(&player);
        openDetail(detail, name);
        QCOMPARE(shown(detail), (QStringList{u"n2"_s, u"n3"_s, u"n4"_s}));

        detail.play(1);
        QTRY_COMPARE_WITH_TIMEOUT(player.playlist().size(), 3, 5000);
        QStringList queued;
        for (const MediaItem &item : player.playlist()) {
            QCOMPARE(item.album, name);
            queued.append(item.number());
        }
        QCOMPARE(queued, (QStringList{u"n2"_s, u"n3"_s, u"n4"_s}));
        QTRY_VERIFY_WITH_TIMEOUT(player.currentSong() && player.currentSong()->number() == u"n3"_s, 5000);
        MessageListModel &model = *detail.model();
        QTRY_VERIFY(model.data(model.index(1), MessageListModel::PlayingRole).toBool());

        PlaylistDetail other;
        other.setPlayer(&player);
        openDetail(other, u"other"_s);
        QCOMPARE(shown(other), (QStringList{u"n1"_s, u"n3"_s}));
        QVERIFY(!other.model()->data(other.model()->index(1), MessageListModel::PlayingRole).toBool());

        waitLoaded(detail, [&] { detail.delOneSongInList(u"n3"_s); });
        QCOMPARE(shown(detail), (QStringList{u"n2"_s, u"n4"_s}));
        QCOMPARE(player.playlist().size(), 3);
        QCOMPARE(player.currentSong()->number(), u"n3"_s);

        waitLoaded(detail, [&] { detail.switchMessages(u"clean"_s); });
        QCOMPARE(detail.model()->count(), 0);
        QCOMPARE(entries(), (QStringList{u"other|n1"_s, u"other|n3"_s}));
        PlayList screen;
        openScreen(screen);
        QCOMPARE(screen.model()->names(), (QStringList{name, u"other"_s}));
        QCOMPARE(screen.model()->counts(), (QList<qint64>{0, 2}));
    }

    // The playlists screen reads the counts again when it is shown again;
    // the rows stay the same rows.
    void comingBackShowsTheNewCounts()
    {
        settle(m_library->addPlaylist(u"L"_s));
        settle(m_library->addToPlaylist(u"L"_s, u"n1"_s));
        PlayList screen;
        openScreen(screen);
        QCOMPARE(screen.model()->counts(), QList<qint64>{1});
        QSignalSpy reset(screen.model(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(screen.model(), &QAbstractItemModel::dataChanged);
        settle(m_library->clearPlaylist(u"L"_s));
        waitLoaded(screen, [&] { screen.reload(); });
        QCOMPARE(screen.model()->counts(), QList<qint64>{0});
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
    }

    void aLoadFinishingAfterTheScreenIsGoneIsDropped()
    {
        addMessages({1});
        settle(m_library->addPlaylist(u"L"_s));
        settle(m_library->addToPlaylist(u"L"_s, u"n1"_s));
        const qint64 rows = *settle(m_sql->queryCount(u"playlist"_s)).value;
        GoneObject<PlayList> screen;
        screen->setLibrary(m_library.get());
        GoneObject<PlaylistDetail> detail;
        detail->setName(u"L"_s);
        detail->setLibrary(m_library.get());
        detail->setSettings(m_settings.get());
        detail->setCatalogue(m_catalogue.get());
        screen.destroy();
        detail.destroy();
        // Through the database queue once for each read a load running on
        // would issue: source, entries, messages.
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(*settle(m_sql->queryCount(u"playlist"_s)).value, rows);
        }
        QVERIFY(screen.untouched());
        QVERIFY(detail.untouched());
    }
};

QTEST_GUILESS_MAIN(TestPlaylists)
#include "tst_playlists.moc"

// The "My" page's screens over a real database file: the favourites and the
// listening statistics.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/gone_object.h"
#include "support/raw_sql.h"
#include "support/settle.h"
#include "view/collect/listened.h"
#include "view/collect/my_collect.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::GoneObject;
using halvane::testing::rawQuery;
using halvane::testing::settle;

using Figures = QList<LibraryStore::YearFigures>;

// Every test opens its own database file through a fresh SqlManager and stores built on it; the
// tests cover MyCollect, the favourites list, and Listened, the listening figures.
class TestMyPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the current test's file, which column() reads directly.
    QString m_path;
    // The three stores below hold *m_sql by reference, which is why cleanup resets them before it.
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<CatalogueStore> m_catalogue;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<LibraryStore> m_library;

    // Title, place and url are made from the id, so tapPlays can match each queued item's url
    // extra to its id; the year is stored as text and defaults to 1950.
    void addMessage(int id, const QString &number, const QString &year = u"1950"_s)
    {
        m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, number}, {u"title"_s, u"t%1"_s.arg(id)},
                                          {u"year"_s, year}, {u"address"_s, u"a%1"_s.arg(id)},
                                          {u"url"_s, u"http://127.0.0.1:9/%1.mp3"_s.arg(id)}});
    }
    // Stores a row holding only a number, used here for the listened table.
    void addRow(const QString &table, const QString &number)
    {
        m_sql->insertByMap(table, {{u"number"_s, number}});
    }
    // Reads the file by its path rather than through m_sql, one text for each row returned.
    QStringList column(const QString &sql) { return rawQuery(m_path, sql); }

    // Waits until what the database was asked so far has run, and the reads
    // the answers lead to (a screen's load is a chain of up to three).
    void drain()
    {
        // Each queryCount is answered only after the requests made before it, so three rounds
        // outlast a chain of three reads, each started by the answer to the one before.
        for (int round = 0; round < 3; ++round) {
            settle(m_sql->queryCount(u"message"_s));
        }
    }
    // Gives the screen its library, settings and catalogue; loadsOnceTheLibraryIsGiven shows that
    // no load starts while the library is missing.
    void open(MyCollect &screen)
    {
        screen.setLibrary(m_library.get());
        screen.setSettings(m_settings.get());
        screen.setCatalogue(m_catalogue.get());
    }
    static QStringList shown(MyCollect &screen)
    {
        QStringList numbers;
        for (const Message &message : screen.model()->messages()) {
            numbers.append(message.number);
        }
        return numbers;
    }
    // start must lead to a loaded emitted later, not inside start itself, because wait returns
    // only on a new emission.
    static void waitLoaded(MyCollect &screen, const std::function<void()> &start)
    {
        QSignalSpy loaded(&screen, &MyCollect::loaded);
        start();
        QVERIFY(loaded.wait(5000));
    }

    // Opens the statistics and waits for their load.
    void openStatistics(Listened &stats)
    {
        QSignalSpy loaded(&stats, &Listened::loaded);
        stats.setLibrary(m_library.get());
        // The long timeout leaves room for the statistics over a hundred thousand records.
        QVERIFY(loaded.wait(30000));
    }

private slots:
    void init()
    {
        // A file of its own for each test and each row of data.
        static int files = 0;
        // The name joins the test function with a count kept across all init calls, as in
        // statistics-7.db, so every row of a data-driven test gets a file no earlier run used.
        m_path = m_dir.filePath(u"%1-%2.db"_s.arg(QString::fromLatin1(QTest::currentTestFunction())).arg(++files));
        m_sql = std::make_unique<SqlManager>(m_path);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_library = std::make_unique<LibraryStore>(*m_sql);
    }
    // The stores go first, then the SqlManager they refer to.
    void cleanup()
    {
        m_library.reset();
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
    }

    // --- favourites ---

    // Marked newest first, shown by ascending id; a number the catalogue does
    // not hold shows no row.
    void favouritesByAscendingId()
    {
        for (int id = 1; id <= 5; ++id) {
            addMessage(id, u"n%1"_s.arg(id));
        }
        // gone has no message in the catalogue, so only three of the four favourites become rows.
        for (const QString &number : {u"n5"_s, u"gone"_s, u"n3"_s, u"n1"_s}) {
            m_library->addFavourite(number);
        }
        MyCollect screen;
        waitLoaded(screen, [&] { open(screen); });
        QCOMPARE(shown(screen), (QStringList{u"n1"_s, u"n3"_s, u"n5"_s}));
        // The favourites screen plays under the album collect.
        QCOMPARE(screen.album(), u"collect"_s);
    }

    // With no favourites the load still ends with loaded, and the list has no rows.
    void noFavouritesShowsAnEmptyList()
    {
        addMessage(1, u"n1"_s);
        MyCollect screen;
        waitLoaded(screen, [&] { open(screen); });
        QCOMPARE(screen.model()->count(), 0);
    }

    // Given its library last, the screen still loads, once.
    void loadsOnceTheLibraryIsGiven()
    {
        addMessage(1, u"n1"_s);
        m_library->addFavourite(u"n1"_s);
        MyCollect screen;
        QSignalSpy loaded(&screen, &MyCollect::loaded);
        screen.setSettings(m_settings.get());
        screen.setCatalogue(m_catalogue.get());
        // Once this count has come back, any read the first two setters started has run, so an
        // empty spy shows they began no load.
        settle(m_sql->queryCount(u"message"_s));
        QCOMPARE(loaded.size(), 0);
        screen.setLibrary(m_library.get());
        QVERIFY(loaded.wait(5000));
        QCOMPARE(shown(screen), QStringList{u"n1"_s});
        drain(); // a second load would have shown by now
        QCOMPARE(loaded.size(), 1);
    }

    // The heart removes that favourite only, at once; marked again, it is back.
    void heartRemovesOne()
    {
        for (int id = 1; id <= 3; ++id) {
            addMessage(id, u"n%1"_s.arg(id));
            m_library->addFavourite(u"n%1"_s.arg(id));
        }
        // n2 is also in the listened record, which removing its favourite must leave alone.
        addRow(u"listened"_s, u"n2"_s);
        MyCollect screen;
        waitLoaded(screen, [&] { open(screen); });
        // fetchFavorite on a number already marked removes that favourite and reloads the list.
        waitLoaded(screen, [&] { screen.fetchFavorite(u"n2"_s); });
        QCOMPARE(shown(screen), (QStringList{u"n1"_s, u"n3"_s}));
        // The table keeps the other two favourites in the order of their ids.
        QCOMPARE(column(u"SELECT number FROM collect ORDER BY id"_s), (QStringList{u"n1"_s, u"n3"_s}));
        QCOMPARE(column(u"SELECT number FROM listened"_s), QStringList{u"n2"_s});

        m_library->addFavourite(u"n2"_s);
        // n2 comes back between n1 and n3 though it was marked last, since the list goes by
        // ascending id.
        waitLoaded(screen, [&] { screen.fetchMessages(); });
        QCOMPARE(shown(screen), (QStringList{u"n1"_s, u"n2"_s, u"n3"_s}));
    }

    // "clean" empties the list and the favourites; the listening record and
    // the playlists stay as they were.
    void cleanRemovesEveryFavouriteOnly()
    {
        for (int id = 1; id <= 3; ++id) {
            addMessage(id, u"n%1"_s.arg(id));
            m_library->addFavourite(u"n%1"_s.arg(id));
        }
        addRow(u"listened"_s, u"n1"_s);
        // A playlist and an entry in it, both naming n1, to show that clean leaves them.
        m_sql->insertByMap(u"playlist"_s, {{u"playlist"_s, u"List"_s}});
        m_sql->insertByMap(u"plDetail"_s, {{u"category"_s, u"List"_s}, {u"number"_s, u"n1"_s}});
        MyCollect screen;
        waitLoaded(screen, [&] { open(screen); });
        QCOMPARE(screen.model()->count(), 3);
        // cleanChoice sets the screen's choice to clean and removes every favourite in one step.
        waitLoaded(screen, [&] { screen.switchMessages(MyCollect::cleanChoice); });
        QCOMPARE(screen.choice(), u"clean"_s);
        QCOMPARE(screen.model()->count(), 0);
        QCOMPARE(column(u"SELECT count(*) FROM collect"_s), QStringList{u"0"_s});
        QCOMPARE(column(u"SELECT number FROM listened"_s), QStringList{u"n1"_s});
        QCOMPARE(column(u"SELECT playlist FROM playlist"_s), QStringList{u"List"_s});
        QCOMPARE(column(u"SELECT category || ':' || number FROM plDetail"_s), QStringList{u"List:n1"_s});
    }

    // A tap plays the shown favourites from the tapped one, under the album
    // "collect", with the preacher's name and without the place; the row is
    // marked as playing, and removing the playing favourite leaves the
    // player playing.
    void tapPlaysTheFavouritesWithoutAddress_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("artist");
        QTest::newRow("32k") << u"32k"_s << u"托比亚.阿维尔.昆斯"_s;
        QTest::newRow("32ke") << u"32ke"_s << u"Tobiah Arvel Quense"_s;
    }
    void tapPlaysTheFavouritesWithoutAddress()
    {
        QFETCH(QString, source);
        QFETCH(QString, artist);
        // The source lives in a settings row whose project is source; each data row picks a source
        // and the artist it should give.
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, source}});
        for (int id = 1; id <= 4; ++id) {
            addMessage(id, u"n%1"_s.arg(id));
        }
        for (const QString &number : {u"n4"_s, u"n2"_s, u"n1"_s}) {
            m_library->addFavourite(number);
        }
        auto fake = std::make_unique<FakeAudioPlayer>();
        // The handler takes the fake player over; its initialize() is awaited before anything
        // plays.
        MyAudioHandler handler(std::move(fake));
        QVERIFY(settle(handler.initialize()).ok());
        PageManager player(handler, *m_library);
        player.init();
        // The art address of each queued item is built under the base given here.
        PlayerInvoke invoke(player, QUrl(u"http://media.test"_s));

        MyCollect screen;
        screen.setPlayerInvoke(&invoke);
        screen.setPlayer(&player);
        waitLoaded(screen, [&] { open(screen); });
        // Marked as n4, n2, n1 but shown by id as n1, n2, n4.
        QCOMPARE(shown(screen), (QStringList{u"n1"_s, u"n2"_s, u"n4"_s}));

        // Tapping row 1 queues all three shown favourites and starts at n2, whose id is 2.
        screen.play(1);
        QTRY_COMPARE_WITH_TIMEOUT(player.playlist().size(), 3, 5000);
        QStringList queued;
        for (const MediaItem &item : player.playlist()) {
            QCOMPARE(item.album, u"collect"_s);
            // The artist is the number, a blank and the name that goes with the chosen source.
            QCOMPARE(item.artist, item.number() + u' ' + artist);
            QCOMPARE(item.artUri, QUrl(u"http://media.test/player/img/taq.jpg"_s));
            // The address extra must be absent, not merely empty: isValid() is false only for a
            // value never set.
            QVERIFY2(!item.extras.value(u"address"_s).isValid(), "no address is sent");
            QCOMPARE(item.extras.value(u"url"_s).toString(), u"http://127.0.0.1:9/%1.mp3"_s.arg(item.id));
            queued.append(item.number());
        }
        QCOMPARE(queued, (QStringList{u"n1"_s, u"n2"_s, u"n4"_s}));
        QCOMPARE(player.playlist().at(1).id, u"2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentSong() && player.currentSong()->number() == u"n2"_s, 5000);
        MessageListModel &model = *screen.model();
        // The playing mark follows the player, so QTRY waits for row 1 to gain it; row 0 must not
        // have it.
        QTRY_VERIFY(model.data(model.index(1), MessageListModel::PlayingRole).toBool());
        QVERIFY(!model.data(model.index(0), MessageListModel::PlayingRole).toBool());

        // Removing n2 while it plays shrinks the list but leaves the current song and all three
        // queued items as they were.
        waitLoaded(screen, [&] { screen.fetchFavorite(u"n2"_s); });
        QCOMPARE(shown(screen), (QStringList{u"n1"_s, u"n4"_s}));
        QVERIFY(player.currentSong() && player.currentSong()->number() == u"n2"_s);
        QCOMPARE(player.playlist().size(), 3);
    }

    void aLoadFinishingAfterTheScreenIsGoneIsDropped()
    {
        addMessage(1, u"n1"_s);
        m_library->addFavourite(u"n1"_s);
        // GoneObject holds the screen so it can be destroyed with its load pending and checked
        // afterwards.
        GoneObject<MyCollect> screen;
        open(*screen);
        screen.destroy();
        // Through the database queue once for each read a load running on
        // would issue: source, favourites, messages.
        for (int round = 0; round < 3; ++round) {
            // Each count answers 1, the single favourite, so the collect table is untouched after
            // every read a surviving load would issue.
            QCOMPARE(*settle(m_sql->queryCount(u"collect"_s)).value, qint64(1));
        }
        QVERIFY(screen.untouched());
    }

    // --- listening statistics ---

    // Catalogue rows as "number:year", listened numbers; the overall figures
    // and each year's "year listened/total", largest year text first.
    void statistics_data()
    {
        // Catalogue entries come as number:year; listenedCount counts every listened row,
        // messageCount every catalogue row, ratio is the first over the second, and years lists
        // year listened/total from the largest year text down.
        QTest::addColumn<QStringList>("catalogue");
        QTest::addColumn<QStringList>("listened");
        QTest::addColumn<qint64>("listenedCount");
        QTest::addColumn<qint64>("messageCount");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QStringList>("years");

        // With no messages the ratio is 1.0, whether nothing or something was listened.
        QTest::newRow("empty catalogue, nothing listened") << QStringList{} << QStringList{} << qint64(0)
                                                           << qint64(0) << 1.0 << QStringList{};
        // The share stays full; numbers outside the catalogue still count overall.
        QTest::newRow("empty catalogue, some listened") << QStringList{} << QStringList{u"a"_s, u"b"_s}
                                                        << qint64(2) << qint64(0) << 1.0 << QStringList{};
        QTest::newRow("nothing listened")
            << QStringList{u"a:1965"_s, u"b:1965"_s, u"c:1947"_s} << QStringList{} << qint64(0) << qint64(3) << 0.0
            << QStringList{u"1965 0/2"_s, u"1947 0/1"_s};
        // b, c and d out of four messages give 0.75; 1965 holds a and b with only b listened, 1947
        // holds c and d, both listened.
        QTest::newRow("some listened")
            << QStringList{u"a:1965"_s, u"b:1965"_s, u"c:1947"_s, u"d:1947"_s} << QStringList{u"b"_s, u"c"_s, u"d"_s}
            << qint64(3) << qint64(4) << 0.75 << QStringList{u"1965 1/2"_s, u"1947 2/2"_s};
        // Outside the catalogue: counted overall (a share above 1), in no year.
        QTest::newRow("listened numbers outside the catalogue")
            << QStringList{u"a:1965"_s, u"b:1947"_s} << QStringList{u"a"_s, u"x"_s, u"y"_s, u"z"_s} << qint64(4)
            << qint64(2) << 2.0 << QStringList{u"1965 1/1"_s, u"1947 0/1"_s};
        // One number twice in a year: twice in its listened count and total.
        QTest::newRow("one number twice in a year")
            << QStringList{u"a:1965"_s, u"a:1965"_s, u"b:1965"_s} << QStringList{u"a"_s} << qint64(1) << qint64(3)
            << 1.0 / 3.0 << QStringList{u"1965 2/3"_s};
        // A number recorded twice counts twice overall, once per message.
        QTest::newRow("one number recorded twice")
            << QStringList{u"a:1965"_s, u"b:1965"_s} << QStringList{u"a"_s, u"a"_s} << qint64(2) << qint64(2) << 1.0
            << QStringList{u"1965 1/2"_s};
        // Years compare as texts.
        QTest::newRow("years as texts")
            << QStringList{u"a:1947"_s, u"b:999"_s, u"c:1965"_s, u"d:1965b"_s, u"e:1947"_s} << QStringList{u"b"_s}
            << qint64(1) << qint64(5) << 0.2
            << QStringList{u"999 1/1"_s, u"1965b 0/1"_s, u"1965 0/1"_s, u"1947 0/2"_s};
    }
    void statistics()
    {
        QFETCH(QStringList, catalogue);
        QFETCH(QStringList, listened);
        QFETCH(qint64, listenedCount);
        QFETCH(qint64, messageCount);
        QFETCH(double, ratio);
        QFETCH(QStringList, years);
        int id = 0;
        for (const QString &entry : catalogue) {
            // section splits at the colon: a:1965 gives number a and year 1965.
            addMessage(++id, entry.section(u':', 0, 0), entry.section(u':', 1));
        }
        for (const QString &number : listened) {
            addRow(u"listened"_s, number);
        }
        Listened stats;
        openStatistics(stats);
        QCOMPARE(stats.listenedCount(), listenedCount);
        QCOMPARE(stats.messageCount(), messageCount);
        QVERIFY2(qFuzzyCompare(stats.ratio(), ratio), qPrintable(QString::number(stats.ratio())));
        QStringList shownYears;
        ListenedYearModel &model = *stats.years();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            shownYears.append(u"%1 %2/%3"_s.arg(model.data(index, ListenedYearModel::YearRole).toString(),
                                               model.data(index, ListenedYearModel::ListenedRole).toString(),
                                               model.data(index, ListenedYearModel::TotalRole).toString()));
            const double share = model.data(index, ListenedYearModel::RatioRole).toDouble();
            // Each year's share stays within 0 and 1, even in rows where the overall ratio is
            // above 1.
            QVERIFY(share >= 0.0 && share <= 1.0);
        }
        QCOMPARE(shownYears, years);
    }

    // A hundred thousand listened records against a catalogue of 1,200:
    // nothing binds them as values, and each is looked at once.
    void aHundredThousandListenedRecords()
    {
        std::function<qint64(Connection &)> fill = [](Connection &db) {
            // Messages m1 to m1200, twenty to a year: i from 1 to 20 gives 1950, and i from 1181
            // to 1200 gives 1950 + 1180 / 20 = 2009, sixty years in all.
            db.execute(u"WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1200) "
                       "INSERT INTO message(id, number, title, year, url) "
                       "SELECT i, 'm' || i, 't', CAST(1950 + (i - 1) / 20 AS TEXT), 'u' FROM k"_s);
            // The first 600 messages, and 99,400 numbers the catalogue does not hold.
            return db.execute(u"WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 100000) "
                              "INSERT INTO listened(number) "
                              "SELECT CASE WHEN i <= 600 THEN 'm' || i ELSE 'x' || i END FROM k"_s);
        };
        // The value checked is the one the second execute returns, expected to equal the 100000
        // listened rows inserted.
        QCOMPARE(*settle(m_sql->transaction<qint64>(u"fixture"_s, std::move(fill))).value, qint64(100000));

        QElapsedTimer clock;
        clock.start();
        Listened stats;
        openStatistics(stats);
        // The time is only printed, never compared.
        qInfo("statistics over 100,000 listened records and 1,200 messages: %lld ms", clock.elapsed());
        QCOMPARE(stats.listenedCount(), qint64(100000));
        QCOMPARE(stats.messageCount(), qint64(1200));
        ListenedYearModel &model = *stats.years();
        QCOMPARE(model.rowCount(), 60);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            const int year = model.data(index, ListenedYearModel::YearRole).toInt();
            // Every year text has four digits, so text order matches number order: row 0 is 2009
            // and row 59 is 1950.
            QCOMPARE(year, 2009 - row);
            QCOMPARE(model.data(index, ListenedYearModel::TotalRole).toLongLong(), qint64(20));
            // Years before 1980 hold m1 to m600 and so have all twenty listened; later years have
            // none.
            QCOMPARE(model.data(index, ListenedYearModel::ListenedRole).toLongLong(), qint64(year < 1980 ? 20 : 0));
        }
    }

    // reload() reads again; the years disappear until their new figures
    // have arrived.
    void reloadReadsAgain()
    {
        addMessage(1, u"a"_s, u"1965"_s);
        addMessage(2, u"b"_s, u"1947"_s);
        Listened stats;
        openStatistics(stats);
        QCOMPARE(stats.listenedCount(), qint64(0));
        QCOMPARE(stats.years()->count(), 2);

        addRow(u"listened"_s, u"b"_s);
        QSignalSpy loaded(&stats, &Listened::loaded);
        stats.reload();
        // reload empties the year list at once, before any new figures arrive.
        QCOMPARE(stats.years()->count(), 0);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(stats.listenedCount(), qint64(1));
        // One listened out of two messages.
        QCOMPARE(stats.ratio(), 0.5);
        ListenedYearModel &model = *stats.years();
        QCOMPARE(model.rowCount(), 2);
        // Row 1 is 1947, below 1965 in text order, and it holds b.
        QCOMPARE(model.data(model.index(1), ListenedYearModel::ListenedRole).toLongLong(), qint64(1));
    }

    // Of two reloads in flight, the figures of the later one stay.
    void theLatestReloadWins()
    {
        addMessage(1, u"a"_s, u"1965"_s);
        Listened stats;
        openStatistics(stats);
        QSignalSpy loaded(&stats, &Listened::loaded);
        // This reload reads before a is recorded and would report 0; the next one reads after and
        // reports 1.
        stats.reload();
        addRow(u"listened"_s, u"a"_s);
        stats.reload();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 5000);
        drain(); // the first reload's answer would have shown by now
        // drain has let the earlier answer through as well; there is still one loaded, and the
        // figures are the later reload's.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(stats.listenedCount(), qint64(1));
        QCOMPARE(stats.years()->data(stats.years()->index(0), ListenedYearModel::ListenedRole).toLongLong(), qint64(1));
    }

    void statisticsFinishingAfterTheScreenIsGoneAreDropped()
    {
        addMessage(1, u"a"_s);
        addRow(u"listened"_s, u"a"_s);
        GoneObject<Listened> stats;
        // Setting the library starts the load that the destroy below must outlast.
        stats->setLibrary(m_library.get());
        stats.destroy(GoneObject<Listened>::Left::AsDestroyed); // its load counter guards it too
        for (int round = 0; round < 2; ++round) {
            // Two passes through the database queue give the load's reads time to answer; the
            // message count stays 1 on each.
            QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, qint64(1));
        }
        QVERIFY(stats.untouched());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMyPage)
#include "tst_my_page.moc"

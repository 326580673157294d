// The Years tab and the year detail screen over a real database file, with
// the fake audio player behind the play requests.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/gone_object.h"
#include "support/settle.h"
#include "view/message/all_message.h"
#include "view/message/year_detail.h"
#include "view/message/years.h"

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

// Each test function, and each data row of a data-driven one, gets a fresh database file from
// init, with the catalogue, settings and library stores built over it and a handler whose player
// is the fake one. The screens under test are made inside each test and are wired to these members
// by openYears and openDetail.
class TestYears : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owns the database. The three stores below are built from *m_sql, so it is created first in
    // init and reset last in cleanup.
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<CatalogueStore> m_catalogue;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<LibraryStore> m_library;
    std::unique_ptr<MyAudioHandler> m_handler;
    std::unique_ptr<PageManager> m_page;
    std::unique_ptr<PlayerInvoke> m_invoke;
    // Counts every init. m_dir lives as long as the test object, so files from earlier rows stay
    // in it, and the counter keeps each row's file name distinct, e.g.
    // "yearsOnceEachLatestFirst-1.db", then "-2.db".
    int m_databases = 0;

    // One message per year, ids from 1 in the order given; numbers "<id>-<year>".
    void addMessages(const QStringList &years)
    {
        // Ids follow list order, so {"1958", "1947"} gives numbers "1-1958" and "2-1947". An empty
        // year gives "2-", and blanks stay in the number, as in "4-  ".
        for (int i = 0; i < years.size(); ++i) {
            const int id = i + 1;
            // The insert's result is not settled here, unlike markListened.
            m_sql->insertByMap(u"message"_s, {{u"id"_s, id}, {u"number"_s, u"%1-%2"_s.arg(id).arg(years[i])},
                                              {u"title"_s, u"t"_s}, {u"year"_s, years[i]},
                                              {u"url"_s, u"http://127.0.0.1:9/%1.mp3"_s.arg(id)}});
        }
    }

    // Waits until what the database was asked so far has run, and the reads
    // the answers lead to (a screen's load is a chain of up to three).
    void drain()
    {
        // Each round settles a fresh count query, so a read started by an earlier answer gets its
        // own round. Three rounds cover the three-step chain named above.
        for (int round = 0; round < 3; ++round) {
            settle(m_sql->queryCount(u"message"_s));
        }
    }
    // Settled so the listened row exists before the next load reads it.
    void markListened(const QString &number) { settle(m_sql->insertByMap(u"listened"_s, {{u"number"_s, number}})); }

    static QStringList years(Years &tab) { return tab.model()->years(); }

    // Returns the years of the rows whose PlayingRole is true, in row order. An empty list means
    // no row is marked.
    static QStringList playingYears(Years &tab)
    {
        YearListModel &model = *tab.model();
        QStringList marked;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row), YearListModel::PlayingRole).toBool()) {
                marked.append(model.data(model.index(row), YearListModel::YearRole).toString());
            }
        }
        return marked;
    }

    // Returns the message numbers in the order the screen's model holds them, which the tests
    // compare against expected row orders.
    static QStringList shown(MessageListScreen &screen)
    {
        QStringList numbers;
        for (const Message &message : screen.model()->messages()) {
            numbers.append(message.number);
        }
        return numbers;
    }

    template<typename Screen>
    static void waitLoaded(Screen &screen, const std::function<void()> &start)
    {
        // The spy is attached before start, so the load that start begins cannot finish
        // unobserved. If the wait fails, QVERIFY returns only from this helper; the failure is
        // still recorded for the test.
        QSignalSpy loaded(&screen, &Screen::loaded);
        start();
        QVERIFY(loaded.wait(5000));
    }

    void openYears(Years &tab)
    {
        // The player is set first. Setting the catalogue is the step that starts the load this
        // helper waits for.
        tab.setPlayer(m_page.get());
        waitLoaded(tab, [&] { tab.setCatalogue(m_catalogue.get()); });
    }

    void openDetail(MessageListScreen &screen)
    {
        // The year must already be set; a detail screen loads only once it has its year and both
        // stores. The catalogue goes last so its setter is the one that starts the awaited load.
        screen.setPlayer(m_page.get());
        screen.setPlayerInvoke(m_invoke.get());
        screen.setSettings(m_settings.get());
        waitLoaded(screen, [&] { screen.setCatalogue(m_catalogue.get()); });
    }

private slots:
    void init()
    {
        // The name combines the current test function with the counter, so the data rows of one
        // function never share a database.
        const QString path = m_dir.filePath(u"%1-%2.db"_s.arg(QString::fromLatin1(QTest::currentTestFunction()))
                                                .arg(++m_databases));
        m_sql = std::make_unique<SqlManager>(path);
        m_catalogue = std::make_unique<CatalogueStore>(*m_sql);
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        m_library = std::make_unique<LibraryStore>(*m_sql);
        // The handler takes ownership of the fake player. Its initialize result is settled and
        // must be ok before the page manager is built on it.
        m_handler = std::make_unique<MyAudioHandler>(std::make_unique<FakeAudioPlayer>());
        QVERIFY(settle(m_handler->initialize()).ok());
        m_page = std::make_unique<PageManager>(*m_handler, *m_library);
        m_page->init();
        // The invoker is given the page manager and the same local base address the message urls
        // use.
        m_invoke = std::make_unique<PlayerInvoke>(*m_page, QUrl(u"http://127.0.0.1:9"_s));
    }
    void cleanup()
    {
        // Released in reverse order of building, so no object outlives the stores or the handler
        // it was built from; m_sql goes last.
        m_invoke.reset();
        m_page.reset();
        m_handler.reset();
        m_library.reset();
        m_catalogue.reset();
        m_settings.reset();
        m_sql.reset();
    }

    void yearsOnceEachLatestFirst_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("expected");
        // Six rows but three distinct years, and each appears twice, so both duplicate removal and
        // sorting are exercised.
        QTest::newRow("repeats, out of order")
            << QStringList{u"1947"_s, u"1965"_s, u"1958"_s, u"1965"_s, u"1947"_s, u"1958"_s}
            << QStringList{u"1965"_s, u"1958"_s, u"1947"_s};
        QTest::newRow("one year") << QStringList{u"1950"_s, u"1950"_s} << QStringList{u"1950"_s};
        // An empty catalogue must still emit loaded and yield an empty model.
        QTest::newRow("empty catalogue") << QStringList{} << QStringList{};
        // Compared as texts, as the years are stored.
        QTest::newRow("as texts") << QStringList{u"999"_s, u"1000"_s, u"1963"_s}
                                  << QStringList{u"999"_s, u"1963"_s, u"1000"_s};
    }

    // The count must equal the number of distinct years, not the number of stored rows (3, not 6,
    // for the first row).
    void yearsOnceEachLatestFirst()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, expected);
        addMessages(stored);
        Years tab;
        openYears(tab);
        QCOMPARE(years(tab), expected);
        QCOMPARE(tab.model()->count(), expected.size());
    }

    // The tab fills again when asked after the catalogue has arrived.
    void anEmptyTabFillsWhenLoadedAgain()
    {
        // The first load sees an empty catalogue. fetchYear then starts a second load, which must
        // pick up the rows added afterwards, latest first.
        Years tab;
        openYears(tab);
        QCOMPARE(years(tab), QStringList{});
        addMessages({u"1958"_s, u"1947"_s});
        waitLoaded(tab, [&] { tab.fetchYear(); });
        QCOMPARE(years(tab), (QStringList{u"1958"_s, u"1947"_s}));
    }

    // A message played from a year's list marks that year; one played from
    // the All tab marks none, though it is of a listed year.
    void theYearOfTheListPlayingIsMarked()
    {
        // Ids: 1-1947, 2-1965, 3-1958, 4-1958. Only ids 3 and 4 are of 1958.
        addMessages({u"1947"_s, u"1965"_s, u"1958"_s, u"1958"_s});
        Years tab;
        openYears(tab);
        QCOMPARE(playingYears(tab), QStringList{});

        YearDetail detail;
        detail.setYear(u"1958"_s);
        openDetail(detail);
        // The 1958 list shows 3-1958 then 4-1958, so row 1 is "4-1958", as the wait below checks.
        detail.play(1);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->currentSong() && m_page->currentSong()->number() == u"4-1958"_s, 5000);
        QCOMPARE(playingYears(tab), QStringList{u"1958"_s});

        // A tab made while it plays marks it at once.
        Years later;
        // This tab is built after playback began, so its mark must come from the current song at
        // load time, not from a change signal.
        openYears(later);
        QCOMPARE(playingYears(later), QStringList{u"1958"_s});

        AllMessage all;
        openDetail(all);
        // Looked up by number because the All list's row order is not fixed by this test.
        const int row = shown(all).indexOf(u"3-1958"_s);
        all.play(row);
        // The wait keys on the album "All" to tell this song apart from the one played from the
        // year list.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->currentSong() && m_page->currentSong()->album == u"All"_s, 5000);
        QCOMPARE(m_page->currentSong()->number(), u"3-1958"_s);
        QCOMPARE(playingYears(tab), QStringList{});
        QCOMPARE(playingYears(later), QStringList{});

        // Once playback stops, no row stays marked.
        settle(m_page->stop());
        QTRY_VERIFY(!m_page->currentSong());
        QCOMPARE(playingYears(tab), QStringList{});
    }

    void yearDetailFilters()
    {
        // Ids 1, 3 and 5 are of 1958; 2 is 1947 and 4 is 1965.
        addMessages({u"1958"_s, u"1947"_s, u"1958"_s, u"1965"_s, u"1958"_s});
        const QStringList year{u"1-1958"_s, u"3-1958"_s, u"5-1958"_s};
        YearDetail detail;
        detail.setYear(u"1958"_s);
        openDetail(detail);
        QCOMPARE(detail.album(), u"1958"_s);
        // A freshly loaded detail has an empty choice and shows the whole year.
        QCOMPARE(detail.choice(), QString());
        QCOMPARE(shown(detail), year);

        // Nothing listened yet.
        waitLoaded(detail, [&] { detail.switchMessages(u"c"_s); });
        QCOMPARE(detail.choice(), u"c"_s);
        QCOMPARE(shown(detail), QStringList{});
        waitLoaded(detail, [&] { detail.switchMessages(u"e"_s); });
        QCOMPARE(shown(detail), year);

        markListened(u"5-1958"_s);
        // Another year's listened row must not leak into the 1958 lists.
        markListened(u"2-1947"_s); // another year's
        markListened(u"1-1958"_s);
        waitLoaded(detail, [&] { detail.switchMessages(u"c"_s); });
        // With 1 and 5 listened, "c" shows those two in id order and "e" shows the remaining
        // 3-1958.
        QCOMPARE(shown(detail), (QStringList{u"1-1958"_s, u"5-1958"_s}));
        waitLoaded(detail, [&] { detail.switchMessages(u"e"_s); });
        QCOMPARE(shown(detail), QStringList{u"3-1958"_s});
        waitLoaded(detail, [&] { detail.switchMessages(u"b"_s); });
        QCOMPARE(detail.choice(), u"b"_s);
        QCOMPARE(shown(detail), year);
    }

    // Messages without a year (an empty year, one of blanks, none at all)
    // have one row, last, that lists them: all of them, or the listened or
    // unlistened ones, played with the empty year as their album.
    void messagesWithoutAYearGoUnderTheUnknownYear()
    {
        // Rows 2 (empty) and 4 (two blanks) have no year; row 5, inserted below with a null year,
        // is the third case.
        addMessages({u"1958"_s, QString(), u"1947"_s, u"  "_s});
        m_sql->insertByMap(u"message"_s, {{u"id"_s, 5}, {u"number"_s, u"5-none"_s}, {u"title"_s, u"t"_s},
                                          {u"year"_s, QVariant()}, {u"url"_s, u"http://127.0.0.1:9/5.mp3"_s}});
        Years tab;
        openYears(tab);
        // The three kinds collapse into one row with an empty year, placed after the dated years.
        QCOMPARE(years(tab), (QStringList{u"1958"_s, u"1947"_s, QString()}));
        YearListModel &model = *tab.model();
        QCOMPARE(model.data(model.index(2), YearListModel::UnknownRole).toBool(), true);
        QCOMPARE(model.data(model.index(0), YearListModel::UnknownRole).toBool(), false);

        const QStringList without{u"2-"_s, u"4-  "_s, u"5-none"_s};
        YearDetail detail;
        // No year is set; setWithoutYear(true) stands in for it, and the album comes out empty.
        detail.setWithoutYear(true);
        openDetail(detail);
        QCOMPARE(detail.album(), QString());
        QCOMPARE(shown(detail), without);

        markListened(u"4-  "_s);
        markListened(u"1-1958"_s);
        waitLoaded(detail, [&] { detail.switchMessages(u"c"_s); });
        QCOMPARE(shown(detail), QStringList{u"4-  "_s});
        waitLoaded(detail, [&] { detail.switchMessages(u"e"_s); });
        QCOMPARE(shown(detail), (QStringList{u"2-"_s, u"5-none"_s}));
        waitLoaded(detail, [&] { detail.switchMessages(u"b"_s); });
        QCOMPARE(shown(detail), without);

        // Row 2 of the full list is "5-none". The tab then marks its unknown-year row, whose year
        // is the empty string.
        detail.play(2);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->currentSong() && m_page->currentSong()->number() == u"5-none"_s, 5000);
        QCOMPARE(playingYears(tab), QStringList{QString()});
    }

    void aYearWithoutMessagesShowsNone()
    {
        addMessages({u"1958"_s});
        YearDetail detail;
        // "195" is a prefix of 1958, so a prefix match would wrongly show "1-1958".
        detail.setYear(u"195"_s); // the year must match whole
        openDetail(detail);
        QCOMPARE(shown(detail), QStringList{});
    }

    // A tap in a filtered list plays exactly the shown messages, from the
    // tapped one, with the year as their album and the screen's artist.
    void aTapPlaysTheShownListWithTheYearAsAlbum_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("artist");
        // The source setting chooses the artist name the screen reports.
        QTest::newRow("Chinese") << u"32k"_s << u"托比亚.阿维尔.昆斯"_s;
        QTest::newRow("English") << u"32ke"_s << u"Tobiah Arvel Quense"_s;
    }

    void aTapPlaysTheShownListWithTheYearAsAlbum()
    {
        QFETCH(QString, source);
        QFETCH(QString, artist);
        // This settings row is what artistName reads; it is inserted before the screen loads.
        m_sql->insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, source}});
        addMessages({u"1958"_s, u"1947"_s, u"1958"_s, u"1958"_s, u"1958"_s});
        // With 3 listened, the unlistened list is 1, 4 and 5.
        markListened(u"3-1958"_s);
        YearDetail detail;
        detail.setYear(u"1958"_s);
        openDetail(detail);
        QCOMPARE(detail.artistName(), artist);
        waitLoaded(detail, [&] { detail.switchMessages(u"e"_s); });
        const QStringList unlistened{u"1-1958"_s, u"4-1958"_s, u"5-1958"_s};
        QCOMPARE(shown(detail), unlistened);

        // Row 1 of the filtered list is "4-1958". The queue must still be the whole shown list,
        // starting from the top, not from the tapped row.
        detail.play(1);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->currentSong().has_value(), 5000);
        QCOMPARE(m_page->currentSong()->number(), u"4-1958"_s);
        QStringList queue;
        for (const MediaItem &item : m_page->playlist()) {
            queue.append(item.number());
            QCOMPARE(item.album, u"1958"_s);
            // Each item's artist is its number, a space, and the screen's artist name.
            QCOMPARE(item.artist, item.number() + u" "_s + artist);
        }
        QCOMPARE(queue, unlistened);

        // The detail marks the row it played, by id and album.
        QCOMPARE(detail.model()->data(detail.model()->index(1), MessageListModel::PlayingRole).toBool(), true);
        // Row 0 holds the same year's album, but a different id, so it stays unmarked.
        QCOMPARE(detail.model()->data(detail.model()->index(0), MessageListModel::PlayingRole).toBool(), false);
    }

    // The screen loads only once it knows its year and both stores, in any
    // order; from QML, once, when it is complete.
    void detailLoadsOnceItHasItsYearAndStores()
    {
        addMessages({u"1958"_s, u"1947"_s});
        YearDetail detail;
        QSignalSpy loaded(&detail, &YearDetail::loaded);
        detail.setSettings(m_settings.get());
        detail.setCatalogue(m_catalogue.get());
        // Both stores are set but no year yet; after drain, no load may have happened.
        drain();
        QCOMPARE(loaded.size(), 0);
        detail.setYear(u"1947"_s);
        QVERIFY(loaded.wait(5000));
        QCOMPARE(shown(detail), QStringList{u"2-1947"_s});

        // The year of an open screen stays.
        detail.setYear(u"1958"_s);
        QCOMPARE(detail.year(), u"1947"_s);
        QCOMPARE(detail.album(), u"1947"_s);

        // Registered here because only this test creates the type from QML.
        qmlRegisterType<YearDetail>("Halvane.Test", 1, 0, "YearDetail");
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(u"catalogueStore"_s, m_catalogue.get());
        engine.rootContext()->setContextProperty(u"settingsStore"_s, m_settings.get());
        QQmlComponent component(&engine);
        component.setData("import Halvane.Test\n"
                          "YearDetail { year: \"1958\"; catalogue: catalogueStore; settings: settingsStore }",
                          QUrl());
        // beginCreate applies the bound properties but defers completion. The spy can therefore
        // attach before completeCreate starts the load.
        std::unique_ptr<QObject> object(component.beginCreate(engine.rootContext()));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *fromQml = qobject_cast<YearDetail *>(object.get());
        QSignalSpy qmlLoaded(fromQml, &YearDetail::loaded);
        component.completeCreate();
        QVERIFY(qmlLoaded.wait(5000));
        // The QML setters ran during creation; a load started by any of them would have emitted by
        // now and been counted.
        drain(); // a second load would have shown by now
        QCOMPARE(qmlLoaded.size(), 1);
        QCOMPARE(shown(*fromQml), QStringList{u"1-1958"_s});
    }

    // Loads still queued when the screens go are dropped, without a crash.
    void aLoadFinishingAfterTheScreenIsGoneIsDropped()
    {
        addMessages({u"1958"_s, u"1947"_s});
        // Each screen gets a catalogue and, for the details, settings too, so loads are queued.
        // The screens are then destroyed before any load is drained.
        GoneObject<Years> tab;
        tab->setCatalogue(m_catalogue.get());
        GoneObject<YearDetail> detail;
        detail->setYear(u"1958"_s);
        detail->setSettings(m_settings.get());
        detail->setCatalogue(m_catalogue.get());
        GoneObject<YearDetail> filtered;
        filtered->setYear(u"1958"_s);
        filtered->setSettings(m_settings.get());
        filtered->setCatalogue(m_catalogue.get());
        // A second queued load on the same screen, started by switching the filter.
        filtered->switchMessages(u"e"_s);
        tab.destroy();
        detail.destroy();
        filtered.destroy();
        drain();
        // The database still answers afterwards and holds both messages.
        QCOMPARE(*settle(m_sql->queryCount(u"message"_s)).value, 2);
        // Nothing was written into them after they were gone.
        QVERIFY(tab.untouched());
        QVERIFY(detail.untouched());
        QVERIFY(filtered.untouched());
    }
};

QTEST_GUILESS_MAIN(TestYears)
#include "tst_years.moc"

// The library store on a real database file: each number or name is recorded
// once, however the calls overlap; reads issued after a write see it; the
// resume positions live in our own database.
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "store/library_store.h"
#include "support/settle.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

// Each test function and data row works on its own fresh database file, inside one temporary
// directory that lives as long as the test object.
class TestLibraryStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;
    // Built on *m_sql, so it must be destroyed first; cleanup resets the two in that order.
    std::unique_ptr<LibraryStore> m_library;

    // Writes the noteListen setting as the settings row with id 5 and waits for the write. init
    // switches it on so that noteListen records.
    void setNoteListen(const QString &value)
    {
        settle(m_sql->insertByMap(u"settings"_s, {{u"id"_s, 5}, {u"project"_s, settings::noteListen}, {u"setup"_s, value}}));
    }

    qsizetype rows(const QString &table, const QString &column, const QString &value)
    {
        const auto found = settle(m_sql->queryByParams(table, column, value));
        // QVERIFY returns from the function it sits in, which must return void. The lambda lets
        // this counting helper fail the test and still return, giving 0 rows when the query
        // failed.
        [&] { QVERIFY2(found.ok(), qPrintable(found.error)); }();
        return found.value.value_or(Rows{}).size();
    }

    // Gives -1 when the count query fails, a value no expected count matches.
    qsizetype count(const QString &table) { return settle(m_sql->queryCount(table)).value.value_or(-1); }

private slots:
    void init()
    {
        // A fresh UUID name gives each test a new, empty database, so rows never carry over
        // between tests or data rows.
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        m_library = std::make_unique<LibraryStore>(*m_sql);
        setNoteListen(settings::on);
    }
    void cleanup()
    {
        m_library.reset();
        m_sql.reset();
    }

    void overlappingCallsRecordOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("noteListen") << u"noteListen"_s << u"listened"_s << u"number"_s;
        QTest::newRow("addLike collect") << u"addLike"_s << u"collect"_s << u"number"_s;
        QTest::newRow("addLike listened") << u"addLike"_s << u"listened"_s << u"number"_s;
        // Playlists are checked by name in the playlist column; the other rows are checked by
        // number.
        QTest::newRow("addPlayList") << u"addPlayList"_s << u"playlist"_s << u"playlist"_s;
    }

    void overlappingCallsRecordOnce()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        QFETCH(QString, column);
        const QString value = u"63-0318"_s;
        // Five calls issued before any of them has had an answer.
        std::vector<QCoro::Task<>> calls;
        for (int i = 0; i < 5; ++i) {
            if (operation == u"noteListen"_s) {
                m_library->noteListen(value);
            } else if (operation == u"addLike"_s && table == u"collect"_s) {
                m_library->addFavourite(value);
            } else if (operation == u"addLike"_s) {
                m_library->markListened(value);
            } else {
                calls.push_back(m_library->addPlaylist(value));
            }
        }
        for (QCoro::Task<> &call : calls) {
            QVERIFY(settle(std::move(call)).ok());
        }
        // Exactly one row for the value and no other rows: the four later calls added nothing.
        QCOMPARE(rows(table, column, value), 1);
        QCOMPARE(count(table), 1);
    }

    void noteListenClosedRecordsNothing()
    {
        // With the setting off, noteListen leaves the listened table empty. The count is issued
        // after the call, so it would see a recorded row.
        setNoteListen(settings::off);
        m_library->noteListen(u"63-0318"_s);
        QCOMPARE(count(u"listened"_s), 0);
    }

    void playlistNamesCompareExactly()
    {
        settle(m_library->addPlaylist(u"List"_s));
        settle(m_library->addPlaylist(u"list"_s));
        settle(m_library->addPlaylist(u"List"_s));
        // Names compare case-sensitively: "List" and "list" are both kept, the repeated "List" is
        // not, and playlists returns the two with "List" first.
        QCOMPARE(count(u"playlist"_s), 2);
        QCOMPARE(*settle(m_library->playlists()).value, (QStringList{u"List"_s, u"list"_s}));
    }

    void deletions()
    {
        for (const QString &number : {u"a"_s, u"b"_s}) {
            m_library->addFavourite(number);
            m_library->markListened(number);
        }
        settle(m_library->addPlaylist(u"Mine"_s));

        // Removing a number that was never added is accepted and changes nothing.
        m_library->removeFavourite(u"missing"_s);
        QCOMPARE(count(u"collect"_s), 2);
        // unmarkListened touches the listened table only, so both favourites stay.
        m_library->unmarkListened(u"a"_s);
        QCOMPARE(rows(u"listened"_s, u"number"_s, u"a"_s), 0);
        QCOMPARE(count(u"collect"_s), 2);

        // clearFavourites empties collect alone: listened keeps "b" and the playlist stays.
        m_library->clearFavourites();
        QCOMPARE(count(u"collect"_s), 0);
        QCOMPARE(count(u"listened"_s), 1);
        QCOMPARE(count(u"playlist"_s), 1);
    }

    // Every write is issued at the call and not waited for; a read issued
    // after it, through the store, already sees it.
    void readsIssuedAfterAWriteSeeIt()
    {
        m_library->addFavourite(u"47-0101"_s);
        m_library->markListened(u"48-0202"_s);
        QCOMPARE(*settle(m_library->isFavourite(u"47-0101"_s)).value, true);
        QCOMPARE(*settle(m_library->isListened(u"47-0101"_s)).value, false);
        QCOMPARE(*settle(m_library->isListened(u"48-0202"_s)).value, true);
        m_library->addFavourite(u"49-0303"_s);
        m_library->removeFavourite(u"47-0101"_s);
        QCOMPARE(*settle(m_library->favouriteNumbers()).value, QStringList{u"49-0303"_s});
        m_library->noteListen(u"50-0404"_s);
        // noteListen writes to the same listened table as markListened, so both numbers come back
        // in the order they were written.
        QCOMPARE(*settle(m_library->listenedNumbers()).value, (QStringList{u"48-0202"_s, u"50-0404"_s}));
        QCOMPARE(settle(m_library->listeningFigures()).value->listened, 2);
        m_library->clearFavourites();
        QCOMPARE(*settle(m_library->favouriteNumbers()).value, QStringList{});
    }

    void resumePositionsLiveInOurOwnDatabase()
    {
        // The own database has to be opened before resume positions can be read or saved.
        QVERIFY(*settle(m_library->openOwnDatabase()).value);
        const QString chinese = u"http://h/media/32k/47-0101.mp3"_s;
        const QString english = u"http://h/media/32ke/47-0101.mp3"_s;
        QCOMPARE(*settle(m_library->resumePosition(u"47-0101"_s, chinese)).value, std::optional<qint64>());
        m_library->saveResumePosition(u"47-0101"_s, chinese, 61000);
        // A second save for the same number and address replaces the first, so 62500 is read back.
        m_library->saveResumePosition(u"47-0101"_s, chinese, 62500);
        QCOMPARE(*settle(m_library->resumePosition(u"47-0101"_s, chinese)).value, std::optional<qint64>(62500));
        // Each recording keeps its own place.
        QCOMPARE(*settle(m_library->resumePosition(u"47-0101"_s, english)).value, std::optional<qint64>());
        // Resume positions are kept in a separate file that exists on disk.
        QVERIFY(QFileInfo::exists(m_sql->userDataPath()));
        QVERIFY(m_sql->userDataPath() != m_sql->databasePath());
        // The catalogue's database keeps exactly its six tables.
        const auto stray = settle(m_sql->queryByParams(u"resume_position"_s, u"number"_s, u"47-0101"_s));
        // The resume_position query against the catalogue database must fail, which shows the
        // table was not created there.
        QVERIFY(!stray.ok());
    }
};

QTEST_GUILESS_MAIN(TestLibraryStore)
#include "tst_library_store.moc"

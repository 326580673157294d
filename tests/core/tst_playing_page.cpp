// The Playing page's listened and favourite marks over a real database file.
#include "db_helpers/sql_manager.h"
#include "store/library_store.h"
#include "support/settle.h"
#include "view/player/playing_page.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

// Each test gets a database file named after it and a LibraryStore over that file.
class TestPlayingPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<LibraryStore> m_library;

    // The number of rows in table with that number, or -1 when the query gives no value.
    qint64 count(const QString &table, const QString &number)
    {
        const auto rows = settle(m_sql->queryByParams(table, u"number"_s, number));
        return rows.value ? rows.value->size() : -1;
    }

private slots:
    void init()
    {
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".db"_s));
        m_library = std::make_unique<LibraryStore>(*m_sql);
    }
    void cleanup()
    {
        // The store goes first because it was built from *m_sql.
        m_library.reset();
        m_sql.reset();
    }

    void marksFollowTheRecordsAndTheToggles()
    {
        // A collect row makes the message start as a favourite.
        settle(m_sql->insertByMap(u"collect"_s, {{u"number"_s, u"47-0101"_s}}));
        PlayingPage page;
        QSignalSpy loaded(&page, &PlayingPage::loaded);
        page.setLibrary(m_library.get());
        page.setNumber(u"47-0101"_s);
        QVERIFY(loaded.wait(5000));
        QVERIFY(page.favourite());
        QVERIFY(!page.listened());

        // fetchListened marks the message as listened, and fetchFavorite toggles the favourite
        // off, deleting its collect row.
        page.fetchListened();
        page.fetchFavorite();
        QVERIFY(page.listened());
        QVERIFY(!page.favourite());
        QCOMPARE(count(u"listened"_s, u"47-0101"_s), 1);
        QCOMPARE(count(u"collect"_s, u"47-0101"_s), 0);

        // Marked by hand, then again: still one row.
        page.fetchListened();
        page.fetchListened();
        QCOMPARE(count(u"listened"_s, u"47-0101"_s), 1);
    }

    void aLateAnswerForAnEarlierMessageIsDropped()
    {
        settle(m_sql->insertByMap(u"listened"_s, {{u"number"_s, u"old"_s}}));
        PlayingPage page;
        page.setLibrary(m_library.get());
        QSignalSpy loaded(&page, &PlayingPage::loaded);
        page.setNumber(u"old"_s);
        page.setNumber(u"new"_s); // before the first answer came
        QVERIFY(loaded.wait(5000));
        // Both answers have come back by now: only the later one was shown.
        for (int round = 0; round < 2; ++round) {
            settle(m_sql->queryCount(u"listened"_s));
        }
        QCOMPARE(loaded.size(), 1);
        // new has no listened row, so the state shown comes from the later answer.
        QVERIFY(!page.listened());
    }

    void noMessageNoMarks()
    {
        PlayingPage page;
        page.setLibrary(m_library.get());
        // With no number set, toggling the favourite adds no collect row.
        page.fetchFavorite();
        QVERIFY(!page.favourite());
        QCOMPARE(*settle(m_sql->queryCount(u"collect"_s)).value, 0);
    }
};

QTEST_GUILESS_MAIN(TestPlayingPage)
#include "tst_playing_page.moc"

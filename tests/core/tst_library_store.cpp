// The library record operations on a real database file: each number or name
// is recorded once, however the calls overlap.
#include "db_helpers/library_records.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "support/settle.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

class TestLibraryRecords : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<SqlManager> m_sql;

    void setNoteListen(const QString &value)
    {
        settle(m_sql->insertByMap(u"settings"_s, {{u"id"_s, 5}, {u"project"_s, settings::noteListen}, {u"setup"_s, value}}));
    }

    qsizetype rows(const QString &table, const QString &column, const QString &value)
    {
        const auto found = settle(m_sql->queryByParams(table, column, value));
        [&] { QVERIFY2(found.ok(), qPrintable(found.error)); }();
        return found.value.value_or(Rows{}).size();
    }

    qsizetype count(const QString &table) { return settle(m_sql->queryCount(table)).value.value_or(-1); }

private slots:
    void init()
    {
        m_sql = std::make_unique<SqlManager>(m_dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + u".db"_s));
        setNoteListen(settings::on);
    }
    void cleanup() { m_sql.reset(); }

    void overlappingCallsRecordOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("noteListen") << u"noteListen"_s << u"listened"_s << u"number"_s;
        QTest::newRow("addLike collect") << u"addLike"_s << u"collect"_s << u"number"_s;
        QTest::newRow("addLike listened") << u"addLike"_s << u"listened"_s << u"number"_s;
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
                calls.push_back(records::noteListen(*m_sql, value));
            } else if (operation == u"addLike"_s) {
                calls.push_back(records::addLike(*m_sql, table, value));
            } else {
                calls.push_back(records::addPlayList(*m_sql, value));
            }
        }
        for (QCoro::Task<> &call : calls) {
            QVERIFY(settle(std::move(call)).ok());
        }
        QCOMPARE(rows(table, column, value), 1);
        QCOMPARE(count(table), 1);
    }

    void noteListenClosedRecordsNothing()
    {
        setNoteListen(settings::off);
        settle(records::noteListen(*m_sql, u"63-0318"_s));
        QCOMPARE(count(u"listened"_s), 0);
    }

    void playlistNamesCompareExactly()
    {
        settle(records::addPlayList(*m_sql, u"List"_s));
        settle(records::addPlayList(*m_sql, u"list"_s));
        settle(records::addPlayList(*m_sql, u"List"_s));
        QCOMPARE(count(u"playlist"_s), 2);
    }

    void deletions()
    {
        for (const QString &number : {u"a"_s, u"b"_s}) {
            settle(records::addLike(*m_sql, u"collect"_s, number));
            settle(records::addLike(*m_sql, u"listened"_s, number));
        }
        settle(records::addPlayList(*m_sql, u"Mine"_s));

        settle(records::delLike(*m_sql, u"collect"_s, u"missing"_s));
        QCOMPARE(count(u"collect"_s), 2);
        settle(records::delLike(*m_sql, u"listened"_s, u"a"_s));
        QCOMPARE(rows(u"listened"_s, u"number"_s, u"a"_s), 0);
        QCOMPARE(count(u"collect"_s), 2);

        settle(records::delAllLike(*m_sql));
        QCOMPARE(count(u"collect"_s), 0);
        QCOMPARE(count(u"listened"_s), 1);
        QCOMPARE(count(u"playlist"_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestLibraryRecords)
#include "tst_library_records.moc"

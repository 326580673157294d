// Our own database: set up and upgraded by migrations on its user_version,
// each in one transaction; files it cannot use (damaged, foreign, newer) are
// left untouched, and the catalogue's database keeps its own schema.
#include "db_helpers/connection.h"
#include "db_helpers/db_future.h"
#include "db_helpers/sql_manager.h"
#include "db_helpers/user_schema.h"
#include "support/raw_sql.h"
#include "support/settle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>


using namespace Qt::StringLiterals;
using halvane::testing::rawQuery;
using namespace halvane;
using halvane::testing::settle;

namespace {

// Reads the file's user_version as text, so the comparisons below use "3" and not 3.
QString version(const QString &path)
{
    return rawQuery(path, u"PRAGMA user_version"_s).value(0);
}

// Table names sorted by name, so a comparison does not depend on the order in which the migrations
// created them.
QStringList tables(const QString &path)
{
    return rawQuery(path, u"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"_s);
}

// The SHA-256 of the bytes followed by the modification time in milliseconds, so a write that
// leaves the bytes the same still changes the result once the clock has moved on. A file that
// cannot be opened gives an empty array.
QByteArray fingerprint(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
        + QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
}

} // namespace

// Each test opens a Connection on its own file under one temporary directory, and m_applied
// collects in order the numbers of the migration bodies that ran to their end.
class TestOwnDatabase : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    // Filled by the bodies from steps(); a body that throws never adds its number.
    QStringList m_applied;

    // Three steps, each creating one table; `failing` throws halfway through
    // its migration, after it has created its table.
    QList<Migration> steps(int failing = 0)
    {
        // With failing 0 no step throws, because versions run from 1 to 3. For steps(2), step 1
        // creates t1 and records "1", step 2 creates t2 and throws, and step 3 is not reached.
        QList<Migration> all;
        for (int v = 1; v <= 3; ++v) {
            // The body captures this to append to m_applied, so the list must not be run after the
            // test object is gone.
            all.append({v, u"step %1"_s.arg(v), [this, v, failing](Connection &db) {
                            db.execute(u"CREATE TABLE t%1(x INTEGER)"_s.arg(v));
                            if (v == failing) {
                                throw DbError(u"step %1 broke"_s.arg(v));
                            }
                            m_applied.append(QString::number(v));
                        }});
        }
        return all;
    }

    // Returns an empty string when the open succeeded, otherwise the DbError message; the
    // Connection exists only for this call.
    QString openWith(const QList<Migration> &migrations)
    {
        Connection connection(m_path, migrations);
        try {
            connection.ensureOpen();
        } catch (const DbError &error) {
            return error.message();
        }
        return {};
    }

private slots:
    void init()
    {
        // One file per test function and data row, each in its own directory: for example
        // fileAtAVersionGetsOnlyTheLaterOnes/at_2/own.db, with the blank in the tag turned into an
        // underscore.
        m_path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u"/"_s
                                + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_') + u"/own.db"_s);
        m_applied.clear();
    }

    void freshFileGetsEveryMigration()
    {
        QVERIFY(!QFileInfo::exists(m_path));
        QCOMPARE(openWith(steps()), QString());
        QCOMPARE(m_applied, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(version(m_path), u"3"_s);
        QCOMPARE(tables(m_path), (QStringList{u"t1"_s, u"t2"_s, u"t3"_s}));
        // Opened again: nothing more to do.
        m_applied.clear();
        QCOMPARE(openWith(steps()), QString());
        QCOMPARE(m_applied, QStringList{});
    }

    void fileAtAVersionGetsOnlyTheLaterOnes_data()
    {
        // at is how many of the first steps the file is first brought through, and so its version;
        // applied is the list of numbers expected on the second open.
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("applied");
        QTest::newRow("at 1") << 1 << QStringList{u"2"_s, u"3"_s};
        QTest::newRow("at 2") << 2 << QStringList{u"3"_s};
        QTest::newRow("at 3") << 3 << QStringList{};
    }

    void fileAtAVersionGetsOnlyTheLaterOnes()
    {
        QFETCH(int, at);
        QFETCH(QStringList, applied);
        // mid(0, at) keeps the first at migrations, so at 2 runs steps 1 and 2 and leaves version
        // 2.
        QCOMPARE(openWith(steps().mid(0, at)), QString());
        QCOMPARE(version(m_path), QString::number(at));
        m_applied.clear();
        // With all three listed, only the versions above at run, and at 3 none run.
        QCOMPARE(openWith(steps()), QString());
        QCOMPARE(m_applied, applied);
        QCOMPARE(version(m_path), u"3"_s);
        QCOMPARE(tables(m_path), (QStringList{u"t1"_s, u"t2"_s, u"t3"_s}));
    }

    void aFailingMigrationRollsBackAndLeavesTheVersion()
    {
        const QString error = openWith(steps(2));
        QVERIFY2(error.contains(u"step 2 broke"_s), qPrintable(error));
        QVERIFY2(error.contains(u"stays at version 1"_s), qPrintable(error));
        // Step 1 was committed before step 2 began, so the version is 1 and not 0.
        QCOMPARE(version(m_path), u"1"_s);
        QCOMPARE(tables(m_path), QStringList{u"t1"_s}); // t2 went with its transaction
        // Mended, it carries on from where it stopped.
        m_applied.clear();
        QCOMPARE(openWith(steps()), QString());
        QCOMPARE(m_applied, (QStringList{u"2"_s, u"3"_s}));
        QCOMPARE(version(m_path), u"3"_s);
    }

    void filesItCannotUseAreLeftUntouched_data()
    {
        // kind picks how the file is prepared before the open; reason is a piece of text the error
        // must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("newer version") << u"newer"_s << u"schema version 9, newer than 3"_s;
        QTest::newRow("damaged") << u"damaged"_s << u"left untouched"_s;
        QTest::newRow("foreign tables, no version") << u"foreign"_s << u"no schema version"_s;
    }

    void filesItCannotUseAreLeftUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // The directory is made here because the file is written before any Connection touches it.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        if (kind == u"damaged"_s) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 8192 bytes of 'x' do not begin with the SQLite file header, so the file is no
            // database.
            file.write(QByteArray(8192, 'x'));
        } else if (kind == u"newer"_s) {
            rawQuery(m_path, u"CREATE TABLE later(x); PRAGMA user_version = 9"_s);
        } else {
            // A table but a user_version left at 0: the file is neither fresh nor one of ours.
            rawQuery(m_path, u"CREATE TABLE theirs(x)"_s);
        }
        const QByteArray before = fingerprint(m_path);
        QTest::qWait(20); // a write would show in the modification time
        const QString error = openWith(steps());
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The error must name the file.
        QVERIFY2(error.contains(m_path), qPrintable(error));
        QCOMPARE(m_applied, QStringList{});
        // The bytes and the modification time are the same as they were 20 ms before the open.
        QCOMPARE(fingerprint(m_path), before);
        // No rollback journal is left beside the file.
        QVERIFY(!QFileInfo::exists(m_path + u"-journal"_s));
    }

    // The program's own migrations, through SqlManager: the catalogue's file
    // keeps exactly its six tables at version 1.
    void theProgramsOwnDatabase()
    {
        const QString catalogue = m_dir.filePath(u"program/message_db.db"_s);
        const QString own = m_dir.filePath(u"program/data/halvane.db"_s);
        // The first path is the catalogue's file and the second is our own, which openUserData
        // opens.
        SqlManager sql(catalogue, own);
        // The opened version must equal that of the last entry in userdata::migrations().
        QCOMPARE(settle(sql.openUserData()).value, std::optional<qint64>(userdata::migrations().constLast().version));
        // settings is one of the catalogue's tables, so this read shows the catalogue still works
        // beside our file.
        QVERIFY(settle(sql.queryCount(u"settings"_s)).ok());
        // Every row of type table in sqlite_master is listed, so transcript_fts and the three
        // tables named after it all appear.
        QCOMPARE(tables(own), (QStringList{u"download"_s, u"import_journal"_s, u"play_session"_s, u"resume_position"_s,
                                           u"transcript_doc"_s, u"transcript_fts"_s, u"transcript_fts_config"_s,
                                           u"transcript_fts_data"_s, u"transcript_fts_idx"_s, u"transcript_text"_s,
                                           u"user_setting"_s}));
        QCOMPARE(rawQuery(own, u"SELECT sql FROM sqlite_master WHERE name = 'resume_position'"_s),
                 QStringList{u"CREATE TABLE \"resume_position\"(number TEXT NOT NULL, recording TEXT NOT NULL DEFAULT '', "
                             u"position_ms INTEGER, updated_at INTEGER, PRIMARY KEY(number, recording))"_s});
        QCOMPARE(rawQuery(own, u"SELECT sql FROM sqlite_master WHERE name = 'user_setting'"_s),
                 QStringList{u"CREATE TABLE user_setting(key TEXT PRIMARY KEY, value TEXT NOT NULL)"_s});
        QCOMPARE(tables(catalogue), (QStringList{u"collect"_s, u"listened"_s, u"message"_s, u"plDetail"_s,
                                                 u"playlist"_s, u"settings"_s}));
        QCOMPARE(version(catalogue), u"1"_s);
    }

    // A damaged file of our own is reported and left alone; the catalogue's
    // database goes on working.
    void aDamagedOwnDatabaseDoesNotStopTheCatalogue()
    {
        const QString catalogue = m_dir.filePath(u"damaged/message_db.db"_s);
        const QString own = m_dir.filePath(u"damaged/halvane.db"_s);
        QDir().mkpath(QFileInfo(own).absolutePath());
        {
            // In its own block so the file is closed before its fingerprint is taken.
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        }
        const QByteArray before = fingerprint(own);
        SqlManager sql(catalogue, own);
        // Queued before our own file is opened; the count below shows it was stored even though
        // that open fails.
        sql.insertByMap(u"collect"_s, {{u"number"_s, u"47-0101"_s}});
        const auto opened = settle(sql.openUserData());
        QVERIFY(!opened.ok());
        QVERIFY2(opened.error.contains(own), qPrintable(opened.error));
        QCOMPARE(settle(sql.queryCount(u"collect"_s)).value, std::optional<qint64>(1));
        QCOMPARE(fingerprint(own), before);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestOwnDatabase)
#include "tst_own_database.moc"

// Start-up: the service wiring, the settings seeding and the first catalogue
// load, in process and through the real program.
#include "app/app_services.h"
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "catalogue_load/sys_init.h"
#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "platform/fake_audio_player.h"
#include "store/catalogue_store.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::settle;

namespace {

// An address where nothing listens.
QUrl deadAddress()
{
    // Listening makes the system pick a free loopback port. The server is destroyed on return,
    // which closes the port, so the URL names a port that nothing answers on.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort()));
}

// Renders each settings row as "id project setup" so a whole table can be compared as one string
// list. An outcome without a value gives an empty list, so a failed query shows up as a mismatch
// rather than a crash.
QStringList settingsRows(SqlManager &sql)
{
    QStringList rows;
    const auto outcome = settle(sql.queryListColumns(u"settings"_s, {u"id"_s, u"project"_s, u"setup"_s}));
    for (const Row &row : outcome.value.value_or(Rows{})) {
        rows.append(u"%1 %2 %3"_s.arg(row[u"id"_s].toString(), row[u"project"_s].toString(), row[u"setup"_s].toString()));
    }
    return rows;
}

// The ten rows a fresh settings table holds after seeding, in id order. The tests in this file
// compare against this exact list.
const QStringList seededRows{
    u"1 source 32k"_s,        u"2 themeMode system"_s,     u"3 language zh"_s,
    u"4 fontSetting local"_s, u"5 noteListen open"_s,      u"6 listenTransfer nothing"_s,
    u"7 listenTransferDate 000"_s, u"8 isHighlight close"_s, u"9 lyricAlign 1.left"_s,
    u"10 themeColor lightColorScheme"_s,
};

// Makes `path` a SQLite file of its own with `statements` run in it.
void makeSqliteFile(const QString &path, const char *statements)
{
    // sqlite3_open creates the file when it does not exist. sqlite3_exec then runs every
    // semicolon-separated statement in the text, in order.
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Returns an empty array when the file cannot be opened. A before/after comparison therefore also
// notices a file that was removed.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test works on its own file or home folder inside m_dir. That directory lives for the whole
// run, so databases can be reopened after a start.
class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // One start: wire the services and run the background start-up to its end.
    QStringList start(const QString &database, const QUrl &server)
    {
        // The same server address fills both URL slots of the options, and the database is the
        // file under test.
        AppServices services(ServiceOptions{server, server, database, {}});
        // The locator must be set up before any lookup. QCoro::waitFor runs the event loop until
        // the coroutine ends.
        QCoro::waitFor(services.setupServiceLocator());
        // The audio handler alone; the database at its first lookup.
        [&] { QCOMPARE(services.built(), QStringList{u"audioHandler"_s}); }();
        // The checks sit in lambdas because a failing QCOMPARE or QVERIFY2 returns void, and start
        // must return a list. A failed check is still recorded. With a dead server address the
        // whole start-up task is still expected to end without error.
        const auto done = settle(services.sysInit());
        [&] { QVERIFY2(done.ok(), qPrintable(done.error)); }();
        // The rows are read through the services' own SqlManager while the services still exist.
        return settingsRows(services.sql());
    }

private slots:
    void firstStartSeedsLaterStartsKeep()
    {
        const QString database = m_dir.filePath(u"first.db"_s);
        // On a new file the first start seeds exactly the ten expected rows.
        QCOMPARE(start(database, deadAddress()), seededRows);

        {
            // The manager is scoped so it is gone before the second start opens the same file.
            // Inserting with the existing id 3 replaces that row.
            SqlManager sql(database);
            settle(sql.insertByMap(u"settings"_s, {{u"id"_s, 3}, {u"project"_s, u"language"_s}, {u"setup"_s, u"en"_s}}));
        }
        QStringList changed = seededRows;
        // Index 2 is the row with id 3. The second start must keep "en": seeding neither
        // overwrites the row nor adds any once the table has rows.
        changed[2] = u"3 language en"_s;
        QCOMPARE(start(database, deadAddress()), changed);
    }

    void seedingComesBeforeTheCatalogueReadsSource()
    {
        // Unseeded, with a "source" row of its own: the seed's "source" row is
        // inserted after it, so the catalogue load must see "32k" as the last
        // row - unless it read the settings before the seeding.
        const QString database = m_dir.filePath(u"order.db"_s);
        {
            SqlManager sql(database);
            // The row has no id, so it takes id 1, and the ten seeded rows follow as ids 2 to 11.
            // That is why eleven rows are expected, with the seed's "32k" source row coming after
            // "128k".
            settle(sql.insertByMap(u"settings"_s, {{u"project"_s, u"source"_s}, {u"setup"_s, u"128k"_s}}));
        }
        // A real content server is needed here so that the catalogue load actually fetches rows
        // using the chosen source.
        ContentServerProcess process;
        QVERIFY2(process.start(), qPrintable(process.errorString()));
        const QStringList settings = start(database, process.baseUrl());
        QCOMPARE(settings.size(), 11);

        SqlManager sql(database);
        const auto rows = settle(sql.queryListState());
        // More than 1000 message rows shows that the catalogue really arrived from the server.
        QVERIFY(rows.value->size() > 1000);
        // The URL path carries the source quality. "/media/32k/" proves the load read the settings
        // after seeding, because the last "source" row then holds "32k", not the earlier "128k".
        QVERIFY2(rows.value->first().value(u"url"_s).toString().contains(u"/media/32k/"_s),
                 qPrintable(rows.value->first().value(u"url"_s).toString()));
    }

    void lazyServicesAreBuiltOnFirstLookup()
    {
        AppServices services(ServiceOptions{deadAddress(), deadAddress(), m_dir.filePath(u"lazy.db"_s), {}});
        QCoro::waitFor(services.setupServiceLocator());
        // After setup only the audio handler exists, so the page manager must not be built yet.
        QVERIFY(!services.built().contains(u"pageManager"_s));
        PageManager &first = services.pageManager();
        QVERIFY(services.built().contains(u"pageManager"_s));
        // A second lookup returns the same object rather than building another.
        QCOMPARE(&services.pageManager(), &first);
        first.dispose();
        // After the page manager is disposed, the audio handler reports itself released.
        QVERIFY(services.audioHandler().isReleased());
    }

    void programCreatesTheDatabaseInTheDocumentsFolder()
    {
        const QString home = m_dir.filePath(u"home"_s);
        QDir().mkpath(home);
        const QString database = home + u"/Documents/message_db.db"_s;
        const QString ownDatabase = home + u"/.local/share/halvane/halvane.db"_s;
        // The real program is started twice in the same home. The second run shows a restart keeps
        // the seeded rows and the data-folder schema as they are.
        for (int run = 0; run < 2; ++run) {
            QProcess program;
            // HOME points at the temporary folder and the XDG overrides are removed, so both
            // database paths fall back to locations under that home. The offscreen platform lets
            // the program run without a display.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(u"HOME"_s, home);
            env.remove(u"XDG_DOCUMENTS_DIR"_s);
            env.remove(u"XDG_CONFIG_HOME"_s);
            env.remove(u"XDG_DATA_HOME"_s);
            env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
            program.setProcessEnvironment(env);
            program.start(QStringLiteral(HALVANE_BIN), {u"--content-server"_s, deadAddress().toString()});
            QVERIFY(program.waitForStarted());
            // The catalogue load is the last step of start-up; its failure is printed.
            QByteArray printed;
            // Each read drains the output buffer, so the text is accumulated across polls. The
            // message must start a line: either the first one or one after a newline. The wait
            // also ends if the program stops, which the next check turns into a failure.
            QTRY_VERIFY_WITH_TIMEOUT((printed += program.readAllStandardOutput()).contains("\nhalvane: loading the catalogue failed: ")
                                         || printed.startsWith("halvane: loading the catalogue failed: ")
                                         || program.state() != QProcess::Running,
                                     20000);
            // A failed catalogue load must not end the program.
            QCOMPARE(program.state(), QProcess::Running);
            program.terminate();
            program.waitForFinished();
            SqlManager sql(database);
            QCOMPARE(settingsRows(sql), seededRows);
            // Our own database, in the data folder, with its schema.
            QVERIFY2(QFileInfo::exists(ownDatabase), qPrintable(ownDatabase));
            sqlite3 *db = nullptr;
            // Opened read-only so the check itself cannot change the program's database.
            QCOMPARE(sqlite3_open_v2(ownDatabase.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT (SELECT user_version FROM pragma_user_version), "
                                   "(SELECT count(*) FROM sqlite_master WHERE name IN ('resume_position', 'user_setting', 'download', "
                                   "'import_journal', 'play_session', 'transcript_doc', 'transcript_text', "
                                   "'transcript_fts'))",
                               -1, &statement, nullptr);
            QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
            QCOMPARE(sqlite3_column_int(statement, 0), 9);
            QCOMPARE(sqlite3_column_int(statement, 1), 8);
            sqlite3_finalize(statement);
            sqlite3_close(db);
        }
    }

    // A catalogue database that cannot be used: the program says so on its
    // screen (the catalogue's store tells), ends within a few seconds of
    // being asked to (SIGTERM, as the desktop asks), and never touches the file.
    void unusableDatabaseIsToldAndTheProgramStillEnds_data()
    {
        // Each row names one kind of unusable catalogue file, built in the test below.
        QTest::addColumn<QString>("kind");
        QTest::newRow("damaged") << u"damaged"_s;
        QTest::newRow("another program's") << u"foreign"_s;
        QTest::newRow("a newer version") << u"newer"_s;
    }
    void unusableDatabaseIsToldAndTheProgramStillEnds()
    {
        QFETCH(QString, kind);
        const QString home = m_dir.filePath(u"unusable-"_s + kind);
        QDir().mkpath(home + u"/Documents"_s);
        const QString database = home + u"/Documents/message_db.db"_s;
        // A file that starts like a SQLite header and continues with filler bytes, so it cannot be
        // read as a database.
        if (kind == u"damaged"_s) {
            QFile file(database);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("SQLite format 3").append(4096, '\x5a'));
        } else if (kind == u"foreign"_s) {
            // A well-formed SQLite file with a table and a row of its own but no settings table.
            makeSqliteFile(database, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                                     "INSERT INTO notes(body) VALUES ('kept');");
        } else {
            // Has the settings table but sets user_version to 9, which the row calls a newer
            // version.
            makeSqliteFile(database, "CREATE TABLE settings(id INTEGER PRIMARY KEY,project TEXT,setup TEXT);"
                                     "PRAGMA user_version = 9;");
        }
        // This snapshot is compared after both the program run and the in-process run, to show
        // that neither one writes to the file.
        const QByteArray before = fileBytes(database);

        // The real program, ended by SIGTERM.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home);
        env.remove(u"XDG_DOCUMENTS_DIR"_s);
        env.remove(u"XDG_CONFIG_HOME"_s);
        env.remove(u"XDG_DATA_HOME"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"HALVANE_AUDIO_OUTPUT"_s, u"null"_s);
        program.setProcessEnvironment(env);
        // Both channels are merged so that readAll sees the failure line whichever stream it is
        // printed on.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(HALVANE_BIN), {u"--content-server"_s, deadAddress().toString()});
        QVERIFY(program.waitForStarted());
        // Start-up stops at the settings, which cannot be read; that is printed.
        QByteArray printed;
        QTRY_VERIFY_WITH_TIMEOUT((printed += program.readAll()).contains("halvane: start-up failed: ")
                                     || program.state() != QProcess::Running,
                                 20000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        // The program gets 15 seconds after SIGTERM. If it does not end, it is killed so no
        // process is left behind, and the failure message shows everything it printed.
        const bool ended = program.waitForFinished(15000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, (printed + program.readAll()).constData());
        // NormalExit means the program handled SIGTERM and exited by itself, rather than being
        // ended by the signal.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(fileBytes(database), before);

        // In process: the store says the catalogue cannot be used, and the
        // services end in bounded time.
        {
            ServiceOptions options{deadAddress(), deadAddress(), database, {}};
            // The fake player keeps audio devices out of the run. shutdownWait bounds how long
            // destruction may wait, and the 4000 ms check below leaves one second on top of that.
            options.makePlayer = [] { return std::make_unique<FakeAudioPlayer>(); };
            options.shutdownWait = std::chrono::seconds(3);
            auto services = std::make_unique<AppServices>(std::move(options));
            QCoro::waitFor(services->setupServiceLocator());
            // The spy is attached before start-up so that the single unusableChanged emission
            // cannot be missed.
            QSignalSpy told(&services->catalogueStore(), &CatalogueStore::unusableChanged);
            // startSysInit only starts the work. QTRY_VERIFY keeps the event loop running until
            // the store reports unusable.
            services->startSysInit();
            QTRY_VERIFY(services->catalogueStore().isUnusable());
            QCOMPARE(told.size(), 1);
            QElapsedTimer clock;
            clock.start();
            // Destroying the services is the step that must finish in bounded time.
            services.reset();
            QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        }
        // The in-process run must leave the file exactly as it was too.
        QCOMPARE(fileBytes(database), before);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

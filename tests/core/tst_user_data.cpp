// Export and import of everything the user made, on real database files in
// temporary home folders: an export read back into a fresh home gives the
// same records, whatever texts they hold; a second import adds nothing; a
// file that is not ours, damaged, newer, unreadable or holding more than the
// program keeps is refused and changes nothing; a merge adds only what is
// missing; a write that fails midway changes nothing; an import the process
// did not live to finish is finished at the next start; the file is read
// while the interface goes on.
#include "app_config/app_config_cubit.h"
#include "backup/user_data.h"
#include "backup/user_data_transfer.h"
#include "db_helpers/sql_manager.h"
#include "generated/l10n.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"
#include "support/file_size_limit.h"
#include "support/raw_sql.h"
#include "support/settle.h"
#include "view/settings/user_data_screen.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::rawQuery;
using halvane::testing::settle;

namespace {

// One home folder: both database files, their stores and the transfer.
struct Home {
    QTemporaryDir dir;
    std::unique_ptr<SqlManager> sql;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<UserSettingsStore> own;
    std::unique_ptr<UserDataTransfer> transfer;
    std::unique_ptr<UserDataScreen> screen;
    int reloads = 0;

    // `prepare` runs on the empty folder first (a fixture's files).
    explicit Home(const std::function<void(const QTemporaryDir &)> &prepare = {})
    {
        if (prepare) {
            prepare(dir);
        }
        open();
    }
    ~Home() { close(); }
    // The program ends (everything issued has run) and starts again on the
    // same files, as far as these parts go.
    void restart()
    {
        close();
        open();
    }
    void open()
    {
        sql = std::make_unique<SqlManager>(dir.filePath(u"message_db.db"_s));
        settings = std::make_unique<SettingsStore>(*sql);
        own = std::make_unique<UserSettingsStore>(*sql);
        transfer = std::make_unique<UserDataTransfer>(*sql, *settings, *own);
        transfer->setCatalogueReload([this] { ++reloads; });
        screen = std::make_unique<UserDataScreen>();
        screen->setTransfer(transfer.get());
        settle(settings->seedIfMissing());
        settle(sql->openUserData());
    }
    void close()
    {
        screen.reset();
        transfer.reset();
        own.reset();
        settings.reset();
        sql.reset();
    }
    QString catalogue() const { return sql->databasePath(); }
    QString ownFile() const { return sql->userDataPath(); }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Raw SQL on the files (the fixture), with the program's database thread
    // idle: everything issued so far has run.
    void write(const QString &statements)
    {
        settle(sql->transaction<int>(u"idle"_s, [](Connection &) { return 0; }));
        rawQuery(catalogue(), statements);
    }
    void writeOwn(const QString &statements)
    {
        settle(sql->userTransaction<int>(u"idle"_s, [](Connection &) { return 0; }));
        rawQuery(ownFile(), statements);
    }

    // Every record the user made, as the files hold them; with `ids`, the
    // row ids too (for "nothing changed"), without them what must travel.
    QStringList records(bool ids = false)
    {
        settle(sql->transaction<int>(u"idle"_s, [](Connection &) { return 0; }));
        const QString id = ids ? u"id || ':' || "_s : QString();
        QStringList all;
        auto add = [&all](const QString &label, const QStringList &rows) {
            for (const QString &row : rows) {
                all.append(label + u' ' + row);
            }
        };
        add(u"favourite"_s, rawQuery(catalogue(), u"SELECT %1number FROM collect ORDER BY id"_s.arg(id)));
        add(u"playlist"_s, rawQuery(catalogue(), u"SELECT %1playlist FROM playlist ORDER BY id"_s.arg(id)));
        add(u"entry"_s, rawQuery(catalogue(), u"SELECT %1category, number FROM plDetail ORDER BY category, id"_s.arg(id)));
        add(u"listened"_s, rawQuery(catalogue(), u"SELECT %1number FROM listened ORDER BY id"_s.arg(id)));
        add(u"setting"_s, rawQuery(catalogue(), u"SELECT id, project, setup FROM settings ORDER BY id"_s));
        add(u"resume"_s, rawQuery(ownFile(), u"SELECT number, position_ms, updated_at FROM resume_position ORDER BY number"_s));
        add(u"own"_s, rawQuery(ownFile(), u"SELECT * FROM user_setting ORDER BY key"_s));
        return all;
    }

    // What the screen tells after importing `file`.
    QString import(const QString &file)
    {
        QSignalSpy notices(screen.get(), &UserDataScreen::notice);
        settle(screen->_importFrom(QUrl::fromLocalFile(file)));
        return notices.size() == 1 ? notices.constFirst().constFirst().toString() : u"(%1 notices)"_s.arg(notices.size());
    }
    QString exportTo(const QString &file)
    {
        QSignalSpy notices(screen.get(), &UserDataScreen::notice);
        settle(screen->_exportTo(QUrl::fromLocalFile(file)));
        return notices.size() == 1 ? notices.constFirst().constFirst().toString() : u"(%1 notices)"_s.arg(notices.size());
    }
};

// Adds one of each record with `number` (a favourite, a listened message, a
// resume position) and the playlist `name` holding it, the values bound as
// the stores bind them.
void addRecords(Home &home, const QString &number, const QString &name)
{
    const auto written = settle(home.sql->transaction<int>(u"fixture"_s, [&](Connection &db) {
        db.execute(u"INSERT INTO collect (number) VALUES (?)"_s, {number});
        db.execute(u"INSERT INTO listened (number) VALUES (?)"_s, {number});
        db.execute(u"INSERT INTO playlist (playlist) VALUES (?)"_s, {name});
        db.execute(u"INSERT INTO plDetail (category, number) VALUES (?, ?)"_s, {name, number});
        db.execute(u"INSERT INTO plDetail (category, number) VALUES (?, ?)"_s, {name, u"65-0718M"_s});
        return 0;
    }));
    QVERIFY2(written.ok(), qPrintable(written.error));
    const auto own = settle(home.sql->userTransaction<int>(u"fixture"_s, [&](Connection &db) {
        db.execute(u"INSERT INTO resume_position(number, position_ms, updated_at) VALUES (?, ?, ?)"_s, {number, 5000, 1765000000000LL});
        return 0;
    }));
    QVERIFY2(own.ok(), qPrintable(own.error));
}

// The records as the database thread reads them back, texts whole (a NUL
// included): each favourite, listened message, playlist with its entries
// and resume position.
QStringList boundRecords(Home &home)
{
    const auto catalogue = settle(home.sql->read<QStringList>(u"check"_s, [](Connection &db) {
        QStringList all;
        for (const Row &row : db.query(u"SELECT number FROM collect ORDER BY id"_s)) {
            all.append(u"favourite "_s + row.value(u"number"_s).toString());
        }
        for (const Row &row : db.query(u"SELECT number FROM listened ORDER BY id"_s)) {
            all.append(u"listened "_s + row.value(u"number"_s).toString());
        }
        for (const Row &row : db.query(u"SELECT playlist FROM playlist ORDER BY id"_s)) {
            all.append(u"playlist "_s + row.value(u"playlist"_s).toString());
        }
        for (const Row &row : db.query(u"SELECT category, number FROM plDetail ORDER BY category, id"_s)) {
            all.append(u"entry "_s + row.value(u"category"_s).toString() + u" | "_s + row.value(u"number"_s).toString());
        }
        return all;
    }));
    const auto own = settle(home.sql->userRead<QStringList>(u"check"_s, [](Connection &db) {
        QStringList all;
        for (const Row &row : db.query(u"SELECT number, position_ms FROM resume_position ORDER BY number"_s)) {
            all.append(u"resume "_s + row.value(u"number"_s).toString() + u" | "_s
                       + row.value(u"position_ms"_s).toString());
        }
        return all;
    }));
    return catalogue.value.value_or(QStringList{u"(unreadable)"_s}) + own.value.value_or(QStringList{u"(unreadable)"_s});
}

// An empty document with the section `key` replaced by `section`.
QByteArray documentWith(const QString &key, const QJsonValue &section)
{
    QJsonObject root = QJsonDocument::fromJson(backup::toJson({}, QDateTime::currentDateTimeUtc())).object();
    root.insert(key, section);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// `count` different numbers.
QJsonArray numbers(qsizetype count, const QString &prefix = u"n"_s)
{
    QJsonArray array;
    for (qsizetype i = 0; i < count; ++i) {
        array.append(prefix + QString::number(i));
    }
    return array;
}

// `count` playlists of `entries` entries each.
QJsonArray playlists(qsizetype count, qsizetype entries)
{
    QJsonArray array;
    for (qsizetype i = 0; i < count; ++i) {
        array.append(QJsonObject{{u"name"_s, u"List %1"_s.arg(i)}, {u"entries"_s, numbers(entries)}});
    }
    return array;
}

QStringList journal(Home &home)
{
    return rawQuery(home.ownFile(), u"SELECT id FROM import_journal"_s);
}

// A home with some of everything.
void fill(Home &home)
{
    home.write(u"INSERT INTO collect (number) VALUES ('65-0718M'), ('63-0317E');"
               "INSERT INTO playlist (playlist) VALUES ('Morning'), ('晚上 evening'), ('Empty');"
               "INSERT INTO plDetail (category, number) VALUES ('Morning', '64-0205'), ('晚上 evening', '65-0718M'),"
               " ('Morning', '65-0718M'), ('Morning', '63-0317E');"
               "INSERT INTO listened (number) VALUES ('65-0718M'), ('63-0317E'), ('63-0317E');"
               "UPDATE settings SET setup = 'dark' WHERE project = 'themeMode';"
               "UPDATE settings SET setup = 'en' WHERE project = 'language';"
               "UPDATE settings SET setup = '128k' WHERE project = 'source';"
               "UPDATE settings SET setup = 'open' WHERE project = 'isHighlight';"
               "UPDATE settings SET setup = '2.center' WHERE project = 'lyricAlign';"
               "UPDATE settings SET setup = 'close' WHERE project = 'noteListen';"
               "UPDATE settings SET setup = 'X1' WHERE project = 'listenTransfer';"_s);
    home.writeOwn(u"INSERT INTO resume_position(number, position_ms, updated_at) VALUES ('64-0205', 125000, 1765000000000), ('65-0718M', 40000, 1765000100000);"
                  "INSERT INTO user_setting VALUES ('playbackSpeed', '1.5'), ('resumePlayback', 'close');"_s);
}

QStringList without(QStringList records, const QString &prefix)
{
    records.removeIf([&](const QString &record) { return record.startsWith(prefix); });
    return records;
}

QByteArray document(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestUserData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        S::load(QLocale(u"en_US"_s));
    }

    void exportThenImportIntoAFreshHome()
    {
        Home first;
        fill(first);
        const QString file = first.path(UserDataScreen::fileNameFor(QDate(2026, 12, 17)));
        QCOMPARE(first.exportTo(file), u"Your data was saved in halvane-data-2026-12-17.json"_s);

        // Keyed by numbers and names: no row id travels, nor the transfer code.
        const QJsonObject root = QJsonDocument::fromJson(document(file)).object();
        QCOMPARE(root.value(u"format"_s).toString(), u"halvane-user-data"_s);
        QCOMPARE(root.value(u"version"_s).toInt(), 1);
        QVERIFY(!document(file).contains("\"id\""));
        QVERIFY(!document(file).contains("X1"));

        Home second;
        const QStringList seeded = second.records();
        // The look of the program follows the store it is derived from.
        AppConfigCubit config(*second.settings);
        QCOMPARE(second.import(file),
                 u"Added 2 favourites, 3 playlists, 3 listened messages, 2 resume positions, 8 settings"_s);
        // The same records, in the same order; the transfer code is this
        // computer's own.
        QCOMPARE(without(second.records(), u"setting 6|"_s), without(first.records(), u"setting 6|"_s));
        QVERIFY(second.records().contains(u"setting 6|listenTransfer|nothing"_s));
        // The settings took effect: published, and the new source's
        // catalogue asked for.
        QCOMPARE(second.settings->source(), u"128k"_s);
        QCOMPARE(config.state(), (AppConfig{ThemeMode::Dark, Language::En}));
        QCOMPARE(second.settings->lyricAlign(), u"2.center"_s);
        QVERIFY(second.settings->highlight());
        QVERIFY(!second.settings->noteListen());
        QCOMPARE(second.own->playbackSpeed(), 1.5);
        QVERIFY(!second.own->resumeEnabled());
        QCOMPARE(second.reloads, 1);
        QVERIFY(seeded != second.records());
    }

    void importingTwiceAddsNothing()
    {
        Home first;
        fill(first);
        const QString file = first.path(u"data.json"_s);
        first.exportTo(file);
        Home second;
        QVERIFY(second.import(file).startsWith(u"Added "_s));
        const QStringList once = second.records(true);
        QCOMPARE(second.import(file), u"Nothing new to add"_s);
        QCOMPARE(second.records(true), once);
        QCOMPARE(second.reloads, 1);
        // Into the home it came from, too.
        const QStringList own = first.records(true);
        QCOMPARE(first.import(file), u"Nothing new to add"_s);
        QCOMPARE(first.records(true), own);
    }

    void mergeAddsOnlyWhatIsMissing()
    {
        Home home;
        home.write(u"INSERT INTO collect (number) VALUES ('65-0718M');"
                   "INSERT INTO playlist (playlist) VALUES ('Morning');"
                   "INSERT INTO plDetail (category, number) VALUES ('Morning', '65-0718M');"
                   "INSERT INTO listened (number) VALUES ('63-0317E');"_s);
        home.writeOwn(u"INSERT INTO resume_position(number, position_ms, updated_at) VALUES ('64-0205', 90000, 2000), ('65-0718M', 10000, 1000);"_s);
        backup::UserData data;
        data.favourites = {u"65-0718M"_s, u"63-0317E"_s, u"63-0317E"_s};
        data.playlists = {{u"Morning"_s, {u"64-0205"_s, u"65-0718M"_s, u"63-0317E"_s}},
                          {u"morning"_s, {u"64-0205"_s}}};
        data.listened = {u"65-0718M"_s, u"63-0317E"_s, u"63-0317E"_s};
        // One place older than the kept one, one newer.
        data.resume = {{u"64-0205"_s, 5000, 1500}, {u"65-0718M"_s, 70000, 3000}};
        data.settings = {{u"language"_s, u"zh"_s}};
        const QString file = home.path(u"merge.json"_s);
        writeFile(file, backup::toJson(data, QDateTime::currentDateTimeUtc()));

        QCOMPARE(home.import(file),
                 u"Added 1 favourite, 1 playlist, 2 playlist entries, 2 listened messages, 1 resume position"_s);
        const QStringList records = home.records();
        QCOMPARE(records.filter(u"favourite "_s), (QStringList{u"favourite 65-0718M"_s, u"favourite 63-0317E"_s}));
        // Names compare exactly: "morning" is another playlist.
        QCOMPARE(records.filter(u"playlist "_s), (QStringList{u"playlist Morning"_s, u"playlist morning"_s}));
        QCOMPARE(records.filter(u"entry "_s),
                 (QStringList{u"entry Morning|65-0718M"_s, u"entry Morning|64-0205"_s, u"entry Morning|63-0317E"_s,
                              u"entry morning|64-0205"_s}));
        // Each number as often as the larger record has it.
        QCOMPARE(records.filter(u"listened "_s),
                 (QStringList{u"listened 63-0317E"_s, u"listened 65-0718M"_s, u"listened 63-0317E"_s}));
        QCOMPARE(records.filter(u"resume "_s),
                 (QStringList{u"resume 64-0205|90000|2000"_s, u"resume 65-0718M|70000|3000"_s}));
        QCOMPARE(home.reloads, 0);
    }

    void refusedFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("notice");

        backup::UserData data;
        data.favourites = {u"65-0718M"_s};
        data.playlists = {{u"Evening"_s, {u"63-0317E"_s}}};
        data.listened = {u"64-0205"_s};
        data.resume = {{u"64-0205"_s, 5000, 1500}};
        data.settings = {{u"themeMode"_s, u"light"_s}};
        const QByteArray good = backup::toJson(data, QDateTime::currentDateTimeUtc());
        const QString notOurs = u"This file is not a Halvane data file"_s;
        const QString damaged = u"This file is damaged; nothing was imported"_s;
        // The good document with one value replaced.
        auto changed = [&good](const QString &key, const QJsonValue &value) {
            QJsonObject root = QJsonDocument::fromJson(good).object();
            root.insert(key, value);
            return QJsonDocument(root).toJson();
        };
        auto resumeWith = [&](const QString &field, const QJsonValue &value) {
            QJsonObject place{{u"number"_s, u"64-0205"_s}, {u"position_ms"_s, 5000}, {u"updated_at"_s, 1500}};
            place.insert(field, value);
            return changed(u"resume"_s, QJsonArray{place});
        };

        QTest::newRow("truncated") << good.left(good.size() / 2) << damaged;
        QTest::newRow("last byte missing") << good.trimmed().chopped(1) << damaged;
        QTest::newRow("not JSON") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << notOurs;
        QTest::newRow("plain text") << QByteArray("favourites: 65-0718M\n") << notOurs;
        QTest::newRow("empty") << QByteArray() << notOurs;
        QTest::newRow("a JSON list") << QByteArray("[1, 2, 3]") << notOurs;
        QTest::newRow("foreign format") << changed(u"format"_s, u"other-app-backup"_s) << notOurs;
        QTest::newRow("no format") << QByteArray(R"({"version": 1, "favourites": []})") << notOurs;
        QTest::newRow("newer version") << changed(u"version"_s, 2)
                                       << u"This file comes from a newer version of Halvane; nothing was imported"_s;
        QTest::newRow("version as text") << changed(u"version"_s, u"1"_s) << damaged;
        QTest::newRow("version 0") << changed(u"version"_s, 0) << damaged;
        QTest::newRow("version 1.5") << changed(u"version"_s, 1.5) << damaged;
        QTest::newRow("favourites not a list") << changed(u"favourites"_s, u"65-0718M"_s) << damaged;
        QTest::newRow("number as a JSON number") << changed(u"favourites"_s, QJsonArray{650718}) << damaged;
        QTest::newRow("number too long") << changed(u"listened"_s, QJsonArray{QString(1001, u'7')}) << damaged;
        QTest::newRow("name too long")
            << changed(u"playlists"_s, QJsonArray{QJsonObject{{u"name"_s, QString(501, u'n')}, {u"entries"_s, QJsonArray{}}}})
            << damaged;
        QTest::newRow("half a surrogate pair") << QByteArray(R"({"format": "halvane-user-data", "version": 1,
            "exported_at": "2026-12-17T09:00:00Z", "favourites": ["\ud83c"], "playlists": [], "listened": [],
            "resume": [], "settings": {}, "own_settings": {}})") << damaged;
        QTest::newRow("playlist without name")
            << changed(u"playlists"_s, QJsonArray{QJsonObject{{u"entries"_s, QJsonArray{}}}}) << damaged;
        QTest::newRow("playlist entries not a list")
            << changed(u"playlists"_s, QJsonArray{QJsonObject{{u"name"_s, u"A"_s}, {u"entries"_s, 3}}}) << damaged;
        QTest::newRow("missing section") << [&] {
            QJsonObject root = QJsonDocument::fromJson(good).object();
            root.remove(u"listened"_s);
            return QJsonDocument(root).toJson();
        }() << damaged;
        QTest::newRow("negative position") << resumeWith(u"position_ms"_s, -5) << damaged;
        QTest::newRow("fractional position") << resumeWith(u"position_ms"_s, 1.5) << damaged;
        QTest::newRow("position of a month") << resumeWith(u"position_ms"_s, 31.0 * 24 * 3600 * 1000) << damaged;
        QTest::newRow("time as text") << resumeWith(u"updated_at"_s, u"yesterday"_s) << damaged;
        QTest::newRow("unknown theme") << changed(u"settings"_s, QJsonObject{{u"themeMode"_s, u"purple"_s}}) << damaged;
        QTest::newRow("setting not a text") << changed(u"settings"_s, QJsonObject{{u"language"_s, true}}) << damaged;
        QTest::newRow("speed out of range") << changed(u"own_settings"_s, QJsonObject{{u"playbackSpeed"_s, u"9.0"_s}})
                                            << damaged;
    }
    void refusedFilesChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, notice);
        Home home;
        fill(home);
        const QStringList before = home.records(true);
        const QString file = home.path(u"file.json"_s);
        writeFile(file, bytes);
        QCOMPARE(home.import(file), notice);
        QCOMPARE(home.records(true), before);
        QCOMPARE(home.reloads, 0);
    }

    void unreadableAndOversizedFilesAreRefused()
    {
        Home home;
        fill(home);
        const QStringList before = home.records(true);
        QCOMPARE(home.import(home.path(u"missing.json"_s)), u"This file could not be read"_s);
        // Sparse: no 64 MB are written to disk.
        const QString big = home.path(u"big.json"_s);
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"format\": \"halvane-user-data\"");
            QVERIFY(file.resize(backup::maximumFileSize + 1));
        }
        QCOMPARE(home.import(big), u"This file is too large to be a Halvane data file"_s);
        QCOMPARE(home.records(true), before);
    }

    // A write that fails midway (a trigger refuses the listening record,
    // after the favourites and playlists were written) leaves its database
    // as it was; when our own database's write fails after the catalogue's
    // succeeded, the notice says only part was imported.
    void aFailedWriteChangesNothing_data()
    {
        QTest::addColumn<bool>("catalogue");
        QTest::addColumn<QString>("notice");
        QTest::newRow("catalogue") << true << u"The data could not be imported; nothing was changed"_s;
        QTest::newRow("own database")
            << false
            << u"Only part of the data was imported (Added 2 favourites, 3 playlists, 3 listened messages, 6 "
               "settings); the resume positions and player settings could not be saved"_s;
    }
    void aFailedWriteChangesNothing()
    {
        QFETCH(bool, catalogue);
        QFETCH(QString, notice);
        Home first;
        fill(first);
        const QString file = first.path(u"data.json"_s);
        first.exportTo(file);

        Home second;
        const QString refuse = u"CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END"_s;
        if (catalogue) {
            second.write(refuse.arg(u"listened"_s));
        } else {
            second.writeOwn(refuse.arg(u"user_setting"_s));
        }
        const QStringList before = second.records(true);
        QCOMPARE(second.import(file), notice);
        const QStringList after = second.records(true);
        // What the notice told holds after the next start too.
        QVERIFY(journal(second).isEmpty());
        second.restart();
        settle(second.transfer->finishInterruptedImport());
        QCOMPARE(second.records(true), after);
        if (catalogue) {
            QCOMPARE(after, before);
            QCOMPARE(second.reloads, 0);
        } else {
            QCOMPARE(after.filter(u"resume "_s), before.filter(u"resume "_s));
            QCOMPARE(after.filter(u"own "_s), before.filter(u"own "_s));
            QCOMPARE(after.filter(u"favourite "_s).size(), 2);
        }
    }

    // Whatever text the stores take as a number or a playlist name goes
    // into the file and comes back as it was, and the notice says all was
    // saved; the file's import adds each record once.
    void awkwardTextsTravel_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("unicode") << u"六十五-0718M 🎵 é"_s << u"晚上 🌙 Ünïcödé ‏עברית‎"_s;
        QTest::newRow("control characters") << u"65\t07\n18\r\u0001\u007f"_s << u"tab\there\nnew line\u001b[31m"_s;
        QTest::newRow("a NUL") << u"65"_s + QChar(0) + u"0718"_s << u"nul"_s + QChar(0) + u"name"_s;
        QTest::newRow("quotes and backslashes") << u"65\"07'18\\"_s << u"\"quoted\" 'name' \\n \\u0041 \\"_s;
        QTest::newRow("at the lengths") << QString(backup::maximumNumberLength, u'9') << QString(500, u'名');
        QTest::newRow("over 500 characters") << QString(777, u'x') << u"short"_s;
        QTest::newRow("empty") << QString(u""_s) << QString(u""_s);
        QTest::newRow("blanks") << u"   "_s << u" "_s;
        QTest::newRow("slashes") << u"../../etc/passwd"_s << u"/tmp/a\\b/../c"_s;
        QTest::newRow("SQL") << u"1'); DROP TABLE listened; --"_s << u"x' OR '1'='1"_s;
        QTest::newRow("JSON") << u"{\"format\": \"halvane-user-data\"}"_s << u"],\"entries\":[\"x\"]}"_s;
        QTest::newRow("percent and placeholders") << u"%1 %2 %n"_s << u"%1%%"_s;
    }
    void awkwardTextsTravel()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        Home first;
        addRecords(first, number, name);
        const QString file = first.path(u"data.json"_s);
        QCOMPARE(first.exportTo(file), u"Your data was saved in data.json"_s);
        const QStringList made = boundRecords(first);
        QVERIFY(made.contains(u"favourite "_s + number));
        QVERIFY(made.contains(u"playlist "_s + name));

        Home second;
        QVERIFY(second.import(file).startsWith(u"Added 1 favourite, 1 playlist, 1 listened message, 1 resume position"_s));
        QCOMPARE(boundRecords(second), made);
        QCOMPARE(second.import(file), u"Nothing new to add"_s);
        QCOMPARE(boundRecords(second), made);
        // Nothing of it was taken for SQL.
        QCOMPARE(rawQuery(second.catalogue(), u"SELECT count(*) FROM listened"_s), QStringList{u"1"_s});
    }

    // Records no file holds (a name longer than the dialog and the store
    // allow, made before they did; a number longer than its limit; a
    // favourite with no number at all) are left out, and the notice counts
    // them; the file still imports.
    void leftOutRecordsAreCounted_data()
    {
        QTest::addColumn<QString>("statements");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a long name and its 2 entries")
            << u"INSERT INTO playlist (playlist) VALUES (replace(hex(zeroblob(501)), '00', 'n'));"
               "INSERT INTO plDetail (category, number) VALUES (replace(hex(zeroblob(501)), '00', 'n'), '1'), (replace(hex(zeroblob(501)), '00', 'n'), '2');"_s
            << u"Your data was saved in data.json, but 3 records could not go into it: a name or number too long, a "
               "value out of range, or more of a kind than a file holds"_s;
        QTest::newRow("a long number") << u"INSERT INTO collect (number) VALUES (replace(hex(zeroblob(1001)), '00', '7'));"_s
                                       << u"Your data was saved in data.json, but 1 record could not go into it: a name "
                                          "or number too long, a value out of range, or more of a kind than a file holds"_s;
        QTest::newRow("no number") << u"INSERT INTO collect (number) VALUES (NULL);"
                                      "INSERT INTO listened (number) VALUES (NULL);"_s
                                   << u"Your data was saved in data.json, but 2 records could not go into it: a name or "
                                      "number too long, a value out of range, or more of a kind than a file holds"_s;
    }
    void leftOutRecordsAreCounted()
    {
        QFETCH(QString, statements);
        QFETCH(QString, notice);
        Home first;
        fill(first);
        first.write(statements);
        const QString file = first.path(u"data.json"_s);
        QCOMPARE(first.exportTo(file), notice);
        Home second;
        QVERIFY(second.import(file).startsWith(u"Added 2 favourites, 3 playlists"_s));
    }

    // A file with more of a kind than the program keeps is refused whole,
    // before anything is written, with a notice that tells the limits;
    // at the limit it is taken.
    void tooManyEntriesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        const backup::Limits limits = backup::limits;
        QTest::newRow("favourites") << documentWith(u"favourites"_s, numbers(limits.favourites + 1)) << true;
        QTest::newRow("listened") << documentWith(u"listened"_s, numbers(limits.listened + 1)) << true;
        QTest::newRow("playlists") << documentWith(u"playlists"_s, playlists(limits.playlists + 1, 0)) << true;
        QTest::newRow("playlists at the limit") << documentWith(u"playlists"_s, playlists(limits.playlists, 0)) << false;
        QTest::newRow("entries of one playlist")
            << documentWith(u"playlists"_s, playlists(1, limits.playlistEntries + 1)) << true;
        QTest::newRow("entries of all playlists")
            << documentWith(u"playlists"_s, playlists(limits.allPlaylistEntries / limits.playlistEntries + 1,
                                                      limits.playlistEntries))
            << true;
        QJsonArray places;
        for (qsizetype i = 0; i <= limits.resume; ++i) {
            places.append(QJsonObject{{u"number"_s, u"n%1"_s.arg(i)}, {u"position_ms"_s, 1}, {u"updated_at"_s, 1}});
        }
        QTest::newRow("resume positions") << documentWith(u"resume"_s, places) << true;
    }
    void tooManyEntriesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        Home home;
        fill(home);
        const QStringList before = home.records(true);
        const QString file = home.path(u"many.json"_s);
        writeFile(file, bytes);
        const QString notice = home.import(file);
        if (refused) {
            QCOMPARE(notice, u"This file holds more than Halvane keeps (at most 200,000 favourites, 200,000 listened "
                             "messages, 1,000 playlists of up to 10,000 entries and 200,000 in all, 200,000 resume "
                             "positions); nothing was imported"_s);
            QCOMPARE(home.records(true), before);
        } else {
            QCOMPARE(notice, u"Added 1000 playlists"_s);
        }
    }

    // The file is read and checked away from the interface: while it is
    // read (here from a pipe that a writer fills only once the interface
    // thread has turned its event loop) the interface goes on.
    void theFileIsReadWhileTheInterfaceGoesOn()
    {
        Home home;
        const QString pipe = home.path(u"pipe.json"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        backup::UserData data;
        data.favourites = {u"65-0718M"_s};
        const QByteArray bytes = backup::toJson(data, QDateTime::currentDateTimeUtc());
        std::atomic<bool> turned = false;
        std::atomic<bool> turnedWhileReading = false;
        std::thread writer([&] {
            QFile out(pipe);
            if (!out.open(QIODevice::WriteOnly)) {
                return;
            }
            // The reader has the pipe open: it reads now, on some thread.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!turned && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            turnedWhileReading = turned.load();
            out.write(bytes);
        });
        QSignalSpy finished(home.screen.get(), &UserDataScreen::finished);
        QSignalSpy notices(home.screen.get(), &UserDataScreen::notice);
        home.screen->importFrom(QUrl::fromLocalFile(pipe));
        QTimer::singleShot(0, [&turned] { turned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 15000);
        writer.join();
        QVERIFY(turnedWhileReading);
        QCOMPARE(notices.constFirst().constFirst().toString(), u"Added 1 favourite"_s);
    }

    // The process ends between the writes of an import (as a kill would
    // end it): the next start finishes the import, and the records are
    // those of an import that ran through, each added once.
    void anInterruptedImportIsFinishedAtTheNextStart_data()
    {
        QTest::addColumn<UserDataStore::Step>("step");
        QTest::newRow("after the journal") << UserDataStore::Step::JournalWritten;
        QTest::newRow("after the catalogue's write") << UserDataStore::Step::CatalogueWritten;
    }
    void anInterruptedImportIsFinishedAtTheNextStart()
    {
        QFETCH(UserDataStore::Step, step);
        Home first;
        fill(first);
        const QString file = first.path(u"data.json"_s);
        first.exportTo(file);
        Home whole;
        whole.import(file);

        Home second;
        second.transfer->store().setStepHook([step](UserDataStore::Step at) { return at != step; });
        second.import(file);
        QVERIFY(second.records(true) != whole.records(true));
        QCOMPARE(journal(second).size(), 1);

        second.restart();
        settle(second.transfer->finishInterruptedImport());
        QCOMPARE(second.records(true), whole.records(true));
        QVERIFY(journal(second).isEmpty());
        // Its settings took effect as an import's do.
        QCOMPARE(second.own->playbackSpeed(), 1.5);
        // Finished once: the start after it has nothing to do.
        second.restart();
        settle(second.transfer->finishInterruptedImport());
        QCOMPARE(second.records(true), whole.records(true));
        QCOMPARE(second.import(file), u"Nothing new to add"_s);
    }

    void exportFailureIsToldAsOne()
    {
        Home home;
        const QString notice = home.exportTo(home.path(u"no-such-folder/data.json"_s));
        QVERIFY2(notice.startsWith(u"Your data could not be saved: "_s), qPrintable(notice));
    }

    // Our own database cannot be read (a newer program's file): the export
    // fails, says so, and the file it was to replace stays as it was.
    void aFailedExportLeavesTheFileAsItWas()
    {
        Home home([](const QTemporaryDir &dir) {
            rawQuery(dir.filePath(u"halvane.db"_s), u"PRAGMA user_version = 99"_s);
        });
        const QString file = home.path(u"data.json"_s);
        writeFile(file, "an earlier export");
        const QString notice = home.exportTo(file);
        QVERIFY2(notice.startsWith(u"Your data could not be saved: "_s), qPrintable(notice));
        QCOMPARE(document(file), QByteArray("an earlier export"));
    }

    // The disk fills while the file is written (here a file-size limit,
    // which fails a write as a full disk does): the export says it failed,
    // the earlier export it was to replace stays whole, and nothing else is
    // left in the folder.
    void aWriteThatFailsLeavesTheEarlierExport()
    {
        Home home;
        fill(home);
        const QString file = home.path(u"data.json"_s);
        QCOMPARE(home.exportTo(file), u"Your data was saved in data.json"_s);
        const QByteArray earlier = document(file);
        const QStringList before = QDir(home.dir.path()).entryList(QDir::Files | QDir::Hidden);
        QString notice;
        {
            const testing::FileSizeLimit limit(earlier.size() / 2);
            notice = home.exportTo(file);
        }
        QVERIFY2(notice.startsWith(u"Your data could not be saved: "_s), qPrintable(notice));
        QCOMPARE(document(file), earlier);
        QCOMPARE(QDir(home.dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }

    void reportInBothLanguages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("favourites");
        QTest::addColumn<qint64>("playlists");
        QTest::addColumn<QString>("report");
        QTest::newRow("en one") << u"en_US"_s << 1LL << 0LL << u"Added 1 favourite"_s;
        QTest::newRow("en many") << u"en_US"_s << 3LL << 2LL << u"Added 3 favourites, 2 playlists"_s;
        QTest::newRow("en nothing") << u"en_US"_s << 0LL << 0LL << u"Nothing new to add"_s;
        QTest::newRow("zh") << u"zh_CN"_s << 3LL << 1LL << u"已添加 3 个收藏、1 个播放列表"_s;
        QTest::newRow("zh nothing") << u"zh_CN"_s << 0LL << 0LL << u"没有需要添加的新内容"_s;
    }
    void reportInBothLanguages()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, favourites);
        QFETCH(qint64, playlists);
        QFETCH(QString, report);
        S::load(QLocale(locale));
        UserDataStore::Added added;
        added.favourites = favourites;
        added.playlists = playlists;
        QCOMPARE(UserDataScreen::importReport(added), report);
        S::load(QLocale(u"en_US"_s));
    }
};

QTEST_GUILESS_MAIN(TestUserData)
#include "tst_user_data.moc"

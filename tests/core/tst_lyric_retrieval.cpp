// Fetching, caching and reading the transcript of the current song, against
// the real content server and real files in a temporary directory.
#include "transcript/playing_lrc.h"

#include "db_helpers/settings_records.h"
#include "db_helpers/sql_manager.h"
#include "store/settings_store.h"
#include "transcript/lyrics_model_builder.h"
#include "transcript/transcript_file.h"
#include "support/file_size_limit.h"
#include "support/scripted_http_server.h"
#include "support/settle.h"

#include "ContentServerProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::ScriptedHttpServer;
using halvane::testing::settle;

namespace {

// Returns an empty string when the file cannot be opened, so a missing file compares equal to an
// empty one.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// If the file cannot be opened, QVERIFY marks the test failed and returns from this helper only;
// the calling test goes on.
void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// LRC text of exactly `bytes` bytes: one timed line of x.
QByteArray lrcOfSize(qsizetype bytes)
{
    // The tag is 10 bytes and the newline 1, so the run of x is bytes - 11 long. 22 bytes gives 11
    // x, the same size as the "[00:01.00]cached line\n" text the tests write.
    const QByteArray head = "[00:01.00]";
    return head + QByteArray(bytes - head.size() - 1, 'x') + '\n';
}

// Empty when the model has no lines or its first line has no main text.
QString firstLine(const TranscriptListModel &model)
{
    return model.transcript().isEmpty() ? QString() : model.transcript().lines.first().mainText.value_or(QString());
}

} // namespace

// Runs PlayingLrc against a real content server process, with a fresh temporary directory,
// database and cache folder for each test. Scripted HTTP servers take its place where answers must
// be delayed, sized or held back.
class TestLyricRetrieval : public QObject
{
    Q_OBJECT

    ContentServerProcess m_serverProcess;
    QString m_withExt;    // a 32k number whose transcript has an extension
    QString m_withoutExt; // one without
    QString m_withExtMain, m_withExtExt, m_withoutExtMain; // the served files
    QUrl m_closedUrl;     // nobody listens there

    // Made afresh in init and destroyed in cleanup, in the order cleanup keeps.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SqlManager> m_sql;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ContentServer> m_server;
    std::unique_ptr<PlayingLrc> m_lrc;

    // Stores the source setting as a settings row and waits until the insert has run.
    void useSource(const QString &source)
    {
        settle(m_sql->insertByMap(u"settings"_s, {{u"project"_s, settings::source}, {u"setup"_s, source}}));
    }
    // Three levels deep, so hostileNumber can check that nothing appears in a or b above it.
    QString cacheDir() const { return m_dir->filePath(u"a/b/cache"_s); }
    // Hidden files are listed too, so a dot-file left behind would show in the count.
    QStringList cachedFiles() const { return QDir(cacheDir()).entryList(QDir::Files | QDir::Hidden); }
    // Builds the model from the files the server serves, to compare with what PlayingLrc shows
    // after a download.
    TranscriptModel served(bool withExt) const
    {
        auto builder = LyricsModelBuilder::create();
        if (withExt) {
            builder.bindLyricToMain(readText(m_withExtMain)).bindLyricToExt(readText(m_withExtExt));
        } else {
            builder.bindLyricToMain(readText(m_withoutExtMain));
        }
        return builder.getModel();
    }

private slots:
    // Starts the server once for all tests and picks from its manifest the first full-length 32k
    // entry with an extension and the first one without.
    void initTestCase()
    {
        QVERIFY2(m_serverProcess.start(), qPrintable(m_serverProcess.errorString()));
        const QString content = ContentServerProcess::demoContentDir();
        const QJsonArray pool = ContentServerProcess::demoManifest().value(u"pool"_s).toArray();
        for (const QJsonValue &value : pool) {
            const QJsonObject entry = value.toObject();
            // Only 32k entries are considered, and short entries are skipped.
            if (entry.value(u"source"_s).toString() != u"32k"_s || entry.value(u"short"_s).toBool()) {
                continue;
            }
            // Each entry's first sample number is the number the tests load.
            const QString number = entry.value(u"sampleNumbers"_s).toArray().first().toString();
            const QString ext = entry.value(u"extension"_s).toString();
            if (!ext.isEmpty() && m_withExt.isEmpty()) {
                m_withExt = number;
                m_withExtMain = QDir(content).filePath(entry.value(u"transcript"_s).toString());
                m_withExtExt = QDir(content).filePath(ext);
            } else if (ext.isEmpty() && m_withoutExt.isEmpty()) {
                m_withoutExt = number;
                m_withoutExtMain = QDir(content).filePath(entry.value(u"transcript"_s).toString());
            }
        }
        // Without both kinds of entry, most tests here could not run.
        QVERIFY(!m_withExt.isEmpty() && !m_withoutExt.isEmpty());

        // closed goes out of scope at the end of this function, leaving a local port where nobody
        // listens.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        m_closedUrl = QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()));
    }

    void init()
    {
        // Each test gets its own directory, database and cache folder, so files and settings never
        // carry over between tests.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(cacheDir()));
        m_sql = std::make_unique<SqlManager>(m_dir->filePath(u"message_db.db"_s));
        QVERIFY(settle(m_sql->createDatabase()).ok());
        // Every test starts against the real server; tests that need other answers point m_server
        // elsewhere.
        m_server = std::make_unique<ContentServer>(m_serverProcess.baseUrl());
        m_settings = std::make_unique<SettingsStore>(*m_sql);
        // Takes the settings store and the server by pointer; cleanup destroys it before either of
        // them.
        m_lrc = std::make_unique<PlayingLrc>(m_settings.get(), m_server.get());
        // Overrides the default cache folder; cacheFolderIsPrivate checks that default on its own
        // PlayingLrc.
        m_lrc->setCacheDirectory(cacheDir());
    }

    void cleanup()
    {
        // Destroyed first, before the objects it was given.
        m_lrc.reset();
        // The settings reads still on their way are answered (a read issues
        // its next query as it resumes), so no coroutine outlives the database.
        for (int round = 0; round < 3; ++round) {
            settle(m_sql->queryCount(u"settings"_s));
        }
        m_server.reset();
        m_settings.reset();
        m_sql.reset();
        // The directory goes last, after the database stored in it has been released.
        m_dir.reset();
    }

    // A visit shows the cached transcript at once, then the downloaded one
    // with its extension; the cache now holds what was served.
    void cachedShownThenReplaced()
    {
        // Seeds the cache with a one-line transcript that differs from the served one, so the two
        // showings can be told apart.
        writeText(m_lrc->mainFilePath(m_withExt), u"[00:01.00]cached line\n"_s);
        QStringList shown;
        // Records the first line at each model reset, giving the order in which transcripts were
        // shown.
        connect(m_lrc->model(), &QAbstractItemModel::modelReset, this, [&] { shown.append(firstLine(*m_lrc->model())); });
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);

        m_lrc->setNumber(m_withExt);
        QTRY_COMPARE(finished.size(), 1);
        // The second argument of downloadFinished is whether the download succeeded.
        QCOMPARE(finished.first().at(1).toBool(), true);

        const TranscriptModel expected = served(true);
        QVERIFY(expected.lines.size() > 1);
        QVERIFY(expected.lines.first().extText.has_value());
        // Exactly two resets, the cached text and then the served one; an extra reset would show
        // here.
        QCOMPARE(shown, (QStringList{u"cached line"_s, *expected.lines.first().mainText}));
        QCOMPARE(m_lrc->model()->transcript(), expected);
        QVERIFY(m_lrc->hasExtension());
        QCOMPARE(readText(m_lrc->mainFilePath(m_withExt)), readText(m_withExtMain));
        QCOMPARE(readText(m_lrc->extFilePath(m_withExt)), readText(m_withExtExt));
        // The main file and the extension file, and nothing else.
        QCOMPARE(cachedFiles().size(), 2);
    }

    // Without a network the cached transcript stays; without one the model
    // stays empty. The failed download leaves no file.
    void noNetwork_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("cached") << true;
        QTest::newRow("not cached") << false;
    }
    void noNetwork()
    {
        QFETCH(bool, cached);
        // Pointing at the closed port makes the fetch fail without reaching any server.
        m_server->setBaseUrl(m_closedUrl);
        if (cached) {
            writeText(m_lrc->mainFilePath(m_withExt), u"[00:01.00]cached line\n"_s);
        }
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        m_lrc->setNumber(m_withExt);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(firstLine(*m_lrc->model()), cached ? u"cached line"_s : QString());
        // One row for the cached line, none when nothing was cached.
        QCOMPARE(m_lrc->model()->rowCount(), cached ? 1 : 0);
        QVERIFY(!m_lrc->hasExtension());
        QCOMPARE(cachedFiles().size(), cached ? 1 : 0);
        // Said in place of an empty transcript; cleared by the next load that fetches.
        QVERIFY(m_lrc->fetchFailed());
        m_server->setBaseUrl(m_serverProcess.baseUrl());
        // reload clears fetchFailed at once, before its download has finished.
        m_lrc->reload();
        QVERIFY(!m_lrc->fetchFailed());
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished.last().at(1).toBool(), true);
        QVERIFY(!m_lrc->fetchFailed());
    }

    // An empty url2: only the main file, lines without extension text.
    void noExtension()
    {
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        m_lrc->setNumber(m_withoutExt);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(1).toBool(), true);
        QVERIFY(!m_lrc->hasExtension());
        QCOMPARE(m_lrc->model()->transcript(), served(false));
        QVERIFY(!m_lrc->model()->transcript().lines.first().extText.has_value());
        // Only the main file is cached, under the name mainFilePath gives.
        QCOMPARE(cachedFiles(), QStringList{QFileInfo(m_lrc->mainFilePath(m_withoutExt)).fileName()});
    }

    // Other sources have no transcripts: no request, nothing shown. The
    // source is read at each load, so switching to "32k" then loads.
    void otherSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("128k") << u"128k"_s;
        QTest::newRow("32ke") << u"32ke"_s;
    }
    void otherSources()
    {
        QFETCH(QString, source);
        // Counts the address requests in the server's log, so a request made for another source
        // would show.
        const auto requests = [this] { return m_serverProcess.log().count(u"Message.Audiobook.Get"_s); };
        const qsizetype before = requests();
        writeText(m_lrc->mainFilePath(m_withExt), u"[00:01.00]cached line\n"_s);
        useSource(source);
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        m_lrc->setNumber(m_withExt);
        settle(m_sql->queryCount(u"settings"_s)); // after the load's read of the source
        // Although a cached file exists for this number, nothing is shown for these sources.
        QCOMPARE(m_lrc->model()->rowCount(), 0);

        // Switching back to 32k: the reload reads the new value and fetches exactly once.
        settle(m_sql->updateByParams(settings::source, {{u"setup"_s, u"32k"_s}}));
        m_lrc->reload();
        QTRY_COMPARE(finished.size(), 1);
        QTRY_COMPARE(requests(), before + 1);
        // The served transcript replaces the cached line.
        QCOMPARE(m_lrc->model()->transcript(), served(true));
    }

    // The song changes before the first song's answers arrive: they fill the
    // cache but never the model or hasExtension of the new song.
    void lateAnswerIgnored()
    {
        // The first song's addresses come late, so that its cached transcript
        // is surely shown while its download is still on its way.
        QUrl base;
        // A POST asks for a number's addresses, which point back at this server with the number as
        // the query. Only the number with an extension gets a url2, and its answer is held back
        // 1500 ms.
        ScriptedHttpServer scripted([this, &base](const ScriptedHttpServer::Request &request) {
            if (request.method == "POST") {
                const QString number = QJsonDocument::fromJson(request.body).object().value(u"number"_s).toString();
                QJsonObject addresses{{u"url1"_s, base.toString() + u"/main.lrc?"_s + number}};
                if (number == m_withExt) {
                    addresses.insert(u"url2"_s, base.toString() + u"/ext.lrc?"_s + number);
                }
                auto answer = ScriptedHttpServer::data(QJsonDocument(addresses).toJson(QJsonDocument::Compact));
                answer.delayMs = number == m_withExt ? 1500 : 0;
                return answer;
            }
            // GET requests choose the file by path and query: the extension file, the first song's
            // main file or the second song's main file.
            const bool first = request.url.query() == m_withExt;
            const bool ext = request.url.path() == u"/ext.lrc"_s;
            ScriptedHttpServer::Answer answer;
            answer.contentType = "text/plain";
            answer.body = readText(ext ? m_withExtExt : first ? m_withExtMain : m_withoutExtMain).toUtf8();
            return answer;
        });
        // base is captured by reference because the server's address is known only after it is
        // constructed.
        base = scripted.baseUrl();
        m_server->setBaseUrl(base);
        writeText(m_lrc->mainFilePath(m_withExt), u"[00:01.00]cached line\n"_s);
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        QSignalSpy reset(m_lrc->model(), &QAbstractItemModel::modelReset);
        m_lrc->setNumber(m_withExt);
        // One reset means the cached transcript is shown while its download still waits for the
        // delayed addresses.
        QTRY_COMPARE(reset.size(), 1); // the cached one is shown: its download is on its way
        QCOMPARE(finished.size(), 0);
        m_lrc->setNumber(m_withoutExt);
        // Both downloads report, the late one included.
        QTRY_COMPARE(finished.size(), 2);
        // The late download still writes its extension file to the cache.
        QVERIFY(QFile::exists(m_lrc->extFilePath(m_withExt)));
        QVERIFY(!m_lrc->hasExtension());
        QCOMPARE(m_lrc->model()->transcript(), served(false));
    }

    // A number from the server names a file in the cache directory and no
    // other, whatever it holds.
    void hostileNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::newRow("parent dirs") << u"../../etc/x"_s;
        QTest::newRow("slash and NUL") << (u"47/0101"_s + QChar(0) + u"x"_s);
        QTest::newRow("dot dot") << u".."_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s;
        QTest::newRow("backslash") << u"..\\x"_s;
    }
    void hostileNumber()
    {
        QFETCH(QString, number);
        // Canonical paths, so that .. segments or links cannot make an outside path look equal.
        const QString dir = QDir(cacheDir()).canonicalPath();
        for (const QString &path : {m_lrc->mainFilePath(number), m_lrc->extFilePath(number)}) {
            const QFileInfo info(path);
            QCOMPARE(QDir(info.absolutePath()).canonicalPath(), dir);
            // File names carry no slash, no NUL and no leading dot, so they cannot climb
            // directories or become hidden entries.
            QVERIFY(!info.fileName().contains(u'/'));
            QVERIFY(!info.fileName().contains(QChar(0)));
            QVERIFY(!info.fileName().startsWith(u'.'));
        }
        // The stem of the slash-and-NUL row must differ from that of the plain number 47-0101, so
        // the two numbers never share a cache file.
        QVERIFY(PlayingLrc::safeFileStem(number) != PlayingLrc::safeFileStem(u"47-0101"_s));

        // A load of it touches nothing outside the cache directory.
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        m_lrc->setNumber(number);
        QTRY_COMPARE(finished.size(), 1);
        // After a full load, a holds only b and b holds only cache.
        QCOMPARE(QDir(m_dir->filePath(u"a"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{u"b"_s});
        QCOMPARE(QDir(m_dir->filePath(u"a/b"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{u"cache"_s});
        QVERIFY(!QFileInfo::exists(m_dir->filePath(u"etc"_s)));
        // Nothing is shown for such a number.
        QCOMPARE(m_lrc->model()->rowCount(), 0);
    }

    // Leaving the AudioBook tab (the PlayingLrc goes) while a download waits
    // for its answer ends the download's coroutine instead of leaving it
    // waiting for ever.
    void leavingDuringDownload_data()
    {
        QTest::addColumn<bool>("stallAddresses");
        QTest::newRow("waiting for the file") << false;
        QTest::newRow("waiting for the addresses") << true;
    }
    void leavingDuringDownload()
    {
        QFETCH(bool, stallAddresses);
        QUrl base;
        // Every file request is held for ten minutes. In one row the addresses are also held 300
        // ms, so the PlayingLrc goes away while still waiting for them.
        ScriptedHttpServer scripted([&base, stallAddresses](const ScriptedHttpServer::Request &request) {
            if (request.method == "POST") {
                auto answer = ScriptedHttpServer::data(
                    QJsonDocument(QJsonObject{{u"url1"_s, base.toString() + u"/stall.lrc"_s}}).toJson(QJsonDocument::Compact));
                answer.delayMs = stallAddresses ? 300 : 0;
                return answer;
            }
            ScriptedHttpServer::Answer answer;
            answer.contentType = "text/plain";
            answer.body = "[00:01.00]too late\n";
            answer.delayMs = 10 * 60 * 1000;
            return answer;
        });
        base = scripted.baseUrl();
        m_server->setBaseUrl(base);
        // downloadsInFlight is read through the class, not an instance, so the test compares
        // against its value from before.
        const int before = PlayingLrc::downloadsInFlight();
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);

        m_lrc->setNumber(m_withExt);
        QTRY_VERIFY(!scripted.requests().isEmpty());
        if (!stallAddresses) {
            // Two requests: the addresses, then the stalled file.
            QTRY_COMPARE(scripted.requests().size(), 2);
            QCOMPARE(scripted.requests().last().url.path(), u"/stall.lrc"_s);
        }
        QCOMPARE(PlayingLrc::downloadsInFlight(), before + 1);

        // Destroying the PlayingLrc must end the pending download and bring the count back, with
        // no finished signal and no file written.
        m_lrc.reset();
        QTRY_COMPARE(PlayingLrc::downloadsInFlight(), before);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(cachedFiles(), QStringList());
    }

    // A download is refused past the size limit: nothing is written and the
    // cached transcript stays shown. At the limit it is taken.
    void downloadSizeLimit_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("taken");
        QTest::newRow("at the limit") << qsizetype(transcript_limits::maxFileBytes) << true;
        QTest::newRow("one byte over") << qsizetype(transcript_limits::maxFileBytes + 1) << false;
        // 24 MiB.
        QTest::newRow("far over") << qsizetype(24 * 1024 * 1024) << false;
    }
    void downloadSizeLimit()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, taken);
        QUrl base;
        // The body is exactly size bytes, so the row's size is what the server sends.
        const QByteArray body = lrcOfSize(size);
        ScriptedHttpServer scripted([&base, &body](const ScriptedHttpServer::Request &request) {
            if (request.method == "POST") {
                return ScriptedHttpServer::data(
                    QJsonDocument(QJsonObject{{u"url1"_s, base.toString() + u"/big.lrc"_s}}).toJson(QJsonDocument::Compact));
            }
            ScriptedHttpServer::Answer answer;
            answer.contentType = "text/plain";
            answer.body = body;
            return answer;
        });
        base = scripted.baseUrl();
        m_server->setBaseUrl(base);
        writeText(m_lrc->mainFilePath(m_withExt), u"[00:01.00]cached line\n"_s);
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        // readFinished counts reads into the model: the cached file, plus the downloaded one when
        // the download is taken.
        QSignalSpy read(m_lrc.get(), &PlayingLrc::readFinished);

        m_lrc->setNumber(m_withExt);
        // A longer timeout, for the large bodies.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.first().at(1).toBool(), taken);
        QTRY_COMPARE(read.size(), taken ? 2 : 1);
        QCOMPARE(m_lrc->model()->rowCount(), 1);
        // When taken, the file is the downloaded body; when refused, the 22-byte cached file is
        // left as it was.
        QCOMPARE(QFileInfo(m_lrc->mainFilePath(m_withExt)).size(), taken ? size : qint64(22));
        // The line text is size minus the 10-byte tag and the newline; the cached text, "cached
        // line", is 11 characters.
        QCOMPARE(firstLine(*m_lrc->model()).size(), taken ? size - 11 : 11);
        QCOMPARE(cachedFiles().size(), 1);
    }

    // The disk fills while a downloaded transcript is written (here a
    // file-size limit, which fails a write as a full disk does): the cached
    // one stays as it was and stays shown, and the download counts as failed.
    void aFullDiskKeepsTheCachedTranscript()
    {
        QUrl base;
        // Smaller than the write buffer of Qt's files: written only at the end.
        const QByteArray body = lrcOfSize(8 * 1024);
        ScriptedHttpServer scripted([&base, &body](const ScriptedHttpServer::Request &request) {
            if (request.method == "POST") {
                return ScriptedHttpServer::data(
                    QJsonDocument(QJsonObject{{u"url1"_s, base.toString() + u"/long.lrc"_s}}).toJson(QJsonDocument::Compact));
            }
            ScriptedHttpServer::Answer answer;
            answer.contentType = "text/plain";
            answer.body = body;
            return answer;
        });
        base = scripted.baseUrl();
        m_server->setBaseUrl(base);
        const QString cached = m_lrc->mainFilePath(m_withExt);
        writeText(cached, u"[00:01.00]cached line\n"_s);
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        {
            // The limit holds for this block only, so the checks below and cleanup can write
            // again.
            const testing::FileSizeLimit limit(2048);
            m_lrc->setNumber(m_withExt);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        }
        // The download counts as failed.
        QCOMPARE(finished.first().at(1).toBool(), false);
        // The cached file keeps its exact bytes, and no partial or extra file is left beside it.
        QCOMPARE(readText(cached), u"[00:01.00]cached line\n"_s);
        QCOMPARE(firstLine(*m_lrc->model()), u"cached line"_s);
        QCOMPARE(cachedFiles(), QStringList{QFileInfo(cached).fileName()});
    }

    // What lies at a cached file's name is not trusted: only a regular file
    // within the size limit is read, never through a link and never waiting
    // on a FIFO, and the read does not hold up the interface thread. An entry
    // that fails is removed (a link itself, never its target), so it is never
    // used again.
    void hostileCacheEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("kept");
        // rows is how many lines the cache entry shows; kept is whether the entry itself still
        // exists after the read.
        QTest::newRow("fifo") << u"fifo"_s << 0 << false;
        QTest::newRow("link to /dev/zero") << u"zero"_s << 0 << false;
        QTest::newRow("link to a transcript elsewhere") << u"link"_s << 0 << false;
        QTest::newRow("dangling link") << u"dangling"_s << 0 << false;
        QTest::newRow("empty folder") << u"folder"_s << 0 << false;
        QTest::newRow("one byte over the limit") << u"over"_s << 0 << false;
        QTest::newRow("at the limit") << u"limit"_s << 1 << true;
        // Text that is not valid UTF-8 stays on disk but shows no line.
        QTest::newRow("not UTF-8") << u"latin1"_s << 0 << true;
    }
    void hostileCacheEntries()
    {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        QFETCH(bool, kept);
        // With no network, only the cache read decides what is shown.
        m_server->setBaseUrl(m_closedUrl);
        const QString path = m_lrc->mainFilePath(m_withExt);
        // Native bytes of the path, for the POSIX calls below.
        const QByteArray native = QFile::encodeName(path);
        const QString elsewhere = m_dir->filePath(u"elsewhere.lrc"_s);
        // A transcript outside the cache: the target of the link row, which must not be shown or
        // changed.
        writeText(elsewhere, u"[00:01.00]not ours\n"_s);
        if (kind == u"fifo"_s) {
            // A FIFO with no writer, which a plain open for reading would block on.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == u"zero"_s) {
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        } else if (kind == u"link"_s) {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (kind == u"dangling"_s) {
            QVERIFY(QFile::link(m_dir->filePath(u"nothing"_s), path));
        } else if (kind == u"folder"_s) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"over"_s || kind == u"limit"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // maxFileBytes long, plus one byte for the over row.
            file.write(lrcOfSize(transcript_limits::maxFileBytes + (kind == u"over"_s ? 1 : 0)));
        } else if (kind == u"latin1"_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A lone 0xE9 byte is not valid UTF-8.
            file.write("[00:01.00]caf\xe9\n");
        }
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        QSignalSpy read(m_lrc.get(), &PlayingLrc::readFinished);

        m_lrc->setNumber(m_withExt);
        // A 10 s bound: a read stuck on the FIFO or on /dev/zero would run past it here.
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 1, 10000);
        QCOMPARE(m_lrc->model()->rowCount(), rows);
        struct stat entry = {};
        // lstat does not follow links, so this checks the entry at the name, not its target.
        QCOMPARE(::lstat(native.constData(), &entry) == 0, kept);
        QCOMPARE(readText(elsewhere), u"[00:01.00]not ours\n"_s);
        // The failed fetch still reports its end.
        QTRY_COMPARE(finished.size(), 1);
    }

    // The transcripts go to a folder of the user's cache folder that only the
    // user can enter, never to a name in the shared temporary folder that
    // another user could have made first.
    void cacheFolderIsPrivate_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("new") << QString();
        QTest::newRow("open to others") << u"0755"_s;
        QTest::newRow("a link at its name") << u"link"_s;
    }
    void cacheFolderIsPrivate()
    {
        QFETCH(QString, before);
        const QString xdg = m_dir->filePath(u"xdg-cache"_s);
        const QByteArray oldXdg = qgetenv("XDG_CACHE_HOME");
        // Redirects the user cache folder into the temporary directory; the guard restores the
        // variable, or unsets it if it was unset, even when a check returns early.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(xdg));
        const auto restore = qScopeGuard([&oldXdg] {
            if (oldXdg.isNull()) {
                qunsetenv("XDG_CACHE_HOME");
            } else {
                qputenv("XDG_CACHE_HOME", oldXdg);
            }
        });
        // The expected folder is transcripts inside the application's cache location.
        const QString expected = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(u"transcripts"_s);
        // Confirms the redirect took effect before anything is created.
        QVERIFY2(expected.startsWith(xdg + u'/'), qPrintable(expected));
        const QString otherUsers = m_dir->filePath(u"planted"_s);
        // The 0755 row: the folder already exists and is open to others.
        if (before == u"0755"_s) {
            QVERIFY(QDir().mkpath(expected));
            QVERIFY(QFile::setPermissions(expected, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                        | QFileDevice::ExeOther));
        } else if (before == u"link"_s) {
            // The link row: the folder's name is a link to a directory made elsewhere.
            QVERIFY(QDir().mkpath(otherUsers));
            QVERIFY(QDir().mkpath(QFileInfo(expected).absolutePath()));
            QVERIFY(QFile::link(otherUsers, expected));
        }

        // A new PlayingLrc with no setCacheDirectory, so it picks its own folder.
        PlayingLrc lrc(m_settings.get(), m_server.get());
        QSignalSpy finished(&lrc, &PlayingLrc::downloadFinished);
        if (before == u"link"_s) {
            // With a link at the name, no cache folder is used: no download is reported and
            // nothing is written in the linked directory.
            QCOMPARE(lrc.cacheDirectory(), QString());
            lrc.setNumber(m_withExt);
            settle(m_sql->queryCount(u"settings"_s)); // after the load's read of the source
            QCOMPARE(finished.size(), 0);
            QCOMPARE(QDir(otherUsers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
            return;
        }
        QCOMPARE(lrc.cacheDirectory(), expected);
        // The folder is not a name in the shared temporary folder.
        QVERIFY(!lrc.cacheDirectory().startsWith(QDir::tempPath() + u"/halvane-"_s));
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // Masking with 07777 keeps the permission and special bits; only the owner may enter, read
        // or write, even where the folder existed as 0755.
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
        // Owned by the user running the test.
        QCOMPARE(info.st_uid, ::getuid());

        lrc.setNumber(m_withExt);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.first().at(1).toBool());
        // The download lands in that folder as the number's stem plus .lrc.
        QVERIFY(QFileInfo::exists(QDir(expected).filePath(PlayingLrc::safeFileStem(m_withExt) + u".lrc"_s)));
    }

    // The display settings are read at each load (the page made or laid
    // out anew, a new song), so a change on the settings screen shows at the
    // next load.
    void settingsReadAtEachLoad_data()
    {
        QTest::addColumn<bool>("songChange");
        QTest::newRow("a new song") << true;
        QTest::newRow("a new layout") << false;
    }
    void settingsReadAtEachLoad()
    {
        QFETCH(bool, songChange);
        // With no network, only the settings reads matter, and downloadFinished still marks the
        // end of each load.
        m_server->setBaseUrl(m_closedUrl);
        QSignalSpy finished(m_lrc.get(), &PlayingLrc::downloadFinished);
        m_lrc->setNumber(m_withExt);
        QTRY_COMPARE(finished.size(), 1);
        // Defaults with no settings rows: highlight off, right alignment.
        QCOMPARE(m_lrc->highlight(), false);
        QCOMPARE(m_lrc->alignment(), int(Qt::AlignRight));

        settle(m_sql->insertByMap(u"settings"_s, {{u"project"_s, settings::isHighlight}, {u"setup"_s, settings::on}}));
        // "2.center" is shown as Qt::AlignHCenter.
        settle(m_sql->insertByMap(u"settings"_s, {{u"project"_s, settings::lyricAlign}, {u"setup"_s, u"2.center"_s}}));
        if (songChange) {
            m_lrc->setNumber(m_withoutExt);
        } else {
            m_lrc->reload();
        }
        // Either kind of load reads the settings again.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(m_lrc->highlight(), true);
        QCOMPARE(m_lrc->alignment(), int(Qt::AlignHCenter));
    }

    // Each row gives settings rows to insert before a direct _loadSetting call, and the highlight
    // and alignment expected after it.
    void settingsReadEachTime_data()
    {
        QTest::addColumn<QStringList>("highlightRows");
        QTest::addColumn<QStringList>("alignRows");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<int>("alignment");
        // With no rows, the same defaults as in settingsReadAtEachLoad.
        QTest::newRow("none") << QStringList() << QStringList() << false << int(Qt::AlignRight);
        QTest::newRow("open, left") << QStringList{u"open"_s} << QStringList{u"1.left"_s} << true << int(Qt::AlignLeft);
        QTest::newRow("close, center") << QStringList{u"close"_s} << QStringList{u"2.center"_s} << false
                                       << int(Qt::AlignHCenter);
        // With several rows, the last one inserted decides, for both settings.
        QTest::newRow("last align wins") << QStringList{u"close"_s, u"open"_s} << QStringList{u"2.center"_s, u"3.right"_s}
                                         << true << int(Qt::AlignRight);
    }
    void settingsReadEachTime()
    {
        QFETCH(QStringList, highlightRows);
        QFETCH(QStringList, alignRows);
        QFETCH(bool, highlight);
        QFETCH(int, alignment);
        // Per the rows, open turns highlight on and close turns it off.
        for (const QString &setup : highlightRows) {
            m_sql->insertByMap(u"settings"_s, {{u"project"_s, settings::isHighlight}, {u"setup"_s, setup}});
        }
        for (const QString &setup : alignRows) {
            m_sql->insertByMap(u"settings"_s, {{u"project"_s, settings::lyricAlign}, {u"setup"_s, setup}});
        }
        // _loadSetting is awaited directly, without a load, and must succeed.
        QVERIFY(settle(m_lrc->_loadSetting()).ok());
        QCOMPARE(m_lrc->highlight(), highlight);
        QCOMPARE(m_lrc->alignment(), alignment);
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestLyricRetrieval)
#include "tst_lyric_retrieval.moc"

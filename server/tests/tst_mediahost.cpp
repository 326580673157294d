// The media host: byte ranges, content types, and that nothing outside the
// content directory can be reached.

#include "ContentServerProcess.h"
#include "TestHttp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks the server's file hosting over HTTP: byte ranges and If-Range, validators, content types,
// HEAD, missing paths, and refusal of anything outside the content directory. initTestCase starts
// two servers. m_fixture serves a temporary tree with a secret file beside it and links that point
// in and out. m_demo serves the demo content, and its first pool recording (URL in m_mediaPath,
// bytes in m_mediaBytes) is the reference file for the range tests. The escape tests check both
// the status and that kSecret never appears in the body, so a wrong status and a leak in an error
// page both fail.
const QByteArray kSecret = "TOP-SECRET-OUTSIDE-THE-CONTENT-DIR";

// Creates missing parent directories first. A failing QVERIFY returns only from this helper, so
// the calling test goes on; the file is closed, and so complete, when f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TestMediaHost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The demo content, and a small directory with links in and out:
        //   <tmp>/outside/secret.txt
        //   <tmp>/content/public/hello.txt, launcher.png
        //   <tmp>/content/inside-link.txt -> public/hello.txt
        //   <tmp>/content/out-link.txt -> ../outside/secret.txt
        //   <tmp>/content/out-dir -> ../outside
        //   <tmp>/content/abs-link.txt -> <tmp>/outside/secret.txt
        //   <tmp>/content/catalogue/32k.json: one entry whose recording lies outside
        QVERIFY(m_tmp.isValid());
        // Joined with m_tmp, so secret.txt sits in a sibling of content, not under it.
        const QString content = m_tmp.filePath(QStringLiteral("content"));
        m_secretPath = m_tmp.filePath(QStringLiteral("outside/secret.txt"));
        writeFile(m_secretPath, kSecret);
        writeFile(content + QStringLiteral("/public/hello.txt"), "hello");
        QVERIFY(QFile::copy(QStringLiteral(HALVANE_ASSETS_DIR "/launcher.png"),
                            content + QStringLiteral("/public/launcher.png")));
        // Relative link targets are resolved from the link's own directory: inside-link stays
        // within content, while out-link and out-dir climb out of it with ...
        QVERIFY(QFile::link(QStringLiteral("public/hello.txt"), content + QStringLiteral("/inside-link.txt")));
        QVERIFY(QFile::link(QStringLiteral("../outside/secret.txt"), content + QStringLiteral("/out-link.txt")));
        QVERIFY(QFile::link(QStringLiteral("../outside"), content + QStringLiteral("/out-dir")));
        QVERIFY(QFile::link(m_secretPath, content + QStringLiteral("/abs-link.txt")));
        // The entry's audio path climbs out with .., and its transcript goes through out-link.txt,
        // so lookups made through the catalogue are tested as well as raw paths.
        writeFile(content + QStringLiteral("/catalogue/32k.json"),
                  R"({"entries":[{"id":1,"number":"66-0101","title":"t","year":"1966",)"
                  R"("audio":"../outside/secret.txt","transcript":"out-link.txt"}]})");

        // Only contentDir is set for the fixture; m_demo keeps its default options and serves the
        // demo files that the later tests request.
        ContentServerProcess::Options options;
        options.contentDir = content;
        m_fixture = std::make_unique<ContentServerProcess>(options);
        QVERIFY2(m_fixture->start(), qPrintable(m_fixture->errorString()));
        QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));

        const QJsonObject manifest = ContentServerProcess::demoManifest();
        // Uses the first entry of the manifest's pool: its source and first sample number form the
        // URL, e.g. source 32k and number 47-0412 give /media/32k/47-0412.mp3, and file names the
        // same recording on disk.
        const QJsonObject pool = manifest.value(u"pool").toArray().first().toObject();
        m_mediaPath = QStringLiteral("/media/%1/%2.mp3")
                          .arg(pool.value(u"source").toString(),
                               pool.value(u"sampleNumbers").toArray().first().toString());
        QFile f(ContentServerProcess::demoContentDir() + u'/' + pool.value(u"file").toString());
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_mediaBytes = f.readAll();
        // More than 100000 bytes, so the range 50000-65535 and the offset 50000 both lie inside
        // the file.
        QVERIFY(m_mediaBytes.size() > 100000);
    }

    void ranges_data()
    {
        // {size} stands for the file's size. first and last < 0 count from the end.
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        // With no range, first 0 and last -1 (which becomes size-1) cover the whole file.
        QTest::newRow("no range") << QString() << 200 << 0ll << -1ll;
        QTest::newRow("first bytes") << "bytes=0-99" << 206 << 0ll << 99ll;
        QTest::newRow("one byte") << "bytes=7-7" << 206 << 7ll << 7ll;
        QTest::newRow("middle") << "bytes=50000-65535" << 206 << 50000ll << 65535ll;
        QTest::newRow("open end") << "bytes=1000-" << 206 << 1000ll << -1ll;
        // first -500 becomes size-500, so the last 500 bytes are expected.
        QTest::newRow("suffix") << "bytes=-500" << 206 << -500ll << -1ll;
        // A suffix longer than the file is cut to the whole file, still with 206.
        QTest::newRow("suffix longer than the file") << "bytes=-999999999" << 206 << 0ll << -1ll;
        // An end past the file is cut to the last byte.
        QTest::newRow("end past the file") << "bytes=100-999999999" << 206 << 100ll << -1ll;
        QTest::newRow("last byte") << "bytes={size-1}-" << 206 << -1ll << -1ll;
        // The range starts one past the last byte, so it cannot be met: 416, and first and last go
        // unused.
        QTest::newRow("start at the end") << "bytes={size}-" << 416 << 0ll << 0ll;
        QTest::newRow("start past the end") << "bytes=999999999-" << 416 << 0ll << 0ll;
        // -0 asks for zero bytes, which no range can give.
        QTest::newRow("empty suffix") << "bytes=-0" << 416 << 0ll << 0ll;
        QTest::newRow("reversed") << "bytes=100-50" << 416 << 0ll << 0ll;
        // Several ranges are not sent as parts; the whole file comes back with 200.
        QTest::newRow("several ranges: whole file") << "bytes=0-1,5-6" << 200 << 0ll << -1ll;
        // A Range header that is not exactly one byte range is ignored.
        QTest::newRow("another unit") << "items=0-99" << 200 << 0ll << -1ll;
        QTest::newRow("no unit") << "0-99" << 200 << 0ll << -1ll;
        QTest::newRow("no numbers") << "bytes=abc" << 200 << 0ll << -1ll;
        QTest::newRow("only a dash") << "bytes=-" << 200 << 0ll << -1ll;
        QTest::newRow("blank after the unit") << "bytes= 0-99" << 200 << 0ll << -1ll;
        QTest::newRow("blanks around the dash") << "bytes=0 - 99" << 200 << 0ll << -1ll;
        QTest::newRow("blank before the equals sign") << "bytes =0-99" << 200 << 0ll << -1ll;
        // The unit matches regardless of case, while stray blanks make the whole header be
        // ignored.
        QTest::newRow("unit in capitals") << "BYTES=0-99" << 206 << 0ll << 99ll;
    }

    void ranges()
    {
        QFETCH(QString, range);
        QFETCH(int, status);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        // Example with size 200000: {size-1} becomes 199999, first -500 becomes 199500 and last -1
        // becomes 199999, so the expected answer is bytes 199500-199999/200000 with a length of
        // 500.
        const qint64 size = m_mediaBytes.size();
        range.replace(QStringLiteral("{size}"), QString::number(size));
        range.replace(QStringLiteral("{size-1}"), QString::number(size - 1));
        if (first < 0)
            first += size;
        if (last < 0)
            last += size;

        TestHttp http(m_demo.port());
        httplib::Headers headers;
        if (!range.isEmpty())
            headers.emplace("Range", range.toStdString());
        const Reply reply = http.get(m_mediaPath, headers);
        QCOMPARE(reply.status, status);
        // Accept-Ranges is expected on every answer, including 200 and 416.
        QCOMPARE(reply.header("Accept-Ranges"), QStringLiteral("bytes"));
        if (status == 416) {
            QCOMPARE(reply.header("Content-Range"), QStringLiteral("bytes */%1").arg(size));
            return;
        }
        QCOMPARE(reply.header("Content-Type"), QStringLiteral("audio/mpeg"));
        QCOMPARE(reply.header("Content-Length"), QString::number(last - first + 1));
        QCOMPARE(reply.header("Content-Range"),
                 status == 206 ? QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size) : QString());
        // With first 0 and last size-1, mid covers the whole file, so the same check serves 200
        // answers.
        QVERIFY(reply.body == m_mediaBytes.mid(first, last - first + 1));
    }

    // Recordings go as stored, whatever coding the client accepts: a byte
    // range of a compressed form would not fit the file a download resumes.
    void recordingsAreNeverCompressed_data()
    {
        QTest::addColumn<QString>("acceptEncoding");
        QTest::addColumn<QString>("range");
        QTest::newRow("gzip, whole") << "gzip" << QString();
        QTest::newRow("gzip, from the middle") << "gzip" << "bytes=50000-";
        QTest::newRow("every coding") << "gzip, deflate, br" << "bytes=1000-";
        QTest::newRow("any coding") << "*" << QString();
    }
    void recordingsAreNeverCompressed()
    {
        QFETCH(QString, acceptEncoding);
        QFETCH(QString, range);
        TestHttp http(m_demo.port());
        httplib::Headers headers{{"Accept-Encoding", acceptEncoding.toStdString()}};
        if (!range.isEmpty())
            headers.emplace("Range", range.toStdString());
        const Reply reply = http.get(m_mediaPath, headers);
        QCOMPARE(reply.status, range.isEmpty() ? 200 : 206);
        QCOMPARE(reply.header("Content-Encoding"), QString());
        // Every range here has the form bytes=N-: mid(6) drops "bytes=" and chopped(1) drops the
        // dash, e.g. bytes=50000- gives 50000.
        const qint64 first = range.isEmpty() ? 0 : range.mid(6).chopped(1).toLongLong();
        // The expected length runs from first to the end, so a compressed body fails here too, not
        // only on Content-Encoding.
        QCOMPARE(reply.header("Content-Length"), QString::number(m_mediaBytes.size() - first));
        QVERIFY(reply.body == m_mediaBytes.mid(first));
    }

    // Range and If-Range are read exactly as sent: a control character or a
    // percent-escape makes them malformed, which sends the whole file with
    // 200. A NUL must not cut a value short into one that looks fine.
    void rangesAreReadAsSent_data()
    {
        QTest::addColumn<QByteArray>("headers");
        // Built as a one-byte QByteArray, because a string literal would end at the NUL.
        const QByteArray nul(1, '\0');
        // Each row is raw header text sent as it stands, and every row must give the whole file
        // with 200.
        QTest::newRow("NUL at the end") << QByteArray("Range: bytes=0-99" + nul);
        QTest::newRow("NUL before more ranges") << QByteArray("Range: bytes=0-99" + nul + ",200-299");
        QTest::newRow("NUL inside the last number") << QByteArray("Range: bytes=0-" + nul + "99");
        QTest::newRow("a control character") << QByteArray("Range: bytes=0-99\x01");
        QTest::newRow("DEL") << QByteArray("Range: bytes=0-99\x7f");
        QTest::newRow("an escaped NUL") << QByteArray("Range: bytes=0-99%00");
        QTest::newRow("escaped digits") << QByteArray("Range: bytes=0-%39%39");
        // The placeholder becomes the real tag with each quote written as %22.
        QTest::newRow("an If-Range tag with escaped quotes") << QByteArray("Range: bytes=0-99\r\nIf-Range: {escaped etag}");
        // Two Range headers count as malformed even when they agree.
        QTest::newRow("Range twice") << QByteArray("Range: bytes=0-99\r\nRange: bytes=0-99");
        QTest::newRow("NUL after the If-Range tag") << QByteArray("Range: bytes=0-99\r\nIf-Range: {etag}" + nul + "x");
    }

    void rangesAreReadAsSent()
    {
        QFETCH(QByteArray, headers);
        TestHttp http(m_demo.port());
        // A one-byte request, used only to learn the tag; QByteArray(etag) makes a copy, so the
        // replace below leaves etag's quotes intact.
        const QByteArray etag = http.get(m_mediaPath, {{"Range", "bytes=0-0"}}).header("ETag").toLatin1();
        headers.replace("{escaped etag}", QByteArray(etag).replace('"', "%22"));
        headers.replace("{etag}", etag);
        // Written as raw request text, so control bytes and NULs sit in the headers exactly;
        // Connection: close ends the exchange after one answer.
        const Reply reply = http.raw("GET " + m_mediaPath.toUtf8() + " HTTP/1.1\r\nHost: x\r\n" + headers
                                     + "\r\nConnection: close\r\n\r\n");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Range"), QString());
        QVERIFY(reply.body == m_mediaBytes);
    }

    // Files carry a strong ETag and their Last-Modified date, the same on
    // every answer, whole, partial or HEAD.
    void filesCarryValidators()
    {
        const QJsonObject pool = ContentServerProcess::demoManifest().value(u"pool").toArray().first().toObject();
        const QDateTime modified
            = QFileInfo(ContentServerProcess::demoContentDir() + u'/' + pool.value(u"file").toString())
                  .lastModified()
                  .toUTC();
        // The C locale keeps English day and month names whatever the machine's settings; e.g.
        // 2024-03-10 12:00 UTC gives Sun, 10 Mar 2024 12:00:00 GMT.
        const QString date = QLocale::c().toString(modified, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));

        TestHttp http(m_demo.port());
        const Reply whole = http.get(m_mediaPath);
        const Reply part = http.get(m_mediaPath, {{"Range", "bytes=10-19"}});
        const Reply head = http.raw("HEAD " + m_mediaPath.toUtf8() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const QString etag = whole.header("ETag");
        // A strong tag is quoted and not empty inside; a weak tag would start with W/.
        QVERIFY2(etag.size() > 2 && etag.startsWith(u'"') && etag.endsWith(u'"'), qPrintable(etag));
        // The HEAD answer, read from raw text, must carry the same validators as GET.
        for (const Reply *reply : {&whole, &part, &head}) {
            QCOMPARE(reply->header("ETag"), etag);
            QCOMPARE(reply->header("Last-Modified"), date);
        }
    }

    void ifRange_data()
    {
        // {etag} and {date} stand for the recording's validators.
        QTest::addColumn<QString>("ifRange");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("status");
        QTest::newRow("its tag") << "{etag}" << "bytes=100-" << 206;
        QTest::newRow("its date") << "{date}" << "bytes=100-" << 206;
        // Any other properly quoted tag makes the server drop the range.
        QTest::newRow("another tag") << "\"0-0\"" << "bytes=100-" << 200;
        // W/ makes the tag weak, and the expected 200 shows that a weak tag never matches here,
        // even with the same value.
        QTest::newRow("its tag made weak") << "W/{etag}" << "bytes=100-" << 200;
        QTest::newRow("another date") << "Thu, 01 Jan 1970 00:00:00 GMT" << "bytes=100-" << 200;
        // A value that is neither a tag nor a date drops the range rather than refusing the
        // request.
        QTest::newRow("neither tag nor date") << "soon" << "bytes=100-" << 200;
        // If-Range without Range changes nothing: the whole file.
        QTest::newRow("its tag, no range") << "{etag}" << QString() << 200;
        // With a matching tag the range is judged as usual, so a start past the end gives 416.
        QTest::newRow("its tag, a range past the end") << "{etag}" << "bytes={size}-" << 416;
        // With another tag the range is dropped before it is judged, so the same range gives 200.
        QTest::newRow("another tag, a range past the end") << "\"0-0\"" << "bytes={size}-" << 200;
    }

    // A range under If-Range is sent only while the file is still the one the
    // client named; otherwise the whole file, with 200.
    void ifRange()
    {
        QFETCH(QString, ifRange);
        QFETCH(QString, range);
        QFETCH(int, status);
        TestHttp http(m_demo.port());
        // Learns the recording's current validators from a one-byte request.
        const Reply first = http.get(m_mediaPath, {{"Range", "bytes=0-0"}});
        ifRange.replace(QStringLiteral("{etag}"), first.header("ETag"));
        ifRange.replace(QStringLiteral("{date}"), first.header("Last-Modified"));
        range.replace(QStringLiteral("{size}"), QString::number(m_mediaBytes.size()));

        httplib::Headers headers{{"If-Range", ifRange.toStdString()}};
        if (!range.isEmpty())
            headers.emplace("Range", range.toStdString());
        const Reply reply = http.get(m_mediaPath, headers);
        QCOMPARE(reply.status, status);
        // Every 206 row uses bytes=100-, so the body is everything from offset 100; 416 rows check
        // only the status.
        if (status == 206)
            QVERIFY(reply.body == m_mediaBytes.mid(100));
        if (status == 200) {
            QCOMPARE(reply.header("Content-Range"), QString());
            QVERIFY(reply.body == m_mediaBytes);
        }
    }

    // A download that resumes after its file was replaced by another of the
    // same size gets the new file whole, by its tag or its date; the new
    // validators resume it.
    void resumeAfterTheFileChanged()
    {
        const QString path = m_tmp.filePath(QStringLiteral("content/public/resume.txt"));
        // Rewrites the file, then sets its modification time, so each version has a known and
        // different Last-Modified date.
        auto replace = [&](const QByteArray &bytes, const QDateTime &modified) {
            writeFile(path, bytes);
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        // "first version" and "other version" are both 13 bytes, so only the content and the date
        // tell the versions apart.
        replace("first version", QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC));
        TestHttp http(m_fixture->port());
        // bytes=0-5 reads "first ", and this answer holds the old tag and date.
        const Reply before = http.get(QStringLiteral("/public/resume.txt"), {{"Range", "bytes=0-5"}});
        QCOMPARE(before.status, 206);
        QVERIFY(!before.header("ETag").isEmpty());

        replace("other version", QDateTime(QDate(2024, 3, 11), QTime(12, 0), Qt::UTC));
        // Each validator is tried on its own: first the old tag, then the old date.
        for (const char *validator : {"ETag", "Last-Modified"}) {
            const Reply resumed = http.get(QStringLiteral("/public/resume.txt"),
                                           {{"Range", "bytes=6-"}, {"If-Range", before.header(validator).toStdString()}});
            // The old validator no longer matches, so the whole new file comes with 200 instead of
            // bytes 6 onward of a different file.
            QCOMPARE(resumed.status, 200);
            QCOMPARE(resumed.body, QByteArray("other version"));
            QVERIFY(resumed.header("ETag") != before.header("ETag"));
            QVERIFY(resumed.header("Last-Modified") != before.header("Last-Modified"));
            // With the new validator the range applies: from byte 6, "other version" gives
            // "version".
            const Reply again = http.get(QStringLiteral("/public/resume.txt"),
                                         {{"Range", "bytes=6-"}, {"If-Range", resumed.header(validator).toStdString()}});
            QCOMPARE(again.status, 206);
            QCOMPARE(again.body, QByteArray("version"));
        }
    }

    void headHasNoBody()
    {
        TestHttp http(m_demo.port());
        const Reply reply = http.raw("HEAD " + m_mediaPath.toUtf8()
                                     + " HTTP/1.1\r\nHost: x\r\nRange: bytes=10-19\r\nConnection: close\r\n\r\n");
        // HEAD answers as GET would, with 206 and the range's length (10 for bytes 10-19), but
        // with no body.
        QCOMPARE(reply.status, 206);
        QCOMPARE(reply.header("Content-Length"), QStringLiteral("10"));
        QVERIFY(reply.body.isEmpty());
    }

    void contentTypes_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        // An empty path means m_mediaPath.
        QTest::newRow("message recording") << true << QString() << "audio/mpeg";
        QTest::newRow("pool recording") << true << "/pool/32ke/en-1.mp3" << "audio/mpeg";
        QTest::newRow("transcript") << true << "/pool/lrc/zh-1.lrc" << "text/plain; charset=utf-8";
        QTest::newRow("cover") << true << "/player/img/taq.jpg" << "image/jpeg";
        QTest::newRow("about picture") << true << "/player/img/wechat.jpg" << "image/jpeg";
        QTest::newRow("manifest") << true << "/manifest.json" << "application/json";
        QTest::newRow("png") << false << "/public/launcher.png" << "image/png";
        QTest::newRow("text") << false << "/public/hello.txt" << "text/plain; charset=utf-8";
    }

    void contentTypes()
    {
        QFETCH(bool, demo);
        QFETCH(QString, path);
        QFETCH(QString, type);
        TestHttp http(demo ? m_demo.port() : m_fixture->port());
        const Reply reply = http.get(path.isEmpty() ? m_mediaPath : path);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), type);
        QVERIFY(!reply.body.isEmpty());
        // The body's leading bytes are checked against the stated image type, so a right header on
        // the wrong bytes fails.
        if (type.startsWith(u"image/jpeg"))
            QVERIFY(reply.body.startsWith("\xFF\xD8\xFF"));
        if (type == u"image/png")
            QVERIFY(reply.body.startsWith("\x89PNG"));
    }

    void missingFiles()
    {
        TestHttp http(m_demo.port());
        // Directories, a slash after a file name, and an unknown catalogue number all give 404.
        for (const char *path : {"/nothing-here.mp3", "/player/img/", "/pool", "/media/32k/", "/lrc/x",
                                 "/manifest.json/", "/player/img/taq.jpg/", "/pool/lrc/zh-1.lrc//"}) {
            const Reply reply = http.get(QString::fromLatin1(path));
            QCOMPARE(reply.status, 404);
            // A 404 body carries no data member.
            QVERIFY(!reply.json().contains(u"data"));
        }
    }

    void outsideIsRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("dot-dot") << QByteArray("/../outside/secret.txt") << 403;
        QTest::newRow("nested dot-dot") << QByteArray("/public/../../outside/secret.txt") << 403;
        QTest::newRow("encoded dot-dot") << QByteArray("/%2e%2e/outside/secret.txt") << 403;
        QTest::newRow("encoded dot-dot, upper case") << QByteArray("/public/%2E%2E/%2E%2E/outside/secret.txt") << 403;
        QTest::newRow("encoded slashes") << QByteArray("/public%2f..%2f..%2foutside%2fsecret.txt") << 403;
        QTest::newRow("backslashes") << QByteArray("/..%5coutside%5csecret.txt") << 403;
        QTest::newRow("NUL byte") << QByteArray("/public/hello.txt%00.png") << 403;
        // %25 decodes once to %, so the name stays the literal %2e%2e, which does not exist: 404,
        // not 403.
        QTest::newRow("double encoding stays a name") << QByteArray("/%252e%252e/outside/secret.txt") << 404;
        // An absolute file path used as the target is not served from the disk; it gives 404.
        QTest::newRow("absolute path") << QByteArray("{secret}") << 404;
        QTest::newRow("absolute path after two slashes") << QByteArray("/{secret}") << 404;
        QTest::newRow("system file") << QByteArray("/etc/passwd") << 404;
        // In the absolute request form, the .. is still caught.
        QTest::newRow("absolute form") << QByteArray("http://127.0.0.1/../outside/secret.txt") << 403;
        // A link inside the content directory whose target lies outside is refused.
        QTest::newRow("link to a file outside") << QByteArray("/out-link.txt") << 403;
        QTest::newRow("link to a directory outside") << QByteArray("/out-dir/secret.txt") << 403;
        QTest::newRow("absolute link") << QByteArray("/abs-link.txt") << 403;
        // A catalogue entry whose audio path climbs out is refused as well.
        QTest::newRow("catalogue entry pointing outside") << QByteArray("/media/32k/66-0101.mp3") << 403;
        QTest::newRow("transcript through a link outside") << QByteArray("/lrc/66-0101.lrc") << 403;
    }

    void outsideIsRefused()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        // {secret} becomes the absolute path in the temporary directory; the second row puts one
        // more slash in front.
        target.replace("{secret}", m_secretPath.toUtf8());
        TestHttp http(m_fixture->port());
        // rawGet is handed the target bytes as they stand, dots and escapes included.
        const Reply reply = http.rawGet(target);
        QCOMPARE(reply.status, status);
        // Whatever the status, the secret text must never appear in the body.
        QVERIFY(!reply.body.contains(kSecret));
    }

    void linksInsideAreServed_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("plain") << QByteArray("/public/hello.txt");
        // Dot segments, doubled slashes and an escaped letter in the name still reach hello.txt.
        QTest::newRow("dot segment") << QByteArray("/public/./hello.txt");
        QTest::newRow("doubled slash") << QByteArray("//public//hello.txt");
        QTest::newRow("encoded name") << QByteArray("/public/%68ello.txt");
        // A link whose target stays inside the content directory is served.
        QTest::newRow("link inside") << QByteArray("/inside-link.txt");
    }

    void linksInsideAreServed()
    {
        QFETCH(QByteArray, target);
        TestHttp http(m_fixture->port());
        const Reply reply = http.rawGet(target);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("hello"));
    }

private:
    // With the default auto-remove, it is deleted along with its contents when the test object
    // ends.
    QTemporaryDir m_tmp;
    QString m_secretPath;
    // The server over the temporary content tree.
    std::unique_ptr<ContentServerProcess> m_fixture;
    // The server over the demo content.
    ContentServerProcess m_demo;
    QString m_mediaPath;
    // The reference bytes that every range answer is compared against.
    QByteArray m_mediaBytes;
};

QTEST_GUILESS_MAIN(TestMediaHost)
#include "tst_mediahost.moc"

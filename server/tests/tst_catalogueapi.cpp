// The catalogue lists, the version answer and the transcript addresses, asked
// of the real server serving the demo content.

#include "ContentServerProcess.h"
#include "TestHttp.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Returns the first pool entry of the demo manifest whose source matches and for which pick holds;
// an empty object when none does, so callers then fail on its missing fields.
QJsonObject poolEntry(const QString &source, const std::function<bool(const QJsonObject &)> &pick)
{
    for (const QJsonValue &v : ContentServerProcess::demoManifest().value(u"pool").toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(u"source").toString() == source && pick(o))
            return o;
    }
    return {};
}

QByteArray fileBytes(const QString &relative)
{
    // Reads a demo content file by its path relative to the content folder; an empty array when it
    // cannot be opened, which callers treat as a failure.
    QFile f(ContentServerProcess::demoContentDir() + u'/' + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool hasCjk(const QString &s)
{
    // Only the CJK Unified Ideographs block, U+4E00 to U+9FFF, counts, so Latin text or
    // punctuation alone gives false.
    for (QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Time tags of the LRC text, in milliseconds, with the text after each.
QList<QPair<qint64, QString>> lrcLines(const QString &text)
{
    // Only lines of the form [mm:ss.xx]text count, and all others are skipped. For example,
    // "[01:02.34]abc" gives 60000 + 2000 + 340 = 62340 ms with the text "abc".
    static const QRegularExpression tag(QStringLiteral(R"(^\[(\d{2}):(\d{2})\.(\d{2})\](.*)$)"));
    QList<QPair<qint64, QString>> lines;
    for (const QString &line : text.split(u'\n')) {
        const auto m = tag.match(line);
        if (m.hasMatch())
            lines.append({m.captured(1).toLongLong() * 60000 + m.captured(2).toLongLong() * 1000
                              + m.captured(3).toLongLong() * 10,
                          m.captured(4)});
    }
    return lines;
}

// The body as it was before its Content-Encoding; empty when it does not decode.
QByteArray decoded(const Reply &reply)
{
    // A reply without Content-Encoding is returned as it is. Any coding other than gzip or br
    // gives an empty result, so the comparison with the plain body fails.
    const QString coding = reply.header("Content-Encoding");
    if (coding.isEmpty())
        return reply.body;
    // cpp-httplib's own decompressors are used, the same ones its client would use.
    std::unique_ptr<httplib::detail::decompressor> decompressor;
    if (coding == u"gzip")
        decompressor = std::make_unique<httplib::detail::gzip_decompressor>();
    else if (coding == u"br")
        decompressor = std::make_unique<httplib::detail::brotli_decompressor>();
    if (!decompressor || !decompressor->is_valid())
        return {};
    QByteArray out;
    // Each decompressed chunk is appended; returning true from the callback lets decoding go on to
    // the end of the body.
    const bool ok = decompressor->decompress(reply.body.constData(), size_t(reply.body.size()),
                                             [&](const char *data, size_t n) {
                                                 out.append(data, qsizetype(n));
                                                 return true;
                                             });
    return ok ? out : QByteArray();
}

QByteArray listRequest(const QString &operation, const QByteArray &method, const QByteArray &headers)
{
    // Builds a raw request that always closes the connection, because TestHttp::raw reads until
    // the server closes. Each extra header must already end in CRLF. For example,
    // ("Message.Message.List", "HEAD", "") gives a HEAD of /?s=Message.Message.List with only Host
    // and Connection.
    return method + " /?s=" + operation.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers
        + "Connection: close\r\n\r\n";
}

} // namespace

class TestCatalogueApi : public QObject {
    Q_OBJECT

private slots:
    // One server serves every test in the class; a test that needs other options starts its own.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The prefix expected in the addresses of lists when the request names no other host.
        m_base = m_server.baseUrl().toString();
    }

    void lists_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("chinese");
        // Each row names a list operation, the manifest source behind it, and whether its titles
        // and places are Chinese.
        QTest::newRow("32k") << "Message.Message.List" << "32k" << true;
        QTest::newRow("128k") << "Message.Message128.List" << "128k" << true;
        QTest::newRow("32ke") << "Message.Messageen.List" << "32ke" << false;
    }

    void lists()
    {
        QFETCH(QString, operation);
        QFETCH(QString, source);
        QFETCH(bool, chinese);
        TestHttp http(m_server.port());
        const Reply reply = http.get(QStringLiteral("/?s=") + operation);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), QStringLiteral("application/json"));
        const QJsonValue data = reply.json().value(u"data");
        QVERIFY(data.isArray());
        const QJsonArray list = data.toArray();
        const int expected = ContentServerProcess::demoManifest()
                                 .value(u"sources").toObject().value(source).toObject().value(u"count").toInt();
        // The count comes from the manifest but must lie in a fixed range, so an empty or cut
        // manifest cannot pass.
        QVERIFY(expected > 1100 && expected <= 1200);
        QCOMPARE(list.size(), expected);

        // Numbers are two year digits, a dash, a month 01 to 12, two more digits and an optional M
        // or E; for example, 47-0312M. The year field must be 19 followed by the first two digits.
        static const QRegularExpression number(QStringLiteral(R"(^(\d{2})-(0[1-9]|1[0-2])(\d{2})[ME]?$)"));
        // Any key outside this set fails the test.
        const QSet<QString> allowed{"id", "number", "title", "year", "address", "url"};
        QSet<qint64> ids;
        QSet<QString> numbers;
        int withPlace = 0, nullPlace = 0, noPlace = 0;
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            for (const QString &key : o.keys())
                QVERIFY2(allowed.contains(key), qPrintable(key));
            QVERIFY(o.value(u"id").isDouble());
            // toInteger(-1) gives -1 for a number that is not whole. Together with the double
            // comparison, this requires a positive whole id that survives JSON's double form.
            const qint64 id = o.value(u"id").toInteger(-1);
            QVERIFY(id > 0 && double(id) == o.value(u"id").toDouble());
            QVERIFY(!ids.contains(id));
            ids.insert(id);

            const QString n = o.value(u"number").toString();
            const auto m = number.match(n);
            QVERIFY2(m.hasMatch(), qPrintable(n));
            QVERIFY(!numbers.contains(n));
            numbers.insert(n);
            QCOMPARE(o.value(u"year").toString(), QStringLiteral("19") + m.captured(1));
            const int year = o.value(u"year").toString().toInt();
            QVERIFY(year >= 1947 && year <= 1965);

            const QString title = o.value(u"title").toString();
            QVERIFY(!title.isEmpty());
            QCOMPARE(hasCjk(title), chinese);

            // Three shapes of place occur: a non-empty string, an explicit null and a missing key.
            // Each must appear, and strings must make up more than half of the entries.
            const QJsonValue address = o.value(u"address");
            if (address.isString()) {
                QVERIFY(!address.toString().isEmpty());
                QCOMPARE(hasCjk(address.toString()), chinese);
                ++withPlace;
            } else if (address.isNull()) {
                ++nullPlace;
            } else {
                QVERIFY(address.isUndefined());
                ++noPlace;
            }
            // The media address is base, source and number, for example
            // base/media/32k/47-0312.mp3.
            QCOMPARE(o.value(u"url").toString(), m_base + QStringLiteral("/media/%1/%2.mp3").arg(source, n));
        }
        QVERIFY(withPlace > list.size() / 2);
        QVERIFY(nullPlace > 0);
        QVERIFY(noPlace > 0);

        // The addresses lead to recordings.
        for (int i : {0, int(list.size()) / 2, int(list.size()) - 1}) {
            // The first, middle and last entries are checked. A 3-byte range avoids fetching whole
            // recordings and checks that media answer Range with 206.
            const QUrl url(list[i].toObject().value(u"url").toString());
            const Reply audio = http.get(url.path(), {{"Range", "bytes=0-2"}});
            QCOMPARE(audio.status, 206);
            QCOMPARE(audio.header("Content-Type"), QStringLiteral("audio/mpeg"));
            QCOMPARE(audio.body.size(), 3);
        }
    }

    // Each list answer is made once and kept with its gzip and brotli forms;
    // every request gets the form its Accept-Encoding asks for, and all of
    // them decode to the same bytes.
    void listAnswerCodings_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("acceptEncoding"); // empty: no header
        QTest::addColumn<QString>("coding");            // empty: none
        const QString list = QStringLiteral("Message.Message.List");
        QTest::newRow("no Accept-Encoding") << list << QByteArray() << QString();
        QTest::newRow("what Qt sends") << list << QByteArray("gzip, deflate") << "gzip";
        QTest::newRow("brotli") << list << QByteArray("br") << "br";
        // When both codings are acceptable at equal weight, brotli is chosen; a higher q for gzip
        // overrides that.
        QTest::newRow("brotli preferred") << list << QByteArray("gzip, deflate, br") << "br";
        QTest::newRow("higher q wins") << list << QByteArray("br;q=0.5, gzip;q=0.8") << "gzip";
        QTest::newRow("brotli refused") << list << QByteArray("br;q=0, gzip") << "gzip";
        // A q of zero in any spelling, here 0.000, refuses a coding; with both refused, the body
        // goes out uncoded.
        QTest::newRow("all refused") << list << QByteArray("gzip;q=0, br;q=0.000") << QString();
        QTest::newRow("any coding") << list << QByteArray("*") << "br";
        QTest::newRow("case and blanks") << list << QByteArray(" GZIP ; Q=1 ") << "gzip";
        // Codings that are acceptable but not made leave the plain form.
        QTest::newRow("only codings we do not make") << list << QByteArray("deflate, identity") << QString();
        QTest::newRow("brotli, 128k") << QStringLiteral("Message.Message128.List") << QByteArray("br") << "br";
        QTest::newRow("gzip, 32ke") << QStringLiteral("Message.Messageen.List") << QByteArray("gzip") << "gzip";
    }

    void listAnswerCodings()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(QString, coding);
        TestHttp http(m_server.port());
        // The uncoded answer, fetched without Accept-Encoding, is the reference that every coded
        // form must decode to.
        const Reply plain = http.raw(listRequest(operation, "GET", {}));
        QCOMPARE(plain.status, 200);
        QVERIFY(plain.json().value(u"data").isArray());

        const QByteArray header = acceptEncoding.isEmpty() ? QByteArray() : "Accept-Encoding: " + acceptEncoding + "\r\n";
        for (int round = 0; round < 2; ++round) { // made, then kept
            const Reply reply = http.raw(listRequest(operation, "GET", header));
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.header("Content-Encoding"), coding);
            QCOMPARE(reply.header("Vary"), QStringLiteral("Accept-Encoding"));
            QCOMPARE(reply.header("Content-Type"), QStringLiteral("application/json"));
            // Content-Length must equal the bytes actually read up to the close.
            QCOMPARE(reply.header("Content-Length").toLongLong(), reply.body.size());
            // A coded list must be under a quarter of the plain size, which a body merely labelled
            // as coded would fail.
            if (!coding.isEmpty())
                QVERIFY(reply.body.size() < plain.body.size() / 4);
            QCOMPARE(decoded(reply), plain.body);
        }

        // HEAD tells the length of what GET sends, and Range is not applied
        // to an operation's answer.
        const Reply get = http.raw(listRequest(operation, "GET", header));
        const Reply head = http.raw(listRequest(operation, "HEAD", header));
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Encoding"), coding);
        // HEAD's length is compared with a fresh GET in the same coding, not with the plain body.
        QCOMPARE(head.header("Content-Length").toLongLong(), get.body.size());
        QVERIFY(head.body.isEmpty());
        // Range on an operation is ignored: the answer is 200 with the whole body, not 206.
        const Reply ranged = http.raw(listRequest(operation, "GET", header + "Range: bytes=0-9\r\n"));
        QCOMPARE(ranged.status, 200);
        QCOMPARE(ranged.body, get.body);
    }

    // List answers carry an entity tag per coding and may be kept for a
    // while; a client that names the tag it has gets 304 without a body.
    void listAnswerRevalidation_data()
    {
        QTest::addColumn<QByteArray>("acceptEncoding"); // empty: no header
        QTest::addColumn<QByteArray>("ifNoneMatch");    // %1: the answer's own tag
        QTest::addColumn<int>("status");
        const QByteArray gzip = "gzip, deflate";
        QTest::newRow("own tag") << QByteArray() << QByteArray("%1") << 304;
        QTest::newRow("own tag, gzip") << gzip << QByteArray("%1") << 304;
        QTest::newRow("own tag, brotli") << QByteArray("br") << QByteArray("%1") << 304;
        QTest::newRow("weak form of own tag") << gzip << QByteArray("W/%1") << 304;
        // Tags in a list may be weak, spaced or separated by commas; the answer's own tag anywhere
        // in the list is enough.
        QTest::newRow("in a list") << gzip << QByteArray("\"other\", W/\"x\" ,%1") << 304;
        QTest::newRow("any") << gzip << QByteArray("*") << 304;
        QTest::newRow("another tag") << gzip << QByteArray("\"other\"") << 200;
        // A tag must match whole: bytes after it, or missing quotes, make it another tag.
        QTest::newRow("own tag with junk after it") << gzip << QByteArray("%1unquoted") << 200;
        QTest::newRow("own tag without quotes") << gzip << QByteArray("bare") << 200;
        QTest::newRow("plain tag while asking for gzip") << gzip << QByteArray("plain") << 200;
        // Tags are per coding, so the tag of one form does not validate another.
        QTest::newRow("gzip tag while asking for none") << QByteArray() << QByteArray("gzip") << 200;
        QTest::newRow("empty") << gzip << QByteArray("\"\"") << 200;
        QTest::newRow("unterminated") << gzip << QByteArray("\"abc") << 200;
    }

    void listAnswerRevalidation()
    {
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(QByteArray, ifNoneMatch);
        QFETCH(int, status);
        const QString operation = QStringLiteral("Message.Message.List");
        const QByteArray coding = acceptEncoding.isEmpty() ? QByteArray() : "Accept-Encoding: " + acceptEncoding + "\r\n";
        TestHttp http(m_server.port());
        const Reply first = http.raw(listRequest(operation, "GET", coding));
        QCOMPARE(first.status, 200);
        // Tags are quoted and hold at least 16 letters, digits, underscores or hyphens, with -gzip
        // or -br added for coded forms.
        const QByteArray tag = first.header("ETag").toLatin1();
        QVERIFY2(QRegularExpression(QStringLiteral("^\"[A-Za-z0-9_-]{16,}(-gzip|-br)?\"$"))
                     .match(QString::fromLatin1(tag)).hasMatch(),
                 tag.constData());
        QCOMPARE(first.header("Cache-Control"), QStringLiteral("public, max-age=60"));
        // A second GET in the same coding must give the same tag.
        QCOMPARE(http.raw(listRequest(operation, "GET", coding)).header("ETag").toLatin1(), tag);

        // Tags of the other forms, for the rows that name them.
        const Reply plain = http.raw(listRequest(operation, "GET", {}));
        const Reply gzipped = http.raw(listRequest(operation, "GET", "Accept-Encoding: gzip\r\n"));
        // Distinct tags per coding are what make the rows that cross codings answer 200.
        QVERIFY(plain.header("ETag") != gzipped.header("ETag"));
        // Row keywords become real tags: plain and gzip become those forms' tags, and bare becomes
        // the own tag without quotes. Then %1 becomes the own tag, so "W/%1" gives its weak form.
        QByteArray value = ifNoneMatch;
        if (value == "plain")
            value = plain.header("ETag").toLatin1();
        else if (value == "gzip")
            value = gzipped.header("ETag").toLatin1();
        else if (value == "bare")
            value = tag.mid(1, tag.size() - 2);
        value.replace("%1", tag);

        // GET and HEAD must agree on status and headers. Only GET's body is compared, and a 304
        // carries none for either method.
        for (const QByteArray method : {"GET", "HEAD"}) {
            const Reply reply = http.raw(listRequest(operation, method, coding + "If-None-Match: " + value + "\r\n"));
            QCOMPARE(reply.status, status);
            // A 304 still carries the tag, Cache-Control and Vary, as the 200 did.
            QCOMPARE(reply.header("ETag").toLatin1(), tag);
            QCOMPARE(reply.header("Cache-Control"), QStringLiteral("public, max-age=60"));
            QCOMPARE(reply.header("Vary"), QStringLiteral("Accept-Encoding"));
            if (status == 304)
                QVERIFY(reply.body.isEmpty());
            else if (method == "GET")
                QCOMPARE(reply.body, first.body);
        }
    }

    // Servers behind one address give the same tag for the same catalogue,
    // so a client's tag stays good whichever of them answers; another base
    // address is another answer with another tag.
    void entityTagsAgreeAcrossServers()
    {
        // A second server on the same content listens on another port, so only the Host header
        // ties the two answers together.
        ContentServerProcess other;
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        // Both servers get the same host and coding and must therefore give the same tag.
        const QByteArray request = "GET /?s=Message.Message128.List HTTP/1.1\r\nHost: listen.example\r\n"
                                   "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n";
        const Reply here = TestHttp(m_server.port()).raw(request);
        const Reply there = TestHttp(other.port()).raw(request);
        QCOMPARE(here.status, 200);
        QVERIFY(!here.header("ETag").isEmpty());
        QCOMPARE(there.header("ETag"), here.header("ETag"));
        QByteArray elsewhere = request;
        elsewhere.replace("listen.example", "other.example");
        // Only the host differs here, and that alone must change the tag.
        QVERIFY(TestHttp(other.port()).raw(elsewhere).header("ETag") != here.header("ETag"));
        QCOMPARE(other.stop(), 0);
    }

    // The kept answers are per base address: however many hosts clients
    // name, each gets addresses under its own.
    void keptAnswersFollowHostHeader()
    {
        TestHttp http(m_server.port());
        // Sixty hosts, twice over. The second round is served from kept answers, which must still
        // carry each request's own host.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 60; ++i) {
                const QByteArray host = "host" + QByteArray::number(i) + ".example";
                const Reply reply = http.raw("GET /?s=Message.Messageen.List HTTP/1.1\r\nHost: " + host
                                             + "\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
                QCOMPARE(reply.status, 200);
                // The body is gzip-coded, so it is decoded before the first entry's address is
                // read.
                const QString url = QJsonDocument::fromJson(decoded(reply))
                                        .object().value(u"data").toArray().first().toObject().value(u"url").toString();
                QVERIFY2(url.startsWith(QStringLiteral("http://%1/media/32ke/").arg(QLatin1String(host))),
                         qPrintable(url));
            }
        }
    }

    void entriesMapToSharedRecordings_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("recording");
        // Each row names a recording that several catalogue numbers of one source share.
        QTest::newRow("32k long") << "32k" << "zh-2";
        QTest::newRow("32k short") << "32k" << "zh-s1";
        QTest::newRow("128k short") << "128k" << "zh-s2";
        QTest::newRow("32ke long") << "32ke" << "en-3";
        QTest::newRow("32ke short") << "32ke" << "en-s1";
    }

    void entriesMapToSharedRecordings()
    {
        QFETCH(QString, source);
        QFETCH(QString, recording);
        const QJsonObject pool =
            poolEntry(source, [&](const QJsonObject &o) { return o.value(u"recording").toString() == recording; });
        const QJsonArray numbers = pool.value(u"sampleNumbers").toArray();
        QVERIFY(numbers.size() >= 2);
        const QByteArray expected = fileBytes(pool.value(u"file").toString());
        QVERIFY(!expected.isEmpty());
        TestHttp http(m_server.port());
        for (const QJsonValue &n : numbers) {
            const Reply reply = http.get(QStringLiteral("/media/%1/%2.mp3").arg(source, n.toString()));
            QCOMPARE(reply.status, 200);
            // Every number must serve exactly the bytes of the shared recording's file.
            QVERIFY(reply.body == expected);
        }
        // A well-formed number that is not in the catalogue gives 404.
        QCOMPARE(http.get(QStringLiteral("/media/%1/99-9999.mp3").arg(source)).status, 404);
    }

    void shortRecordingsAreShort()
    {
        const QJsonObject manifest = ContentServerProcess::demoManifest();
        // Every source must have at least one short number, so rows that want a short recording
        // can find one.
        for (const char *source : {"32k", "128k", "32ke"})
            QVERIFY(!manifest.value(u"shortNumbers").toObject().value(QLatin1String(source)).toArray().isEmpty());
        for (const QJsonValue &v : manifest.value(u"pool").toArray()) {
            const QJsonObject o = v.toObject();
            const qint64 ms = o.value(u"durationMs").toInteger();
            // Short recordings last 5 to 20 seconds and long ones 55 to 120; on failure, the file
            // path names the entry.
            if (o.value(u"short").toBool())
                QVERIFY2(ms >= 5000 && ms <= 20000, qPrintable(o.value(u"file").toString()));
            else
                QVERIFY2(ms >= 55000 && ms <= 120000, qPrintable(o.value(u"file").toString()));
        }
    }

    void version()
    {
        TestHttp http(m_server.port());
        const Reply reply = http.get(QStringLiteral("/?s=Message.Version.Number"));
        QCOMPARE(reply.status, 200);
        // The answer when no versionAnswer option is set.
        QCOMPARE(reply.json().value(u"data").toString(), QStringLiteral("1.0.0"));
    }

    void addressesFollowHostHeader_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expectedBase");
        // The port and the IPv6 brackets of the Host header are kept as given.
        QTest::newRow("name and port") << "media.example:4321" << "http://media.example:4321";
        QTest::newRow("ipv6") << "[::1]:8731" << "http://[::1]:8731";
        // A Host value with a path and a query is not a host, so addresses fall back to the
        // server's own base.
        QTest::newRow("not a host") << "evil.example/x?y" << QString();
    }

    void addressesFollowHostHeader()
    {
        QFETCH(QString, host);
        QFETCH(QString, expectedBase);
        if (expectedBase.isEmpty())
            expectedBase = m_base;
        TestHttp http(m_server.port());
        const Reply reply = http.get(QStringLiteral("/?s=Message.Messageen.List"), {{"Host", host.toStdString()}});
        QCOMPARE(reply.status, 200);
        const QString url = reply.json().value(u"data").toArray().first().toObject().value(u"url").toString();
        QVERIFY2(url.startsWith(expectedBase + QStringLiteral("/media/32ke/")), qPrintable(url));
    }

    void publicUrlAndVersionOptions()
    {
        ContentServerProcess::Options options;
        options.publicUrl = QStringLiteral("https://demo.example:9000/");
        options.versionAnswer = QStringLiteral("2.1.0");
        ContentServerProcess server(options);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TestHttp http(server.port());
        QCOMPARE(http.get(QStringLiteral("/?s=Message.Version.Number")).json().value(u"data").toString(),
                 QStringLiteral("2.1.0"));
        const QJsonObject first =
            http.get(QStringLiteral("/?s=Message.Message.List")).json().value(u"data").toArray().first().toObject();
        // The first entry's number is reused to build both the expected media address and the
        // transcript request.
        const QString number = first.value(u"number").toString();
        QCOMPARE(first.value(u"url").toString(), QStringLiteral("https://demo.example:9000/media/32k/%1.mp3").arg(number));
        const QJsonObject book =
            http.operation(QStringLiteral("Message.Audiobook.Get"), {{"number", number}}).json().value(u"data").toObject();
        // Transcript addresses use the same public base as media addresses.
        QCOMPARE(book.value(u"url1").toString(), QStringLiteral("https://demo.example:9000/lrc/%1.lrc").arg(number));
        QCOMPARE(server.stop(), 0);
    }

    void transcripts_data()
    {
        QTest::addColumn<bool>("withExtension");
        QTest::addColumn<bool>("shortRecording");
        // The rows cover the four pairings of a long or short recording, with or without a second
        // non-Chinese transcript.
        QTest::newRow("long with extension") << true << false;
        QTest::newRow("long without extension") << false << false;
        QTest::newRow("short with extension") << true << true;
        QTest::newRow("short without extension") << false << true;
    }

    void transcripts()
    {
        QFETCH(bool, withExtension);
        QFETCH(bool, shortRecording);
        const QJsonObject pool = poolEntry(QStringLiteral("32k"), [&](const QJsonObject &o) {
            // Picks a 32k entry whose extension field is a string exactly when the row wants one.
            return o.value(u"extension").isString() == withExtension && o.value(u"short").toBool() == shortRecording;
        });
        QVERIFY(!pool.isEmpty());
        const QString number = pool.value(u"sampleNumbers").toArray().first().toString();

        TestHttp http(m_server.port());
        const Reply reply = http.operation(QStringLiteral("Message.Audiobook.Get"), {{"number", number}});
        QCOMPARE(reply.status, 200);
        const QJsonObject data = reply.json().value(u"data").toObject();
        // A missing or empty url2 both read as an empty string here.
        QCOMPARE(data.value(u"url1").toString(), m_base + QStringLiteral("/lrc/%1.lrc").arg(number));
        QCOMPARE(data.value(u"url2").toString(),
                 withExtension ? m_base + QStringLiteral("/lrc/%1-ext.lrc").arg(number) : QString());

        // Only the path is sent, so the address's host plays no part in fetching.
        const Reply main = http.get(QUrl(data.value(u"url1").toString()).path());
        QCOMPARE(main.status, 200);
        QCOMPARE(main.header("Content-Type"), QStringLiteral("text/plain; charset=utf-8"));
        QCOMPARE(main.body, fileBytes(pool.value(u"transcript").toString()));
        const auto lines = lrcLines(QString::fromUtf8(main.body));
        QCOMPARE(lines.size(), pool.value(u"lines").toInt());
        // The manifest gives the last start in milliseconds, while LRC keeps hundredths: 62347
        // becomes 62340.
        QCOMPARE(lines.last().first, pool.value(u"lastLineStartMs").toInteger() / 10 * 10);
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY(hasCjk(lines[i].second));
            // Lines must be Chinese and more than a second apart, and the last must start before
            // the recording ends.
            if (i > 0)
                QVERIFY(lines[i].first > lines[i - 1].first + 1000);
        }
        QVERIFY(lines.last().first < pool.value(u"durationMs").toInteger());

        if (withExtension) {
            const Reply ext = http.get(QUrl(data.value(u"url2").toString()).path());
            QCOMPARE(ext.status, 200);
            const auto extLines = lrcLines(QString::fromUtf8(ext.body));
            QCOMPARE(extLines.size(), lines.size());
            for (int i = 0; i < lines.size(); ++i) {
                // The extension transcript must have the same time tags, line for line, with
                // non-empty, non-Chinese text.
                QCOMPARE(extLines[i].first, lines[i].first);
                QVERIFY(!extLines[i].second.isEmpty() && !hasCjk(extLines[i].second));
            }
        } else {
            // Without an extension, the -ext address does not exist.
            QCOMPARE(http.get(QStringLiteral("/lrc/%1-ext.lrc").arg(number)).status, 404);
        }
    }

    void transcriptOfUnknownNumber()
    {
        TestHttp http(m_server.port());
        const Reply reply = http.operation(QStringLiteral("Message.Audiobook.Get"), {{"number", "99-9999"}});
        // An unknown number gives 404 with no data field, and its transcript address gives 404
        // too.
        QCOMPARE(reply.status, 404);
        QVERIFY(!reply.json().contains(u"data"));
        QCOMPARE(http.get(QStringLiteral("/lrc/99-9999.lrc")).status, 404);
    }

private:
    // Shared by every test of the class and started in initTestCase.
    ContentServerProcess m_server;
    QString m_base;
};

QTEST_GUILESS_MAIN(TestCatalogueApi)
#include "tst_catalogueapi.moc"

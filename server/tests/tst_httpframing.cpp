// The request framer on its own: hostile and odd requests, each framed at
// once and fed in two parts at every split, must come to what is expected
// and keep the framer's promises (FramingChecks.h, which the fuzz target
// checks on random bytes too).

#include "FramingChecks.h"

#include <QtTest>

using halvane::server::FramingLimits;
using halvane::server::frameRequest;
using halvane::server::RequestFramer;
using State = halvane::server::RequestFramer::State;

Q_DECLARE_METATYPE(State)

namespace {

FramingLimits smallLimits()
{
    FramingLimits limits;
    limits.maxHeaderBytes = 256;
    limits.maxHeaders = 4;
    limits.maxBody = 64;
    limits.maxRequestLine = 64;
    return limits;
}

QByteArray bytes(const char *text, int size = -1)
{
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

} // namespace

class TestHttpFraming : public QObject {
    Q_OBJECT

private slots:
    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("head"); // for a whole request
        QTest::addColumn<QByteArray>("body");

        const QByteArray get = "GET / HTTP/1.1\r\n";
        QTest::newRow("plain GET") << get + "Host: a\r\n\r\n" << State::Done << 0
                                   << get + "Host: a\r\n\r\n" << QByteArray();
        QTest::newRow("blank lines before") << "\r\n\n" + get + "\r\n" << State::Done << 0 << get + "\r\n"
                                            << QByteArray();
        QTest::newRow("bare LF line ends") << bytes("GET / HTTP/1.1\nHost: a\n\n") << State::Done << 0
                                           << get + "Host: a\r\n\r\n" << QByteArray();
        QTest::newRow("head not yet whole") << get + "Host: a\r\n" << State::Head << 0 << QByteArray()
                                            << QByteArray();
        QTest::newRow("body not yet whole") << get + "Content-Length: 5\r\n\r\nab" << State::Body << 0
                                            << QByteArray() << QByteArray();
        QTest::newRow("length") << get + "Content-Length: 3\r\n\r\nabcGET" << State::Done << 0
                                << get + "Content-Length: 3\r\n\r\n" << QByteArray("abc");
        QTest::newRow("length 0") << get + "Content-Length: 0\r\n\r\n" << State::Done << 0
                                  << get + "Content-Length: 0\r\n\r\n" << QByteArray();
        QTest::newRow("the same length in a list") << get + "Content-Length: 3, 3\r\n\r\nabc" << State::Done << 0
                                                   << get + "Content-Length: 3\r\n\r\n" << QByteArray("abc");
        QTest::newRow("chunked with extension and trailer")
            << get + "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n2;x=y\r\nab\r\n1\nc\n0\r\nT: 1\r\n\r\n"
            << State::Done << 0 << get + "Content-Length: 3\r\n\r\n" << QByteArray("abc");
        QTest::newRow("range renamed") << get + "Range: bytes=0-1\r\n\r\n" << State::Done << 0
                                       << get + "Halvane-Range: bytes=0-1\r\n\r\n" << QByteArray();
        QTest::newRow("a client's own forwarded range dropped")
            << get + "Halvane-Range: bytes=0-1\r\n\r\n" << State::Done << 0 << get + "\r\n" << QByteArray();
        QTest::newRow("escaped range unreadable")
            << get + "Range: bytes=%30-1\r\nIf-Range: \"a%00\"\r\n\r\n" << State::Done << 0
            << get + "Halvane-Range: unreadable\r\nIf-Range: unreadable\r\n\r\n" << QByteArray();
        QTest::newRow("NUL in a range unreadable")
            << get + bytes("Range: bytes=0-\0\r\n\r\n", 20) << State::Done << 0
            << get + "Halvane-Range: unreadable\r\n\r\n" << QByteArray();

        QTest::newRow("no target") << bytes("GET  HTTP/1.1\r\n\r\n") << State::Refused << 400 << QByteArray()
                                   << QByteArray();
        QTest::newRow("three spaces") << bytes("GET / x HTTP/1.1\r\n\r\n") << State::Refused << 400
                                      << QByteArray() << QByteArray();
        QTest::newRow("folded header") << get + "A: 1\r\n 2\r\n\r\n" << State::Refused << 400 << QByteArray()
                                       << QByteArray();
        QTest::newRow("no colon") << get + "A 1\r\n\r\n" << State::Refused << 400 << QByteArray()
                                  << QByteArray();
        QTest::newRow("NUL in a name") << get + bytes("A\0B: 1\r\n\r\n", 10) << State::Refused << 400
                                       << QByteArray() << QByteArray();
        QTest::newRow("control character in a name") << get + "A\x01" "B: 1\r\n\r\n" << State::Refused << 400
                                                     << QByteArray() << QByteArray();
        QTest::newRow("two lengths") << get + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab" << State::Refused
                                     << 400 << QByteArray() << QByteArray();
        QTest::newRow("length with sign") << get + "Content-Length: +1\r\n\r\na" << State::Refused << 400
                                          << QByteArray() << QByteArray();
        QTest::newRow("19-digit length") << get + "Content-Length: 1000000000000000000\r\n\r\n" << State::Refused
                                         << 400 << QByteArray() << QByteArray();
        QTest::newRow("length and chunked") << get + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            << State::Refused << 400 << QByteArray() << QByteArray();
        QTest::newRow("chunked twice") << get + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       << State::Refused << 501 << QByteArray() << QByteArray();
        QTest::newRow("gzip") << get + "Transfer-Encoding: gzip\r\n\r\n" << State::Refused << 501 << QByteArray()
                              << QByteArray();
        QTest::newRow("length over the body limit") << get + "Content-Length: 65\r\n\r\n" << State::Refused << 413
                                                    << QByteArray() << QByteArray();
        QTest::newRow("chunks over the body limit")
            << get + "Transfer-Encoding: chunked\r\n\r\n20\r\n" + QByteArray(32, 'a') + "\r\n21\r\n"
            << State::Refused << 413 << QByteArray() << QByteArray();
        QTest::newRow("chunk size overflow") << get + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n"
                                             << State::Refused << 400 << QByteArray() << QByteArray();
        QTest::newRow("chunk size no number") << get + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << State::Refused
                                              << 400 << QByteArray() << QByteArray();
        QTest::newRow("chunk without its line end")
            << get + "Transfer-Encoding: chunked\r\n\r\n1\r\naX\r\n" << State::Refused << 400 << QByteArray()
            << QByteArray();
        QTest::newRow("endless chunk size line")
            << get + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(1100, '0') << State::Refused << 400
            << QByteArray() << QByteArray();
        QTest::newRow("trailer flood")
            << get + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray("T: 1\r\n").repeated(5) + "\r\n"
            << State::Refused << 431 << QByteArray() << QByteArray();
        QTest::newRow("request line too long") << "GET /" + QByteArray(70, 'a') + " HTTP/1.1\r\n\r\n"
                                               << State::Refused << 414 << QByteArray() << QByteArray();
        QTest::newRow("request line too long, no end yet") << "GET /" + QByteArray(70, 'a') << State::Refused
                                                           << 414 << QByteArray() << QByteArray();
        QTest::newRow("the longest request line") << "GET /" + QByteArray(48, 'a') + " HTTP/1.1\r\n\r\n"
                                                  << State::Done << 0
                                                  << "GET /" + QByteArray(48, 'a') + " HTTP/1.1\r\n\r\n"
                                                  << QByteArray();
        QTest::newRow("too many headers") << get + QByteArray("A: 1\r\n").repeated(5) + "\r\n" << State::Refused
                                          << 431 << QByteArray() << QByteArray();
        QTest::newRow("head too large") << get + "A: " + QByteArray(250, 'a') + "\r\n\r\n" << State::Refused
                                        << 431 << QByteArray() << QByteArray();
        QTest::newRow("endless header line") << get + "A: " + QByteArray(300, 'a') << State::Refused << 431
                                             << QByteArray() << QByteArray();
    }

    void hostileRequests()
    {
        QFETCH(QByteArray, input);
        QFETCH(State, state);
        QFETCH(int, status);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        const FramingLimits limits = smallLimits();
        const std::string_view view(input.constData(), std::size_t(input.size()));

        const auto framing = frameRequest(view, limits);
        QCOMPARE(framing.state, state);
        QCOMPARE(framing.status, status);
        if (state == State::Done) {
            QCOMPARE(QByteArray::fromStdString(framing.request.head), head);
            QCOMPARE(QByteArray::fromStdString(framing.request.body), body);
        }
        for (std::size_t split = 0; split <= view.size(); ++split) {
            const std::string broken = halvane::server::checks::check(view, split, limits);
            QVERIFY2(broken.empty(), qPrintable(QStringLiteral("split at %1: %2").arg(split).arg(broken.c_str())));
        }
    }

    // Requests one after another on a connection: each is framed on its
    // own, and the next one's bytes stay for it.
    void requestsFollowEachOther()
    {
        RequestFramer framer(smallLimits());
        std::string in = "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nxyGET /b HTTP/1.1\r\n\r\nGET /c";
        QCOMPARE(framer.feed(in), State::Done);
        auto first = framer.take();
        QCOMPARE(first.target, std::string("/a"));
        QCOMPARE(first.body, std::string("xy"));
        QCOMPARE(framer.feed(in), State::Done);
        QCOMPARE(framer.take().target, std::string("/b"));
        QCOMPARE(framer.feed(in), State::Head);
        QCOMPARE(in, std::string("GET /c"));
    }
};

QTEST_GUILESS_MAIN(TestHttpFraming)
#include "tst_httpframing.moc"

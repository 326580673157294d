// Two server instances over one PostgreSQL store, behind one nginx: a
// listening record saved on one instance is found by its code on the other,
// and through the one address whichever instance answers, also with one of
// them down.

#include "ContentServerProcess.h"
#include "NginxProcess.h"
#include "PostgresProcess.h"
#include "TestHttp.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

const QRegularExpression kCode(QStringLiteral("^[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{8}$"));

QString save(quint16 port, const QString &list)
{
    const Reply reply = TestHttp(port).operation(QStringLiteral("Message.Listened.Save"),
                                                 {{"userid", "12345"}, {"list", list}});
    // A non-200 reply returns "status N" instead of a code, which then fails the kCode check with
    // that text shown.
    return reply.status == 200 ? reply.json().value(u"data").toObject().value(u"id").toString()
                               : QStringLiteral("status %1").arg(reply.status);
}

QJsonValue get(quint16 port, const QString &code)
{
    const Reply reply = TestHttp(port).operation(QStringLiteral("Message.Listened.Get"), {{"userid", code}});
    // A failed Get becomes a string, so the QCOMPARE against the list fails with the status
    // instead of comparing an empty value.
    if (reply.status != 200)
        return QStringLiteral("status %1").arg(reply.status);
    return reply.json().value(u"data").toObject().value(u"list");
}

} // namespace

class TestSharedInstances : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_postgres.start(), qPrintable(m_postgres.errorString()));
        QVERIFY2(m_postgres.createDatabase(QStringLiteral("halvane")), qPrintable(m_postgres.errorString()));
        for (auto &server : m_servers) {
            ContentServerProcess::Options options;
            // Both servers get the same store URL, so a record written by either one is visible to
            // the other.
            options.storeFile = m_postgres.url(QStringLiteral("halvane"));
            options.extraArguments = {"--trusted-proxy", "127.0.0.1"};
            server = std::make_unique<ContentServerProcess>(options);
            QVERIFY2(server->start(), qPrintable(server->errorString()));
        }
        m_nginx = std::make_unique<NginxProcess>(
            NginxProcess::Options{{}, {m_servers[0]->port(), m_servers[1]->port()}, 1, {}});
        QVERIFY2(m_nginx->start(), qPrintable(m_nginx->errorString()));
    }

    void recordMovesBetweenInstances_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("first to second") << 0 << 1;
        QTest::newRow("second to first") << 1 << 0;
    }

    void recordMovesBetweenInstances()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        // The list ends in the source index, so the two rows save different lists, for example
        // "47-0101,47-0113,0" for the first row.
        const QString list = QStringLiteral("47-0101,47-0113,%1").arg(from);
        const QString code = save(m_servers[from]->port(), list);
        QVERIFY2(kCode.match(code).hasMatch(), qPrintable(code));
        QCOMPARE(get(m_servers[to]->port(), code).toString(), list);
        // A lowercased code must find the same record.
        QCOMPARE(get(m_servers[to]->port(), code.toLower()).toString(), list);
        // ZZZZZZZZ fits the pattern, but no record is saved under it, so the reply's list is
        // expected to be null.
        QVERIFY(get(m_servers[to]->port(), QStringLiteral("ZZZZZZZZ")).isNull());
    }

    // Through the one address each request may go to either instance.
    void recordMovesThroughOneAddress()
    {
        QStringList codes;
        for (int i = 0; i < 8; ++i) {
            // The padded argument gives the lists "48-0100" through "48-0107".
            codes << save(m_nginx->port(), QStringLiteral("48-01%1").arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY2(kCode.match(codes.last()).hasMatch(), qPrintable(codes.last()));
        }
        // Eight distinct codes: no two saves were given the same code.
        QCOMPARE(QSet<QString>(codes.begin(), codes.end()).size(), codes.size());
        for (int i = 0; i < 8; ++i)
            QCOMPARE(get(m_nginx->port(), codes[i]).toString(), QStringLiteral("48-01%1").arg(i, 2, 10, QLatin1Char('0')));
        // The earlier test left one successful save in each server's log, so a count of at least
        // two shows that nginx sent at least one of these eight saves to each server.
        for (const auto &server : m_servers)
            QVERIFY2(server->log().count(QStringLiteral("Message.Listened.Save 200")) >= 2, qPrintable(server->log()));
    }

    // One instance stops: the other answers everything, including what the
    // stopped one saved.
    void oneInstanceDown()
    {
        const QString code = save(m_servers[0]->port(), QStringLiteral("49-0101"));
        QVERIFY(kCode.match(code).hasMatch());
        // The test expects stop() to return 0.
        QCOMPARE(m_servers[0]->stop(), 0);
        for (int i = 0; i < 4; ++i) {
            // With the first server down, nginx must send every request to the second one.
            QCOMPARE(get(m_nginx->port(), code).toString(), QStringLiteral("49-0101"));
            const QString fresh = save(m_nginx->port(), QStringLiteral("49-02%1").arg(i));
            QVERIFY2(kCode.match(fresh).hasMatch(), qPrintable(fresh));
            // Asking the second server directly shows that the save made through nginx landed in
            // the shared store.
            QCOMPARE(get(m_servers[1]->port(), fresh).toString(), QStringLiteral("49-02%1").arg(i));
        }
        QCOMPARE(TestHttp(m_nginx->port()).get(QStringLiteral("/?s=Message.Message.List")).status, 200);
        // The first server is restarted so that both servers are up again.
        QVERIFY2(m_servers[0]->start(), qPrintable(m_servers[0]->errorString()));
    }

private:
    PostgresProcess m_postgres;
    std::unique_ptr<ContentServerProcess> m_servers[2];
    std::unique_ptr<NginxProcess> m_nginx;
};

QTEST_GUILESS_MAIN(TestSharedInstances)
#include "tst_sharedinstances.moc"

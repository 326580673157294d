// Uploading and downloading listening records through the real server, with
// its clock under the test's control; every test against both stores (a
// SQLite file, and a PostgreSQL server that the test starts).

#include "ContentServerProcess.h"
#include "PostgresProcess.h"
#include "TestHttp.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <map>
#include <thread>

namespace {

const QRegularExpression kCode(QStringLiteral("^[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{8}$"));

// The trailing Z makes the parsed time UTC, so the expiry rows do not depend on the machine's time
// zone.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// What the app sends as userid: a random number followed by the time in ms.
QString uploadId()
{
    // The random part is 0 to 9999, so 1 to 4 digits, and the time comes from the real clock, not
    // the server's fake one: e.g. 4217 and 1710072000000 give 42171710072000000.
    return QString::number(QRandomGenerator::global()->bounded(10000))
        + QString::number(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

class TestListenedTransfer : public QObject {
    Q_OBJECT

    // Returns the code, or an empty text after a failed check.
    QString save(TestHttp &http, const QString &list)
    {
        // The userid sent on save is a fresh value, not a code; the new code comes back as
        // data.id.
        const Reply reply =
            http.operation(QStringLiteral("Message.Listened.Save"), {{"userid", uploadId()}, {"list", list}});
        // An empty text never matches kCode, so the callers' kCode checks also catch a failed
        // save.
        if (reply.status != 200)
            return {};
        return reply.json().value(u"data").toObject().value(u"id").toString();
    }

    // The list member of the answer: a text, or null.
    QJsonValue get(TestHttp &http, const QString &code)
    {
        // On Get, userid carries the code to look up.
        const Reply reply = http.operation(QStringLiteral("Message.Listened.Get"), {{"userid", code}});
        if (reply.status != 200)
            return QJsonValue::Undefined;
        const QJsonObject data = reply.json().value(u"data").toObject();
        // A missing member gives undefined, not null, so a test that expects null fails when list
        // is absent instead of passing.
        return data.contains(u"list") ? data.value(u"list") : QJsonValue::Undefined;
    }

private slots:
    // Global data: every test function runs once per row, and init reads the row with
    // QFETCH_GLOBAL.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("store");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

    // One server per store, started when its first test runs.
    void init()
    {
        QFETCH_GLOBAL(QString, store);
        // operator[] inserts an empty pointer on the first lookup for a store, and that empty
        // pointer marks the store's server as not yet started.
        std::unique_ptr<ContentServerProcess> &server = m_servers[store];
        if (!server) {
            ContentServerProcess::Options options;
            // The fake clock lets setNow move the server's time, and the start time equals the
            // time init resets to.
            options.fakeClock = true;
            options.now = utc("2024-03-10T12:00:00.000Z");
            // These tests save and miss far more often than a person would, all
            // from one address and within one minute of the fake clock; the
            // per-address limits have their own tests.
            options.extraArguments = {"--max-saves", "100000", "--max-failed-lookups", "100000"};
            // Only the PostgreSQL row starts the database process and creates a database; the
            // SQLite row leaves storeFile as it is.
            if (store == u"postgresql") {
                QVERIFY2(m_postgres.start(), qPrintable(m_postgres.errorString()));
                QVERIFY2(m_postgres.createDatabase(QStringLiteral("transfer")), qPrintable(m_postgres.errorString()));
                // For PostgreSQL, storeFile carries a connection URL to the new database instead
                // of a file path.
                options.storeFile = m_postgres.url(QStringLiteral("transfer"));
            }
            server = std::make_unique<ContentServerProcess>(options);
            QVERIFY2(server->start(), qPrintable(server->errorString()));
        }
        m_server = server.get();
        // Every test starts at noon, so a test that moves the clock, such as expiresAtUtcMidnight,
        // does not carry its time into the next test.
        m_server->setNow(utc("2024-03-10T12:00:00.000Z"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("typed"); // how the code is typed back: %1 is the code
        QTest::newRow("two numbers") << "47-0412,48-0101M" << "%1";
        QTest::newRow("one number") << "65-1231E" << "%1";
        // An empty list must still get a code and come back as an empty text, not null.
        QTest::newRow("empty record") << "" << "%1";
        // The stored text comes back byte for byte: nothing is split, trimmed, sorted or
        // deduplicated.
        QTest::newRow("duplicates and blanks kept") << "12,34,34, 56" << "%1";
        // "lower" is a marker handled in roundTrip, not a format string.
        QTest::newRow("typed in lower case") << "47-0412" << "lower";
        QTest::newRow("typed with blanks around") << "47-0412" << "  %1 ";

        // The whole catalogue listened to.
        QFile f(ContentServerProcess::demoContentDir() + QStringLiteral("/catalogue/32k.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList numbers;
        // Builds the longest list a user could send: every number in the demo catalogue, joined by
        // commas.
        for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).object().value(u"entries").toArray())
            numbers << v.toObject().value(u"number").toString();
        QTest::newRow("whole catalogue") << numbers.join(u',') << "%1";
    }

    void roundTrip()
    {
        QFETCH(QString, list);
        QFETCH(QString, typed);
        TestHttp http(m_server->port());
        const QString code = save(http, list);
        // The check prints the code, so a failure shows what came back, or an empty text if the
        // save failed.
        QVERIFY2(kCode.match(code).hasMatch(), qPrintable(code));
        // For example, code ABCD2345 with "  %1 " becomes "  ABCD2345 ", and with "lower" it
        // becomes abcd2345.
        typed = typed == u"lower" ? code.toLower() : typed.arg(code);
        const QJsonValue stored = get(http, typed);
        // isString rules out both null (code not found) and undefined (failed request).
        QVERIFY(stored.isString());
        QCOMPARE(stored.toString(), list);
    }

    void unknownCodeGivesNull_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("well-formed, never handed out") << "ZZZZZZZZ";
        QTest::newRow("the app's initial value") << "nothing";
        QTest::newRow("empty") << "";
        // Holds 0, O, 1 and I, which are all left out of kCode's alphabet.
        QTest::newRow("look-alike characters") << "0O1I00OO";
        // Nine characters, one more than kCode allows.
        QTest::newRow("too long") << "ABCDEFGHJ";
        QTest::newRow("the old, shorter length") << "ABCDEF";
    }

    void unknownCodeGivesNull()
    {
        QFETCH(QString, code);
        TestHttp http(m_server->port());
        const QJsonValue list = get(http, code);
        // An unknown or malformed code must give an explicit JSON null with status 200, because
        // get turns any error status into undefined.
        QVERIFY(list.isNull());
    }

    void expiresAtUtcMidnight_data()
    {
        QTest::addColumn<QDateTime>("savedAt");
        QTest::addColumn<QDateTime>("readAt");
        QTest::addColumn<bool>("alive");
        // A code lives until the next UTC midnight, not for 24 hours: this row lives for almost a
        // day, while the next dies after one millisecond.
        QTest::newRow("saved at 00:00, read at 23:59:59.999")
            << utc("2024-03-10T00:00:00.000Z") << utc("2024-03-10T23:59:59.999Z") << true;
        QTest::newRow("saved at 23:59:59.999, read at 00:00")
            << utc("2024-03-10T23:59:59.999Z") << utc("2024-03-11T00:00:00.000Z") << false;
        QTest::newRow("saved at noon, read the next noon")
            << utc("2024-03-10T12:00:00.000Z") << utc("2024-03-11T12:00:00.000Z") << false;
        QTest::newRow("across a month and a year")
            << utc("2024-12-31T23:30:00.000Z") << utc("2025-01-01T00:00:00.001Z") << false;
        // Read on the same leap day, 2024-02-29, so it is still alive.
        QTest::newRow("leap day lives until March 1st")
            << utc("2024-02-29T08:00:00.000Z") << utc("2024-02-29T23:59:00.000Z") << true;
    }

    void expiresAtUtcMidnight()
    {
        QFETCH(QDateTime, savedAt);
        QFETCH(QDateTime, readAt);
        QFETCH(bool, alive);
        TestHttp http(m_server->port());
        // The clock is set before the save, so the expiry day comes from savedAt; it is moved to
        // readAt only for the read.
        m_server->setNow(savedAt);
        const QString code = save(http, QStringLiteral("47-0412"));
        QVERIFY(kCode.match(code).hasMatch());
        m_server->setNow(readAt);
        const QJsonValue list = get(http, code);
        // An expired code reads as null, just like one that was never handed out.
        if (alive)
            QCOMPARE(list.toString(), QStringLiteral("47-0412"));
        else
            QVERIFY(list.isNull());
    }

    void laterSaveDoesNotTouchEarlierCode()
    {
        TestHttp http(m_server->port());
        const QString first = save(http, QStringLiteral("1,2"));
        const QString second = save(http, QStringLiteral("3"));
        QVERIFY(kCode.match(first).hasMatch());
        QVERIFY(kCode.match(second).hasMatch());
        // The two saves give distinct codes, and each one still reads back its own list.
        QVERIFY(first != second);
        QCOMPARE(get(http, first).toString(), QStringLiteral("1,2"));
        QCOMPARE(get(http, second).toString(), QStringLiteral("3"));
    }

    void codesAreUniqueAcrossManySaves()
    {
        // Several clients at once, each saving its own lists.
        constexpr int kClients = 4;
        // 4 × 60 = 240 codes in all, each checked for shape and uniqueness.
        constexpr int kSavesEach = 60;
        QVector<QStringList> codes(kClients);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            // Each thread has its own connection and writes only codes[c], so no two threads
            // append to the same list.
            clients.emplace_back([&, c] {
                TestHttp http(m_server->port());
                for (int i = 0; i < kSavesEach; ++i)
                    codes[c] << save(http, QStringLiteral("%1-%2").arg(c).arg(i));
            });
        }
        // All threads are joined before any code is read.
        for (auto &t : clients)
            t.join();

        QSet<QString> seen;
        for (const QStringList &list : codes) {
            for (const QString &code : list) {
                QVERIFY2(kCode.match(code).hasMatch(), qPrintable(code));
                // A code repeated by any client fails here, naming the code.
                QVERIFY2(!seen.contains(code), qPrintable(code));
                seen.insert(code);
            }
        }
        QCOMPARE(seen.size(), kClients * kSavesEach);
        // This spot-checks i = 0, 17, 34 and 51 for each client; e.g. client 2, save 34 must read
        // "2-34".
        TestHttp http(m_server->port());
        for (int c = 0; c < kClients; ++c)
            for (int i = 0; i < kSavesEach; i += 17)
                QCOMPARE(get(http, codes[c][i]).toString(), QStringLiteral("%1-%2").arg(c).arg(i));
    }

    void survivesRestart()
    {
        TestHttp before(m_server->port());
        const QString code = save(before, QStringLiteral("50-0101,51-0202"));
        QVERIFY(kCode.match(code).hasMatch());
        // stop returns the process's exit status, and 0 means a clean shutdown.
        QCOMPARE(m_server->stop(), 0);
        QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
        // The new connection reads port() again after the restart, and the list must now come from
        // the store.
        TestHttp after(m_server->port());
        QCOMPARE(get(after, code).toString(), QStringLiteral("50-0101,51-0202"));
    }

private:
    // Started only when the postgresql row first reaches init.
    PostgresProcess m_postgres;
    // One server per store name, kept across tests and owned here until the test object ends.
    std::map<QString, std::unique_ptr<ContentServerProcess>> m_servers;
    // Not owned: it points at the current store's server inside m_servers and is set by init.
    ContentServerProcess *m_server = nullptr;
};

QTEST_GUILESS_MAIN(TestListenedTransfer)
#include "tst_listenedtransfer.moc"

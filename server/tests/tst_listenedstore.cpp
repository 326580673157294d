// The listening-record stores on their own, each test against both kinds: a
// SQLite file and a real PostgreSQL server of the test's own. Two store
// objects over one database stand for two servers sharing it.

#include "ListenedStoreFactory.h"
#include "PostgresProcess.h"
#include "TransferCode.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <future>
#include <thread>

using namespace halvane::server;

namespace {

std::int64_t utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Codes from a short list, in order, then nothing.
ListenedStore::CodeSource codesFrom(std::vector<std::string> codes)
{
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return [codes = std::move(codes), next]() -> std::optional<std::string> {
        const std::size_t i = (*next)++;
        if (i >= codes.size())
            return std::nullopt;
        return codes[i];
    };
}

} // namespace

class TestListenedStore : public QObject {
    Q_OBJECT

    // A fresh, empty store location of the current kind.
    QString newLocation()
    {
        if (m_kind == u"sqlite")
            return m_dir.filePath(QStringLiteral("store-%1.sqlite").arg(++m_made));
        if (!m_postgres) {
            m_postgres = std::make_unique<PostgresProcess>();
            if (!m_postgres->start())
                return QStringLiteral("error: ") + m_postgres->errorString();
        }
        const QString name = QStringLiteral("store%1").arg(++m_made);
        if (!m_postgres->createDatabase(name))
            return QStringLiteral("error: ") + m_postgres->errorString();
        return m_postgres->url(name);
    }

    std::unique_ptr<ListenedStore> openStore(const QString &location, Clock clock = {})
    {
        if (!clock)
            clock = [this] { return m_now.load(); };
        std::string error;
        auto store = openListenedStore(location.toStdString(), clock, &error);
        if (!store)
            qWarning("%s", error.c_str());
        return store;
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << "sqlite";
        // Not skipped when PostgreSQL is missing: CI installs it, and a
        // missing server must show as a failure.
        QTest::newRow("postgresql") << "postgresql";
    }

    void init()
    {
        QFETCH_GLOBAL(QString, kind);
        m_kind = kind;
        m_now = utc("2024-03-10T12:00:00.000Z");
    }

    void saveAndGet()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        auto store = openStore(location);
        QVERIFY(store);
        const auto saved = store->save("47-0412,48-0101M, 12,,");
        QVERIFY2(saved.code, saved.error.c_str());
        QVERIFY(normalizeTransferCode(*saved.code) == saved.code);

        for (const std::string &typed : {*saved.code, "  " + *saved.code + "\t",
                                         QString::fromStdString(*saved.code).toLower().toStdString()}) {
            const auto found = store->get(typed);
            QVERIFY2(found.ok, found.error.c_str());
            QVERIFY(found.list);
            QCOMPARE(*found.list, std::string("47-0412,48-0101M, 12,,"));
        }
        const auto empty = store->save("");
        QVERIFY(empty.code);
        QCOMPARE(store->get(*empty.code).list, std::optional<std::string>(""));

        for (const char *missing : {"ZZZZZZZZ", "nothing", "", "0O1I00OO"}) {
            const auto found = store->get(missing);
            QVERIFY2(found.ok, missing);
            QVERIFY2(!found.list, missing);
        }
    }

    void expiresAtUtcMidnight_data()
    {
        QTest::addColumn<QString>("savedAt");
        QTest::addColumn<QString>("readAt");
        QTest::addColumn<bool>("alive");
        QTest::newRow("00:00 to 23:59:59.999") << "2024-03-10T00:00:00.000Z" << "2024-03-10T23:59:59.999Z" << true;
        QTest::newRow("23:59:59.999 to 00:00") << "2024-03-10T23:59:59.999Z" << "2024-03-11T00:00:00.000Z" << false;
        QTest::newRow("across a year") << "2024-12-31T23:30:00.000Z" << "2025-01-01T00:00:00.001Z" << false;
    }

    void expiresAtUtcMidnight()
    {
        QFETCH(QString, savedAt);
        QFETCH(QString, readAt);
        QFETCH(bool, alive);
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        auto store = openStore(location);
        QVERIFY(store);
        m_now = utc(qPrintable(savedAt));
        const auto saved = store->save("47-0412");
        QVERIFY2(saved.code, saved.error.c_str());
        m_now = utc(qPrintable(readAt));
        const auto found = store->get(*saved.code);
        QVERIFY(found.ok);
        QCOMPARE(found.list.has_value(), alive);
    }

    // The day's quota counts what every server sharing the store saved, also
    // when they save at the same time.
    void quotaHoldsAcrossStoresSavingAtOnce()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        std::unique_ptr<ListenedStore> stores[] = {openStore(location), openStore(location)};
        QVERIFY(stores[0] && stores[1]);
        for (auto &store : stores)
            store->setQuota(10, 1 << 20);

        std::atomic<int> saved{0};
        std::atomic<int> full{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    const auto r = stores[t % 2]->save("1,2,3");
                    (r.code ? saved : r.full ? full : failed)++;
                    if (!r.code && !r.full)
                        qWarning("%s", r.error.c_str());
                }
            });
        }
        for (auto &t : threads)
            t.join();
        QCOMPARE(failed.load(), 0);
        QCOMPARE(saved.load(), 10);
        QCOMPARE(full.load(), 20);

        // The next day starts empty.
        m_now = utc("2024-03-11T00:00:00.000Z");
        QVERIFY(stores[1]->save("4").code);
    }

    // Another server saves while this one has counted but not yet inserted
    // (the moment this one draws its code): the quota still holds, because
    // a save is one write transaction that the other one waits for.
    void quotaHoldsWhenAnotherSaveComesBetween()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        auto first = openStore(location);
        auto second = openStore(location);
        QVERIFY(first && second);
        first->setQuota(1, 1 << 20);
        second->setQuota(1, 1 << 20);

        std::future<ListenedStore::SaveResult> other;
        first->setCodeSource([&]() -> std::optional<std::string> {
            if (!other.valid()) {
                other = std::async(std::launch::async, [&] { return second->save("second"); });
                // Gives it the time to finish, should nothing hold it back.
                other.wait_for(std::chrono::milliseconds(500));
            }
            return newTransferCode();
        });
        const auto mine = first->save("first");
        QVERIFY(other.valid());
        const auto theirs = other.get();
        QVERIFY2(mine.code, mine.error.c_str());
        QVERIFY2(!theirs.code, "both saves passed a quota of one entry");
        QVERIFY(theirs.full);
    }

    void quotaCountsBytes()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        auto store = openStore(location);
        QVERIFY(store);
        store->setQuota(100, 10);
        QVERIFY(store->save("12345,789").code); // 9 bytes
        const auto refused = store->save("12");
        QVERIFY(!refused.code);
        QVERIFY(refused.full);
        QVERIFY(store->save("1").code);
    }

    // A code that another server already gave out is never given again: the
    // database refuses it, and the store draws another one.
    void takenCodeIsDrawnAgain()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        auto first = openStore(location);
        auto second = openStore(location);
        QVERIFY(first && second);
        first->setCodeSource(codesFrom({"AAAAAAAA"}));
        second->setCodeSource(codesFrom({"AAAAAAAA", "AAAAAAAA", "BBBBBBBB"}));

        const auto a = first->save("from the first");
        QCOMPARE(a.code, std::optional<std::string>("AAAAAAAA"));
        const auto b = second->save("from the second");
        QCOMPARE(b.code, std::optional<std::string>("BBBBBBBB"));
        QCOMPARE(second->get("AAAAAAAA").list, std::optional<std::string>("from the first"));
        QCOMPARE(first->get("BBBBBBBB").list, std::optional<std::string>("from the second"));

        // Every draw taken: a clear failure, nothing overwritten.
        second->setCodeSource(codesFrom(std::vector<std::string>(32, "AAAAAAAA")));
        const auto none = second->save("lost");
        QVERIFY(!none.code);
        QVERIFY(!none.full);
        QVERIFY(!none.error.empty());
        QCOMPARE(first->get("AAAAAAAA").list, std::optional<std::string>("from the first"));
    }

    // Many saves at once through two stores, from a code space small enough
    // that draws collide often: every code is handed out once.
    void codesUniqueUnderConcurrentCollisions()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        std::unique_ptr<ListenedStore> stores[] = {openStore(location), openStore(location)};
        QVERIFY(stores[0] && stores[1]);
        // 1,024 possible codes for 240 saves.
        auto smallSpace = []() -> std::optional<std::string> {
            const auto full = newTransferCode();
            if (!full)
                return std::nullopt;
            return "AAAAAA" + full->substr(0, 2);
        };
        for (auto &store : stores)
            store->setCodeSource(smallSpace);

        constexpr int kThreads = 6;
        constexpr int kEach = 40;
        std::vector<std::vector<std::string>> codes(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    const auto r = stores[t % 2]->save(std::to_string(t) + "-" + std::to_string(i));
                    codes[t].push_back(r.code ? *r.code : "failed: " + r.error);
                }
            });
        }
        for (auto &t : threads)
            t.join();
        QSet<QString> seen;
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kEach; ++i) {
                const QString code = QString::fromStdString(codes[t][i]);
                QVERIFY2(!code.startsWith(u"failed"), qPrintable(code));
                QVERIFY2(!seen.contains(code), qPrintable(code));
                seen.insert(code);
                QCOMPARE(stores[(t + 1) % 2]->get(codes[t][i]).list,
                         std::optional<std::string>(std::to_string(t) + "-" + std::to_string(i)));
            }
        }
    }

    void closedStoreFails()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        auto store = openStore(location);
        QVERIFY(store);
        const auto saved = store->save("1");
        QVERIFY(saved.code);
        store->close();
        const auto again = store->save("2");
        QVERIFY(!again.code);
        QVERIFY(!again.error.empty());
        QVERIFY(!store->get(*saved.code).ok);
    }

    // The database restarting (an upgrade, a failover) costs no request:
    // the store connects anew.
    void survivesDatabaseRestart()
    {
        const QString location = newLocation();
        QVERIFY2(!location.startsWith(u"error: "), qPrintable(location));
        if (m_kind == u"sqlite")
            QSKIP("a SQLite file has no server to restart");
        auto store = openStore(location);
        QVERIFY(store);
        const auto saved = store->save("47-0412");
        QVERIFY(saved.code);
        QVERIFY(m_postgres->stop());
        QVERIFY2(m_postgres->start(), qPrintable(m_postgres->errorString()));
        QCOMPARE(m_postgres->url(QStringLiteral("x")).section(u'/', 0, 2), location.section(u'/', 0, 2));
        const auto found = store->get(*saved.code);
        QVERIFY2(found.ok, found.error.c_str());
        QCOMPARE(found.list, std::optional<std::string>("47-0412"));
        QVERIFY(store->save("1").code);
    }

    void unreachableDatabaseIsAClearError()
    {
        if (m_kind == u"sqlite") {
            std::string error;
            QVERIFY(!openListenedStore(m_dir.filePath(QStringLiteral("no/such/dir/x.sqlite")).toStdString(),
                                         [] { return 0; }, &error));
            QVERIFY(!error.empty());
            return;
        }
        std::string error;
        // A port nobody listens on (the discard port), with a password that
        // must not appear in the message.
        QVERIFY(!openListenedStore("postgresql://halvane:secret@127.0.0.1:9/none", [] { return 0; }, &error));
        QVERIFY2(error.find("127.0.0.1") != std::string::npos, error.c_str());
        QVERIFY2(error.find("secret") == std::string::npos, error.c_str());
    }

    void printableLocationHidesPassword_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("printed");
        QTest::newRow("password") << "postgresql://u:pw@db:5432/x" << "postgresql://u@db:5432/x";
        QTest::newRow("no password") << "postgresql://u@db/x" << "postgresql://u@db/x";
        QTest::newRow("no user") << "postgres://db:5432/x" << "postgres://db:5432/x";
        QTest::newRow("file") << "/var/lib/a:b@c.sqlite" << "/var/lib/a:b@c.sqlite";
    }

    void printableLocationHidesPassword()
    {
        QFETCH(QString, location);
        QFETCH(QString, printed);
        QCOMPARE(QString::fromStdString(ListenedStore::printableLocation(location.toStdString())), printed);
    }

private:
    QTemporaryDir m_dir;
    QString m_kind;
    int m_made = 0;
    std::atomic<std::int64_t> m_now{0};
    std::unique_ptr<PostgresProcess> m_postgres;
};

QTEST_GUILESS_MAIN(TestListenedStore)
#include "tst_listenedstore.moc"

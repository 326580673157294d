// The failed-lookup limiter under floods of addresses: nobody new is locked
// out by a full table, an address that keeps failing stays limited, and the
// table gives back what has aged out.

#include "AddressLimiter.h"

#include <QtTest>

using halvane::server::AddressLimiter;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kStart = 1710072000000; // 2024-03-10T12:00:00Z

std::string floodAddress(int i)
{
    return "10." + std::to_string((i >> 16) & 255) + "." + std::to_string((i >> 8) & 255) + "."
        + std::to_string(i & 255);
}

} // namespace

class TestAddressLimiter : public QObject {
    Q_OBJECT

private slots:
    void floodDoesNotLockOutNewAddresses_data()
    {
        QTest::addColumn<int>("floodAddresses");
        QTest::newRow("as many as the table holds") << 100000;
        QTest::newRow("three times as many") << 300000;
    }

    // One failed lookup from each of many addresses within a minute, then a
    // listener from an address not seen before: it may look up at once.
    void floodDoesNotLockOutNewAddresses()
    {
        QFETCH(int, floodAddresses);
        AddressLimiter limiter(10, kMinute, 100000);
        for (int i = 0; i < floodAddresses; ++i) {
            const std::int64_t now = kStart + i / 10;
            QCOMPARE(limiter.retryAfter(floodAddress(i), now), std::int64_t(0));
            limiter.record(floodAddress(i), now);
        }
        QVERIFY(limiter.size() <= 100000);
        const std::int64_t now = kStart + 30 * 1000;
        QCOMPARE(limiter.retryAfter("192.0.2.1", now), std::int64_t(0));
        limiter.record("192.0.2.1", now);
        QCOMPARE(limiter.retryAfter("192.0.2.1", now), std::int64_t(0));
    }

    // An address at its limit that keeps trying while a flood three times
    // the table's size passes stays limited for its whole minute, and no
    // longer.
    void repeatedFailuresStayLimitedThroughAFlood()
    {
        AddressLimiter limiter(10, kMinute, 100000);
        const std::string guesser = "198.51.100.7";
        for (int i = 0; i < 10; ++i)
            limiter.record(guesser, kStart);
        for (int i = 0; i < 300000; ++i) {
            const std::int64_t now = kStart + 1 + i / 10;
            limiter.record(floodAddress(i), now);
            if (i % 1000 == 0) {
                const std::int64_t wait = limiter.retryAfter(guesser, now);
                QVERIFY2(wait == kStart + kMinute - now, qPrintable(QString::number(i)));
            }
        }
        QCOMPARE(limiter.retryAfter(guesser, kStart + kMinute - 1), std::int64_t(1));
        QCOMPARE(limiter.retryAfter(guesser, kStart + kMinute), std::int64_t(0));
    }

    // Once their minute has passed, entries leave the table as calls come,
    // without a full table needed to push them out.
    void agedEntriesLeave()
    {
        AddressLimiter limiter(10, kMinute, 100000);
        for (int i = 0; i < 1000; ++i)
            limiter.record(floodAddress(i), kStart);
        QCOMPARE(limiter.size(), std::size_t(1000));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(limiter.retryAfter("192.0.2.1", kStart + kMinute + i), std::int64_t(0));
        QCOMPARE(limiter.size(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestAddressLimiter)
#include "tst_addresslimiter.moc"

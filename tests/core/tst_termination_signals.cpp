// The desktop's request to end the program (SIGTERM, and SIGINT and SIGHUP
// from a terminal) reaches the event loop as a Qt signal, once: from then on
// the default ends the process.
#include "platform/termination_signals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

using halvane::platform::TerminationSignals;

namespace {

bool handledByDefault(int number)
{
    struct sigaction current = {};
    sigaction(number, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void firstSignalReachesTheEventLoop_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void firstSignalReachesTheEventLoop()
    {
        QFETCH(int, number);
        TerminationSignals signals_;
        QSignalSpy received(&signals_, &TerminationSignals::received);
        QVERIFY(!handledByDefault(SIGTERM) && !handledByDefault(SIGINT) && !handledByDefault(SIGHUP));
        std::raise(number);
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toInt(), number);
        // A second one would end the process at once.
        QVERIFY(handledByDefault(SIGTERM) && handledByDefault(SIGINT) && handledByDefault(SIGHUP));
    }

    void goneWithItsOwner()
    {
        {
            TerminationSignals signals_;
            QVERIFY(!handledByDefault(SIGTERM));
        }
        QVERIFY(handledByDefault(SIGTERM));
    }
};

QTEST_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"

// The console: our categories give one "halvane: …" line on standard output;
// Qt's and QML's messages go on to the handler that was there before.
#include "common/logging.h"
#include "support/stdout_capture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;
using halvane::testing::StdoutCapture;

namespace {

// The handler that stands "before" ours in these tests.
QStringList passedOn;
// Stands in for the handler that was installed before ours. It prints nothing and only records
// each message as "category: message", so a test can check what was passed on.
void recordPassedOn(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    passedOn.append(QString::fromLatin1(context.category) + u": "_s + message);
}

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Keeps the handler that was installed before recordPassedOn, which is QTest's own. cleanup
    // puts it back.
    QtMessageHandler m_qtest = nullptr;

private slots:
    void init()
    {
        passedOn.clear();
        // recordPassedOn must be installed before installConsoleHandler, so that it is the earlier
        // handler to which messages outside our categories are passed on.
        m_qtest = qInstallMessageHandler(recordPassedOn);
        installConsoleHandler();
    }
    void cleanup()
    {
        // Undoes init in reverse order, so QTest's handler is active again after each test.
        removeConsoleHandler();
        qInstallMessageHandler(m_qtest);
    }

    void oneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "loading the catalogue failed: timeout" << "halvane: loading the catalogue failed: timeout";
        // Each line break becomes one blank and the trailing one is dropped, so the message stays
        // on one line.
        QTest::newRow("line breaks") << "storing failed:\nno such table\n" << "halvane: storing failed: no such table";
        QTest::newRow("runs of blanks") << "  a\t\tb   c " << "halvane: a b c";
        // An empty message still gives the prefix with its trailing blank.
        QTest::newRow("empty") << "" << "halvane: ";
    }

    void oneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        QCOMPARE(consoleLine(message), line);
    }

    void everyAreaWritesOneLineOnStandardOutput()
    {
        const QLoggingCategory *areas[] = {&lcApp(), &lcDatabase(), &lcCatalogue(), &lcLibrary(), &lcPlayer(),
                                           &lcMpris(), &lcTranscript(), &lcConfig(), &lcScreens()};
        StdoutCapture capture(m_dir.filePath(u"out.txt"_s));
        for (const QLoggingCategory *area : areas) {
            QVERIFY(QString::fromLatin1(area->categoryName()).startsWith(u"halvane."_s));
            // noquote keeps the QStrings from being printed in quotes. The info text holds a line
            // break that must come out as a blank, as checked below.
            qCWarning(*area).noquote() << u"warning in"_s << QString::fromLatin1(area->categoryName());
            qCInfo(*area).noquote() << u"info\nin"_s << QString::fromLatin1(area->categoryName());
            qCDebug(*area) << "debug is off unless asked for";
        }
        const QStringList lines = capture.finish().split(u'\n', Qt::SkipEmptyParts);
        // Debug is off, so each area gives exactly a warning and an info line: 9 areas give 18
        // lines.
        QCOMPARE(lines.size(), 2 * int(std::size(areas)));
        QCOMPARE(lines.first(), u"halvane: warning in halvane.app"_s);
        QCOMPARE(lines.at(1), u"halvane: info in halvane.app"_s);
        QCOMPARE(lines.last(), u"halvane: info in halvane.screens"_s);
        // None of our categories' messages may also reach the earlier handler.
        QCOMPARE(passedOn, QStringList{});
    }

    void qtAndQmlMessagesArePassedOn()
    {
        StdoutCapture capture(m_dir.filePath(u"qt.txt"_s));
        qWarning("a warning of Qt's default category");
        // The name starts with "halvane" but not with "halvane.", so it must be treated as Qt's
        // and passed on.
        QLoggingCategory halvaneLookalike("halvanex.other");
        qCWarning(halvaneLookalike) << "not ours";
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Gives two QML messages: the console.warn call and the binding error on undefinedName.
        // The component is still created, so the object check below holds.
        component.setData("import QtQml\nQtObject { Component.onCompleted: console.warn('from QML'); "
                          "property int broken: undefinedName }",
                          QUrl(u"file:///broken.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        const QString printed = capture.finish();
        // Nothing of Qt's or QML's may appear on standard output.
        QCOMPARE(printed, QString());
        const QString all = passedOn.join(u'\n');
        QVERIFY2(all.contains(u"default: a warning of Qt's default category"_s), qPrintable(all));
        QVERIFY2(all.contains(u"halvanex.other: not ours"_s), qPrintable(all));
        QVERIFY2(all.contains(u"from QML"_s), qPrintable(all));
        QVERIFY2(all.contains(u"undefinedName is not defined"_s), qPrintable(all));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"

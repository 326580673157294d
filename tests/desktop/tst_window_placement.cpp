// The window's size and position across runs: the file (damaged and foreign
// ones included), the fit to the screens there are, the window that opens
// from it, and the keeper that writes it after moves and at the end.
#include "platform/window_placement.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace halvane;

using Placement = std::optional<WindowPlacement>;
// Both declarations let the data tables hold a placement and a possibly absent one as columns,
// since QTest::addColumn and QFETCH need the type known to Qt's meta-type system.
Q_DECLARE_METATYPE(WindowPlacement)
Q_DECLARE_METATYPE(Placement)

namespace {

// Builds a placement from size, position and maximized, in that order; leaving the position out
// gives one with a size only, as a window whose place is unknown has.
WindowPlacement placed(QSize size, std::optional<QPoint> position = std::nullopt, bool maximized = false)
{
    return WindowPlacement{size, position, maximized};
}

// A failed open is recorded and returns from this helper only, so the calling test goes on and
// fails later on what it reads.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// One temporary folder serves the whole run; each test works on its own file in it.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Named after the running test function, so no test reads a file another wrote.
    QString path() const { return m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".ini"_s); }

private slots:
    void fileKeepsWhatWasWritten_data()
    {
        QTest::addColumn<WindowPlacement>("placement");
        QTest::newRow("placed") << placed({500, 700}, QPoint(30, 40));
        QTest::newRow("negative position (a screen to the left)") << placed({500, 700}, QPoint(-1200, -20));
        QTest::newRow("no position (Wayland)") << placed({640, 900});
        QTest::newRow("maximized") << placed({500, 700}, QPoint(30, 40), true);
    }

    void fileKeepsWhatWasWritten()
    {
        QFETCH(WindowPlacement, placement);
        // The data tag is added so each row gets its own file; only the file name is kept and put
        // under a folder that does not exist yet.
        const QString file = path() + QString::fromLatin1(QTest::currentDataTag());
        // The folder is made when missing.
        const WindowPlacementFile placementFile(m_dir.filePath(u"new-folder/"_s) + QFileInfo(file).fileName());
        QVERIFY(placementFile.write(placement));
        QCOMPARE(placementFile.read(), Placement(placement));
    }

    // Without a usable width and height nothing is read, but the position is all or nothing: half
    // of one, or one out of range, drops the position and keeps the size.
    void unusableFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Placement>("expected");
        QTest::newRow("empty") << QByteArray() << Placement();
        // The length is given because the bytes hold zero bytes; without it the array would end at
        // the first one.
        QTest::newRow("not ours") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0garbage", 16) << Placement();
        QTest::newRow("words for numbers") << QByteArray("[window]\nwidth=wide\nheight=700\n") << Placement();
        QTest::newRow("absurd size") << QByteArray("[window]\nwidth=900000\nheight=700\n") << Placement();
        QTest::newRow("no height") << QByteArray("[window]\nwidth=500\n") << Placement();
        QTest::newRow("half a position") << QByteArray("[window]\nwidth=500\nheight=700\nx=10\n")
                                         << Placement(placed({500, 700}));
        QTest::newRow("absurd position") << QByteArray("[window]\nwidth=500\nheight=700\nx=10\ny=99999999\n")
                                         << Placement(placed({500, 700}));
    }

    void unusableFilesGiveNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(Placement, expected);
        // The raw bytes go to disk as they are, so read() sees exactly the damaged text of the
        // row.
        const QString file = path() + QString::fromLatin1(QTest::currentDataTag());
        writeText(file, text);
        QCOMPARE(WindowPlacementFile(file).read(), expected);
        // Reading changes nothing.
        QCOMPARE(readText(file), text);
    }

    void missingFileGivesNothing()
    {
        // A file that was never written gives no placement, the same as a damaged one.
        QCOMPARE(WindowPlacementFile(m_dir.filePath(u"none.ini"_s)).read(), Placement());
    }

    // The rows bracket the rule for a window hanging off an edge: at x -350 a 500-wide window
    // keeps 150 pixels on screen and stays, at x -450 only 50 remain and the position is dropped.
    void fitsTheScreensThereAre_data()
    {
        QTest::addColumn<Placement>("remembered");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<Placement>("expected");
        const QList<QRect> one{QRect(0, 0, 1920, 1040)};
        const QList<QRect> two{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1000)};
        QTest::newRow("nothing remembered") << Placement() << one << Placement();
        QTest::newRow("on the screen") << Placement(placed({500, 700}, QPoint(100, 50))) << one
                                       << Placement(placed({500, 700}, QPoint(100, 50)));
        QTest::newRow("on the second screen") << Placement(placed({500, 700}, QPoint(2000, 50))) << two
                                              << Placement(placed({500, 700}, QPoint(2000, 50)));
        QTest::newRow("second screen gone") << Placement(placed({500, 700}, QPoint(2000, 50))) << one
                                            << Placement(placed({500, 700}));
        QTest::newRow("hanging off the left, title bar reachable")
            << Placement(placed({500, 700}, QPoint(-350, 10))) << one << Placement(placed({500, 700}, QPoint(-350, 10)));
        QTest::newRow("only a sliver on the screen") << Placement(placed({500, 700}, QPoint(-450, 10))) << one
                                                     << Placement(placed({500, 700}));
        QTest::newRow("title bar above the screen") << Placement(placed({500, 700}, QPoint(100, -300))) << one
                                                    << Placement(placed({500, 700}));
        // A 4000 by 3000 window shrinks to 1920 by 1040, the first screen's size and the widest
        // and tallest of the two.
        QTest::newRow("larger than any screen") << Placement(placed({4000, 3000}, QPoint(0, 0))) << two
                                                << Placement(placed({1920, 1040}, QPoint(0, 0)));
        // 320 by 560 is the smallest size passed to fitToScreens below, so a smaller remembered
        // size is raised to it while its position stays.
        QTest::newRow("smaller than the window allows") << Placement(placed({100, 100}, QPoint(10, 10))) << one
                                                        << Placement(placed({320, 560}, QPoint(10, 10)));
        QTest::newRow("maximized stays so") << Placement(placed({500, 700}, QPoint(10, 10), true)) << one
                                            << Placement(placed({500, 700}, QPoint(10, 10), true));
        // With no screens the position cannot be checked, so it goes and the size stays.
        QTest::newRow("no screens") << Placement(placed({500, 700}, QPoint(10, 10))) << QList<QRect>()
                                    << Placement(placed({500, 700}));
    }

    void fitsTheScreensThereAre()
    {
        QFETCH(Placement, remembered);
        QFETCH(QList<QRect>, screens);
        QFETCH(Placement, expected);
        QCOMPARE(fitToScreens(remembered, screens, QSize(320, 560)), expected);
    }

    // The window opens with the remembered placement, before it is shown.
    void windowOpensAsRemembered_data()
    {
        QTest::addColumn<Placement>("placement");
        QTest::newRow("nothing remembered") << Placement();
        QTest::newRow("placed") << Placement(placed({500, 700}, QPoint(30, 40)));
        QTest::newRow("maximized") << Placement(placed({500, 700}, QPoint(30, 40), true));
    }

    // The QML window sets 420 by 860 itself; a remembered placement has to win over that, since
    // the initial properties are applied as the object is created, and with nothing remembered the
    // QML's own size stands.
    void windowOpensAsRemembered()
    {
        QFETCH(Placement, placement);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nWindow { width: 420; height: 860; visible: true }", QUrl());
        std::unique_ptr<QObject> object(component.createWithInitialProperties(initialWindowProperties(placement)));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(window->isVisible());
        if (!placement) {
            QCOMPARE(window->size(), QSize(420, 860));
            return;
        }
        if (placement->maximized) {
            // Only the visibility is checked for a maximized window; its size then comes from the
            // screen.
            QCOMPARE(window->visibility(), QWindow::Maximized);
            return;
        }
        QCOMPARE(window->size(), placement->size);
        QCOMPARE(window->position(), *placement->position);
    }

    void keeperWritesAfterTheWindowKeptStill()
    {
        const QString file = path();
        QWindow window;
        window.setGeometry(40, 50, 420, 860);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        {
            // The keeper lives in this block so that its end, at the closing brace, can be
            // checked; 50 is shorter than the 100 and 150 waits below.
            WindowPlacementKeeper keeper(&window, WindowPlacementFile(file), 50);
            // Nothing changed yet: nothing written.
            QTest::qWait(100);
            QVERIFY(!QFile::exists(file));

            // Two changes back to back: the file is expected to hold only the second.
            window.setGeometry(60, 70, 500, 700);
            window.setGeometry(80, 90, 520, 720);
            QTRY_COMPARE(WindowPlacementFile(file).read(), Placement(placed({520, 720}, QPoint(80, 90))));

            // Maximized: the flag, with the size to go back to.
            window.showMaximized();
            // The flag is written together with 520 by 720 at 80,90, the normal geometry from
            // before.
            QTRY_COMPARE(WindowPlacementFile(file).read(), Placement(placed({520, 720}, QPoint(80, 90), true)));
            window.showNormal();
            QTRY_COMPARE(WindowPlacementFile(file).read(), Placement(placed({520, 720}, QPoint(80, 90))));

            // Minimized says nothing about the place to open at.
            window.showMinimized();
            // The wait is three times the keeper's 50, so a write caused by minimizing would have
            // shown by the check that follows.
            QTest::qWait(150);
            QCOMPARE(WindowPlacementFile(file).read(), Placement(placed({520, 720}, QPoint(80, 90))));
            window.showNormal();

            // A move just before the end is kept by the keeper's end.
            window.setGeometry(100, 110, 540, 740);
            // Lets the window's last geometry change reach the keeper before the block ends it.
            QCoreApplication::processEvents();
        }
        QCOMPARE(WindowPlacementFile(file).read(), Placement(placed({540, 740}, QPoint(100, 110))));
    }

    void unwritableFileIsReported()
    {
        // A folder where the file should be: it cannot be replaced.
        const QString file = path();
        // A folder at the file's path makes the write fail; the folder is still there afterwards,
        // not replaced.
        QVERIFY(QDir().mkpath(file));
        QVERIFY(!WindowPlacementFile(file).write(placed({500, 700})));
        QVERIFY(QFileInfo(file).isDir());
    }
};

// A full application object is needed because these tests create and show windows.
QTEST_MAIN(TestWindowPlacement)
#include "tst_window_placement.moc"

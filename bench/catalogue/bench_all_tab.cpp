// How long the All tab takes from the moment it is chosen to the first frame
// that shows its rows, over a catalogue of 1,200 and of 100,000 messages.
//
//   bench_all_tab [ROUNDS] [SIZES…]   (default 9 rounds; 1200 and 100000 messages)
//
// Needs a display: run it under Xvfb (xvfb-run -a build/bench/bench_all_tab)
// or with QT_QPA_PLATFORM=offscreen. The window is drawn as the program
// draws it: the renderer is chosen by the same rule (the CPU renderer where
// OpenGL would be rasterised on the CPU, as under Xvfb, with the controls'
// CPU look), and the platform and renderer in use are printed. The program's own services run over a generated catalogue
// (generated_catalogue.h) in a new database file and a stand-in audio player.
// The Messages page (MessagePage.qml from the program's QML module) is shown
// in a window of the program's size, on its Play tab, as the program shows
// it; a round chooses the All tab as a tap on its title does (the page's
// Loader creates the tab then) and is timed from there to the swap of the
// first frame rendered while the tab's list has rows and row delegates; the
// page then goes back to the Play tab, which drops the All tab.
//
// The first round of a run is the tab's first creation: its QML and that of
// its rows are loaded then, and the glyphs of the rows' texts are drawn for
// the first time. It is printed on its own, and the median is of the rounds
// after it. The splits say when the tab's creation returned and when the
// rows reached the list; the processor time is that of the whole process
// (interface, database and render threads, and a software renderer's
// threads) over the round: on a busy machine it tells roughly what the
// wall-clock figure would be on an idle one.
#include "generated_catalogue.h"

#include "app/app_services.h"
#include "platform/fake_audio_player.h"
#include "platform/scene_graph.h"
#include "store/settings_store.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(HalvaneCorePlugin)
Q_IMPORT_QML_PLUGIN(HalvanePlugin)

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

const QUrl messagePage(u"qrc:/qt/qml/Halvane/view/message/MessagePage.qml"_s);

struct Round {
    double created = 0;   // the tab's creation returned
    double filled = -1;   // the list's count became non-zero
    double shown = -1;    // the first frame with rows was swapped
    double cpu = 0;       // processor time of the process (every thread) until then
};

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "halvane: %s\n", what);
    std::exit(1);
}

QQuickItem *findItem(QQuickItem *item, const char *className)
{
    if (item->inherits(className)) {
        return item;
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, className)) {
            return found;
        }
    }
    return nullptr;
}

// Whether the list has rows and at least one visible row delegate.
bool showsRows(QQuickItem *list)
{
    if (!list || list->property("count").toInt() == 0) {
        return false;
    }
    auto *content = list->property("contentItem").value<QQuickItem *>();
    if (!content) {
        return false;
    }
    const auto rows = content->childItems();
    return std::any_of(rows.cbegin(), rows.cend(), [](QQuickItem *row) {
        return row->isVisible() && QByteArray(row->metaObject()->className()).startsWith("MessageListRow");
    });
}

// Calls its function when the list's count changes.
class CountWatch : public QObject
{
    Q_OBJECT
public:
    explicit CountWatch(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
    }
public Q_SLOTS:
    void changed() { m_changed(); }

private:
    std::function<void()> m_changed;
};

// Runs the event loop until `frames` more frames have been swapped.
void waitFrames(QQuickWindow &window, int frames)
{
    QEventLoop loop;
    int left = frames;
    auto swapped = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        if (--left == 0) {
            loop.quit();
        } else {
            window.update();
        }
    }, Qt::QueuedConnection);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [] { fail("the window stopped drawing"); });
    deadline.start(60000);
    window.update();
    loop.exec();
    QObject::disconnect(swapped);
}

Round measureRound(QQuickWindow &window, QQuickItem *tabs, QQuickItem *loader)
{
    Round round;
    QElapsedTimer timer;
    std::atomic<QQuickItem *> list = nullptr;
    std::atomic<bool> rowsInFrame = false;
    std::atomic<qint64> shownAt = -1;
    std::atomic<double> cpuShown = 0;
    QEventLoop loop;

    // Both run while the interface thread waits for the frame (or is the
    // thread that renders it).
    auto sync = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [&] {
        if (!rowsInFrame && showsRows(list)) {
            rowsInFrame = true;
        }
    }, Qt::DirectConnection);
    auto swap = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (rowsInFrame && shownAt < 0) {
            shownAt = timer.nsecsElapsed();
            cpuShown = cpuMs();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }, Qt::DirectConnection);

    const double cpuStart = cpuMs();
    timer.start();
    // As a tap on the All title does: the page's Loader makes the tab now.
    tabs->setProperty("currentIndex", 1);
    round.created = double(timer.nsecsElapsed()) / 1e6;
    auto *tab = loader->property("item").value<QQuickItem *>();
    QQuickItem *found = tab ? findItem(tab, "QQuickListView") : nullptr;
    if (!found) {
        fail("the All tab has no list");
    }
    list = found;
    if (found->property("count").toInt() > 0) {
        round.filled = round.created;
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60000);
    CountWatch watch([&] {
        if (round.filled < 0 && found->property("count").toInt() > 0) {
            round.filled = double(timer.nsecsElapsed()) / 1e6;
        }
    });
    QMetaObject::connect(found, found->metaObject()->indexOfSignal("countChanged()"), &watch,
                         watch.metaObject()->indexOfSlot("changed()"));
    loop.exec();
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    if (shownAt < 0) {
        fail("no frame with rows within 60 s");
    }
    round.shown = double(shownAt) / 1e6;
    round.cpu = cpuShown - cpuStart;

    // Back to the Play tab, which drops the All tab; a few frames let the
    // Play tab load and draw.
    tabs->setProperty("currentIndex", 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitFrames(window, 5);
    return round;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    }
    if (sizes.empty()) {
        sizes = {1200, 100000};
    }
    QQuickStyle::setStyle(u"Material"_s);

    QTemporaryDir dir;
    ServiceOptions options;
    options.contentServer = QUrl(u"http://127.0.0.1:9"_s);
    options.mediaHost = options.contentServer;
    options.databasePath = dir.filePath(u"message_db.db"_s);
    options.makePlayer = [] { return std::make_unique<FakeAudioPlayer>(); };
    AppServices services(std::move(options));
    QCoro::waitFor(services.setupServiceLocator());
    QCoro::waitFor(services.settingsStore().seedIfMissing());
    // The face QML reaches the services through, as the program has it before its window.
    services.handles();

    // As the program starts (Application): the renderer first, then the
    // engine, with the CPU look where the CPU draws.
    const platform::Drawing drawing = platform::chooseDrawing(platform::DrawingChoice::Auto);
    std::optional<platform::CpuDrawingLook> cpuLook;
    QQmlEngine engine;
    if (drawing == platform::Drawing::Cpu) {
        cpuLook.emplace(dir.filePath(u"cpu-look"_s));
        engine.addUrlInterceptor(&*cpuLook);
    }
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQuickWindow window;
    window.resize(420, 860);
    window.show();
    while (!window.isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    QQmlComponent component(&engine, messagePage);
    std::unique_ptr<QObject> object(component.create());
    if (!object) {
        std::fprintf(stderr, "halvane: the Messages page could not be created: %s\n",
                     qUtf8Printable(component.errorString()));
        return 1;
    }
    auto *page = qobject_cast<QQuickItem *>(object.get());
    page->setParentItem(window.contentItem());
    page->setSize(window.contentItem()->size());
    QQuickItem *tabs = findItem(page, "QQuickTabBar");
    QQuickItem *loader = findItem(page, "QQuickLoader");
    if (!tabs || !loader) {
        fail("the Messages page has no tab row or no tab content");
    }

    bench::printLoad();
    const auto api = window.rendererInterface()->graphicsApi();
    std::printf("All tab, from being chosen to the first frame with rows (platform %s, %s)\n",
                qUtf8Printable(QGuiApplication::platformName()),
                api == QSGRendererInterface::Software ? "software renderer" : "hardware-accelerated scene graph API");

    for (int size : sizes) {
        bench::storeGeneratedCatalogue(services.sql(), size);
        // The Messages page on its Play tab, drawn.
        waitFrames(window, 5);
        std::vector<Round> measured;
        for (int i = 0; i < rounds + 1; ++i) {
            measured.push_back(measureRound(window, tabs, loader));
        }
        const double target = size <= 1200 ? 100.0 : 1000.0;
        const Round &first = measured.front();
        std::vector<double> created, filled, shown, cpu;
        for (size_t i = 1; i < measured.size(); ++i) {
            created.push_back(measured[i].created);
            filled.push_back(measured[i].filled);
            shown.push_back(measured[i].shown);
            cpu.push_back(measured[i].cpu);
        }
        std::printf("\n== %d messages ==\n", size);
        std::printf("first round%s:\n"
                    "                created %7.1f ms, rows in the list %7.1f ms, first frame with rows %7.1f ms "
                    "(processor %.1f ms)\n",
                    size == sizes.front() ? " (the tab's first creation in this run)" : "", first.created,
                    first.filled, first.shown, first.cpu);
        std::printf("median of the %d rounds after it:\n"
                    "                created %7.1f ms, rows in the list %7.1f ms, first frame with rows %7.1f ms "
                    "(processor %.1f ms)\n",
                    rounds, median(created), median(filled), median(shown), median(cpu));
        std::printf("first frame with rows: %.1f ms (target < %.0f ms: %.2fx of it)\n", median(shown), target,
                    median(shown) / target);
    }
    return 0;
}

#include "bench_all_tab.moc"

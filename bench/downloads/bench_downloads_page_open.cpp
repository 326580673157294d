// How long the Downloads page takes to open over 200 queued downloads: from
// the page's creation to the swap of the first frame that shows its rows.
//
//   bench_downloads_page_open [ROUNDS]   (default 9)
//
// Needs a display: run it under Xvfb (xvfb-run -a build/bench/downloads/bench_downloads_page_open)
// or with QT_QPA_PLATFORM=offscreen. The program's own services run in a
// temporary home with a stand-in audio player; 200 downloads are asked from
// a loopback server that sends each one slowly, so that two run and 198 wait
// for the whole measure, as they would on a slow link. The page
// (DownloadsPage.qml from the program's QML module) is made in a window of
// the phone's size over the Messages page, as the navigation stack makes it
// over the program's first screen, each round anew. The
// renderer is chosen by the program's own rule; the platform and renderer
// are printed.
//
// The first round is the page's first creation in the run (its QML and its
// rows' are loaded then, less what the Messages page loaded, and the glyphs
// drawn the first time) and is printed
// on its own; the median is of the rounds after it. The splits say when the
// creation returned (the page's list filled from the queue then), and the
// processor time is the whole process's over the round. The count of the
// page's items once its rows show tells its size apart from the machine's load.
#include "app/app_services.h"
#include "downloads/download_queue.h"
#include "platform/fake_audio_player.h"
#include "platform/scene_graph.h"
#include "store/settings_store.h"

#include "loopback_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(HalvaneCorePlugin)
Q_IMPORT_QML_PLUGIN(HalvanePlugin)

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

const QUrl downloadsPage(u"qrc:/qt/qml/Halvane/view/downloads/DownloadsPage.qml"_s);
const QUrl messagesPage(u"qrc:/qt/qml/Halvane/view/message/MessagePage.qml"_s);
constexpr int queued = 200;

struct Round {
    double created = 0; // the page's creation returned, its list filled
    double shown = -1;  // the first frame with rows was swapped
    double cpu = 0;     // processor time of the process until then
    qsizetype objects = 0; // the page's items once it shows its rows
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

// Whether the page's list has rows and a visible row delegate.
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
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](QQuickItem *row) { return row->isVisible() && row->height() > 0 && row->width() > 0; });
}

// Items in the tree under `item`, itself included.
qsizetype itemsUnder(QQuickItem *item)
{
    qsizetype count = 1;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        count += itemsUnder(child);
    }
    return count;
}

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

Round measureRound(QQuickWindow &window, QQmlComponent &component)
{
    Round round;
    QElapsedTimer timer;
    std::atomic<QQuickItem *> list = nullptr;
    std::atomic<bool> rowsInFrame = false;
    std::atomic<qint64> shownAt = -1;
    std::atomic<double> cpuShown = 0;
    QEventLoop loop;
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
    // As the navigation stack makes a screen: created, then given its place.
    std::unique_ptr<QObject> object(component.beginCreate(component.engine()->rootContext()));
    auto *page = qobject_cast<QQuickItem *>(object.get());
    if (!page) {
        fail(qUtf8Printable(u"the Downloads page could not be created: "_s + component.errorString()));
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.contentItem()->size());
    component.completeCreate();
    round.created = double(timer.nsecsElapsed()) / 1e6;
    list = page->findChild<QQuickItem *>(u"downloadsList"_s);
    if (!list) {
        fail("the Downloads page has no list");
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60000);
    window.update();
    loop.exec();
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    if (shownAt < 0) {
        fail("no frame with rows within 60 s");
    }
    round.shown = double(shownAt) / 1e6;
    round.cpu = cpuShown - cpuStart;
    if (list.load()->property("count").toInt() != queued) {
        std::printf("the page lists %d, not %d\n", list.load()->property("count").toInt(), queued);
        std::exit(1);
    }

    round.objects = itemsUnder(page);

    // Closed, as the stack drops a screen; a few frames let the window settle.
    object.reset();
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
    QQuickStyle::setStyle(u"Material"_s);

    QTemporaryDir dir;
    const QString media = dir.filePath(u"media"_s);
    QDir().mkpath(media);
    {
        QFile file(QDir(media).filePath(u"long.mp3"_s));
        if (!file.open(QIODevice::WriteOnly)) {
            fail("cannot write the served file");
        }
        const QByteArray block(1024 * 1024, 'a');
        for (int i = 0; i < 16; ++i) {
            file.write(block);
        }
    }
    testing::LoopbackServer server(media);

    ServiceOptions options;
    options.contentServer = QUrl(u"http://127.0.0.1:9"_s);
    options.mediaHost = options.contentServer;
    options.databasePath = dir.filePath(u"message_db.db"_s);
    options.downloadsFolder = dir.filePath(u"downloads"_s);
    options.makePlayer = [] { return std::make_unique<FakeAudioPlayer>(); };
    AppServices services(std::move(options));
    QCoro::waitFor(services.setupServiceLocator());
    QCoro::waitFor(services.settingsStore().seedIfMissing());
    // The face QML reaches the services through, as the program has it before its window.
    services.handles();
    DownloadQueue &queue = services.downloads();
    {
        QElapsedTimer waited;
        waited.start();
        while (!queue.isLoaded() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (!queue.isLoaded()) {
            fail("the download queue did not read what is kept");
        }
    }
    for (int i = 0; i < queued; ++i) {
        DownloadRecord record;
        record.number = u"%1-0101"_s.arg(50 + i / 10) + QChar(u'A' + i % 10);
        QUrl url = server.slowUrl(u"long.mp3"_s, 64 * 1024);
        url.setQuery(url.query() + u"&n=%1"_s.arg(i));
        record.url = url.toString();
        record.title = u"A message of some length, number %1"_s.arg(i);
        queue.download(record);
    }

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
    // The Messages page under it, as the program shows it from its start:
    // the types both pages use are loaded before the Downloads page opens.
    QQmlComponent home(&engine, messagesPage);
    std::unique_ptr<QObject> homePage(home.create());
    if (auto *item = qobject_cast<QQuickItem *>(homePage.get())) {
        item->setParentItem(window.contentItem());
        item->setSize(window.contentItem()->size());
    } else {
        fail(qUtf8Printable(u"the Messages page could not be created: "_s + home.errorString()));
    }
    waitFrames(window, 5);
    // Covered, the stack hides it.
    qobject_cast<QQuickItem *>(homePage.get())->setVisible(false);
    QQmlComponent component(&engine, downloadsPage);
    if (component.isError()) {
        fail(qUtf8Printable(u"the Downloads page does not load: "_s + component.errorString()));
    }
    waitFrames(window, 5);

    {
        QFile load(u"/proc/loadavg"_s);
        if (load.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = load.readAll().split(' ');
            std::printf("load average (1, 5, 15 min): %s %s %s on %d processors\n", fields.value(0).constData(),
                        fields.value(1).constData(), fields.value(2).constData(), QThread::idealThreadCount());
        }
    }
    const auto api = window.rendererInterface()->graphicsApi();
    std::printf("%d downloads asked, %d running; Downloads page (420x860), from its creation to the first frame "
                "with rows (platform %s, %s)\n",
                queued, queue.runningCount(), qUtf8Printable(QGuiApplication::platformName()),
                api == QSGRendererInterface::Software ? "software renderer" : "hardware-accelerated scene graph API");

    std::vector<Round> measured;
    for (int i = 0; i < rounds + 1; ++i) {
        measured.push_back(measureRound(window, component));
    }
    const Round &first = measured.front();
    std::vector<double> created, shown, cpu;
    for (size_t i = 1; i < measured.size(); ++i) {
        created.push_back(measured[i].created);
        shown.push_back(measured[i].shown);
        cpu.push_back(measured[i].cpu);
    }
    std::printf("first round (the page's first creation in this run):\n"
                "    created %7.1f ms, first frame with rows %7.1f ms (processor %.1f ms)\n",
                first.created, first.shown, first.cpu);
    std::printf("median of the %d rounds after it:\n"
                "    created %7.1f ms, first frame with rows %7.1f ms (processor %.1f ms)\n",
                rounds, median(created), median(shown), median(cpu));
    std::printf("first frame with rows: %.1f ms (target <= 100 ms: %.2fx of it)\n", median(shown),
                median(shown) / 100.0);
    std::printf("items of the page once its rows show: %lld\n", static_cast<long long>(measured.back().objects));
    return 0;
}

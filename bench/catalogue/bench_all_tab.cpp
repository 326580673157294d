// How long the All tab takes from its creation to the first frame that shows
// its rows, over a catalogue of 1,200 and of 100,000 messages.
//
//   bench_all_tab [ROUNDS] [SIZES…]   (default 9 rounds; 1200 and 100000 messages)
//
// Needs a display: run it under Xvfb (xvfb-run -a build/bench/bench_all_tab)
// or with QT_QPA_PLATFORM=offscreen; the platform and graphics in use are
// printed. The program's own services run over a generated catalogue
// (generated_catalogue.h) in a new database file and a stand-in audio player;
// AllMessageView.qml is created from the program's QML module in a window of
// the program's size, as the Messages page creates it when its tab is chosen.
//
// Before the first round the database is opened and a page of Material
// controls is drawn, as the program has done before the user chooses a tab.
// A round is timed from the start of the tab's creation to the swap of the
// first frame rendered while the list has rows and row delegates. The first
// round of a run is the first creation of the tab and its rows (their QML is
// loaded then): it is printed on its own, and the median is of the rounds
// after it. The splits say when the creation returned and when the rows
// reached the list.
#include "generated_catalogue.h"

#include "app/app_services.h"
#include "common/service_locator.h"
#include "platform/fake_audio_player.h"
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
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(HalvaneCorePlugin)
Q_IMPORT_QML_PLUGIN(HalvanePlugin)

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

const QUrl allTab(u"qrc:/qt/qml/Halvane/view/message/AllMessageView.qml"_s);

struct Round {
    double created = 0;   // create() returned
    double filled = -1;   // the list's count became non-zero
    double shown = -1;    // the first frame with rows was swapped
};

QQuickItem *findList(QQuickItem *item)
{
    if (qstrcmp(item->metaObject()->className(), "QQuickListView") == 0) {
        return item;
    }
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findList(child)) {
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

Round measureRound(QQmlEngine &engine, QQuickWindow &window)
{
    Round round;
    QElapsedTimer timer;
    std::atomic<QQuickItem *> list = nullptr;
    std::atomic<bool> rowsInFrame = false;
    std::atomic<qint64> shownAt = -1;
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
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }, Qt::DirectConnection);

    timer.start();
    QQmlComponent component(&engine, allTab);
    QObject *object = component.beginCreate(engine.rootContext());
    if (!object) {
        std::fprintf(stderr, "halvane: the All tab could not be created: %s\n", qUtf8Printable(component.errorString()));
        std::exit(1);
    }
    auto *tab = qobject_cast<QQuickItem *>(object);
    tab->setParentItem(window.contentItem());
    tab->setSize(window.contentItem()->size());
    component.completeCreate();
    round.created = double(timer.nsecsElapsed()) / 1e6;
    QQuickItem *found = findList(tab);
    list = found;
    // The moment the rows reach the list.
    if (found->property("count").toInt() > 0) {
        round.filled = round.created;
    }
    const int countChanged = found->metaObject()->indexOfSignal("countChanged()");
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60000);
    CountWatch watch([&] {
        if (round.filled < 0 && found->property("count").toInt() > 0) {
            round.filled = double(timer.nsecsElapsed()) / 1e6;
        }
    });
    QMetaObject::connect(found, countChanged, &watch, watch.metaObject()->indexOfSlot("changed()"));
    loop.exec();
    QObject::disconnect(sync);
    QObject::disconnect(swap);
    if (shownAt < 0) {
        std::fprintf(stderr, "halvane: no frame with rows within 60 s\n");
        std::exit(1);
    }
    round.shown = double(shownAt) / 1e6;

    // The tab goes, as when another tab is chosen.
    delete tab;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    AppServices services(std::move(options), ServiceLocator::instance());
    QCoro::waitFor(services.setupServiceLocator());
    QCoro::waitFor(services.settingsStore().seedIfMissing());

    QQmlEngine engine;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQuickWindow window;
    window.resize(420, 860);
    window.show();
    while (!window.isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    // What the program has done before a tab is chosen: the database is
    // open, and the window has drawn a page of Material controls with texts.
    QCoro::waitFor(services.catalogueStore().count());
    {
        QQmlComponent page(&engine);
        page.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Halvane.Core
            import Halvane
            Page {
                header: ToolBar { Label { anchors.centerIn: parent; text: S.home_message } }
                Column {
                    TabBar { TabButton { text: S.play } TabButton { text: S.all } }
                    Button { text: S.clickToPlay }
                    Label { text: S.listened; color: Theme.primary }
                }
            })", QUrl(u"qrc:/qt/qml/Halvane/BenchWarmUp.qml"_s));
        std::unique_ptr<QObject> object(page.create());
        if (!object) {
            std::fprintf(stderr, "halvane: the warm-up page could not be created: %s\n", qUtf8Printable(page.errorString()));
            return 1;
        }
        auto *item = qobject_cast<QQuickItem *>(object.get());
        item->setParentItem(window.contentItem());
        item->setSize(window.contentItem()->size());
        QEventLoop frame;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &frame, &QEventLoop::quit, Qt::QueuedConnection);
        window.update();
        frame.exec();
    }
    const auto api = window.rendererInterface()->graphicsApi();
    bench::printLoad();
    std::printf("All tab, from creation to the first frame with rows (platform %s, %s)\n",
                qUtf8Printable(QGuiApplication::platformName()),
                api == QSGRendererInterface::Software ? "software renderer" : "hardware-accelerated scene graph API");

    for (int size : sizes) {
        bench::storeGeneratedCatalogue(services.sql(), size);
        std::vector<Round> measured;
        for (int i = 0; i < rounds + 1; ++i) {
            measured.push_back(measureRound(engine, window));
        }
        const double target = size <= 1200 ? 100.0 : 1000.0;
        const Round &first = measured.front();
        std::vector<double> created, filled, shown;
        for (size_t i = 1; i < measured.size(); ++i) {
            created.push_back(measured[i].created);
            filled.push_back(measured[i].filled);
            shown.push_back(measured[i].shown);
        }
        std::printf("\n== %d messages ==\n", size);
        std::printf("first round%s:\n                created %7.1f ms, rows in the list %7.1f ms, first frame with rows %7.1f ms\n",
                    size == sizes.front() ? " (the tab's first creation in this run)" : "", first.created, first.filled,
                    first.shown);
        std::printf("median of the %d rounds after it:\n                created %7.1f ms, rows in the list %7.1f ms, first frame with rows %7.1f ms\n",
                    rounds, median(created), median(filled), median(shown));
        std::printf("first frame with rows: %.1f ms (target < %.0f ms: %.2fx of it)\n", median(shown), target,
                    median(shown) / target);
    }
    return 0;
}

#include "bench_all_tab.moc"

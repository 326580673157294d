// The queue of 5,000 entries: what the interface thread spends to show it on
// the "Up next" list, to move or remove one entry, and to restore it at start.
// Prints its figures; run build/bench/queue/bench_queue.
//  - open: a list view over the queue's model, made and drawn once (to the
//    first rows on the screen), offscreen;
//  - move / remove: one edit as the handler makes it, with the list and its
//    view following (the median and the worst of 200);
//  - write: what the interface thread spends on the session's record after
//    an edit (SessionKeeper::flush(); the record is made on the database
//    thread), alone and with the edit before it;
//  - restore: the last session read from our own database, checked against
//    a catalogue of 5,000 messages and handed to the player (SessionKeeper),
//    from the call to the queue published.
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/session_keeper.h"
#include "db_helpers/sql_manager.h"
#include "platform/fake_audio_player.h"
#include "store/catalogue_store.h"
#include "view/player/queue_list_model.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace halvane;
using namespace Qt::StringLiterals;

namespace {

constexpr int entries = 5000;

MediaItem itemOf(int i)
{
    MediaItem item;
    item.id = QString::number(i + 1);
    item.title = u"A message of some length, number %1"_s.arg(i);
    item.album = u"All"_s;
    item.artist = u"m%1 Tobiah Arvel Quense"_s.arg(i);
    item.artUri = QUrl(u"http://127.0.0.1:9/player/img/taq.jpg"_s);
    item.extras = {{u"url"_s, u"http://127.0.0.1:9/%1.mp3"_s.arg(i)}, {u"number"_s, u"m%1"_s.arg(i)},
                   {u"address"_s, u"Somewhere"_s}};
    return item;
}

QList<MediaItem> manyItems()
{
    QList<MediaItem> items;
    for (int i = 0; i < entries; ++i) {
        items.append(itemOf(i));
    }
    return items;
}

void print(const char *what, double ms)
{
    std::printf("%-60s %8.2f ms\n", what, ms);
    std::fflush(stdout);
}

// CPU time in ms: of the calling thread, or of the whole process. On a
// shared machine it says what the work costs, where the clock on the wall
// also counts the time others had the processor.
double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
double threadMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }
double processMs() { return cpuMs(CLOCK_PROCESS_CPUTIME_ID); }

template<typename F>
void timeEdits(const char *what, int rounds, F edit)
{
    QList<double> times;
    QList<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double started = threadMs();
        edit(round);
        cpu.append(threadMs() - started);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-60s median %6.2f ms, worst %6.2f ms (interface thread's CPU: median %6.2f ms, worst %6.2f ms)\n",
                what, times.at(times.size() / 2), times.last(), cpu.at(cpu.size() / 2), cpu.last());
    std::fflush(stdout);
}

const char *listQml = R"(
import QtQuick
ListView {
    width: 400; height: 800
    model: queueModel
    delegate: Column {
        required property string title
        required property string number
        required property var duration
        required property bool playing
        width: 400; height: 64
        Text { text: title; font.bold: playing }
        Text { text: number + " " + duration }
    }
}
)";

// Waits until every database operation issued so far has run.
void drain(SqlManager &sql)
{
    QCoro::waitFor([](SqlManager &sql) -> QCoro::Task<> {
        auto drained = sql.transaction<int>(u"drain"_s, [](Connection &) { return 0; });
        co_await std::move(drained);
    }(sql));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    auto owned = std::make_unique<FakeAudioPlayer>();
    MyAudioHandler handler(std::move(owned));
    QCoro::waitFor(handler.initialize());
    QCoro::waitFor(handler.setNewPlaylist(manyItems(), 2500));

    // --- open: the model and a view drawn to its first rows -------------------
    QQmlEngine engine;
    QueueListModel model;
    QQuickWindow window;
    window.resize(400, 800);
    QElapsedTimer open;
    open.start();
    model.setPublisher(&handler);
    engine.rootContext()->setContextProperty(u"queueModel"_s, &model);
    QQmlComponent component(&engine);
    component.setData(listQml, QUrl());
    auto *list = qobject_cast<QQuickItem *>(component.create());
    if (!list) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    list->setParentItem(window.contentItem());
    bool drawn = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    window.show();
    while (!drawn) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    print("open: 5,000 entries to the first rows drawn", double(open.nsecsElapsed()) / 1e6);

    // --- edits with the model and its view following ------------------------
    timeEdits("move: first to last (shuffle off)", 200, [&](int) { handler.moveQueueItem(0, entries - 1); });
    timeEdits("move: one row up near the playing entry", 200, [&](int round) {
        handler.moveQueueItem(2600 + round % 2, 2599 + round % 2);
    });
    handler.player().setShuffleModeEnabled(true);
    timeEdits("move: first to last (shuffle on)", 200, [&](int) { handler.moveQueueItem(0, entries - 1); });
    handler.player().setShuffleModeEnabled(false);
    timeEdits("remove: an upcoming entry (then added back at the end)", 200, [&](int) {
        handler.removeQueueItem(entries - 10);
    });
    timeEdits("play next: one entry", 200, [&](int round) { handler.insertNext({itemOf(entries + round)}); });
    QCoreApplication::processEvents();

    // --- the record alone: made and read back --------------------------------
    {
        SessionKeeper::Session session;
        session.items = manyItems();
        for (int i = 0; i < entries; ++i) {
            session.items[i].duration = std::chrono::seconds(1800 + i);
            session.shuffleOrder.append(entries - 1 - i);
        }
        session.current = 2500;
        session.positionMs = 40000;
        const double made = threadMs();
        const QByteArray record = SessionKeeper::encode(session);
        print("record: made from 5,000 entries (CPU)", threadMs() - made);
        const double read = threadMs();
        const bool readBack = SessionKeeper::decode(record).has_value();
        print(readBack ? "record: read back (CPU)" : "record: read back FAILED", threadMs() - read);
        std::printf("%-60s %8.0f kB\n", "record: size", double(record.size()) / 1024);
    }

    // --- restore: our own database and a catalogue of 5,000 -----------------
    QTemporaryDir home;
    {
        SqlManager sql(home.filePath(u"message_db.db"_s));
        CatalogueStore catalogue(sql);
        QList<QVariantMap> rows;
        for (int i = 0; i < entries; ++i) {
            rows.append({{u"id"_s, i + 1}, {u"number"_s, u"m%1"_s.arg(i)}, {u"title"_s, u"t"_s},
                         {u"year"_s, u"1950"_s}, {u"address"_s, QVariant()}, {u"url"_s, u"u"_s}});
        }
        QCoro::waitFor(catalogue.replaceAll(rows));
        SessionKeeper keeper(handler, sql, catalogue);
        QCoro::waitFor(keeper.restore()); // nothing kept yet: it starts following
        QElapsedTimer write;
        write.start();
        keeper.flush();
        print("write: the session's record issued (interface thread)", double(write.nsecsElapsed()) / 1e6);
        drain(sql);
        timeEdits("move near the playing entry, then its write issued", 50, [&](int round) {
            handler.moveQueueItem(2600 + round % 2, 2599 + round % 2);
            keeper.flush();
        });
        timeEdits("remove an upcoming entry, then its write issued", 50, [&](int) {
            handler.removeQueueItem(entries - 10);
            keeper.flush();
        });
        QElapsedTimer written;
        written.start();
        drain(sql);
        print("write: 100 records made and written (database thread, after)", double(written.nsecsElapsed()) / 1e6);
    }
    {
        auto fresh = std::make_unique<FakeAudioPlayer>();
        MyAudioHandler started(std::move(fresh));
        QCoro::waitFor(started.initialize());
        SqlManager sql(home.filePath(u"message_db.db"_s));
        CatalogueStore catalogue(sql);
        SessionKeeper keeper(started, sql, catalogue);
        QElapsedTimer restore;
        restore.start();
        const double interfaceStarted = threadMs();
        const double allStarted = processMs();
        const bool restored = QCoro::waitFor(keeper.restore());
        const double interface = threadMs() - interfaceStarted;
        const double all = processMs() - allStarted;
        print(restored ? "restore: 5,000 entries read, checked and given to the player"
                       : "restore: FAILED", double(restore.nsecsElapsed()) / 1e6);
        print("restore: CPU of all threads", all);
        print("restore: CPU of the interface thread", interface);
        drain(sql);
    }
    return 0;
}

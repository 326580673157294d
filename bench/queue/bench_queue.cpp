// The queue of 5,000 entries: what the interface thread spends to show it on
// the "Up next" list, to move or remove one entry, and to restore it at start.
// Prints its figures; run build/bench/queue/bench_queue.
//  - open: a list view over the queue's model, made and drawn once (to the
//    first rows on the screen), offscreen;
//  - move / remove: one edit as the handler makes it, with the list and its
//    view following (the median and the worst of 200);
//  - restore: the last session read from our own database, checked against
//    a catalogue of 5,000 messages and handed to the player (SessionKeeper).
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

template<typename F>
void timeEdits(const char *what, int rounds, F edit)
{
    QList<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        edit(round);
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-60s median %6.2f ms, worst %6.2f ms\n", what, times.at(times.size() / 2), times.last());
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
        print("write: the session's record made and issued (interface thread)", double(write.nsecsElapsed()) / 1e6);
        drain(sql);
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
        const bool restored = QCoro::waitFor(keeper.restore());
        print(restored ? "restore: 5,000 entries read, checked and given to the player"
                       : "restore: FAILED", double(restore.nsecsElapsed()) / 1e6);
        drain(sql);
    }
    return 0;
}

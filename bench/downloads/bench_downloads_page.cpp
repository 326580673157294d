// The Downloads page over a long queue. 200 downloads are asked at once from
// a loopback server (in its own thread) that sends each one slowly, so that
// two transfers run for the whole measure. Printed:
//   - the time to fill the page's list from the queue (what opening the
//     page costs the interface thread before it draws; the median and the
//     longest of 20 openings);
//   - the interface thread's processor time while the two transfers run
//     with the page open and following them, as a share of one core;
//   - how often a row was told of progress, at most, per second.
//
//   bench_downloads_page [SECONDS] [BYTES_PER_SECOND]   (defaults 10, 262144)
#include "db_helpers/sql_manager.h"
#include "downloads/download_queue.h"
#include "downloads/download_store.h"
#include "view/downloads/downloads_screen.h"

#include "loopback_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace halvane;

namespace {

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int rate = argc > 2 ? std::max(1024, atoi(argv[2])) : 256 * 1024;
    constexpr int queued = 200;

    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    {
        QFile file(QDir(media).filePath(QStringLiteral("long.mp3")));
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1024 * 1024, 'a');
        for (int i = 0; i < 64; ++i) {
            file.write(block);
        }
    }
    testing::LoopbackServer server(media);
    SqlManager sql(dir.filePath(QStringLiteral("message_db.db")), dir.filePath(QStringLiteral("data/halvane.db")));
    DownloadStore store(sql);
    DownloadQueue queue(store, dir.filePath(QStringLiteral("downloads")), nullptr);
    QCoro::waitFor(queue.start());
    for (int i = 0; i < queued; ++i) {
        DownloadRecord record;
        record.number = QStringLiteral("%1-0101").arg(50 + i / 10) + QChar(u'A' + i % 10);
        QUrl url = server.slowUrl(QStringLiteral("long.mp3"), rate);
        url.setQuery(url.query() + QStringLiteral("&n=%1").arg(i));
        record.url = url.toString();
        record.title = QStringLiteral("A message of some length, number %1").arg(i);
        queue.download(record);
    }
    std::printf("%d downloads asked, %d running; each sent at %d KB/s\n", queued, queue.runningCount(), rate / 1024);

    // Opening the page: its list filled from the queue.
    std::vector<double> openings;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer took;
        took.start();
        DownloadsScreen page;
        page.classBegin();
        page.setDownloads(&queue);
        page.componentComplete();
        openings.push_back(double(took.nsecsElapsed()) / 1e6);
        if (page.model()->count() != queued) {
            std::printf("the page lists %d, not %d\n", page.model()->count(), queued);
            return 1;
        }
        QCoreApplication::processEvents();
    }
    std::sort(openings.begin(), openings.end());
    std::printf("page list filled: median %.2f ms, longest %.2f ms (20 openings)\n", openings[openings.size() / 2],
                openings.back());

    // Two transfers running, the page open and following them.
    DownloadsScreen page;
    page.classBegin();
    page.setDownloads(&queue);
    page.componentComplete();
    QHash<QString, std::vector<qint64>> told;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&queue, &DownloadQueue::changed, [&](const QString &recording) {
        told[recording].push_back(clock.elapsed());
    });
    const qint64 before = [&] {
        qint64 bytes = 0;
        for (const auto &entry : queue.entries()) {
            bytes += entry.received;
        }
        return bytes;
    }();
    const double cpuBefore = threadCpuSeconds();
    {
        // The event loop as the program runs it: asleep until something
        // comes. (processEvents with a time never sleeps: it polls.)
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double cpu = threadCpuSeconds() - cpuBefore;
    qint64 after = 0;
    for (const auto &entry : queue.entries()) {
        after += entry.received;
    }
    int most = 0;
    for (const auto &times : std::as_const(told)) {
        for (size_t i = 0; i < times.size(); ++i) {
            const auto end = std::upper_bound(times.begin() + qsizetype(i), times.end(), times[i] + 999);
            most = std::max(most, int(end - (times.begin() + qsizetype(i))));
        }
    }
    std::printf("%d s with %d transfers running: %.1f MB received; interface thread %.3f s of processor time "
                "(%.2f %% of a core)\n",
                seconds, queue.runningCount(), double(after - before) / (1024.0 * 1024.0), cpu,
                100.0 * cpu / seconds);
    std::printf("progress reports of one row within any second: at most %d\n", most);
    return 0;
}

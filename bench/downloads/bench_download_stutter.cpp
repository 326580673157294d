// The interface thread's ticks while a download runs. A 16 ms timer stands
// for the frames: each round measures its intervals for as long as one
// download of a large recording from a loopback server (in its own thread)
// takes, then for the same time with nothing running. Printed: the download's
// speed, the median, 99th percentile and longest interval of each, the ticks
// later than two frames, and the ratio of the longest intervals. The same
// with an unbounded read buffer beside it, for comparison.
#include "db_helpers/sql_manager.h"
#include "downloads/download_queue.h"
#include "downloads/download_store.h"

#include "loopback_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace halvane;

namespace {

struct Ticks {
    double p50 = 0, p99 = 0, max = 0;
    int late = 0;
};

Ticks summarize(std::vector<double> intervals)
{
    Ticks t;
    if (intervals.empty()) {
        return t;
    }
    std::sort(intervals.begin(), intervals.end());
    t.p50 = intervals[intervals.size() / 2];
    t.p99 = intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    t.max = intervals.back();
    t.late = int(std::count_if(intervals.begin(), intervals.end(), [](double ms) { return ms > 33.0; }));
    return t;
}

// Runs the event loop until `done` holds, ticking every 16 ms; yields the intervals.
template<typename Done>
std::vector<double> tick(Done done)
{
    std::vector<double> intervals;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        intervals.push_back(double(now - last) / 1e6);
        last = now;
    });
    timer.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return intervals;
}

void print(const char *what, const Ticks &t)
{
    std::printf("  %-22s p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  late(>33 ms) %d\n", what, t.p50, t.p99, t.max, t.late);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, atoi(argv[1])) : 64;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    QTemporaryDir dir;
    const QString media = dir.filePath(QStringLiteral("media"));
    QDir().mkpath(media);
    {
        QFile file(QDir(media).filePath(QStringLiteral("big.mp3")));
        file.open(QIODevice::WriteOnly);
        const QByteArray block(1024 * 1024, 'a');
        for (int i = 0; i < megabytes; ++i) {
            file.write(block);
        }
    }
    testing::LoopbackServer server(media);
    SqlManager sql(dir.filePath(QStringLiteral("message_db.db")));
    DownloadStore store(sql);

    std::printf("a %d MB download from a loopback server; a 16 ms timer on the interface thread\n", megabytes);
    for (int round = 1; round <= rounds; ++round) {
        for (const bool bounded : {true, false}) {
            DownloadQueue::Options options;
            if (!bounded) {
                options.readBuffer = 0; // Qt's reply reads without limit
            }
            const QString folder = dir.filePath(QStringLiteral("downloads-%1").arg(round * 2 + bounded));
            DownloadQueue queue(store, folder, nullptr, options);
            QCoro::waitFor(queue.start());
            DownloadRecord record;
            record.number = QStringLiteral("big");
            record.url = server.mediaUrl(QStringLiteral("big.mp3")).toString();
            QElapsedTimer took;
            took.start();
            queue.download(record);
            const auto busy = tick([&] { return queue.stateOf(record.url) == DownloadQueue::Done; });
            const double seconds = double(took.nsecsElapsed()) / 1e9;
            QElapsedTimer idle;
            idle.start();
            const auto quiet = tick([&] { return idle.nsecsElapsed() / 1e9 >= seconds; });
            const Ticks b = summarize(busy), q = summarize(quiet);
            std::printf("round %d, %s read buffer: %.1f MB/s (%.2f s)\n", round, bounded ? "bounded (256 KB)" : "unbounded",
                        megabytes / seconds, seconds);
            print("downloading", b);
            print("idle", q);
            std::printf("  longest interval downloading / idle: %.2f\n", q.max > 0 ? b.max / q.max : 0.0);
            queue.remove(record.url);
        }
    }
    return 0;
}

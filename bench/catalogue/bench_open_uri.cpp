// What the desktop's "open" (OpenUri) costs over catalogues of 1,200 and
// 100,000 messages: the first request (which makes the index of the
// recording addresses), a later request that names a message and one that
// names none, and a 30 MB address. Each is timed from the call to its answer,
// with the longest stretch that the interface thread was held meanwhile (the
// largest gap between the ticks of a 1 ms timer on it). The play request
// that a found message makes runs out between the timings.
//
//   bench_open_uri [ROUNDS] [SIZES…]   (default 9 rounds; 1200 and 100000 messages)
//
// The catalogue is generated (generated_catalogue.h) into a new database
// file; the play request goes to the player chain over a stand-in audio
// player.
#include "generated_catalogue.h"

#include "app/catalogue_uri_opener.h"
#include "audio_helpers/my_audio_handler.h"
#include "audio_helpers/page_manager.h"
#include "audio_helpers/player_invoke.h"
#include "platform/fake_audio_player.h"
#include "store/library_store.h"
#include "store/settings_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

struct Figure {
    double ms = 0;      // from the call to the answer
    double heldMs = 0;  // the longest the interface thread was held
    bool opened = false;
};

Figure timed(CatalogueUriOpener &opener, const QString &uri)
{
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    ticks.start();
    Figure figure;
    figure.opened = QCoro::waitFor(opener.open(uri));
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - lastTick);
    figure.ms = double(end) / 1e6;
    figure.heldMs = double(longest) / 1e6;
    return figure;
}

Figure median(std::vector<Figure> figures)
{
    std::sort(figures.begin(), figures.end(), [](const Figure &a, const Figure &b) { return a.ms < b.ms; });
    Figure middle = figures[figures.size() / 2];
    std::sort(figures.begin(), figures.end(), [](const Figure &a, const Figure &b) { return a.heldMs < b.heldMs; });
    middle.heldMs = figures[figures.size() / 2].heldMs;
    return middle;
}

void print(const char *what, const Figure &figure)
{
    std::printf("%-46s %9.2f ms, interface held at most %8.2f ms (%s)\n", what, figure.ms, figure.heldMs,
                figure.opened ? "opened" : "refused");
}

// Lets a play request that was made run out, outside the timings: what the
// player then does is not the look-up's cost.
void settlePlay(PlayerInvoke &invoke)
{
    QElapsedTimer waited;
    waited.start();
    while (invoke.isRequestPending() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void benchSize(int size, int rounds)
{
    QTemporaryDir dir;
    SqlManager sql(dir.filePath(u"message_db.db"_s));
    const QList<QVariantMap> rows = bench::generatedCatalogue(size);
    bench::storeGeneratedCatalogue(sql, size);
    CatalogueStore catalogue(sql);
    SettingsStore settings(sql);
    LibraryStore library(sql);
    MyAudioHandler handler(std::make_unique<FakeAudioPlayer>());
    QCoro::waitFor(handler.initialize());
    PageManager page(handler, library);
    page.init();
    PlayerInvoke invoke(page, QUrl(u"http://media.test"_s));
    CatalogueUriOpener opener(catalogue, settings, invoke);

    std::printf("\n== %d messages ==\n", size);
    // The addresses of no message first: nothing is played then.
    print("first request (the index made)", timed(opener, u"https://media.example.org/32k/none.mp3"_s));
    std::vector<Figure> misses;
    for (int round = 0; round < rounds; ++round) {
        misses.push_back(timed(opener, u"https://media.example.org/32k/none-%1.mp3"_s.arg(round)));
    }
    print("an address of no message (median)", median(misses));
    const QString huge = u"https://media.example.org/"_s + QString(30 * 1024 * 1024, u'a');
    print("a 30 MB address", timed(opener, huge));
    std::vector<Figure> hits;
    for (int round = 0; round < rounds; ++round) {
        hits.push_back(timed(opener, rows.at((round * 7919) % size).value(u"url"_s).toString()));
        settlePlay(invoke);
    }
    print("a message's address (median)", median(hits));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const int rounds = arguments.isEmpty() ? 9 : std::max(1, arguments.first().toInt());
    QList<int> sizes;
    for (const QString &size : arguments.mid(1)) {
        sizes.append(std::max(1, size.toInt()));
    }
    if (sizes.isEmpty()) {
        sizes = {1200, 100000};
    }
    std::printf("OpenUri over generated catalogues, %d rounds each\n", rounds);
    for (int size : sizes) {
        benchSize(size, rounds);
    }
    return 0;
}

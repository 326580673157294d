// What the catalogue reads behind the list screens cost: a search keystroke
// (the whole catalogue read afresh and tested, the result put into a list
// model), the Years tab's year list, and for comparison the All tab's read.
//
//   bench_catalogue_reads [ROUNDS] [SIZES…]   (default 9 rounds; 1200 and 100000 messages)
//
// Each catalogue is generated (generated_catalogue.h) into a new database
// file. Every figure is the median of its rounds, timed from the call to the
// moment its result is on the interface thread (and, for the search, in the
// model), with the processor time the process spent meanwhile.
#include "generated_catalogue.h"
#include "view/common/message_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The median wall-clock time of the rounds, and the median processor time
// of the process (both threads) over the same rounds: on a busy machine the
// second tells what the first would be on an idle one.
struct Figure {
    double ms = 0;
    double cpu = 0;
};

template<typename Measure>
Figure medianMs(int rounds, Measure measure)
{
    std::vector<double> times;
    std::vector<double> cpu;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        const double cpuStart = cpuMs();
        timer.start();
        measure();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - cpuStart);
    }
    return {median(times), median(cpu)};
}

// The texts of typing `word` one key at a time.
QStringList keystrokes(const QString &word)
{
    QStringList texts;
    for (qsizetype length = 1; length <= word.size(); ++length) {
        texts.append(word.first(length));
    }
    return texts;
}

struct Keystroke {
    QString text;
    Figure time;
    qsizetype found = 0;
};

void benchSize(int size, int rounds)
{
    QTemporaryDir dir;
    SqlManager sql(dir.filePath(u"message_db.db"_s));
    bench::storeGeneratedCatalogue(sql, size);
    CatalogueStore store(sql);

    std::printf("\n== %d messages ==\n", size);

    const Figure all = medianMs(rounds, [&] { QCoro::waitFor(store.all()); });
    std::printf("All tab read (all, by id descending):        %8.1f ms (processor %.1f ms)\n", all.ms, all.cpu);

    // Typing a number, an English word, a Chinese word; then the one blank
    // that every message matches.
    QStringList texts = keystrokes(u"58-06"_s) + keystrokes(u"grace"_s) + keystrokes(u"信心"_s);
    texts.append(u" "_s);
    MessageListModel model;
    std::vector<Keystroke> strokes;
    for (const QString &text : std::as_const(texts)) {
        Keystroke stroke{text};
        stroke.time = medianMs(rounds, [&] {
            QList<Message> found = QCoro::waitFor(store.search(text));
            stroke.found = found.size();
            model.setMessages(std::move(found));
        });
        strokes.push_back(stroke);
    }
    std::vector<double> typed;
    std::vector<double> typedCpu;
    for (const Keystroke &stroke : strokes) {
        std::printf("  search \"%s\"%*s %7lld found %8.1f ms (processor %.1f ms)\n", qUtf8Printable(stroke.text),
                    int(8 - stroke.text.size()), "", qlonglong(stroke.found), stroke.time.ms, stroke.time.cpu);
        if (stroke.text != u" "_s) {
            typed.push_back(stroke.time.ms);
            typedCpu.push_back(stroke.time.cpu);
        }
    }
    const double searchTarget = size <= 1200 ? 10.0 : 150.0;
    const double typedMedian = median(typed);
    const double typedWorst = *std::max_element(typed.begin(), typed.end());
    const double everything = strokes.back().time.ms;
    std::printf("Search keystroke, median of the typed keys:  %8.1f ms (target < %.0f ms: %.2fx of it; processor %.1f ms)\n",
                typedMedian, searchTarget, typedMedian / searchTarget, median(typedCpu));
    std::printf("Search keystroke, slowest typed key:         %8.1f ms (%.2fx of the target)\n", typedWorst,
                typedWorst / searchTarget);
    std::printf("Search keystroke, \" \" (every message found): %8.1f ms (%.2fx of the target)\n", everything,
                everything / searchTarget);

    QStringList years;
    const Figure yearList = medianMs(rounds, [&] {
        QStringList all = QCoro::waitFor(store.years());
        years = CatalogueStore::distinctYears(std::move(all));
    });
    const Figure yearsRead = medianMs(rounds, [&] { QCoro::waitFor(store.years()); });
    std::printf("Years list (years + distinctYears, %lld years): %6.1f ms (target < 100 ms at 100000: %.2fx of it; "
                "processor %.1f ms)\n",
                qlonglong(years.size()), yearList.ms, yearList.ms / 100.0, yearList.cpu);
    std::printf("  of which the read (years):                  %8.1f ms (processor %.1f ms)\n", yearsRead.ms,
                yearsRead.cpu);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    }
    if (sizes.empty()) {
        sizes = {1200, 100000};
    }
    bench::printLoad();
    std::printf("catalogue reads, median of %d rounds each\n", rounds);
    for (int size : sizes) {
        benchSize(size, rounds);
    }
    return 0;
}

// How long a long transcript takes to become the transcript model, and what
// finding the playing line costs.
//
//   bench_lyric [LINES] [ROUNDS] [--parse-only]   (default 5000 lines, 21 rounds)
//
// The transcript is generated: LINES timed lines of Chinese text after a few
// header lines, and an extension transcript in English with the same tags.
// Each time is the median of its rounds, as wall time and as the CPU time of
// the measuring thread (which a loaded machine inflates less). --parse-only
// leaves out the lookups, for a profiler.
#include "transcript/lyrics_model_builder.h"
#include "transcript/playing_line_index.h"
#include "transcript/transcript_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

struct Texts {
    QString main;
    QString ext;
    qint64 length = 0; // milliseconds
};

Texts generate(int lineCount)
{
    static const QString words = u"起初神创造天地地是空虚混沌渊面黑暗神的灵运行在水面上神说要有光就有了光"_s;
    QRandomGenerator random(2024);
    Texts texts;
    texts.main = u"[ti:第一篇信息]\n[ar:托比亚]\n[al:信息]\n[by:Halvane]\n\n"_s;
    texts.ext = u"[ti:The first message]\n[ar:Tobiah]\n\n"_s;
    qint64 ms = 1200;
    for (int i = 0; i < lineCount; ++i) {
        const QChar zero(u'0');
        const QString tag = u"[%1:%2.%3]"_s.arg(int(ms / 60000), 2, 10, zero)
                                .arg(int(ms / 1000 % 60), 2, 10, zero)
                                .arg(int(ms % 1000 / 10), 2, 10, zero);
        const int length = 8 + int(random.bounded(24));
        const int from = int(random.bounded(int(words.size()) - length));
        texts.main += tag + words.sliced(from, length) + u'\n';
        texts.ext += tag + (i % 50 == 49 ? u"//"_s : u"And God said, let there be light: and there was light, line %1"_s.arg(i)) + u'\n';
        ms += 1000 + 10 * random.bounded(500);
    }
    texts.length = ms;
    return texts;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Median {
    double wallMs = 0;
    double cpuMs = 0;
};

template<typename Measure>
Median measureMedian(int rounds, Measure measure)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        measure();
        walls.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpus.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

template<typename Measure>
double medianMs(int rounds, Measure measure)
{
    return measureMedian(rounds, measure).wallMs;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int lineCount = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 21;
    const bool parseOnly = argc > 3 && QByteArray(argv[3]) == "--parse-only";
    const Texts texts = generate(lineCount);

    TranscriptModel model;
    const Median both = measureMedian(rounds, [&] {
        model = LyricsModelBuilder::create().bindLyricToMain(texts.main).bindLyricToExt(texts.ext).getModel();
    });
    const Median mainOnly = measureMedian(rounds, [&] {
        model = LyricsModelBuilder::create().bindLyricToMain(texts.main).getModel();
    });
    model = LyricsModelBuilder::create().bindLyricToMain(texts.main).bindLyricToExt(texts.ext).getModel();
    const auto joined = std::count_if(model.lines.cbegin(), model.lines.cend(),
                                      [](const TranscriptLine &line) { return line.extText.has_value(); });

    std::printf("transcript: %d lines, %.1f KiB main + %.1f KiB extension (UTF-8), %lld min\n",
                int(model.lines.size()), double(texts.main.toUtf8().size()) / 1024,
                double(texts.ext.toUtf8().size()) / 1024, texts.length / 60000);
    std::printf("parse and build, main + extension: %8.2f ms (%.2f ms CPU; target: under 10 ms), %lld lines joined\n",
                both.wallMs, both.cpuMs, qint64(joined));
    std::printf("parse and build, main only:        %8.2f ms (%.2f ms CPU)\n", mainOnly.wallMs, mainOnly.cpuMs);
    if (parseOnly) {
        return 0;
    }

    // Lookups at random positions over the whole transcript and beyond.
    const PlayingLineIndex index(model.lines);
    constexpr int lookups = 2'000'000;
    std::vector<qint64> positions(lookups);
    QRandomGenerator random(7);
    for (qint64 &position : positions) {
        position = qint64(random.bounded(double(texts.length + 10000))) - 5000;
    }
    qint64 sum = 0;
    const double lookupMs = medianMs(rounds, [&] {
        for (const qint64 position : positions) {
            sum += index.lineAt(position);
        }
    });

    // Position reports as playback sends them, every 100 ms from start to end,
    // through the list model with a listener on currentIndex.
    TranscriptListModel list;
    list.setTranscript(model);
    int announced = 0;
    QObject::connect(&list, &TranscriptListModel::currentIndexChanged, [&] { ++announced; });
    const qint64 reports = texts.length / 100;
    const double reportMs = medianMs(rounds, [&] {
        for (qint64 ms = 0; ms < texts.length; ms += 100) {
            list.setPosition(ms);
        }
    });

    std::printf("playing line lookup:               %8.1f ns per lookup (%d random positions; %lld)\n",
                lookupMs * 1e6 / lookups, lookups, sum % 10);
    std::printf("position report to the list model: %8.1f ns per report (%lld reports, %d line changes a round)\n",
                reportMs * 1e6 / double(reports), reports, announced / rounds);
    std::printf("parse and build / 10 ms target: %.2fx\n", both.wallMs / 10.0);
    return 0;
}

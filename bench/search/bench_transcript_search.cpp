// The transcript search over a generated catalogue of 3,600 transcripts of a
// sermon's length (some 900 timed lines each, four in five Chinese, one in
// five English, a third of the transcripts with an English extension): the
// processor time of indexing them from files with the real indexer (read,
// parse, fold, store), the size of the index beside the raw text, and the
// time of the queries a listener types, from the call to the grouped hits
// on the interface thread. Prints figures; times nothing as a test.
//
//   build/bench/bench_transcript_search [transcripts [folder to keep the database in]]
//   build/bench/bench_transcript_search --queries <a database's folder kept by a run>
#include "db_helpers/sql_manager.h"
#include "platform/content_server.h"
#include "search/transcript_index.h"
#include "search/transcript_indexer.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroTask>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

// Adds user and system time for the whole process, so work done on any of its threads is counted,
// not only this one.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Zipf-like choice: small indexes far more often.
int zipf(QRandomGenerator &random, int size)
{
    // With u in [0, 1), size^u runs from 1 up to size, so after the minus one the index is 0 to
    // size-1. For size 100, u = 0.5 gives 9 and u = 0.25 gives 2, so half of all draws fall among
    // the first ten entries.
    const double u = random.generateDouble();
    return std::min(size - 1, int(std::pow(double(size), u)) - 1);
}

// Entries are drawn through zipf, so a character's place in this string sets how often it appears,
// and a query's "common" or "rare" label depends on where its characters stand here.
const QString chineseChars = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严"_s;
// Order matters here as in the character table: words near the front come up far more often.
const QStringList englishWords = {
    u"the"_s, u"and"_s, u"of"_s, u"to"_s, u"a"_s, u"in"_s, u"that"_s, u"is"_s, u"he"_s, u"it"_s, u"was"_s,
    u"for"_s, u"on"_s, u"are"_s, u"with"_s, u"his"_s, u"they"_s, u"be"_s, u"at"_s, u"one"_s, u"have"_s,
    u"this"_s, u"from"_s, u"word"_s, u"but"_s, u"what"_s, u"all"_s, u"were"_s, u"we"_s, u"when"_s, u"your"_s,
    u"said"_s, u"there"_s, u"each"_s, u"which"_s, u"she"_s, u"their"_s, u"will"_s, u"other"_s, u"about"_s,
    u"out"_s, u"many"_s, u"then"_s, u"them"_s, u"these"_s, u"some"_s, u"would"_s, u"make"_s, u"like"_s,
    u"him"_s, u"into"_s, u"time"_s, u"has"_s, u"look"_s, u"two"_s, u"more"_s, u"write"_s, u"go"_s, u"see"_s,
    u"faith"_s, u"grace"_s, u"seed"_s, u"light"_s, u"hope"_s, u"love"_s, u"rest"_s, u"water"_s, u"bread"_s,
    u"witness"_s, u"door"_s, u"vine"_s, u"heart"_s, u"morning"_s, u"farmer"_s, u"patience"_s, u"harvest"_s,
    u"shepherd"_s, u"promise"_s, u"wilderness"_s, u"covenant"_s, u"mercy"_s, u"kingdom"_s, u"prayer"_s};

QString chineseLine(QRandomGenerator &random)
{
    QString line;
    // Lines have 12 to 29 characters. From the sixth character on, about one in nine is followed
    // by punctuation, and a third of those marks are full stops.
    const int length = 12 + int(random.bounded(18));
    for (int i = 0; i < length; ++i) {
        line.append(chineseChars.at(zipf(random, int(chineseChars.size()))));
        if (i > 4 && random.bounded(9) == 0) {
            line.append(random.bounded(3) == 0 ? u'。' : u'，');
        }
    }
    return line;
}

QString englishLine(QRandomGenerator &random)
{
    QStringList words;
    // Lines have 6 to 15 words, with the first word capitalised and a full stop at the end.
    const int length = 6 + int(random.bounded(10));
    for (int i = 0; i < length; ++i) {
        words.append(englishWords.at(zipf(random, int(englishWords.size()))));
    }
    words.first()[0] = words.first()[0].toUpper();
    return words.join(u' ') + u'.';
}

QString tag(qint64 ms)
{
    // Example: ms = 83450 gives 83450/60000 = 1 minute, 83 % 60 = 23 seconds and 450/10 = 45
    // hundredths, so "[01:23.45]". Minutes are zero-padded but not capped at two digits.
    return u"[%1:%2.%3]"_s.arg(ms / 60000, 2, 10, QChar(u'0')).arg((ms / 1000) % 60, 2, 10, QChar(u'0')).arg((ms % 1000) / 10, 2, 10, QChar(u'0'));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // The list is taken by value, so sorting leaves the caller's list untouched. For an even count
    // this picks the upper of the two middle values, and it gives 0 for an empty list.
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

template<typename T>
T wait(QCoro::Task<T> task)
{
    // Blocks in a local event loop until the task completes and returns its value.
    return QCoro::waitFor(std::move(task));
}

template<typename T>
T wait(DbFuture<T> future)
{
    // Wraps the future in a coroutine that awaits it, so database results are waited on the same
    // way as tasks.
    return QCoro::waitFor([](DbFuture<T> f) -> QCoro::Task<T> { co_return co_await std::move(f); }(std::move(future)));
}

void runQueries(TranscriptIndex &index)
{
    struct Query {
        QString text;
        QString kind;
    };
    const QList<Query> queries{
        {u"信心"_s, u"two Chinese characters (rare)"_s},
        {u"的人"_s, u"two Chinese characters (common)"_s},
        {u"严"_s, u"one Chinese character"_s},
        {u"的"_s, u"one very common character"_s},
        {u"grace"_s, u"an English word"_s},
        {u"Harvest"_s, u"an English word, capitals"_s},
        {u"t"_s, u"one English letter (word start)"_s},
        {u"the"_s, u"the commonest English word"_s},
        {u"the word of"_s, u"an English phrase"_s},
        {u"我们的工作"_s, u"a Chinese phrase"_s},
        {u"xyzzy"_s, u"no hit"_s},
    };
    std::printf("queries (median and worst of 15, ms; target: median <= 20 for two characters and a word, <= 50 worst common case):\n");
    for (const Query &query : queries) {
        QList<double> times;
        qsizetype messages = 0;
        int lines = 0;
        // Each query runs 15 times. The hit counts printed come from the last run, and the time
        // covers the whole call up to the grouped hits arriving on this thread.
        for (int run = 0; run < 15; ++run) {
            QElapsedTimer timer;
            timer.start();
            const auto found = wait(index.search(query.text));
            times.append(timer.nsecsElapsed() / 1e6);
            messages = found.size();
            lines = 0;
            for (const auto &hits : found) {
                lines += int(hits.lines.size());
            }
        }
        std::printf("  %-36s %-14s %6.2f median %6.2f worst  (%lld messages, %d lines read)\n", qUtf8Printable(query.kind),
                    qUtf8Printable(u'"' + query.text + u'"'), median(times), *std::max_element(times.begin(), times.end()),
                    qint64(messages), lines);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // This mode only reopens an existing index and runs the queries on it. Nothing is generated or
    // indexed.
    if (argc > 2 && qstrcmp(argv[1], "--queries") == 0) {
        // The queries again, on a database kept by an earlier run.
        const QString kept = QString::fromLocal8Bit(argv[2]);
        SqlManager sql(QDir(kept).filePath(u"message_db.db"_s), QDir(kept).filePath(u"halvane.db"_s));
        TranscriptIndex index(sql);
        runQueries(index);
        return 0;
    }
    // A non-numeric argument makes atoi return 0, which is then raised to 1.
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 3600;
    // When a folder is given, the temporary directory is created inside it with a random suffix
    // and kept after exit, so a later --queries run can open it.
    const auto dir = argc > 2 ? std::make_unique<QTemporaryDir>(QDir(QString::fromLocal8Bit(argv[2])).filePath(u"bench-XXXXXX"_s))
                              : std::make_unique<QTemporaryDir>();
    if (argc > 2) {
        dir->setAutoRemove(false);
        std::printf("the database stays in %s\n", qUtf8Printable(dir->path()));
    }
    const QString files = dir->filePath(u"files"_s);
    QDir().mkpath(files);

    // The transcripts, written as the downloads keep them.
    QRandomGenerator random(1965);
    qint64 rawBytes = 0;
    qint64 lineCount = 0;
    QList<QVariantMap> rows;
    for (int t = 0; t < count; ++t) {
        // Example: t = 42 gives "T00042". Row ids start at 1.
        const QString number = u"T%1"_s.arg(t, 5, 10, QChar(u'0'));
        rows.append({{u"id"_s, t + 1}, {u"number"_s, number}, {u"title"_s, number}, {u"year"_s, u"1960"_s},
                     {u"url"_s, u"http://media.test/%1.mp3"_s.arg(number)}});
        // Every third transcript (t = 0, 3, 6, ...) gets an English extension, which is 1,200 of
        // the default 3,600.
        const bool withExt = t % 3 == 0;
        QString main = u"[ti:%1]\n"_s.arg(number);
        QString ext;
        // Timestamps start at one second and advance 2.5 to 5.5 s per line.
        qint64 ms = 1000;
        const int lines = 800 + int(random.bounded(200));
        for (int l = 0; l < lines; ++l) {
            const QString text = random.bounded(5) == 0 ? englishLine(random) : chineseLine(random);
            main += tag(ms) + text + u'\n';
            // Only the UTF-8 bytes of the spoken text are counted, not tags or the title line, so
            // the size ratios compare the index to the text alone.
            rawBytes += text.toUtf8().size();
            if (withExt) {
                const QString translated = englishLine(random);
                ext += tag(ms) + translated + u'\n';
                rawBytes += translated.toUtf8().size();
            }
            // Extension lines are counted along with the main ones.
            lineCount += withExt ? 2 : 1;
            ms += 2500 + random.bounded(3000);
        }
        QFile out(QDir(files).filePath(number + u".lrc"_s));
        out.open(QIODevice::WriteOnly);
        out.write(main.toUtf8());
        if (withExt) {
            QFile outExt(QDir(files).filePath(number + u"-ext.lrc"_s));
            outExt.open(QIODevice::WriteOnly);
            outExt.write(ext.toUtf8());
        }
    }
    std::printf("%d transcripts, %lld lines, %.1f MB of raw text\n", count, lineCount, rawBytes / 1e6);

    SqlManager sql(dir->filePath(u"message_db.db"_s));
    CatalogueStore catalogue(sql);
    SettingsStore settings(sql);
    ContentServer server(QUrl(u"http://127.0.0.1:9"_s));
    TranscriptIndex index(sql);
    wait(catalogue.replaceAll(rows));
    // This is awaited before the timers start, so its cost stays out of the indexing figures.
    wait(index.documents());

    TranscriptIndexer indexer(index, catalogue, settings, server);
    // Both paths are returned for every number, including transcripts that were written without an
    // extension file.
    indexer.setKeptFiles([files](const QString &number) -> std::optional<std::pair<QString, QString>> {
        return std::pair{QDir(files).filePath(number + u".lrc"_s), QDir(files).filePath(number + u"-ext.lrc"_s)};
    });
    // Processor time and clock time both start just before the indexer does, so file reading,
    // parsing and storing all fall inside them.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    indexer.start();
    wait(indexer.finished());
    // The figures are taken only once this trivial read on the user database has returned.
    wait(sql.userRead<bool>(u"settle"_s, [](Connection &) { return true; }));
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("indexing from files: %.1f s of processor time (target <= 60 s), %.1f s on the clock; %d indexed, %d failed\n",
                cpu, wall.elapsed() / 1000.0, indexer.indexed(), indexer.failed());

    // dbstat reports page sizes per table, grouped here by name prefix. The first sum covers the
    // full-text tables, the second the stored lines and documents.
    const auto sizes = wait(sql.userRead<QList<qint64>>(u"sizes"_s, [](Connection &db) {
        auto one = [&](const QString &sql) { return db.query(sql).value(0).first().toLongLong(); };
        return QList<qint64>{
            one(u"SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'transcript_fts%'"_s),
            one(u"SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'transcript_text%' OR name LIKE 'transcript_doc%'"_s),
        };
    }));
    // The whole database file also includes the catalogue and every other table, so its ratio is
    // above the index's alone.
    const qint64 fileBytes = QFileInfo(sql.userDataPath()).size();
    std::printf("full-text index %.1f MB (%.2fx the raw text); stored lines %.1f MB; whole file %.1f MB (%.2fx the raw text, target <= 2x)\n",
                sizes[0] / 1e6, double(sizes[0]) / rawBytes, sizes[1] / 1e6, fileBytes / 1e6, double(fileBytes) / rawBytes);

    // The queries run on the index that was just built, in the same process.
    runQueries(index);
    return 0;
}

// How much a burst of inserts costs through SqlManager, beside the same
// inserts committed one by one and beside one raw SQLite transaction.
//
//   bench_sql_inserts [COUNT] [ROUNDS]   (default 10000 inserts, 5 rounds)
//
// Each figure is the median of its rounds, each round on a new file.
#include "db_helpers/sql_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoroTask>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

// Wraps a DbFuture in a coroutine so that QCoro::waitFor can block on it and hand back the
// future's result.
template<typename T>
QCoro::Task<T> asTask(DbFuture<T> future)
{
    co_return co_await std::move(future);
}

const char *createListened = "CREATE TABLE listened(id INTEGER PRIMARY KEY,number TEXT)";

// Opens or creates the file and creates the listened table, so each raw round starts from an empty
// table.
sqlite3 *openRaw(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, createListened, nullptr, nullptr, nullptr);
    return db;
}

// One prepared statement is bound, stepped and reset per row. Without oneTransaction, every step
// is its own autocommit transaction. Opening and creating the table happen before the timer
// starts.
double rawInserts(const QString &path, int count, bool oneTransaction)
{
    sqlite3 *db = openRaw(path);
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *insert = nullptr;
    // No id is bound, so SQLite assigns a new rowid each time and the REPLACE branch never fires;
    // every step adds a row.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO listened (number) VALUES (?)", -1, &insert, nullptr);
    if (oneTransaction) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray number = QByteArray::number(i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because number is destroyed at the end of
        // each loop pass.
        sqlite3_bind_text(insert, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    if (oneTransaction) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return ms;
}

// Issues count − 1 inserts without waiting on them, then waits only on the last one's answer,
// which ends the figure. With a count of 1, the loop is skipped and only the awaited insert runs.
double managerInserts(const QString &path, int count)
{
    SqlManager sql(path);
    // The schema is created and awaited before the timer starts, so it stays out of the figure.
    QCoro::waitFor(asTask(sql.createDatabase()));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count - 1; ++i) {
        sql.insertByMap(u"listened"_s, {{u"number"_s, QString::number(i)}});
    }
    QCoro::waitFor(asTask(sql.insertByMap(u"listened"_s, {{u"number"_s, QString::number(count - 1)}})));
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    QTemporaryDir dir;

    // Each round gets its own file, named from the round and a random number. The median is the
    // middle of the sorted times: with 5 rounds, that is index 2.
    auto median = [&](auto measure) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            times.push_back(measure(dir.filePath(u"round-%1-%2.db"_s).arg(round).arg(std::rand())));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double burst = median([&](const QString &path) { return managerInserts(path, count); });
    const double raw = median([&](const QString &path) { return rawInserts(path, count, true); });
    // One by one costs a disk sync per insert: one round of at most 1000,
    // scaled to the count.
    const int single = std::min(count, 1000);
    // For example, a count of 10000 times 1000 one-by-one inserts, then multiplies the result by
    // 10.
    const double oneByOne = rawInserts(dir.filePath(u"single.db"_s), single, false) * count / single;

    std::printf("%d inserts issued without waiting through SqlManager: %9.1f ms\n", count, burst);
    std::printf("%d inserts committed one by one (raw SQLite):         %9.1f ms (measured on %d)\n", count, oneByOne,
                single);
    std::printf("%d inserts in one raw SQLite transaction:             %9.1f ms\n", count, raw);
    // This ratio is above 1 when SqlManager is slower than a single raw transaction.
    std::printf("SqlManager / one raw transaction: %.2fx (target: within 3x)\n", burst / raw);
    std::printf("one by one / SqlManager:          %.1fx\n", oneByOne / burst);
    return 0;
}

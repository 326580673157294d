// How long moving a large record of the user's own takes: the export to a
// file, the import of that file into a fresh home, and the same import again
// (which finds everything there and adds nothing); and the longest the
// interface thread's event loop stood still meanwhile (a 5 ms timer's
// longest gap), which the reading and checking of the file on a worker
// thread keeps short.
//
//   bench_user_data [LISTENED] [ROUNDS]   (default 20000 listened messages, 5 rounds)
//
// The record beside the listened messages: a tenth as many favourites, 50
// playlists of 100 entries, 500 resume positions. Each figure is the median
// of its rounds, each round in new home folders.
#include "backup/user_data_transfer.h"
#include "db_helpers/sql_manager.h"
#include "store/settings_store.h"
#include "store/user_settings_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

struct Home {
    SqlManager sql;
    SettingsStore settings{sql};
    UserSettingsStore own{sql};
    UserDataTransfer transfer{sql, settings, own};
    explicit Home(const QString &folder)
        : sql(folder + u"/message_db.db"_s)
    {
        QCoro::waitFor(settings.seedIfMissing());
        QCoro::waitFor([](SqlManager &sql) -> QCoro::Task<> {
            auto opened = sql.openUserData();
            co_await std::move(opened);
        }(sql));
    }
};

QString number(int i)
{
    return u"%1-%2"_s.arg(50 + i % 50).arg(i, 4, 10, QLatin1Char('0'));
}

void fill(Home &home, int listened)
{
    QCoro::waitFor([](SqlManager &sql, int count) -> QCoro::Task<> {
        auto catalogue = sql.transaction<int>(u"fill"_s, [count](Connection &db) {
            for (int i = 0; i < count; ++i) {
                db.execute(u"INSERT INTO listened (number) VALUES (?)"_s, {number(i)});
            }
            for (int i = 0; i < count / 10; ++i) {
                db.execute(u"INSERT INTO collect (number) VALUES (?)"_s, {number(i * 7)});
            }
            for (int p = 0; p < 50; ++p) {
                db.execute(u"INSERT INTO playlist (playlist) VALUES (?)"_s, {u"List %1"_s.arg(p)});
                for (int e = 0; e < 100; ++e) {
                    db.execute(u"INSERT INTO plDetail (category, number) VALUES (?, ?)"_s,
                               {u"List %1"_s.arg(p), number(p * 100 + e)});
                }
            }
            return 0;
        });
        co_await std::move(catalogue);
        auto own = sql.userTransaction<int>(u"fill"_s, [](Connection &db) {
            for (int i = 0; i < 500; ++i) {
                db.execute(u"INSERT INTO resume_position(number, position_ms, updated_at) VALUES (?, ?, ?)"_s, {number(i), 60000 + i, 1765000000000LL + i});
            }
            return 0;
        });
        co_await std::move(own);
    }(home.sql, listened));
}

// The longest gap between the ticks of a 5 ms timer while work runs, in ms.
struct Pauses {
    QTimer ticks;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    Pauses()
    {
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        ticks.start();
    }
    double stop()
    {
        ticks.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return double(longest) / 1e6;
    }
};

double timed(auto work, Pauses *pauses = nullptr, std::vector<double> *longest = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    if (pauses) {
        pauses->start();
    }
    work();
    if (pauses) {
        longest->push_back(pauses->stop());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int listened = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;

    std::vector<double> exports, imports, again, exportPauses, importPauses;
    Pauses pauses;
    qint64 size = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir first, second;
        Home from(first.path());
        fill(from, listened);
        const QString file = first.filePath(u"data.json"_s);
        exports.push_back(timed([&] { QCoro::waitFor(from.transfer.exportTo(file)); }, &pauses, &exportPauses));
        size = QFileInfo(file).size();
        Home to(second.path());
        imports.push_back(timed([&] { QCoro::waitFor(to.transfer.importFrom(file)); }, &pauses, &importPauses));
        again.push_back(timed([&] { QCoro::waitFor(to.transfer.importFrom(file)); }));
    }
    auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const int records = listened + listened / 10 + 50 * 100 + 500;
    std::printf("%d records (%d listened), file of %lld bytes, median of %d rounds\n", records, listened,
                static_cast<long long>(size), rounds);
    std::printf("export:                      %9.1f ms\n", median(exports));
    std::printf("import into a fresh home:    %9.1f ms (%.1f µs per record)\n", median(imports),
                median(imports) * 1000 / records);
    std::printf("the same import again:       %9.1f ms (adds nothing)\n", median(again));
    std::printf("longest interface pause:     %9.1f ms exporting, %.1f ms importing\n", median(exportPauses),
                median(importPauses));
    return 0;
}

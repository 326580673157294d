// What the catalogue load costs, from its request to the rows stored, beside
// the floor: one raw SQLite transaction with one prepared statement that
// stores the same rows from the same JSON text. And how much memory the
// process holds before the load, right after it, and once the load's objects
// are gone.
//
//   bench_catalogue_load [ROUNDS] [COUNT]   (default 7 rounds; 100000 messages)
//
// A server on loopback, on a thread of its own, answers every request with a
// generated catalogue (generated_catalogue.h) as the content server gives it:
// {"data": [{id, number, title, year, address, url}, ...]}. The load is the
// program's own (MessageLoad over ContentServer, CatalogueStore and
// SqlManager on a database file of its own); the raw transaction parses the
// same answer with QJsonDocument, deletes the old rows and inserts the new
// ones with one prepared statement, on a file of its own. Both tables hold
// the catalogue already, as they do at every start but the first. The first
// round of each is a warm-up (the load's, on an empty table, is printed);
// the rounds after it alternate the two, and time the request alone too
// (sending it to its answer parsed, which the load includes). Each measured
// run starts with the memory freed before it given back to the system
// (malloc_trim), so that none finds the pages of another ready.
//
// Processor time is the whole process's (the interface and database
// threads) less the serving thread's. Memory: the resident set (VmRSS), the
// heap in use as malloc counts it (mallinfo2: small blocks in use plus mapped
// blocks; unlike the resident set it does not include freed pages malloc
// keeps), the heap malloc holds from the system, and SQLite's own memory (its
// page cache: up to 32 MiB, as the connection asks). They are taken around
// the first load, before any raw run; then malloc_trim tells how much of
// what stays resident is only freed memory that malloc kept.
#include "generated_catalogue.h"

#include "catalogue_load/message_load.h"
#include "platform/content_server.h"
#include "store/catalogue_store.h"
#include "store/settings_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace halvane;

namespace {

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "halvane: %s\n", qUtf8Printable(what));
    std::exit(1);
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The catalogue's list answer: {"data": [...]}, as compact JSON.
QByteArray generatedAnswer(int count)
{
    QJsonArray data;
    const QList<QVariantMap> rows = bench::generatedCatalogue(count);
    for (const QVariantMap &row : rows) {
        data.append(QJsonObject::fromVariantMap(row));
    }
    return QJsonDocument(QJsonObject{{u"data"_s, data}}).toJson(QJsonDocument::Compact);
}

// Answers every request on a loopback port with one fixed JSON body, one
// connection at a time, from a thread of its own.
class LoopbackServer
{
public:
    explicit LoopbackServer(QByteArray body)
        : m_answer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\n\r\n" + body)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            fail(u"cannot listen on loopback"_s);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }

    QUrl baseUrl() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port)); }
    int served() const { return m_served; }
    // The processor time the serving thread has spent, up to its last answer.
    double cpuMs() const { return m_cpuMs; }

private:
    void serve()
    {
        while (!m_stopping) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, got);
            }
            qsizetype sent = 0;
            while (sent < m_answer.size()) {
                const ssize_t wrote = write(client, m_answer.constData() + sent, size_t(m_answer.size() - sent));
                if (wrote <= 0) {
                    break;
                }
                sent += wrote;
            }
            close(client);
            m_cpuMs = threadCpuMs();
            ++m_served;
        }
    }

    QByteArray m_answer;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_served = 0;
    std::atomic<double> m_cpuMs = 0;
    std::thread m_thread;
};

// Each measured run starts with the memory that earlier runs freed given
// back to the system, so that no run finds the pages of another one ready
// and each pays for the pages it touches.
void startClean()
{
    malloc_trim(0);
}

template<typename T>
QCoro::Task<T> asTask(DbFuture<T> future)
{
    co_return co_await std::move(future);
}

struct Figure {
    double ms = 0;
    double cpu = 0;
};

// The program's load: a MessageLoad as the program makes it, on the
// services' database.
class ProgramLoad
{
public:
    ProgramLoad(const QString &path, LoopbackServer &server)
        : m_sql(path)
        , m_settings(m_sql)
        , m_catalogue(m_sql)
        , m_server(server)
    {
        QCoro::waitFor(m_settings.seedIfMissing());
    }

    Figure run(int expected)
    {
        auto client = std::make_unique<ContentServer>(m_server.baseUrl());
        auto load = std::make_unique<MessageLoad>(m_settings, m_catalogue, *client);
        startClean();
        const int servedBefore = m_server.served();
        const double serverBefore = m_server.cpuMs();
        QElapsedTimer timer;
        const double cpuStart = processCpuMs();
        timer.start();
        const MessageLoad::Outcome outcome = QCoro::waitFor(load->loadAndTell());
        Figure figure{double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpuStart};
        // The serving thread has noted its processor time once it closed the connection.
        QElapsedTimer wait;
        wait.start();
        while (m_server.served() == servedBefore && wait.elapsed() < 5000) {
            std::this_thread::yield();
        }
        figure.cpu -= m_server.cpuMs() - serverBefore;
        if (outcome != MessageLoad::Outcome::Stored) {
            fail(u"the load did not store the catalogue"_s);
        }
        m_afterLoad = memoryNow();
        load.reset();
        client.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (QCoro::waitFor(m_catalogue.count()) != expected) {
            fail(u"the load stored another number of rows"_s);
        }
        return figure;
    }

    // Only the request: from sending it to its answer parsed, as the load
    // receives it.
    Figure request()
    {
        auto client = std::make_unique<ContentServer>(m_server.baseUrl());
        startClean();
        const int servedBefore = m_server.served();
        const double serverBefore = m_server.cpuMs();
        QElapsedTimer timer;
        const double cpuStart = processCpuMs();
        timer.start();
        {
            const QJsonValue data = QCoro::waitFor(client->get(MessageLoad::operationFor(u"32k"_s)));
            if (!data.isArray()) {
                fail(u"the answer holds no list"_s);
            }
        }
        Figure figure{double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpuStart};
        QElapsedTimer wait;
        wait.start();
        while (m_server.served() == servedBefore && wait.elapsed() < 5000) {
            std::this_thread::yield();
        }
        figure.cpu -= m_server.cpuMs() - serverBefore;
        return figure;
    }

    struct Memory {
        double rss = 0;       // MiB resident
        double inUse = 0;     // MiB malloc counts in use
        double held = 0;      // MiB malloc holds from the system
        double sqlite = 0;    // MiB SQLite has in use
    };
    static Memory memoryNow()
    {
        Memory memory;
        QFile status(u"/proc/self/status"_s);
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    memory.rss = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
                }
            }
        }
        const struct mallinfo2 info = mallinfo2();
        memory.inUse = double(info.uordblks + info.hblkhd) / (1024 * 1024);
        memory.held = double(info.arena + info.hblkhd) / (1024 * 1024);
        memory.sqlite = double(sqlite3_memory_used()) / (1024 * 1024);
        return memory;
    }
    const Memory &afterLoad() const { return m_afterLoad; }

private:
    SqlManager m_sql;
    SettingsStore m_settings;
    CatalogueStore m_catalogue;
    LoopbackServer &m_server;
    Memory m_afterLoad;
};

// The floor: the same answer parsed with QJsonDocument and its rows stored
// with one prepared statement in one transaction.
class RawLoad
{
public:
    explicit RawLoad(const QString &path)
    {
        {
            // The program's schema, made by the program.
            SqlManager sql(path);
            QCoro::waitFor(asTask(sql.createDatabase()));
        }
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(m_db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
        sqlite3_prepare_v3(m_db, "INSERT OR REPLACE INTO message (id,number,title,year,address,url) VALUES (?,?,?,?,?,?)",
                           -1, SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr);
    }
    ~RawLoad()
    {
        sqlite3_finalize(m_insert);
        sqlite3_close(m_db);
    }

    Figure run(const QByteArray &answer, int expected)
    {
        static const QString columns[] = {u"number"_s, u"title"_s, u"year"_s, u"address"_s, u"url"_s};
        startClean();
        QElapsedTimer timer;
        const double cpuStart = processCpuMs();
        timer.start();
        {
            const QJsonArray data = QJsonDocument::fromJson(answer).object().value(u"data"_s).toArray();
            sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "DELETE FROM message", nullptr, nullptr, nullptr);
            for (const QJsonValue &element : data) {
                const QJsonObject object = element.toObject();
                sqlite3_bind_int64(m_insert, 1, object.value(u"id"_s).toInteger());
                QByteArray texts[5];
                for (int c = 0; c < 5; ++c) {
                    const QJsonValue value = object.value(columns[c]);
                    if (value.isString()) {
                        texts[c] = value.toString().toUtf8();
                        sqlite3_bind_text(m_insert, c + 2, texts[c].constData(), int(texts[c].size()), SQLITE_STATIC);
                    } else {
                        sqlite3_bind_null(m_insert, c + 2);
                    }
                }
                if (sqlite3_step(m_insert) != SQLITE_DONE) {
                    fail(u"a raw insert failed"_s);
                }
                sqlite3_reset(m_insert);
            }
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        }
        const Figure figure{double(timer.nsecsElapsed()) / 1e6, processCpuMs() - cpuStart};
        sqlite3_stmt *count = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT count(*) FROM message", -1, &count, nullptr);
        sqlite3_step(count);
        const int stored = sqlite3_column_int(count, 0);
        sqlite3_finalize(count);
        if (stored != expected) {
            fail(u"the raw transaction stored another number of rows"_s);
        }
        return figure;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_insert = nullptr;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printMemory(const char *when, const ProgramLoad::Memory &memory)
{
    std::printf("  %-34s %8.1f %12.1f %12.1f %9.1f\n", when, memory.rss, memory.inUse, memory.held, memory.sqlite);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    const int count = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 100000;

    QTemporaryDir dir;
    const QByteArray answer = generatedAnswer(count);
    LoopbackServer server(answer);
    RawLoad raw(dir.filePath(u"raw.db"_s));
    ProgramLoad program(dir.filePath(u"message_db.db"_s), server);

    bench::printLoad();
    std::printf("catalogue of %d messages, an answer of %.1f MiB\n", count, double(answer.size()) / (1024 * 1024));

    // A clean heap to start from: what generating the answer left is given back.
    malloc_trim(0);
    const ProgramLoad::Memory before = ProgramLoad::memoryNow();
    // The first load of the run: the table is empty.
    const Figure first = program.run(count);
    const ProgramLoad::Memory afterFirst = program.afterLoad();
    const ProgramLoad::Memory goneFirst = ProgramLoad::memoryNow();
    // What of the resident memory is only freed memory that malloc keeps.
    QElapsedTimer trimTimer;
    trimTimer.start();
    malloc_trim(0);
    const double trimMs = double(trimTimer.nsecsElapsed()) / 1e6;
    const ProgramLoad::Memory trimmed = ProgramLoad::memoryNow();
    raw.run(answer, count);

    std::vector<double> loadMs, loadCpu, rawMs, rawCpu, ratioMs, ratioCpu, requestMs, requestCpu;
    for (int round = 0; round < rounds; ++round) {
        const Figure load = program.run(count);
        const Figure floor = raw.run(answer, count);
        const Figure request = program.request();
        requestMs.push_back(request.ms);
        requestCpu.push_back(request.cpu);
        loadMs.push_back(load.ms);
        loadCpu.push_back(load.cpu);
        rawMs.push_back(floor.ms);
        rawCpu.push_back(floor.cpu);
        ratioMs.push_back(load.ms / floor.ms);
        ratioCpu.push_back(load.cpu / floor.cpu);
    }

    std::printf("first load (empty table): %.1f ms, processor %.1f ms\n", first.ms, first.cpu);
    std::printf("median of %d rounds, each replacing the whole catalogue:\n", rounds);
    std::printf("  the load, request to rows stored:   %8.1f ms  processor %8.1f ms\n", median(loadMs), median(loadCpu));
    std::printf("    of which the request, to its answer parsed:\n"
                "                                      %8.1f ms  processor %8.1f ms\n",
                median(requestMs), median(requestCpu));
    std::printf("  one raw prepared-statement transaction (parsing the same JSON):\n"
                "                                      %8.1f ms  processor %8.1f ms\n",
                median(rawMs), median(rawCpu));
    std::printf("  load / raw: wall %.2fx (rounds %.2f to %.2f), processor %.2fx (rounds %.2f to %.2f); target <= 2x\n",
                median(ratioMs), *std::min_element(ratioMs.begin(), ratioMs.end()),
                *std::max_element(ratioMs.begin(), ratioMs.end()), median(ratioCpu),
                *std::min_element(ratioCpu.begin(), ratioCpu.end()), *std::max_element(ratioCpu.begin(), ratioCpu.end()));
    std::printf("memory (MiB)                          resident  heap in use  heap held   SQLite\n");
    printMemory("before the first load", before);
    printMemory("right after it", afterFirst);
    printMemory("once the load's objects are gone", goneFirst);
    printMemory("then given back (malloc_trim)", trimmed);
    std::printf("kept once the first load's objects are gone: resident %+.1f MiB, heap in use %+.1f MiB "
                "(of which SQLite %+.1f MiB)\n",
                goneFirst.rss - before.rss, goneFirst.inUse - before.inUse, goneFirst.sqlite - before.sqlite);
    std::printf("malloc_trim(0) then took %.1f ms and gave back %.1f MiB\n", trimMs, goneFirst.rss - trimmed.rss);
    return 0;
}

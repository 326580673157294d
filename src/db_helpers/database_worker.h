// The database thread: runs operations one at a time, in the order they were
// submitted, each on the connection it names (the catalogue's database, and
// our own).
//
// Writes that arrive in a burst share one transaction (and so one disk sync);
// each of them still succeeds or fails on its own (a failed statement is
// undone alone; a compound write runs in a savepoint). Results are handed
// back only after their transaction commits.
//
// At shutdown close() ends the work: whatever waits for a read or comes
// later is answered at once with a closing error, so that no chain of
// operations goes on; writes already submitted are still written.
#pragma once

#include "db_helpers/connection.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace halvane {

class DatabaseWorker
{
public:
    enum class Kind {
        Read,
        Write,          // one statement: SQLite undoes a failed statement alone
        CompoundWrite,  // several statements that must succeed or fail together
    };
    struct Operation {
        Kind kind = Kind::Read;
        // Index of the connection, in the order given to the constructor.
        size_t database = 0;
        // Runs on the database thread; throws DbError on failure.
        std::function<void(Connection &)> run;
        // Runs on the context's thread once the outcome is final; an error or nothing.
        std::function<void(std::optional<QString>)> finish;
    };

    // Whether a connection could be opened, told on the context's thread
    // whenever that changes (the first attempt included): nothing when it
    // opened, the reason when it cannot be used.
    using OpenReport = std::function<void(size_t database, std::optional<QString> failure)>;

    // Outcomes are delivered on the thread of `context`, one batch at a time.
    // Each connection opens at its first operation (and is tried again at
    // each later one while it cannot be opened).
    DatabaseWorker(std::vector<std::unique_ptr<Connection>> connections, QObject *context, OpenReport report = {});
    // Finishes every operation already submitted (after close(), the writes),
    // then closes the connections.
    ~DatabaseWorker();

    void submit(Operation operation);
    // From now on, each read still waiting to run and each operation
    // submitted later fails with `reason` (delivered as any outcome is);
    // the writes already submitted run as usual.
    void close(const QString &reason);

private:
    void loop();
    void runBatch(std::vector<Operation> &batch);
    // Moves queued operations onto the batch, waiting up to `wait` for some;
    // false when none came.
    bool takeQueued(std::vector<Operation> &batch, std::chrono::microseconds wait);

    // Opens connection `c` when it is not open; false (with the failure in
    // `error`) when it cannot be. Notes a change of outcome for the report.
    bool open(size_t c, std::optional<QString> &error);
    void deliver(std::vector<Operation> batch, std::vector<std::optional<QString>> errors);

    QObject *m_context;
    OpenReport m_report;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // Database thread only: the last outcome of opening each connection that
    // was reported, and the changes to report with the next delivery.
    std::vector<std::optional<std::optional<QString>>> m_reported;
    std::vector<std::pair<size_t, std::optional<QString>>> m_reports;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Operation> m_queue;
    bool m_stopping = false;
    std::optional<QString> m_closed;
    std::thread m_thread;
};

} // namespace halvane

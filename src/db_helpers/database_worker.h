// The database thread: runs operations one at a time, in the order they were
// submitted, each on the connection it names (the catalogue's database, and
// our own).
//
// Writes that arrive in a burst share one transaction (and so one disk sync);
// each of them still succeeds or fails on its own (a failed statement is
// undone alone; a compound write runs in a savepoint). Results are handed
// back only after their transaction commits.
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

    // Outcomes are delivered on the thread of `context`, one batch at a time.
    // Each connection opens at its first operation.
    DatabaseWorker(std::vector<std::unique_ptr<Connection>> connections, QObject *context);
    // Finishes every operation already submitted, then closes the connections.
    ~DatabaseWorker();

    void submit(Operation operation);

private:
    void loop();
    void runBatch(std::vector<Operation> &batch);
    // Moves queued operations onto the batch, waiting up to `wait` for some;
    // false when none came.
    bool takeQueued(std::vector<Operation> &batch, std::chrono::microseconds wait);

    void deliver(std::vector<Operation> batch, std::vector<std::optional<QString>> errors);

    QObject *m_context;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Operation> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace halvane

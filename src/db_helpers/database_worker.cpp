#include "db_helpers/database_worker.h"

#include "db_helpers/db_future.h"

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// At most this many operations share one transaction, so the first of a long
// burst does not wait for the last.
constexpr size_t maxBatch = 32768;
// An open transaction waits this long for more work before it commits, so a
// burst issued one by one shares one commit. A lone write waits no longer.
constexpr auto linger = std::chrono::microseconds(1000);

std::optional<QString> runGuarded(const std::function<void()> &work)
{
    try {
        work();
        return std::nullopt;
    } catch (const DbError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace

DatabaseWorker::DatabaseWorker(std::vector<std::unique_ptr<Connection>> connections, QObject *context,
                               OpenReport report)
    : m_context(context)
    , m_report(std::move(report))
    , m_connections(std::move(connections))
    , m_reported(m_connections.size())
    , m_thread([this] { loop(); })
{
}

DatabaseWorker::~DatabaseWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DatabaseWorker::submit(Operation operation)
{
    bool wasEmpty = false;
    {
        std::unique_lock lock(m_mutex);
        if (m_closed) {
            const QString reason = *m_closed;
            lock.unlock();
            std::vector<Operation> refused;
            refused.push_back(std::move(operation));
            deliver(std::move(refused), {reason});
            return;
        }
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(operation));
    }
    // The thread waits for work only when the queue is empty; a burst wakes it once.
    if (wasEmpty) {
        m_wake.notify_one();
    }
}

void DatabaseWorker::close(const QString &reason)
{
    std::vector<Operation> refused;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_closed = reason;
        std::deque<Operation> writes;
        for (Operation &operation : m_queue) {
            if (operation.kind == Kind::Read) {
                refused.push_back(std::move(operation));
            } else {
                writes.push_back(std::move(operation));
            }
        }
        m_queue = std::move(writes);
    }
    if (!refused.empty()) {
        std::vector<std::optional<QString>> errors(refused.size(), reason);
        deliver(std::move(refused), std::move(errors));
    }
}

bool DatabaseWorker::open(size_t c, std::optional<QString> &error)
{
    Connection &db = *m_connections[c];
    const bool wasOpen = db.isOpen();
    error = runGuarded([&] { db.ensureOpen(); });
    if (!wasOpen && (!m_reported[c] || *m_reported[c] != error)) {
        m_reported[c] = error;
        m_reports.emplace_back(c, error);
    }
    return !error;
}

bool DatabaseWorker::takeQueued(std::vector<Operation> &batch, std::chrono::microseconds wait)
{
    std::unique_lock lock(m_mutex);
    if (wait.count() > 0 && m_queue.empty() && !m_stopping) {
        m_wake.wait_for(lock, wait, [this] { return m_stopping || !m_queue.empty(); });
    }
    if (m_queue.empty()) {
        return false;
    }
    while (!m_queue.empty() && batch.size() < maxBatch) {
        batch.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    return true;
}

void DatabaseWorker::loop()
{
    std::vector<Operation> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                break; // stopping, and everything submitted has run
            }
        }
        takeQueued(batch, std::chrono::microseconds{0});
        runBatch(batch);
        batch.clear();
    }
    m_connections.clear();
}

void DatabaseWorker::runBatch(std::vector<Operation> &batch)
{
    std::vector<std::optional<QString>> errors(batch.size());
    // Per connection: inside the batch's own transaction.
    std::vector<bool> shared(m_connections.size(), false);
    auto begin = [&](size_t c) {
        Connection &db = *m_connections[c];
        shared[c] = !db.inTransaction() && !runGuarded([&] { db.execute(u"BEGIN IMMEDIATE"_s); });
    };

    size_t done = 0;
    for (;;) {
        errors.resize(batch.size());
        for (size_t i = done; i < batch.size(); ++i) {
            Operation &operation = batch[i];
            const size_t c = operation.database;
            if (c >= m_connections.size()) {
                errors[i] = u"there is no database number %1"_s.arg(c);
                continue;
            }
            Connection &db = *m_connections[c];
            if (!open(c, errors[i])) {
                continue;
            }
            if (operation.kind != Kind::Read && !shared[c]) {
                begin(c);
            }
            // A compound write runs in a savepoint, so it is undone whole; a single
            // statement that fails is undone alone by SQLite itself.
            const bool savepoint = operation.kind == Kind::CompoundWrite;
            errors[i] = runGuarded([&] {
                if (savepoint) {
                    db.execute(u"SAVEPOINT operation"_s);
                }
                operation.run(db);
                if (savepoint) {
                    db.execute(u"RELEASE operation"_s);
                }
            });
            if (!errors[i] || operation.kind == Kind::Read) {
                continue;
            }
            if (db.inTransaction()) {
                if (savepoint) {
                    runGuarded([&] {
                        db.execute(u"ROLLBACK TO operation"_s);
                        db.execute(u"RELEASE operation"_s);
                    });
                }
            } else if (shared[c]) {
                // SQLite gave up the whole transaction (a full disk, an I/O error):
                // the writes before this one are lost with it and must say so.
                for (size_t j = 0; j < i; ++j) {
                    if (batch[j].database == c && batch[j].kind != Kind::Read && !errors[j]) {
                        errors[j] = u"rolled back after a later failure: %1"_s.arg(*errors[i]);
                    }
                }
                begin(c);
            }
        }
        done = batch.size();
        // While a transaction is open, work that arrives meanwhile joins it:
        // a burst issued one by one is written while it is still being issued
        // and shares one commit.
        const bool open = std::find(shared.begin(), shared.end(), true) != shared.end();
        if (!open || batch.size() >= maxBatch || !takeQueued(batch, linger)) {
            break;
        }
    }
    errors.resize(batch.size());

    for (size_t c = 0; c < m_connections.size(); ++c) {
        Connection &db = *m_connections[c];
        if (!shared[c] || !db.inTransaction()) {
            continue;
        }
        if (auto error = runGuarded([&] { db.execute(u"COMMIT"_s); })) {
            runGuarded([&] { db.execute(u"ROLLBACK"_s); });
            for (size_t i = 0; i < batch.size(); ++i) {
                if (batch[i].database == c && batch[i].kind != Kind::Read && !errors[i]) {
                    errors[i] = u"could not be committed: %1"_s.arg(*error);
                }
            }
        }
    }

    deliver(std::move(batch), std::move(errors));
}

void DatabaseWorker::deliver(std::vector<Operation> batch, std::vector<std::optional<QString>> errors)
{
    // Reports are taken only on the database thread (a refusal of close()
    // or submit() on another thread carries none).
    std::vector<std::pair<size_t, std::optional<QString>>> reports;
    if (std::this_thread::get_id() == m_thread.get_id()) {
        reports = std::exchange(m_reports, {});
    }
    // One hand-over per batch: a burst of results costs one event, not one each.
    QMetaObject::invokeMethod(
        m_context,
        [report = m_report, reports = std::move(reports), batch = std::move(batch), errors = std::move(errors)] {
            if (report) {
                for (const auto &[database, failure] : reports) {
                    report(database, failure);
                }
            }
            for (size_t i = 0; i < batch.size(); ++i) {
                batch[i].finish(errors[i]);
            }
        },
        Qt::QueuedConnection);
}

} // namespace halvane

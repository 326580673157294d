#include "db_helpers/database_worker.h"

#include "db_helpers/db_future.h"

using namespace Qt::StringLiterals;

namespace halvane {

namespace {

// At most this many operations share one transaction, so the first of a long
// burst does not wait for the last.
constexpr size_t maxBatch = 4096;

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

DatabaseWorker::DatabaseWorker(QString path)
    : m_connection(std::make_unique<Connection>(std::move(path)))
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
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(operation));
    }
    m_wake.notify_one();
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
            while (!m_queue.empty() && batch.size() < maxBatch) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
        }
        runBatch(batch);
        batch.clear();
    }
    m_connection.reset();
}

void DatabaseWorker::runBatch(std::vector<Operation> &batch)
{
    Connection &db = *m_connection;
    if (auto error = runGuarded([&] { db.ensureOpen(); })) {
        for (Operation &operation : batch) {
            operation.finish(error);
        }
        return;
    }

    std::vector<std::optional<QString>> errors(batch.size());
    bool shared = false; // inside the batch's own transaction
    auto begin = [&] {
        const size_t writes = std::count_if(batch.begin(), batch.end(), [](const Operation &o) { return o.write; });
        shared = writes > 1 && !db.inTransaction() && !runGuarded([&] { db.execute(u"BEGIN IMMEDIATE"_s); });
    };
    begin();

    for (size_t i = 0; i < batch.size(); ++i) {
        Operation &operation = batch[i];
        // Every write runs in a savepoint: inside the batch's transaction it
        // can be undone alone, and outside one it is a transaction of its own.
        const bool savepoint = operation.write;
        errors[i] = runGuarded([&] {
            if (savepoint) {
                db.execute(u"SAVEPOINT operation"_s);
            }
            operation.run(db);
            if (savepoint) {
                db.execute(u"RELEASE operation"_s);
            }
        });
        if (!errors[i] || !savepoint) {
            continue;
        }
        if (db.inTransaction()) {
            runGuarded([&] {
                db.execute(u"ROLLBACK TO operation"_s);
                db.execute(u"RELEASE operation"_s);
            });
        } else if (shared) {
            // SQLite gave up the whole transaction (a full disk, an I/O error):
            // the writes before this one are lost with it and must say so.
            for (size_t j = 0; j < i; ++j) {
                if (batch[j].write && !errors[j]) {
                    errors[j] = u"rolled back after a later failure: %1"_s.arg(*errors[i]);
                }
            }
            begin();
        }
    }

    if (shared && db.inTransaction()) {
        if (auto error = runGuarded([&] { db.execute(u"COMMIT"_s); })) {
            runGuarded([&] { db.execute(u"ROLLBACK"_s); });
            for (size_t i = 0; i < batch.size(); ++i) {
                if (batch[i].write && !errors[i]) {
                    errors[i] = u"could not be committed: %1"_s.arg(*error);
                }
            }
        }
    }

    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].finish(errors[i]);
    }
}

} // namespace halvane

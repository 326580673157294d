// The result of one database operation, delivered on the UI thread.
//
// A DbFuture is awaitable from a coroutine (`co_await sql.queryCount(u"collect"_s)`),
// and it may just as well be dropped: the operation runs anyway, in issue order.
// A failure that nobody observes is printed on standard output, once, so a write
// issued without waiting never fails silently.
#pragma once

#include "common/logging.h"

#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace halvane {

// A failed database operation; what() is the whole, user-readable reason.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
};

namespace detail {

// Shared between the future and the delivery on the UI thread. Only ever
// touched on the UI thread.
template<typename T>
struct DbFutureState {
    QString operation;             // for the console line: "insertByMap"
    QString subject;               // and what it works on: "settings"
    std::optional<T> value;
    std::optional<QString> error;
    std::coroutine_handle<> waiter;
    bool done = false;
    bool abandoned = false;        // the future was dropped before the result came
    bool observed = false;         // somebody read the result or the error

    QString describe() const { return subject.isEmpty() ? operation : operation + u'(' + subject + u')'; }

    void complete(std::optional<T> result, std::optional<QString> failure)
    {
        value = std::move(result);
        error = std::move(failure);
        done = true;
        if (waiter) {
            auto handle = std::exchange(waiter, nullptr);
            handle.resume();
        } else if (abandoned && error) {
            qCWarning(lcDatabase).noquote() << describe() + QStringLiteral(" failed: ") + *error;
        }
    }
};

} // namespace detail

template<typename T>
class DbFuture
{
public:
    using State = detail::DbFutureState<T>;

    explicit DbFuture(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    DbFuture(DbFuture &&other) noexcept
        : m_state(std::exchange(other.m_state, nullptr))
    {
    }
    DbFuture &operator=(DbFuture &&other) noexcept
    {
        if (this != &other) {
            release();
            m_state = std::exchange(other.m_state, nullptr);
        }
        return *this;
    }
    DbFuture(const DbFuture &) = delete;
    DbFuture &operator=(const DbFuture &) = delete;
    ~DbFuture() { release(); }

    // Awaitable interface.
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_state->waiter = waiter; }
    T await_resume()
    {
        m_state->observed = true;
        if (m_state->error) {
            throw DbError(*m_state->error);
        }
        return std::move(*m_state->value);
    }

private:
    void release()
    {
        if (!m_state) {
            return;
        }
        if (!m_state->done) {
            m_state->abandoned = true;
        } else if (m_state->error && !m_state->observed) {
            qCWarning(lcDatabase).noquote() << m_state->describe() + QStringLiteral(" failed: ") + *m_state->error;
        }
        m_state.reset();
    }

    std::shared_ptr<State> m_state;
};

} // namespace halvane

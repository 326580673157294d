// A one-shot outcome that a coroutine can wait for: the players use it for
// operations that finish on a later engine event (a load, a seek).
#pragma once

#include "platform/player_types.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace halvane {

class Completion {
public:
    // A completion that is still to be settled.
    Completion() : m_state(std::make_shared<State>()) {}
    // One that is already settled successfully.
    static Completion done()
    {
        Completion c;
        c.m_state->settled = true;
        return c;
    }

    bool isPending() const { return !m_state->settled; }

    // Settles with success (no failure) or with a failure; later calls are
    // ignored. Waiters resume from the event loop, never inside the caller, so
    // a player can settle in the middle of its own bookkeeping.
    void settle(std::optional<PlayerFailure> failure = std::nullopt) const
    {
        if (!isPending())
            return;
        m_state->settled = true;
        m_state->failure = std::move(failure);
        for (auto waiter : std::exchange(m_state->waiters, {}))
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); },
                                      Qt::QueuedConnection);
    }

    // co_await yields the failure, nullopt on success.
    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<Completion::State> state;
            bool await_ready() const noexcept { return state->settled; }
            void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
            std::optional<PlayerFailure> await_resume() const { return state->failure; }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        bool settled = false;
        std::optional<PlayerFailure> failure;
        std::vector<std::coroutine_handle<>> waiters;
    };
    std::shared_ptr<State> m_state;
};

// Completes when the completion settles; throws PlayerError on failure.
// Touches nothing but the completion, so the player may be gone by then.
inline QCoro::Task<> settled(Completion completion)
{
    if (auto failure = co_await completion)
        throw PlayerError(*failure);
}

} // namespace halvane

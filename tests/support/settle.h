// Waits (spinning the event loop) for an awaitable and keeps its value or the
// text of the error it threw, so a failing operation fails the test instead
// of hanging it.
#pragma once

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace halvane::testing {

template<typename T>
struct Outcome {
    std::optional<T> value;
    QString error;
    bool ok() const { return value.has_value(); }
};

template<>
struct Outcome<void> {
    bool succeeded = false;
    QString error;
    bool ok() const { return succeeded; }
};

template<typename Awaitable>
auto settle(Awaitable &&awaitable)
{
    using Value = QCoro::detail::awaitable_return_type_t<std::remove_cvref_t<Awaitable>>;
    Outcome<Value> outcome;
    QCoro::waitFor([](Awaitable &&a, Outcome<Value> &out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<Value>) {
                co_await std::forward<Awaitable>(a);
                out.succeeded = true;
            } else {
                out.value = co_await std::forward<Awaitable>(a);
            }
        } catch (const std::exception &error) {
            out.error = QString::fromUtf8(error.what());
        }
    }(std::forward<Awaitable>(awaitable), outcome));
    return outcome;
}

} // namespace halvane::testing

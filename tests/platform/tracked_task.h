// Runs an operation of a player to its end without blocking, keeping whether
// it finished and its failure if any.
#pragma once

#include "platform/player_types.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace halvane::testing {

struct Outcome {
    bool done = false;
    QString error;
};

inline std::shared_ptr<Outcome> track(QCoro::Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<> task, std::shared_ptr<Outcome> outcome) -> QCoro::Task<> {
        try {
            co_await task;
        } catch (const PlayerError &e) {
            outcome->error = e.failure().message;
        }
        outcome->done = true;
    }(std::move(task), outcome);
    return outcome;
}

} // namespace halvane::testing

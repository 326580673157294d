// Work that would hold up the interface thread, run on Qt's global thread
// pool instead; the caller awaits the future (QCoroFuture).
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace halvane {

// Runs `work` on the global thread pool; the future yields its result.
template<typename Work>
auto runOnWorker(Work work) -> QFuture<std::invoke_result_t<Work &>>
{
    using Result = std::invoke_result_t<Work &>;
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    auto shared = std::make_shared<Work>(std::move(work));
    QThreadPool::globalInstance()->start([promise, shared] {
        promise->addResult((*shared)());
        promise->finish();
    });
    return future;
}

} // namespace halvane

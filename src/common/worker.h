// Work that would hold up the interface (reading a large file, parsing it)
// runs on Qt's global thread pool; a coroutine on the interface thread
// awaits the future, which yields the work's result there.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace halvane {

// Runs `work` on the global thread pool; the future yields its result. The
// work must touch nothing that the interface thread may change meanwhile.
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

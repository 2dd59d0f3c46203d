#pragma once

// SerialQueue: runs asynchronous jobs one at a time, in the order they were
// queued. `co_await queue.run(job)` (job: a std::function giving the task)
// waits its turn, runs the job and gives its result (or its exception). A job
// that fails does not stop the queue.

#include "vrel_async/async_lock.h"

#include <QCoroTask>

#include <functional>
#include <type_traits>

namespace vrel::async {

class SerialQueue {
public:
    // Takes a named std::function on purpose: see the note in completion.h on
    // lambdas inside co_await expressions.
    template<typename Result>
    QCoro::Task<Result> run(std::function<QCoro::Task<Result>()> job)
    {
        auto guard = co_await _lock.lock();
        co_return co_await job();
    }

    bool isBusy() const { return _lock.isLocked(); }
    int waiting() const { return _lock.waiting(); }

private:
    AsyncLock _lock;
};

} // namespace vrel::async

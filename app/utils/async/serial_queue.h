#pragma once

// SerialQueue: runs asynchronous jobs one at a time, in the order they were
// queued. `co_await queue.run([] { return someTask(); })` waits its turn, runs
// the job and gives its result (or its exception). A job that fails does not
// stop the queue.

#include "utils/async/async_lock.h"

#include <QCoroTask>

#include <functional>
#include <type_traits>

namespace vrel::async {

class SerialQueue {
public:
    template<typename Job, typename Result = typename std::invoke_result_t<Job>::value_type>
    QCoro::Task<Result> run(Job job)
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

#pragma once

// withTimeout(): awaits a task for at most `limit` on the clock in use. Past
// the limit it throws TimeoutError; the task itself is not stopped and its late
// outcome is dropped.

#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"

#include <QCoroTask>

#include <chrono>

namespace vrel::async {

template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit, Clock &clock = Clock::instance())
{
    auto completion = completionOf<T>(std::move(task));
    std::shared_ptr<TimerHandle> timer;
    if (!completion->isDone()) {
        std::weak_ptr<Completion<T>> weak = completion;
        timer = clock.schedule(limit, [weak, limit] {
            if (auto c = weak.lock())
                c->fail(std::make_exception_ptr(TimeoutError(limit)));
        });
    }
    struct CancelTimer {
        std::shared_ptr<TimerHandle> &timer;
        ~CancelTimer()
        {
            if (timer)
                timer->cancel();
        }
    } cancelTimer{timer};
    co_return co_await completion->wait();
}

} // namespace vrel::async

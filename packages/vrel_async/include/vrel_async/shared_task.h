#pragma once

// Sharing one asynchronous run among many callers.
//
// SharedFuture<T>: the outcome of one started run that any number of callers
// may co_await, each getting a copy of the result (or the exception). Use it
// for "start once per process, hand the same future to every caller".
//
// SharedRun<T>: "a run in progress is shared by later callers". run(start)
// starts a new run only when none is in progress; callers arriving meanwhile
// await the run already under way. Once it ends, the next call starts afresh.
//
// startDetached(): runs a task nobody awaits; a failure is handed to `onError`
// and never escapes.

#include "vrel_async/completion.h"
#include "vrel_async/errors.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace vrel::async {

template<typename T>
class SharedFuture {
public:
    SharedFuture() = default;

    static SharedFuture start(QCoro::Task<T> task)
    {
        SharedFuture future;
        future._state = completionOf<T>(std::move(task));
        return future;
    }

    bool isValid() const { return _state != nullptr; }
    bool isDone() const { return _state && _state->isDone(); }
    bool sameAs(const SharedFuture &other) const { return _state == other._state; }

    auto operator co_await() const { return _state->wait(); }

private:
    std::shared_ptr<Completion<T>> _state;
};

template<typename T>
class SharedRun {
public:
    SharedRun() : _slot(std::make_shared<std::shared_ptr<Completion<T>>>()) {}
    SharedRun(const SharedRun &) = delete;
    SharedRun &operator=(const SharedRun &) = delete;

    bool isRunning() const { return *_slot != nullptr; }

    // A bare lambda is refused: name a std::function first (see completion.h).
    template<typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, std::function<QCoro::Task<T>()>>) QCoro::Task<T> run(F &&)
    = delete;

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> start)
    {
        auto current = *_slot;
        if (!current) {
            current = Completion<T>::create();
            *_slot = current;
            try {
                _drive(start(), current, _slot);
            } catch (...) {
                // A failure to start is the failure of the run.
                _slot->reset();
                current->fail(std::current_exception());
            }
        }
        co_return co_await current->wait();
    }

private:
    static QCoro::Task<> _drive(QCoro::Task<T> task, std::shared_ptr<Completion<T>> completion,
                                std::weak_ptr<std::shared_ptr<Completion<T>>> slot)
    {
        std::exception_ptr error;
        std::optional<typename Completion<T>::Stored> value;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                value.emplace();
            } else {
                value.emplace(co_await task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Free the slot before waking the waiters, so that one of them may start
        // the next run.
        if (auto s = slot.lock(); s && *s == completion)
            s->reset();
        if (error)
            completion->fail(error);
        else
            completion->complete(std::move(*value));
    }

    std::shared_ptr<std::shared_ptr<Completion<T>>> _slot;
};

namespace detail {

template<typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, std::function<void(std::exception_ptr)> onError)
{
    try {
        co_await task;
    } catch (...) {
        if (onError) {
            try {
                onError(std::current_exception());
            } catch (...) {
            }
        }
    }
}

} // namespace detail

template<typename T>
void startDetached(QCoro::Task<T> task, std::function<void(std::exception_ptr)> onError = {})
{
    detail::runDetached<T>(std::move(task), std::move(onError));
}

} // namespace vrel::async

#pragma once

// Completion<T>: a one-time result that any number of coroutines can co_await.
// The first complete() or fail() wins; later ones are ignored. Waiters are
// resumed in the order they started waiting, directly from the completing call
// (no event-loop turn), so a completion driven by a ManualClock settles inside
// ManualClock::advance(). Every waiter receives its own copy of the value.
//
// Because waiters run inside complete(), do not complete from a signal of an
// object that a waiter may delete (connect with Qt::QueuedConnection there).
//
// Hold it in a std::shared_ptr (make via Completion<T>::create()).
//
// A g++ 12 fault every coroutine in this code base must steer clear of: a
// lambda expression written inside a co_await expression is destroyed twice
// (`co_await run([x] { ... })` frees x's copy twice and corrupts the heap).
// Build the callable first (`std::function<...> job = [x] { ... };
// co_await run(job);`). The helpers here take std::function and refuse a bare
// lambda where they can.

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace vrel::async {

template<typename T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static std::shared_ptr<Completion> create() { return std::shared_ptr<Completion>(new Completion()); }

    bool isDone() const { return _done; }
    bool hasError() const { return _error != nullptr; }

    // Returns false when the completion was already settled.
    bool complete(Stored value = Stored{})
    {
        if (_done)
            return false;
        _value.emplace(std::move(value));
        _settle();
        return true;
    }

    bool fail(std::exception_ptr error)
    {
        if (_done)
            return false;
        _error = std::move(error);
        _settle();
        return true;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Completion> state) : _state(std::move(state)) {}
        bool await_ready() const noexcept { return _state->_done; }
        void await_suspend(std::coroutine_handle<> waiter) { _state->_waiters.push_back(waiter); }
        T await_resume() const
        {
            if (_state->_error)
                std::rethrow_exception(_state->_error);
            if constexpr (!std::is_void_v<T>)
                return *_state->_value;
        }

    private:
        std::shared_ptr<Completion> _state;
    };

    Awaiter wait() { return Awaiter(this->shared_from_this()); }

private:
    Completion() = default;

    void _settle()
    {
        _done = true;
        auto self = this->shared_from_this(); // a resumed waiter may drop the last other reference
        auto waiters = std::move(_waiters);
        _waiters.clear();
        for (auto waiter : waiters)
            waiter.resume();
    }

    bool _done = false;
    std::optional<Stored> _value;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _waiters;
};

namespace detail {

// Runs `task` to its end and settles `completion` with its outcome.
template<typename T>
QCoro::Task<> settleWith(QCoro::Task<T> task, std::shared_ptr<Completion<T>> completion)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            completion->complete();
        } else {
            completion->complete(co_await task);
        }
    } catch (...) {
        completion->fail(std::current_exception());
    }
}

} // namespace detail

// Starts watching `task` (already running, as QCoro tasks start eagerly) and
// gives the completion it will settle.
template<typename T>
std::shared_ptr<Completion<T>> completionOf(QCoro::Task<T> task)
{
    auto completion = Completion<T>::create();
    detail::settleWith<T>(std::move(task), completion);
    return completion;
}

} // namespace vrel::async

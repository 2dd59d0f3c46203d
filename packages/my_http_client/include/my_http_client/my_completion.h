#pragma once

// MYCompletion: a one-time outcome (done, or failed with an exception) that
// any number of coroutines can co_await. The first complete() wins. Waiters are
// resumed in the order they started waiting, directly from complete(), so an
// outcome settled inside a timer callback is seen before that callback returns.
//
// Hold it in a std::shared_ptr (MYCompletion::create()).

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

class MYCompletion : public std::enable_shared_from_this<MYCompletion> {
public:
    static std::shared_ptr<MYCompletion> create() { return std::shared_ptr<MYCompletion>(new MYCompletion()); }

    bool isDone() const { return _done; }

    // Settles with success, or with `error` when one is given. Returns false
    // when already settled.
    bool complete(std::exception_ptr error = nullptr)
    {
        if (_done)
            return false;
        _done = true;
        _error = std::move(error);
        auto self = shared_from_this(); // a resumed waiter may drop the last other reference
        auto waiters = std::move(_waiters);
        _waiters.clear();
        for (auto waiter : waiters)
            waiter.resume();
        return true;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<MYCompletion> state) : _state(std::move(state)) {}
        bool await_ready() const noexcept { return _state->_done; }
        void await_suspend(std::coroutine_handle<> waiter) { _state->_waiters.push_back(waiter); }
        void await_resume() const
        {
            if (_state->_error)
                std::rethrow_exception(_state->_error);
        }

    private:
        std::shared_ptr<MYCompletion> _state;
    };

    Awaiter wait() { return Awaiter(shared_from_this()); }

private:
    MYCompletion() = default;

    bool _done = false;
    std::exception_ptr _error;
    std::vector<std::coroutine_handle<>> _waiters;
};

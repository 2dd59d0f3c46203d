#pragma once

// AsyncLock: a mutex for coroutines on the main thread. `co_await lock.lock()`
// gives a Guard that holds the lock until it is destroyed (or unlock() is
// called). Waiters get the lock strictly in the order they asked for it; a
// waiter is resumed directly by the release, so hand-over needs no event-loop
// turn. Never blocks the thread.

#include <coroutine>
#include <deque>
#include <memory>

namespace vrel::async {

class AsyncLock {
    struct State {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<State> state) : _state(std::move(state)) {}
        Guard(Guard &&other) noexcept : _state(std::move(other._state)) {}
        Guard &operator=(Guard &&other) noexcept
        {
            if (this != &other) {
                unlock();
                _state = std::move(other._state);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { unlock(); }

        bool ownsLock() const { return _state != nullptr; }

        void unlock()
        {
            auto state = std::move(_state);
            _state.reset();
            if (!state)
                return;
            if (state->waiters.empty()) {
                state->locked = false;
                return;
            }
            // The lock passes straight to the next waiter.
            auto next = state->waiters.front();
            state->waiters.pop_front();
            next.resume();
        }

    private:
        std::shared_ptr<State> _state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        bool await_ready() noexcept
        {
            if (_state->locked)
                return false;
            _state->locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { _state->waiters.push_back(waiter); }
        Guard await_resume() { return Guard(_state); }

    private:
        std::shared_ptr<State> _state;
    };

    AsyncLock() : _state(std::make_shared<State>()) {}
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    [[nodiscard]] Awaiter lock() { return Awaiter(_state); }

    bool isLocked() const { return _state->locked; }
    int waiting() const { return static_cast<int>(_state->waiters.size()); }

private:
    std::shared_ptr<State> _state;
};

} // namespace vrel::async

#pragma once

// How tests drive coroutines and the event loop, bounded in real time so that
// a task that never ends fails its test instead of hanging it:
//   runSync(task)       runs a task to its end: its value, or its exception
//                       rethrown
//   Pending<T>          a started task whose outcome the test looks at later
//   waitFor(pending)    waits for a started task: its value or its exception
//   finishWithin(task)  a task's value, nullopt when it did not end in time
//   waitUntil(cond)     runs the event loop until a condition holds
//   spin(ms)            runs the event loop for a while (checks that nothing
//                       happens; kept short)
//   settle(), pump()    deliver what is queued now, without waiting

#include <QCoreApplication>
#include <QCoroTask>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

// Runs the event loop until `condition` holds, at most `limitMs` of real time.
// (QTest::qWaitFor sleeps between its rounds, which would add its sleeps to
// every network hop.)
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 10000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

// Runs the event loop for `ms` of real time.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Delivers queued messages and replies (several turns of the event loop).
inline void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Runs queued calls and deletions until nothing is left (a few rounds).
inline void pump()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A started task whose outcome the test looks at later. Copies share the
// outcome; the task runs on when the Pending goes away.
template<typename T>
class Pending {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit Pending(QCoro::Task<T> task) : _state(std::make_shared<State>()) { watch(std::move(task), _state); }

    bool done() const { return _state->done; }
    bool failed() const { return _state->error != nullptr; }
    // The value of a task that ended with one (throws when it has none).
    const Stored &value() const
    {
        if (!_state->value)
            throw std::logic_error(done() ? "the task failed" : "the task has not ended");
        return *_state->value;
    }
    std::exception_ptr error() const { return _state->error; }
    // The outcome of an ended task, its value moved out: the value, or its
    // exception rethrown.
    T take()
    {
        if (_state->error)
            std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>) {
            if (!_state->value)
                throw std::logic_error("the task has not ended");
            return std::move(*_state->value);
        }
    }

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };

    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> _state;
};

// The error of a failed task, rethrown as `E` (nullopt when it is not one).
template<typename E, typename T>
std::optional<E> errorOf(const Pending<T> &pending)
{
    if (!pending.error())
        return std::nullopt;
    try {
        std::rethrow_exception(pending.error());
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// Waits at most `limitMs` of real time for `pending` to end; gives its value
// or rethrows its exception. A task still running then fails the call.
template<typename T>
T waitFor(const Pending<T> &pending, int limitMs = 10000)
{
    if (!waitUntil([&] { return pending.done(); }, limitMs))
        throw std::runtime_error("the task did not end in time");
    if (pending.error())
        std::rethrow_exception(pending.error());
    if constexpr (!std::is_void_v<T>)
        return pending.value();
}

// Runs `task` to its end and gives its result (moved out) or rethrows its
// exception (QCoro::waitFor never returns when the task throws). A task still
// running after `limitMs` of real time fails the call.
template<typename T>
T runSync(QCoro::Task<T> task, int limitMs = 20000)
{
    Pending<T> pending(std::move(task));
    if (!waitUntil([&] { return pending.done(); }, limitMs))
        throw std::runtime_error("runSync: the task did not finish in time");
    return pending.take();
}

// Waits at most `limitMs` of real time for `task`; nullopt when it did not
// end. Its exception is rethrown.
template<typename T>
std::optional<T> finishWithin(QCoro::Task<T> task, int limitMs = 5000)
{
    Pending<T> pending(std::move(task));
    if (!waitUntil([&] { return pending.done(); }, limitMs))
        return std::nullopt;
    return waitFor(pending);
}

/*
 * Tests the vrel_async building blocks: the manual clock, time limits, the lock, the serial queue,
 * shared runs and futures, cancel tokens and detached tasks. Most tests install a ManualClock
 * through ScopedClock. Sleeps and timers then complete only inside advance(), so each outcome is
 * read at an exact virtual time. QCoro tasks start at once and run to their first suspension,
 * which is why locks and runs are already taken right after the tasks are created.
 */
#include "vrel_async/async_lock.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/clock.h"
#include "vrel_async/serial_queue.h"
#include "vrel_async/shared_task.h"
#include "vrel_async/timeout.h"

#include <QCoroTask>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace vrel::async;

namespace {

// Due timers fire in due order, and ties keep their scheduling order: b before c at 300. The
// repeating timer fires at 250 and again at 500. A cancelled timer, or one whose context object is
// gone, never fires. Worked: 99 + 501 = 600 ms on both clocks.
TEST(ManualClock, FiresTimersInDueOrderOnlyWhenAdvanced)
{
    ManualClock clock;
    std::vector<std::string> fired;
    clock.schedule(300ms, [&] { fired.push_back("b@" + std::to_string(clock.monotonicMs())); });
    clock.schedule(100ms, [&] { fired.push_back("a@" + std::to_string(clock.monotonicMs())); });
    clock.schedule(300ms, [&] { fired.push_back("c@" + std::to_string(clock.monotonicMs())); });
    auto cancelled = clock.schedule(200ms, [&] { fired.push_back("cancelled"); });
    auto repeating = clock.schedule(
        250ms, [&] { fired.push_back("r@" + std::to_string(clock.monotonicMs())); }, nullptr, true);
    auto context = std::make_unique<QObject>();
    // Tied to the context object. Destroying it before the timer is due drops the timer.
    clock.schedule(
        50ms, [&] { fired.push_back("context"); }, context.get());

    cancelled->cancel();
    context.reset();
    // The 50 ms timer is gone with its context, so the earliest live timer is at 100 and nothing
    // fires up to 99.
    clock.advance(99ms);
    EXPECT_TRUE(fired.empty());
    const qint64 epochBefore = clock.epochMs();
    clock.advance(501ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@100", "r@250", "b@300", "c@300", "r@500"}));
    EXPECT_EQ(clock.monotonicMs(), 600);
    EXPECT_EQ(clock.epochMs() - epochBefore, 501);
    EXPECT_FALSE(cancelled->isActive());
    EXPECT_TRUE(repeating->isActive());
    repeating->cancel();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// A sleep started from inside a fired timer (due at 61000) still completes within the same
// advance, since the advance runs up to its target.
TEST(ManualClock, ChainedSleepsSettleWithinOneAdvance)
{
    ManualClock clock;
    ScopedClock use(clock);
    std::vector<qint64> woke;
    auto task = [](std::vector<qint64> &woke) -> QCoro::Task<> {
        co_await Clock::instance().sleep(1000ms);
        woke.push_back(Clock::instance().monotonicMs());
        co_await Clock::instance().sleep(60'000ms);
        woke.push_back(Clock::instance().monotonicMs());
    }(woke);
    clock.advance(61'000ms);
    EXPECT_EQ(woke, (std::vector<qint64>{1000, 61'000}));
    EXPECT_TRUE(task.isReady());
}

// Sleeps on whatever clock is installed, then returns the value or throws "boom".
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, bool fail = false)
{
    co_await Clock::instance().sleep(delay);
    if (fail)
        throw std::runtime_error("boom");
    co_return value;
}

// At a tie the work wins. Its sleep is scheduled when valueAfter is called as the argument, before
// withTimeout arms its own timer. An overrun times out but leaves the work running, so its timer
// still fires and none remain afterwards.
TEST(WithTimeout, GivesTheResultInTimeElseTimesOutWithoutStoppingTheTask)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds work;
        bool fails;
        std::chrono::milliseconds limit;
        const char *expected; // "value", "timeout" or "error"
    };
    const Case cases[] = {
        {"in time", 100ms, false, 1500ms, "value"},
        {"exactly at the limit the work wins", 1500ms, false, 1500ms, "value"},
        {"overrun", 5000ms, false, 1500ms, "timeout"},
        {"error", 100ms, true, 1500ms, "error"},
    };
    for (const Case &c : cases) {
        // A new clock per case, so no timer carries over from one case to the next.
        ManualClock clock;
        ScopedClock use(clock);
        std::string outcome;
        auto run = [](const Case &c, std::string &outcome) -> QCoro::Task<> {
            try {
                int v = co_await withTimeout(valueAfter(c.work, 7, c.fails), c.limit);
                outcome = v == 7 ? "value" : "wrong value";
            } catch (const TimeoutError &) {
                outcome = "timeout";
            } catch (const std::runtime_error &) {
                outcome = "error";
            }
        }(c, outcome);
        // Ten seconds cover the longest work, 5000 ms, so every timer must have fired or been
        // removed by then.
        clock.advance(10'000ms);
        EXPECT_EQ(outcome, c.expected) << c.name;
        EXPECT_EQ(clock.pendingTimers(), 0) << c.name;
    }
}

// a takes the lock at once, while b and c wait in request order. Timeline: a holds 0 to 300, b 300
// to 400, and c takes and frees it at 400.
TEST(AsyncLock, HandsTheLockOverInRequestOrder)
{
    ManualClock clock;
    ScopedClock use(clock);
    AsyncLock lock;
    std::vector<std::string> log;
    auto worker = [](AsyncLock &lock, std::vector<std::string> &log, std::string name,
                     std::chrono::milliseconds hold) -> QCoro::Task<> {
        // The guard frees the lock when the coroutine ends.
        auto guard = co_await lock.lock();
        log.push_back(name + "+");
        co_await Clock::instance().sleep(hold);
        log.push_back(name + "-");
    };
    auto a = worker(lock, log, "a", 300ms);
    auto b = worker(lock, log, "b", 100ms);
    auto c = worker(lock, log, "c", 0ms);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(lock.waiting(), 2);
    clock.advance(1000ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a+", "a-", "b+", "b-", "c+", "c-"}));
    EXPECT_FALSE(lock.isLocked());
}

// Jobs run strictly one after another: the first from 0 to 500, the failing one from 500 to 510,
// the third from 510 to 520. At 505 only the first has finished, and the failure does not stop the
// third.
TEST(SerialQueue, RunsJobsOneAtATimeAndSurvivesAFailure)
{
    ManualClock clock;
    ScopedClock use(clock);
    SerialQueue queue;
    std::vector<int> results;
    std::vector<std::string> errors;
    auto submit = [](SerialQueue &queue, std::vector<int> &results, std::vector<std::string> &errors,
                     std::chrono::milliseconds work, int value, bool fail) -> QCoro::Task<> {
        try {
            // The queue calls this factory only when the job's turn comes. That is why the 10 ms
            // sleeps start after 500 and not at 0.
            std::function<QCoro::Task<int>()> job = [=] { return valueAfter(work, value, fail); };
            results.push_back(co_await queue.run(job));
        } catch (const std::exception &e) {
            errors.push_back(e.what());
        }
    };
    auto t1 = submit(queue, results, errors, 500ms, 1, false);
    auto t2 = submit(queue, results, errors, 10ms, 2, true);
    auto t3 = submit(queue, results, errors, 10ms, 3, false);
    clock.advance(505ms);
    EXPECT_EQ(results, std::vector<int>{1});
    clock.advance(20ms);
    EXPECT_EQ(results, (std::vector<int>{1, 3}));
    EXPECT_EQ(errors, std::vector<std::string>{"boom"});
    EXPECT_FALSE(queue.isBusy());
}

// A caller that arrives during a run joins it without calling start again, so both callers get 10
// and starts stays 1. Once the run ends, the next caller starts a new one, and 2 × 10 gives 20.
TEST(SharedRun, LaterCallersShareTheRunInProgress)
{
    ManualClock clock;
    ScopedClock use(clock);
    SharedRun<int> shared;
    int starts = 0;
    auto start = [&] {
        ++starts;
        return valueAfter(100ms, starts * 10);
    };
    std::vector<int> got;
    auto caller = [](SharedRun<int> &shared, std::function<QCoro::Task<int>()> start,
                     std::vector<int> &got) -> QCoro::Task<> { got.push_back(co_await shared.run(start)); };
    auto a = caller(shared, start, got);
    auto b = caller(shared, start, got);
    EXPECT_TRUE(shared.isRunning());
    clock.advance(100ms);
    EXPECT_EQ(got, (std::vector<int>{10, 10}));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(shared.isRunning());

    auto c = caller(shared, start, got);
    clock.advance(100ms);
    EXPECT_EQ(got.back(), 20);
    EXPECT_EQ(starts, 2);

    // A failed run reaches every caller that shared it.
    int failures = 0;
    // Both callers join one failing run, and each sees the exception.
    auto failing = [](SharedRun<int> &shared, int &failures) -> QCoro::Task<> {
        try {
            std::function<QCoro::Task<int>()> start = [] { return valueAfter(10ms, 0, true); };
            co_await shared.run(start);
        } catch (const std::runtime_error &) {
            ++failures;
        }
    };
    auto f1 = failing(shared, failures);
    auto f2 = failing(shared, failures);
    clock.advance(10ms);
    EXPECT_EQ(failures, 2);
}

// The broken lambda has no co_await or co_return, so it is a plain function and throws when
// called. The error reaches the caller at once, and the next run can still start.
TEST(SharedRun, AStartThatThrowsFailsItsRunAndLeavesTheNextFree)
{
    ManualClock clock;
    ScopedClock use(clock);
    SharedRun<int> shared;
    auto caller = [](SharedRun<int> &shared, std::function<QCoro::Task<int>()> start, std::vector<int> &got,
                     QString &error) -> QCoro::Task<> {
        try {
            got.push_back(co_await shared.run(start));
        } catch (const std::exception &e) {
            error = describeError(e);
        }
    };
    std::vector<int> got;
    QString error;
    std::function<QCoro::Task<int>()> broken = []() -> QCoro::Task<int> { throw std::runtime_error("no start"); };
    auto a = caller(shared, broken, got, error);
    EXPECT_EQ(error, QStringLiteral("no start"));
    EXPECT_FALSE(shared.isRunning());

    std::function<QCoro::Task<int>()> working = [] { return valueAfter(10ms, 7); };
    auto b = caller(shared, working, got, error);
    EXPECT_TRUE(shared.isRunning());
    clock.advance(10ms);
    EXPECT_EQ(got, std::vector<int>{7});
}

// The future's work starts once. Each awaiter gets its own copy. One that awaits after completion
// gets the stored value without the clock moving.
TEST(SharedFuture, EveryAwaiterGetsItsOwnCopy)
{
    ManualClock clock;
    ScopedClock use(clock);
    auto future = SharedFuture<std::string>::start([]() -> QCoro::Task<std::string> {
        co_await Clock::instance().sleep(10ms);
        co_return std::string("shared");
    }());
    std::vector<std::string> got;
    auto take = [](SharedFuture<std::string> f, std::vector<std::string> &got) -> QCoro::Task<> {
        got.push_back(co_await f);
    };
    auto a = take(future, got);
    auto b = take(future, got);
    clock.advance(10ms);
    auto c = take(future, got); // after completion
    EXPECT_EQ(got, (std::vector<std::string>{"shared", "shared", "shared"}));
    EXPECT_TRUE(future.isDone());
}

// Copies of a token share one state, so cancelling the copy cancels the original. A second cancel
// keeps the first reason. A callback whose handle was dropped does not run, and one registered
// after cancellation runs immediately.
TEST(CancelToken, RunsEachLiveCallbackOnceInOrder)
{
    CancelToken token;
    std::vector<int> ran;
    auto first = token.onCancel([&] { ran.push_back(1); });
    auto dropped = token.onCancel([&] { ran.push_back(2); });
    auto third = token.onCancel([&] { ran.push_back(3); });
    dropped.reset();
    bool woke = false;
    auto waiter = [](CancelToken token, bool &woke) -> QCoro::Task<> {
        co_await token.whenCancelled();
        woke = true;
    }(token, woke);

    CancelToken copy = token;
    copy.cancel(QStringLiteral("page closed"));
    token.cancel(QStringLiteral("again"));
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(token.reason(), QStringLiteral("page closed"));
    EXPECT_TRUE(woke);

    auto late = token.onCancel([&] { ran.push_back(4); });
    EXPECT_EQ(ran.back(), 4);
}

// A failure goes to the handler when one is given. Without a handler it is swallowed and does not
// reach the test.
TEST(StartDetached, AFailureGoesToTheHandlerAndNowhereElse)
{
    ManualClock clock;
    ScopedClock use(clock);
    QString seen;
    startDetached(valueAfter(5ms, 0, true), [&](std::exception_ptr e) { seen = describeError(e); });
    startDetached(valueAfter(5ms, 0, true)); // no handler: swallowed
    clock.advance(5ms);
    EXPECT_EQ(seen, QStringLiteral("boom"));
}

} // namespace

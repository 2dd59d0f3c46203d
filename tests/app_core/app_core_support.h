/*
 * Each scoped guard passes its object to the matching process-wide use() call, keeps what that
 * call returns, and passes that back from its destructor. Guards declared in one scope therefore
 * restore in reverse order of declaration. runSync lets a plain test body block on a coroutine.
 * The two openers give an SPStore either a real preferences folder or an open that always throws.
 */
#pragma once

// Helpers shared by the library-core tests: a capture of the debug log, and
// scoped replacements of the process-wide store, device identity and start-up
// sequence that put the previous ones back; StartupSequenceTestAccess runs
// the sequence's guarded task on its own.

#include "utils/device_utils.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// Runs `task` to its end in a nested event loop and gives its result or
// rethrows its exception (QCoro::waitFor never returns when the task throws).
// A task still running after `limitMs` of real time fails the call.
template<typename T>
T runSync(QCoro::Task<T> task, int limitMs = 20000)
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    // Shared by runSync and the runner coroutine, so the runner still has somewhere to write its
    // outcome if it is still running after runSync has thrown on a timeout.
    struct State {
        QEventLoop loop;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> task, std::shared_ptr<State> state) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                // For void tasks an empty monostate marks success, so value is set on every path
                // that did not throw.
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        // done is set before quit so the checks after exec can tell a finished task from the timer
        // firing.
        state->done = true;
        state->loop.quit();
    };
    // QCoro tasks start eagerly, so the runner runs here until its first suspension; a task that
    // never suspends is already done and the loop is skipped.
    runner(std::move(task), state);
    if (!state->done) {
        // After limitMs the timer ends exec whether or not the task finished; with the default
        // 20000, a hung task fails the call after 20 seconds.
        QTimer::singleShot(limitMs, &state->loop, [state] { state->loop.quit(); });
        state->loop.exec();
    }
    // The timeout check comes first, because a task still running has neither a value nor an error
    // yet.
    if (!state->done)
        throw std::runtime_error("runSync: the task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Forwards every argument unchanged, so a test sets the guard's time limit and retry count
// directly.
class StartupSequenceTestAccess {
public:
    static QCoro::Task<bool> runGuardedStartupTask(StartupSequence &sequence, QString name,
                                                   StartupSequence::Operation task, std::chrono::milliseconds limit,
                                                   int retryCount)
    {
        return sequence._runGuardedStartupTask(std::move(name), std::move(task), limit, retryCount);
    }
};

// The sink lambda captures this, so a LogCapture must stay at one address while installed. The
// destructor puts back the sink that was active before.
struct LogCapture {
    QStringList lines;
    Log::Sink previous;

    LogCapture()
    {
        previous = Log::setDebugSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { Log::setDebugSink(std::move(previous)); }

    // Only a whole-line match counts; use countStartingWith for prefixes.
    bool has(const QString &line) const { return lines.contains(line); }
    int countStartingWith(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// The folder is captured by value, so the opener stays valid after the caller's string is gone.
inline SPStore::Opener folderOpener(const QString &folder)
{
    return [folder] { return PreferencesStore::open(folder); };
}

// Each call first bumps *attempts when a counter is given, then throws, so a test can count how
// often a store tried to open.
inline SPStore::Opener failingOpener(int *attempts = nullptr)
{
    return [attempts]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        if (attempts != nullptr)
            ++*attempts;
        throw StoreError("store offline");
    };
}

// A store in memory-only mode.
inline std::shared_ptr<SPStore> memoryStore()
{
    // With an opener that only throws, no folder can back this store.
    auto store = std::make_shared<SPStore>(failingOpener());
    store->setMemoryOnly();
    return store;
}

class ScopedStore {
public:
    // _store is declared before _previous, so it copies store before use() receives the moved
    // pointer; swapping the two members would leave _store empty.
    explicit ScopedStore(std::shared_ptr<SPStore> store) : _store(store), _previous(SPUtils::use(std::move(store))) {}
    ~ScopedStore() { SPUtils::use(std::move(_previous)); }
    SPStore &operator*() const { return *_store; }
    SPStore *operator->() const { return _store.get(); }

private:
    std::shared_ptr<SPStore> _store;
    std::shared_ptr<SPStore> _previous;
};

class ScopedIdentity {
public:
    // Same swap and restore as ScopedStore; _identity must stay declared before _previous for the
    // same reason.
    explicit ScopedIdentity(std::shared_ptr<DeviceIdentity> identity)
        : _identity(identity), _previous(DeviceUtils::use(std::move(identity)))
    {
    }
    ~ScopedIdentity() { DeviceUtils::use(std::move(_previous)); }
    DeviceIdentity *operator->() const { return _identity.get(); }

private:
    std::shared_ptr<DeviceIdentity> _identity;
    std::shared_ptr<DeviceIdentity> _previous;
};

class ScopedSequence {
public:
    // Same swap and restore as ScopedStore; _sequence must stay declared before _previous for the
    // same reason.
    explicit ScopedSequence(std::shared_ptr<StartupSequence> sequence)
        : _sequence(sequence), _previous(InitUtils::use(std::move(sequence)))
    {
    }
    ~ScopedSequence() { InitUtils::use(std::move(_previous)); }
    StartupSequence *operator->() const { return _sequence.get(); }

private:
    std::shared_ptr<StartupSequence> _sequence;
    std::shared_ptr<StartupSequence> _previous;
};

#pragma once

// The one source of time and timers of the application and the in-house
// packages. Everything whose behaviour depends on time (time limits, retry
// pauses, upload timers, heartbeats, watchdogs, tap throttling) asks
// Clock::instance() instead of QTimer/QDateTime directly, so that tests can
// install a ManualClock and run minutes of timers without waiting.
//
// Main thread only.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace vrel::async {

// A scheduled timer. Dropping the handle does not stop the timer; cancel() does.
class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Cancels `timer`, if there is one, and lets go of it.
inline void cancelTimer(std::shared_ptr<TimerHandle> &timer)
{
    if (timer)
        timer->cancel();
    timer.reset();
}

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds of a steady clock (for stopwatches and elapsed times).
    virtual qint64 monotonicMs() const = 0;
    // Wall-clock microseconds since the Unix epoch.
    virtual qint64 epochMicros() const = 0;

    qint64 epochMs() const { return epochMicros() / 1000; }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(epochMs()); }

    // Runs `callback` after `delay` (every `delay` when `repeat` is set). With a
    // `context`, the timer ends when that object is destroyed.
    virtual std::shared_ptr<TimerHandle> schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                                  QObject *context = nullptr, bool repeat = false) = 0;

    // Completes after `delay`.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // The clock in use; the system clock unless one is installed.
    static Clock &instance();
    // Installs `clock` (null: back to the system clock); gives the previous one.
    static Clock *setInstance(Clock *clock);
};

// Real time: QElapsedTimer, QDateTime and QTimer.
class SystemClock : public Clock {
public:
    qint64 monotonicMs() const override;
    qint64 epochMicros() const override;
    std::shared_ptr<TimerHandle> schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                          QObject *context = nullptr, bool repeat = false) override;
};

// Time that moves only when advance() is called. Timers fire inside advance()
// in the order of their due times (ties in the order they were scheduled),
// with the clock set to each timer's due time while its callback runs.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 epochMicros = 1'700'000'000'000'000);
    ~ManualClock() override;

    qint64 monotonicMs() const override { return _monotonicMs; }
    qint64 epochMicros() const override { return _epochMicros; }
    std::shared_ptr<TimerHandle> schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                          QObject *context = nullptr, bool repeat = false) override;

    void advance(std::chrono::milliseconds by);
    // Number of timers still waiting.
    int pendingTimers() const;

private:
    struct Entry;
    class Handle;

    qint64 _monotonicMs = 0;
    qint64 _epochMicros;
    quint64 _sequence = 0;
    std::vector<std::shared_ptr<Entry>> _entries;
};

// Installs a clock for the lifetime of the scope and puts the previous one back.
class ScopedClock {
public:
    explicit ScopedClock(Clock &clock) : _previous(Clock::setInstance(&clock)) {}
    ~ScopedClock() { Clock::setInstance(_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

private:
    Clock *_previous;
};

} // namespace vrel::async

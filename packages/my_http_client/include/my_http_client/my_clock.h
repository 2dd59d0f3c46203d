#pragma once

// MYClock: where the in-house packages take the time and their timers from
// (upload timers, retry pauses, request time limits). The system clock unless
// the application installs another one, so that tests can run minutes of
// timers without waiting.
//
// Main thread only.

#include <QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

// A scheduled timer. Dropping the handle does not stop the timer; cancel() does.
class MYTimerHandle {
public:
    virtual ~MYTimerHandle() = default;
    virtual void cancel() = 0;
};

class MYClock {
public:
    virtual ~MYClock() = default;

    // Wall-clock milliseconds since the Unix epoch.
    virtual qint64 epochMs() const = 0;

    // Runs `callback` after `delay` (every `delay` when `repeat` is set).
    virtual std::shared_ptr<MYTimerHandle> schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                                    bool repeat = false) = 0;

    // Completes after `delay`.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // The clock the packages use.
    static MYClock &instance();
    // Installs `clock` (null: back to the system clock); gives the previous one.
    static MYClock *setInstance(MYClock *clock);
};

// Real time: QDateTime and QTimer.
class MYSystemClock : public MYClock {
public:
    qint64 epochMs() const override;
    std::shared_ptr<MYTimerHandle> schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                            bool repeat = false) override;
};

/*
 * Provides a clock that code asks for the time and for timers, and lets another clock be installed
 * in place of the system one. sleep is built on schedule and a completion, so it works with any
 * installed clock. The system clock uses QTimer objects that delete themselves, with handles that
 * can stop them.
 */
#include "my_http_client/my_clock.h"

#include "my_http_client/my_completion.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {

// The installed clock is not owned here; null means the system clock is used.
MYClock *g_installed = nullptr;

MYSystemClock &systemClock()
{
    // Created on the first call, when no clock has been installed.
    static MYSystemClock clock;
    return clock;
}

class QtTimerHandle : public MYTimerHandle {
public:
    explicit QtTimerHandle(QTimer *timer) : _timer(timer) {}
    void cancel() override
    {
        // QPointer becomes null once the timer is deleted, so cancelling after a single shot has
        // fired, or cancelling twice, does nothing.
        if (!_timer.isNull()) {
            _timer->stop();
            _timer->deleteLater();
        }
    }

private:
    QPointer<QTimer> _timer;
};

} // namespace

QCoro::Task<> MYClock::sleep(std::chrono::milliseconds delay)
{
    // The handle returned by schedule is dropped, so a sleep cannot be cancelled; it ends when the
    // callback runs.
    auto done = MYCompletion::create();
    schedule(delay, [done] { done->complete(); });
    co_await done->wait();
}

MYClock &MYClock::instance()
{
    return g_installed != nullptr ? *g_installed : systemClock();
}

MYClock *MYClock::setInstance(MYClock *clock)
{
    // Returning the previous clock lets a caller put it back; passing null returns to the system
    // clock.
    MYClock *previous = g_installed;
    g_installed = clock;
    return previous;
}

qint64 MYSystemClock::epochMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::shared_ptr<MYTimerHandle> MYSystemClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                                       bool repeat)
{
    // The timer owns itself: it lives on after the handle is dropped.
    auto *timer = new QTimer();
    timer->setSingleShot(!repeat);
    // A precise timer keeps millisecond accuracy instead of coarse grouping.
    timer->setTimerType(Qt::PreciseTimer);
    // With the timer as the context, the connection ends with the timer. A single shot asks for
    // deletion before the callback runs, but deleteLater waits for the event loop, so the timer is
    // still alive during the callback. A repeating timer lives until it is cancelled.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeat, callback = std::move(callback)] {
        if (!repeat)
            timer->deleteLater();
        callback();
    });
    timer->start(delay);
    return std::make_shared<QtTimerHandle>(timer);
}

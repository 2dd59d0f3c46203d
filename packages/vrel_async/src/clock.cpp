/*
 * Clock::instance() hands out the installed clock or, when none is installed, one process-wide
 * SystemClock, and sleep() works on any clock through schedule(). SystemClock uses real QTimers
 * and the system time. ManualClock moves only when advance() is called: it fires due entries in
 * order of due time and then scheduling order, moving both of its times to each due time before
 * that entry's callback runs.
 */
#include "vrel_async/clock.h"

#include "vrel_async/completion.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace vrel::async {

namespace {

Clock *g_installed = nullptr;

SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace

Clock &Clock::instance()
{
    return g_installed != nullptr ? *g_installed : systemClock();
}

Clock *Clock::setInstance(Clock *clock)
{
    // Returns the clock being replaced so the caller can put it back; passing nullptr goes back to
    // the system clock.
    Clock *previous = g_installed;
    g_installed = clock;
    return previous;
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    auto done = Completion<void>::create();
    schedule(delay, [done] { done->complete(); });
    co_await done->wait();
}

// --- SystemClock ---------------------------------------------------------------

namespace {

class QtTimerHandle : public TimerHandle {
public:
    explicit QtTimerHandle(QTimer *timer) : _timer(timer) {}
    void cancel() override
    {
        if (!_timer.isNull()) {
            _timer->stop();
            _timer->deleteLater();
        }
    }
    bool isActive() const override { return !_timer.isNull() && _timer->isActive(); }

private:
    QPointer<QTimer> _timer;
};

} // namespace

qint64 SystemClock::monotonicMs() const
{
    // Started on the first call, so monotonicMs counts from the first reading, not from boot.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

qint64 SystemClock::epochMicros() const
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

std::shared_ptr<TimerHandle> SystemClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                                   QObject *context, bool repeat)
{
    // The timer belongs to the context (or to itself): it lives on after the
    // handle is dropped and ends with its context.
    auto *timer = new QTimer(context);
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    // The connection's context is the timer itself, so deleting the timer, through cancel or
    // through its context, also drops the callback.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, repeat, callback = std::move(callback)] {
        // Once a single-shot timer is deleted, the handle's QPointer is null and both cancel and
        // isActive see it as gone.
        if (!repeat)
            timer->deleteLater();
        callback();
    });
    timer->start(delay);
    return std::make_shared<QtTimerHandle>(timer);
}

// --- ManualClock ---------------------------------------------------------------

struct ManualClock::Entry {
    qint64 due = 0;
    qint64 interval = 0;
    quint64 sequence = 0;
    bool repeat = false;
    bool active = true;
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void()> callback;
};

class ManualClock::Handle : public TimerHandle {
public:
    explicit Handle(std::weak_ptr<Entry> entry) : _entry(std::move(entry)) {}
    void cancel() override
    {
        if (auto e = _entry.lock())
            e->active = false;
    }
    bool isActive() const override
    {
        auto e = _entry.lock();
        return e && e->active;
    }

private:
    std::weak_ptr<Entry> _entry;
};

ManualClock::ManualClock(qint64 epochMicros) : _epochMicros(epochMicros) {}

ManualClock::~ManualClock() = default;

std::shared_ptr<TimerHandle> ManualClock::schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                                   QObject *context, bool repeat)
{
    auto entry = std::make_shared<Entry>();
    // A negative delay counts as zero: the entry is due at the current time and fires on the next
    // advance, even advance(0).
    entry->interval = std::max<qint64>(0, delay.count());
    entry->due = _monotonicMs + entry->interval;
    entry->sequence = _sequence++;
    entry->repeat = repeat;
    entry->hasContext = context != nullptr;
    entry->context = context;
    entry->callback = std::move(callback);
    _entries.push_back(entry);
    return std::make_shared<Handle>(entry);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = _monotonicMs + std::max<qint64>(0, by.count());
    for (;;) {
        // Each pass removes cancelled entries and entries whose context was destroyed, then picks
        // the earliest one. An entry that a callback schedules for a time up to the target
        // therefore fires within this same advance.
        std::erase_if(_entries, [](const auto &e) { return !e->active || (e->hasContext && e->context.isNull()); });
        auto next = std::min_element(_entries.begin(), _entries.end(), [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == _entries.end() || (*next)->due > target)
            break;
        std::shared_ptr<Entry> entry = *next;
        // Epoch time moves in step with monotonic time: going from 100 ms to an entry due at 250
        // ms adds 150000 µs.
        _epochMicros += (entry->due - _monotonicMs) * 1000;
        _monotonicMs = entry->due;
        if (entry->repeat) {
            // A zero interval still steps by 1 ms, so a repeating zero-delay entry cannot keep
            // advance looping at one instant. The new sequence puts it after other entries due at
            // the same time.
            entry->due += std::max<qint64>(1, entry->interval);
            entry->sequence = _sequence++;
        } else {
            entry->active = false;
        }
        auto callback = entry->callback; // the callback may cancel or reschedule
        callback();
    }
    // After the last due entry, both clocks move the rest of the way to the target.
    _epochMicros += (target - _monotonicMs) * 1000;
    _monotonicMs = target;
}

int ManualClock::pendingTimers() const
{
    // Uses the same test that advance uses for pruning, so cancelled or orphaned entries that have
    // not yet been erased are not counted.
    return static_cast<int>(std::count_if(_entries.begin(), _entries.end(), [](const auto &e) {
        return e->active && !(e->hasContext && e->context.isNull());
    }));
}

} // namespace vrel::async

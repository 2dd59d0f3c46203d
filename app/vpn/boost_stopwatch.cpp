/*
 * Counts the boost's connected time on the injectable clock as a preset plus the time of finished
 * runs plus the running stretch, and fires minuteChanged() at each whole minute of that total.
 * start() and stop() open and close a run, reset() zeroes the finished runs, and setPresetMs()
 * shifts the total; all but stop() re-arm the minute timer so that it keeps falling on the minute.
 */
#include "vpn/boost_stopwatch.h"

#include "vrel_async/clock.h"

#include <algorithm>

using vrel::async::Clock;

using vrel::async::cancelTimer;

namespace {

constexpr qint64 kMinuteMs = 60'000;

} // namespace

BoostStopwatch::BoostStopwatch(QObject *parent) : QObject(parent) {}

BoostStopwatch::~BoostStopwatch()
{
    // A pending minute timer would otherwise call back into the destroyed object.
    cancelTimer(_minuteTimer);
}

void BoostStopwatch::start()
{
    if (_startedAt)
        return;
    _startedAt = Clock::instance().monotonicMs();
    // The first tick is timed from the total, so a preset or earlier runs shift it off the run's
    // own start.
    _armMinuteTimer();
}

void BoostStopwatch::stop()
{
    if (!_startedAt)
        return;
    _accumulatedMs += Clock::instance().monotonicMs() - *_startedAt;
    _startedAt.reset();
    cancelTimer(_minuteTimer);
}

void BoostStopwatch::reset()
{
    _accumulatedMs = 0;
    if (_startedAt) {
        // A running watch restarts its stretch from now, so elapsedMs() drops to the preset.
        _startedAt = Clock::instance().monotonicMs();
        _armMinuteTimer();
    }
}

void BoostStopwatch::setPresetMs(qint64 ms)
{
    // A negative preset is taken as 0; re-arming puts the next tick on the new total's next whole
    // minute.
    _presetMs = std::max<qint64>(0, ms);
    if (_startedAt)
        _armMinuteTimer();
}

qint64 BoostStopwatch::elapsedMs() const
{
    qint64 running = _startedAt ? Clock::instance().monotonicMs() - *_startedAt : 0;
    return _presetMs + _accumulatedMs + running;
}

void BoostStopwatch::_armMinuteTimer()
{
    cancelTimer(_minuteTimer);
    // For example, 150,000 ms elapsed gives 60,000 - 30,000 = 30,000 ms; at exactly 120,000 ms it
    // waits a full 60,000 ms.
    const qint64 toNextMinute = kMinuteMs - elapsedMs() % kMinuteMs;
    _minuteTimer = Clock::instance().schedule(
        std::chrono::milliseconds(toNextMinute),
        [this] {
            // A whole minute: report it, then wait for the next one.
            emit minuteChanged(minutes());
            _armMinuteTimer();
        },
        this);
}

#include "moc_boost_stopwatch.cpp"

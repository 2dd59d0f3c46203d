/*
 * Drives the count-down's ticks. start() schedules a repeating one-second timer on the shared
 * clock. Each tick lowers the seconds by one, never below 0, and emits the new value. Reaching 0
 * stops the timer.
 */
#include "vpn/boost_count_down.h"

#include "vrel_async/clock.h"

#include <algorithm>

using vrel::async::Clock;

using vrel::async::cancelTimer;

BoostCountDown::BoostCountDown(QObject *parent) : QObject(parent) {}

BoostCountDown::~BoostCountDown()
{
    cancelTimer(_timer);
}

void BoostCountDown::setPresetSeconds(int seconds)
{
    _presetSeconds = std::max(0, seconds);
    _seconds = _presetSeconds;
}

void BoostCountDown::clearPresetTime()
{
    _presetSeconds = 0;
    _seconds = 0;
}

void BoostCountDown::start()
{
    // Starting while running keeps the existing timer and emits nothing.
    if (_timer)
        return;
    _timer = Clock::instance().schedule(
        std::chrono::seconds(1), [this] { _tick(); }, this, true);
    emit runningChanged(true);
}

void BoostCountDown::stop()
{
    if (!_timer)
        return;
    cancelTimer(_timer);
    emit runningChanged(false);
}

void BoostCountDown::_tick()
{
    // At 0 the value stays 0, so a late tick still emits 0 and stops.
    _seconds = std::max(0, _seconds - 1);
    emit secondsChanged(_seconds);
    if (_seconds == 0)
        stop();
}

#include "moc_boost_count_down.cpp"

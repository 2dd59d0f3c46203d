/*
 * Times taps in milliseconds since this instance was created, on a monotonic clock. A refused tap
 * does not move the last accepted time.
 */
#include "widgets/tap_throttle.h"

TapThrottle::TapThrottle(QObject *parent) : QObject(parent), _startedMs(vrel::async::Clock::instance().monotonicMs()) {}

bool TapThrottle::accept()
{
    qint64 now = vrel::async::Clock::instance().monotonicMs() - _startedMs;
    // For example, with an accepted tap at 1000, a tap at 1300 is refused (300 <= 300) and a tap
    // at 1301 is accepted.
    if (_lastAcceptedMs && now - *_lastAcceptedMs <= kIntervalMs)
        return false;
    _lastAcceptedMs = now;
    return true;
}

#include "moc_tap_throttle.cpp"

/*
 * Keeps one repeating clock timer and limits how often the primary API is probed. primaryAnswers
 * probes at most once per period, counted from the requested times it is given.
 */
#include "network/primary_recovery.h"

using vrel::async::Clock;

namespace {

QCoro::Task<bool> notProbed()
{
    co_return false;
}

} // namespace

PrimaryRecovery::PrimaryRecovery(QString primaryApi, ServiceHealthProbe probe)
    : _primaryApi(std::move(primaryApi)), _probe(std::move(probe))
{
}

PrimaryRecovery::~PrimaryRecovery()
{
    stopTimer();
}

void PrimaryRecovery::startTimer(std::function<void()> onTick)
{
    // A second start while the timer runs keeps the first timer and drops the new callback.
    if (timerRunning())
        return;
    _timer = Clock::instance().schedule(kPeriod, std::move(onTick), nullptr, true);
}

void PrimaryRecovery::stopTimer()
{
    if (_timer)
        _timer->cancel();
    _timer.reset();
}

bool PrimaryRecovery::timerRunning() const
{
    return _timer && _timer->isActive();
}

QCoro::Task<bool> PrimaryRecovery::primaryAnswers(qint64 requestedMs, std::chrono::milliseconds tolerance)
{
    // Example with last 1,000,000 and tolerance 5000: a request at 1,294,000 is 294,000 ms later,
    // below 295,000, so there is no probe. A request at 1,295,000 probes.
    if (_lastProbeMs && requestedMs - *_lastProbeMs < (kPeriod - tolerance).count())
        return notProbed();
    // Stamped before the probe finishes, so a failing probe still starts a new period.
    _lastProbeMs = requestedMs;
    return _probe.isHealthy(_primaryApi);
}

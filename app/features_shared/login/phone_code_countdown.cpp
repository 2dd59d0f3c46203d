/*
 * Drives the countdown from a repeating one-second timer on the shared clock. Each start cancels
 * any earlier timer before scheduling a new one. The timer's callback reaches the object only
 * through a guarded pointer, and the destructor cancels the timer as well.
 */
#include "features_shared/login/phone_code_countdown.h"

#include <QPointer>

#include <algorithm>

using vrel::async::Clock;

PhoneCodeCountdown::PhoneCodeCountdown(Style style, QObject *parent) : QObject(parent), _style(style) {}

PhoneCodeCountdown::~PhoneCodeCountdown()
{
    _stopTimer();
}

void PhoneCodeCountdown::start()
{
    _stopTimer();
    _running = true;
    _seconds = kTicks;
    _ticks = 0;
    _label = _style == Style::resendAfterSeconds ? _secondsLabel(_seconds) : kIdleLabel;
    emit changed();
    // The guarded pointer turns a tick that fires after this object is gone into a no-op.
    QPointer<PhoneCodeCountdown> self(this);
    _timer = Clock::instance().schedule(
        std::chrono::seconds(1),
        [self] {
            if (!self.isNull())
                self->_tick();
        },
        this, true);
}

void PhoneCodeCountdown::cancel()
{
    // The timer is cancelled even when no run is active, but changed() is emitted only when a run
    // was actually stopped.
    _stopTimer();
    if (!_running)
        return;
    _running = false;
    _label = kIdleLabel;
    emit changed();
}

QString PhoneCodeCountdown::_secondsLabel(int seconds) const
{
    return QString::number(seconds) +
           (_style == Style::resendAfterSeconds ? QStringLiteral("s后重发") : QStringLiteral("s"));
}

void PhoneCodeCountdown::_tick()
{
    if (!_running)
        return;
    ++_ticks;
    // Tick 60 ends the run. Before that, tick 59, for example, leaves 60 - 59 = 1 and the label
    // shows "1s".
    if (_ticks >= kTicks) {
        _stopTimer();
        _running = false;
        _label = kIdleLabel;
        emit changed();
        emit finished();
        return;
    }
    _seconds = std::max(0, kTicks - _ticks);
    _label = _secondsLabel(_seconds);
    emit changed();
}

void PhoneCodeCountdown::_stopTimer()
{
    if (_timer)
        _timer->cancel();
    _timer.reset();
}

#include "moc_phone_code_countdown.cpp"

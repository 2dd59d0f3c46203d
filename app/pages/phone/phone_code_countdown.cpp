/*
 * Runs the code-button countdown on the shared Clock. start() resets the counters, emits changed()
 * and schedules a one-second timer whose callback calls _tick(). Each tick advances the count and
 * relabels. The sixtieth tick stops the timer, restores the idle label and emits changed() before
 * finished().
 */
#include "pages/phone/phone_code_countdown.h"

#include <QPointer>

#include <algorithm>

using vrel::async::Clock;

PhoneCodeCountdown::PhoneCodeCountdown(QObject *parent) : QObject(parent) {}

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
    emit changed();
    // The timer's callback holds only a guarded pointer, so a tick that fires after this object is
    // destroyed does nothing.
    QPointer<PhoneCodeCountdown> self(this);
    _timer = Clock::instance().schedule(std::chrono::seconds(1), [self] {
        if (!self.isNull())
            self->_tick();
    }, this, true);
}

void PhoneCodeCountdown::cancel()
{
    _stopTimer();
    if (!_running)
        return;
    _running = false;
    emit changed();
}

void PhoneCodeCountdown::_tick()
{
    if (!_running)
        return;
    ++_ticks;
    if (_ticks >= kTicks) {
        _stopTimer();
        _running = false;
        _label = kIdleLabel;
        emit changed();
        emit finished();
        return;
    }
    // Example: tick 1 gives 60 − 1 = 59 and the label "59s"; tick 59 gives "1s".
    _seconds = std::max(0, kTicks - _ticks);
    _label = QString::number(_seconds) + QStringLiteral("s");
    emit changed();
}

void PhoneCodeCountdown::_stopTimer()
{
    if (_timer)
        _timer->cancel();
    _timer.reset();
}

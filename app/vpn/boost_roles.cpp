#include "vpn/boost_roles.h"

#include "core/dependency_registry.h"
#include "core/seams/user_session.h"
#include "extension/string_extension.h"
#include "vrel_async/clock.h"

#include <algorithm>

using vrel::async::Clock;

namespace {

constexpr qint64 kMinuteMs = 60'000;

void cancelTimer(std::shared_ptr<vrel::async::TimerHandle> &timer)
{
    if (timer)
        timer->cancel();
    timer.reset();
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

nlohmann::ordered_json boostLineFields(const RouteInfo &line)
{
    using Json = nlohmann::ordered_json;
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    const qint64 mode = user != nullptr ? user->selectModel() : 2;
    Json fields = Json::object();
    fields["mode"] = mode == 1 ? "global" : "smart";
    fields["line"] = line.id ? Json(*line.id) : Json(nullptr);
    fields["line_name"] = line.name ? Json(utf8(*line.name)) : Json(nullptr);
    fields["ip"] = line.ip ? Json(utf8(desensitizeIp(*line.ip))) : Json(nullptr);
    return fields;
}

// ---- BoostStopwatch ----

BoostStopwatch::BoostStopwatch(QObject *parent) : QObject(parent) {}

BoostStopwatch::~BoostStopwatch()
{
    cancelTimer(_minuteTimer);
}

void BoostStopwatch::start()
{
    if (_startedAt)
        return;
    _startedAt = Clock::instance().monotonicMs();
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
        _startedAt = Clock::instance().monotonicMs();
        _armMinuteTimer();
    }
}

void BoostStopwatch::setPresetMs(qint64 ms)
{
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

// ---- BoostCountDown ----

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
    if (_timer)
        return;
    _timer = Clock::instance().schedule(std::chrono::seconds(1), [this] { _tick(); }, this, true);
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
    _seconds = std::max(0, _seconds - 1);
    emit secondsChanged(_seconds);
    if (_seconds == 0)
        stop();
}

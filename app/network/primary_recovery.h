#pragma once

// PrimaryRecovery: when the primary API origin is probed again while another
// service-domain set is active.
//
// A repeating timer ticks once per recovery period (300 s) while it runs; a
// check (a tick, a return to the foreground) probes the primary API origin
// only when no probe has happened yet in this process or the last one was
// asked for a full period earlier. The period counts from when a check was
// asked for, not from when it could run. Taking the primary set back is the
// caller's part.
//
// Time comes from the library clock. Main thread only.

#include "network/service_health_probe.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PrimaryRecovery {
public:
    static constexpr std::chrono::milliseconds kPeriod{300000};
    // How much earlier than a full period a timer's check may come and still
    // probe: a repeating timer's tick may follow a late one by a little less
    // than the period.
    static constexpr std::chrono::milliseconds kTickTolerance{5000};

    PrimaryRecovery(QString primaryApi, ServiceHealthProbe probe);
    ~PrimaryRecovery();

    PrimaryRecovery(const PrimaryRecovery &) = delete;
    PrimaryRecovery &operator=(const PrimaryRecovery &) = delete;

    // Starts the timer unless it runs; `onTick` is called at every tick.
    void startTimer(std::function<void()> onTick);
    void stopTimer();
    bool timerRunning() const;

    // Whether the primary API origin answers, for a check asked for at
    // `requestedMs` (monotonic); false without a probe when the last probe is
    // less than a period (less `tolerance`) before it. The probe, once
    // started, needs nothing of this object.
    QCoro::Task<bool> primaryAnswers(qint64 requestedMs, std::chrono::milliseconds tolerance = {});

private:
    QString _primaryApi;
    ServiceHealthProbe _probe;
    std::optional<qint64> _lastProbeMs; // monotonic
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};

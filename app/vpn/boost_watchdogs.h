#pragma once

// BoostWatchdogs: the boost session's two watchdogs.
//  - connect (20 s): armed when the attempt's connection was created, ended
//    when the boost is up or the core down;
//  - stop (5 s): armed by a stop, ended when the program reports the core's
//    state.
// Each runs its callback once when it runs out; arming one again starts it
// anew. Their log lines carry the engine's tag, as they always did. Times
// come from vrel::async::Clock. Main thread only.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class BoostWatchdogs {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{20'000};
    static constexpr std::chrono::milliseconds kStopTimeout{5'000};

    // The callbacks run on `context`'s thread and never after it is gone.
    BoostWatchdogs(QObject *context, std::function<void()> connectRanOut, std::function<void()> stopRanOut);
    ~BoostWatchdogs();
    BoostWatchdogs(const BoostWatchdogs &) = delete;
    BoostWatchdogs &operator=(const BoostWatchdogs &) = delete;

    void armConnect();
    void endConnect();
    bool connectRunning() const;

    void armStop();
    void endStop();
    bool stopRunning() const;

    // Both end without a log line (the session ends).
    void cancelAll();

private:
    QObject *_context;
    std::function<void()> _connectRanOut;
    std::function<void()> _stopRanOut;
    std::shared_ptr<vrel::async::TimerHandle> _connect;
    std::shared_ptr<vrel::async::TimerHandle> _stop;
};

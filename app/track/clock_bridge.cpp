/*
 * Adapts the library clock to MYClock. The time and timers are forwarded to
 * vrel::async::Clock::instance(), and each library timer handle is wrapped so the packages can
 * cancel it through MYTimerHandle.
 */
#include "track/clock_bridge.h"

#include "utils/async/clock.h"

namespace {

class BridgedTimer : public MYTimerHandle {
public:
    explicit BridgedTimer(std::shared_ptr<vrel::async::TimerHandle> timer) : _timer(std::move(timer)) {}
    void cancel() override
    {
        // A null library handle makes cancel a no-op.
        if (_timer)
            _timer->cancel();
    }

private:
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};

} // namespace

qint64 AppClockBridge::epochMs() const
{
    return vrel::async::Clock::instance().epochMs();
}

std::shared_ptr<MYTimerHandle> AppClockBridge::schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                                        bool repeat)
{
    return std::make_shared<BridgedTimer>(
        vrel::async::Clock::instance().schedule(delay, std::move(callback), nullptr, repeat));
}

AppClockBridge &AppClockBridge::instance()
{
    static AppClockBridge bridge;
    return bridge;
}

void AppClockBridge::install()
{
    // The comparison keeps install idempotent: once the bridge is installed, a repeated call does
    // not set the instance again.
    if (&MYClock::instance() != &instance())
        MYClock::setInstance(&instance());
}

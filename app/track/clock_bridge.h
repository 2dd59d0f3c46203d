#pragma once

// AppClockBridge: the in-house packages' clock (MYClock) on top of the
// library clock, so that the tracker's timers, retry pauses and request limits
// follow whatever clock the library uses (a ManualClock in tests).

#include "my_http_client/my_clock.h"

class AppClockBridge : public MYClock {
public:
    qint64 epochMs() const override;
    std::shared_ptr<MYTimerHandle> schedule(std::chrono::milliseconds delay, std::function<void()> callback,
                                            bool repeat = false) override;

    // The one bridge of the process.
    static AppClockBridge &instance();
    // Makes the bridge the packages' clock (idempotent).
    static void install();
};

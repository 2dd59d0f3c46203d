// The boost's connected-time count-up and free-trial count-down on the manual
// clock: whole minutes reported as they pass (preset included), stop and
// reset; seconds counted down one at a time, the stop after 0, a stop that
// holds the value.

#include "vpn/boost_count_down.h"
#include "vpn/boost_stopwatch.h"
#include "vrel_async/clock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

TEST(BoostStopwatchTest, CountsWholeMinutesAndHoldsWhenStopped)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    BoostStopwatch watch;
    std::vector<int> minutes;
    QObject::connect(&watch, &BoostStopwatch::minuteChanged, [&](int m) { minutes.push_back(m); });

    watch.setPresetMs(30'000);
    watch.start();
    clock.advance(30s); // preset 30 s + 30 s run = first minute
    clock.advance(60s);
    EXPECT_EQ(minutes, (std::vector<int>{1, 2}));

    watch.stop();
    clock.advance(5min);
    EXPECT_EQ(watch.minutes(), 2);
    EXPECT_EQ(minutes.size(), 2u);

    watch.clearPresetTime();
    watch.reset();
    EXPECT_EQ(watch.elapsedMs(), 0);
    watch.start();
    clock.advance(59s);
    EXPECT_EQ(watch.minutes(), 0);
    clock.advance(1s);
    EXPECT_EQ(minutes.back(), 1);
}

TEST(BoostCountDownTest, CountsDownToZeroAndStops)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    BoostCountDown countDown;
    std::vector<int> seconds;
    std::vector<bool> running;
    QObject::connect(&countDown, &BoostCountDown::secondsChanged, [&](int s) { seconds.push_back(s); });
    QObject::connect(&countDown, &BoostCountDown::runningChanged, [&](bool r) { running.push_back(r); });

    countDown.setPresetSeconds(3);
    countDown.start();
    countDown.start(); // already running: no second timer
    clock.advance(10s);
    EXPECT_EQ(seconds, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_FALSE(countDown.isRunning());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(BoostCountDownTest, StopHoldsTheValueAndStartGoesOn)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    BoostCountDown countDown;
    countDown.setPresetSeconds(100);
    countDown.start();
    clock.advance(40s);
    countDown.stop();
    clock.advance(40s);
    EXPECT_EQ(countDown.seconds(), 60);
    countDown.start();
    clock.advance(10s);
    EXPECT_EQ(countDown.seconds(), 50);
    countDown.clearPresetTime();
    EXPECT_EQ(countDown.seconds(), 0);
}

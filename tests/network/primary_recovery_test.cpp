// Primary recovery on its own: its timer, and when a check probes the
// primary API origin.

#include "domain_test_support.h"

#include "network/primary_recovery.h"

namespace {

class PrimaryRecoveryTest : public DomainTest {
protected:
    std::unique_ptr<PrimaryRecovery> newRecovery() const
    {
        return std::make_unique<PrimaryRecovery>(primary.origin(),
                                                 ServiceHealthProbe(primary.origin(), backup.origin()));
    }
};

TEST_F(PrimaryRecoveryTest, ProbesAtMostOncePerPeriod)
{
    struct Step {
        qint64 requestedAt;
        std::chrono::milliseconds tolerance;
        int status; // of the primary's health answers
        bool answers;
        int probes; // of the primary so far
    };
    const Step steps[] = {
        {10'000, 0ms, 503, false, 1}, // the first check probes
        {304'999, 5s, 200, false, 1}, // a tick's check: not before a period less the tolerance
        {305'000, 5s, 503, false, 2}, {604'999, 0ms, 200, false, 2}, // any other check: not before a full period
        {605'000, 0ms, 200, true, 3},                                // counted from when the last probe was asked for
    };
    auto recovery = newRecovery();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.requestedAt);
        primary.setHealthStatus(step.status);
        EXPECT_EQ(waitFor(Pending(recovery->primaryAnswers(step.requestedAt, step.tolerance))), step.answers);
        EXPECT_EQ(primary.healthProbes(), step.probes);
    }
    EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain][主服务] 开始健康检查: URL=") + primary.origin()), 3);
}

TEST_F(PrimaryRecoveryTest, TheTimerTicksOncePerPeriodUntilStopped)
{
    int ticks = 0;
    auto recovery = newRecovery();
    EXPECT_FALSE(recovery->timerRunning());
    recovery->startTimer([&] { ++ticks; });
    EXPECT_TRUE(recovery->timerRunning());
    clock.advance(PrimaryRecovery::kPeriod - 1ms);
    EXPECT_EQ(ticks, 0);
    clock.advance(1ms);
    EXPECT_EQ(ticks, 1);
    // Started again while it runs: still the one timer.
    recovery->startTimer([&] { ticks += 100; });
    clock.advance(PrimaryRecovery::kPeriod);
    EXPECT_EQ(ticks, 2);

    recovery->stopTimer();
    EXPECT_FALSE(recovery->timerRunning());
    clock.advance(2 * PrimaryRecovery::kPeriod);
    EXPECT_EQ(ticks, 2);

    // A recovery that goes takes its timer with it.
    recovery->startTimer([&] { ++ticks; });
    recovery.reset();
    clock.advance(2 * PrimaryRecovery::kPeriod);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(primary.healthProbes(), 0);
}

} // namespace

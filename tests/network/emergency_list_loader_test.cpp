// The emergency-list loader: one run shared by concurrent callers, the
// cooldown between runs, failures that give no group, and the race of the
// candidates' probes.

#include "domain_test_support.h"

#include "network/emergency_list_loader.h"

// Gives the tests a direct call into the loader's private candidate race, so probes can be
// exercised without fetching or parsing a list.
class EmergencyListLoaderTestAccess {
public:
    // Hands the groups and the shared checks array straight to the loader; the returned task is
    // the loader's own, so nothing runs until it is awaited.
    static QCoro::Task<std::optional<ServiceDomainGroup>> firstHealthyCdnGroup(EmergencyListLoader &loader,
                                                                               std::vector<ServiceDomainGroup> groups,
                                                                               ServiceHealthProbe::Checks checks)
    {
        return loader._firstHealthyCdnGroup(std::move(groups), std::move(checks));
    }
};

namespace {

// Builds on DomainTest, so the three fake origins and the list server are already running and
// consent is given before each test body.
class EmergencyListLoading : public DomainTest {
protected:
    // A loader of the fixture's list whose probes know the fixture's origins.
    std::shared_ptr<EmergencyListLoader> newLoader() const
    {
        // Each call makes a new loader with no cooldown behind it; the failure test depends on
        // this by taking a fresh loader per case.
        return EmergencyListLoader::create(list.url(), ServiceHealthProbe(primary.origin(), backup.origin()));
    }
};

TEST_F(EmergencyListLoading, SharedWhileRunningAndHeldBackForFifteenSeconds)
{
    listTheEmergencyOrigin();
    auto loader = newLoader();
    // Both calls are made before either is awaited, so the second arrives while the first run is
    // still in flight, which is what the reuse log line counted below needs.
    Pending first(loader->findCdnFallback());
    Pending second(loader->findCdnFallback());
    const EmergencyListResult a = waitFor(first);
    const EmergencyListResult b = waitFor(second);
    // One list fetch and one probe of the emergency origin show the second caller shared the first
    // run instead of starting its own.
    EXPECT_EQ(list.fetches().size(), 1u);
    EXPECT_EQ(emergency.healthProbes(), 1);
    ASSERT_TRUE(a.group && b.group);
    EXPECT_EQ(a.group->api, emergency.origin());
    EXPECT_EQ(b.group, a.group);
    EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain][CDN] 复用进行中的配置获取及候选检查")), 1);
    EXPECT_EQ(a.diagnostics["fetchStatus"], "success");
    EXPECT_EQ(a.diagnostics["fetchHttpStatus"], 200);
    EXPECT_EQ(a.diagnostics["candidateCount"], 1);
    // The host is the loopback address because the fake list server listens on 127.0.0.1.
    EXPECT_EQ(a.diagnostics["fetchHost"], "127.0.0.1");
    EXPECT_EQ(a.diagnostics["checks"].size(), 1u);

    struct Step {
        std::chrono::milliseconds after;
        int fetches;
    };
    // 15 s after the first attempt, then 10 s after that one.
    const Step steps[] = {{10s, 1}, {4999ms, 1}, {1ms, 2}, {10s, 2}};
    for (const Step &step : steps) {
        clock.advance(step.after);
        const EmergencyListResult result = waitFor(Pending(loader->findCdnFallback()));
        EXPECT_EQ(static_cast<int>(list.fetches().size()), step.fetches) << clock.monotonicMs();
        // Only the step that actually fetched returns a group; a call skipped by the cooldown
        // gives none.
        EXPECT_EQ(result.group.has_value(), step.fetches == 2 && step.after == 1ms);
        EXPECT_FALSE(result.allCandidatesFailed);
    }
    // Three skips: the steps at 10 s, 14.999 s and 25 s.
    EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain][CDN] 冷却期内跳过检查，不判定候选全部不可用")), 3);
}

TEST_F(EmergencyListLoading, FailuresGiveNoGroupAndNeverAllFailed)
{
    struct Case {
        const char *name;
        QByteArray text;
        int status;
        QString line;
    };
    const Case cases[] = {
        {"unreadable list", "not a list", 200,
         QStringLiteral("[ServiceDomain][CDN] 配置获取、解析或候选检查失败，保持当前服务组：")},
        {"204", "", 204,
         QStringLiteral("[ServiceDomain][CDN] 配置获取、解析或候选检查失败，保持当前服务组：CDN 未返回有效文本")},
        {"no usable group", R"([{"api":"http://127.0.0.1:1","h5":"https://h"}])", 200,
         QStringLiteral("[ServiceDomain][CDN] 无有效候选，无法确认应急域名全部不可用")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list.setText(c.text, c.status);
        auto fresh = newLoader();
        const EmergencyListResult result = waitFor(Pending(fresh->findCdnFallback()));
        EXPECT_FALSE(result.group);
        EXPECT_FALSE(result.allCandidatesFailed);
        // Every failure leaves diagnostics empty, unlike the success case, which fills
        // fetchStatus, candidateCount and the rest.
        EXPECT_TRUE(result.diagnostics.empty());
        // A prefix match, so the first case passes whatever parse message follows the colon.
        EXPECT_TRUE(log.hasStartingWith(c.line));
    }
}

TEST_F(EmergencyListLoading, TheFirstHealthyCandidateWinsAndTheRestAreCancelled)
{
    FakeOrigin slow{QStringLiteral("slow")};
    FakeOrigin broken{QStringLiteral("broken")};
    ASSERT_TRUE(slow.start());
    ASSERT_TRUE(broken.start());
    // The slow origin keeps its health answer pending and the broken one answers 503, so only the
    // emergency origin, listed last, can win.
    slow.holdHealth(true);
    broken.setHealthStatus(503);
    const std::vector<ServiceDomainGroup> groups = {{slow.origin(), QStringLiteral("https://h5.slow.test")},
                                                    {broken.origin(), QStringLiteral("https://h5.broken.test")},
                                                    {emergency.origin(), kEmergencyH5}};
    auto checks = std::make_shared<Json>(Json::array());
    auto loader = newLoader();
    Pending race(EmergencyListLoaderTestAccess::firstHealthyCdnGroup(*loader, groups, checks));
    const std::optional<ServiceDomainGroup> winner = waitFor(race);
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->api, emergency.origin());
    // All three were asked before any answered.
    int started = 0;
    // Counts the probe starts logged before the first result line; three shows the probes run side
    // by side, not one after another.
    for (const QString &line : log.lines) {
        if (line.contains(QStringLiteral("健康检查结果")))
            break;
        started += line.contains(QStringLiteral("开始健康检查")) ? 1 : 0;
    }
    EXPECT_EQ(started, 3);
    // The held probe ends by cancellation, not by its time limit.
    ASSERT_TRUE(waitUntil([&] {
        return log.anyContains(QStringLiteral("健康检查已取消: URL=") + slow.origin() +
                               QStringLiteral("/heath, reason=CDN 候选检查已结束"));
    }));

    // None healthy: the answer waits for every probe, then is none.
    emergency.setHealthStatus(503);
    // The slow origin is released so that its probe can finish, now with a failure, and every
    // probe has an answer.
    slow.holdHealth(false);
    slow.setHealthStatus(500);
    Pending none(
        EmergencyListLoaderTestAccess::firstHealthyCdnGroup(*loader, groups, std::make_shared<Json>(Json::array())));
    EXPECT_FALSE(waitFor(none).has_value());
}

} // namespace

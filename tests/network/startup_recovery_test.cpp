// The restore of the stored set, the start-up choice and the return to the
// primary set.

#include "domain_test_support.h"

namespace {

// Short names for the three set names that activeSet() returns and that are stored under
// kActiveSetKey.
const QString kPrimary = ServiceDomainManager::kPrimary;
const QString kBackup = ServiceDomainManager::kBackup;
const QString kEmergency = ServiceDomainManager::kEmergency;

// Each test runs several cases in a row, calling reset() before each, so a case never sees the
// previous case's origins, storage, events, log or manager.
class StartUp : public DomainTest {
protected:
    void reset()
    {
        // All three origins go back to healthy, unheld and cleared, so a case only needs to spoil
        // what it is about.
        for (FakeOrigin *origin : {&primary, &backup, &emergency}) {
            origin->setHealthStatus(200);
            origin->holdHealth(false);
            origin->clear();
        }
        // An empty list, so no emergency candidate exists unless a case lists one.
        list.setText("[]");
        store(ServiceDomainManager::kActiveSetKey, QString());
        store(ServiceDomainManager::kEmergencyGroupKey, QString());
        events.events.clear();
        log.lines.clear();
        // The manager is rebuilt last, after storage has been emptied, so it holds no state from
        // the previous case.
        manager = newManager();
    }

    // The emergency group in its stored form, an object with the emergency API origin and the H5
    // origin; it must be built after reset because it reads the emergency fake's origin.
    QString cachedEmergency() const
    {
        return QString::fromStdString(
            Json{{"api", emergency.origin().toStdString()}, {"h5", kEmergencyH5.toStdString()}}.dump());
    }
    // A list whose one candidate refuses connections.
    void listADeadCandidate()
    {
        list.setText(FakeEmergencyList::listOf({{QStringLiteral("https://127.0.0.1:1"), kEmergencyH5}}));
    }
};

TEST_F(StartUp, RestoresTheStoredSet)
{
    struct Case {
        const char *name;
        QString set;
        std::function<QString()> cache;
        QString restored;
        QString line;
    };
    // Prefix shared by every fallback from an unusable emergency cache; the cases append their
    // reason or use the prefix alone, matched with hasStartingWith.
    const QString broken = QStringLiteral("[ServiceDomain] 应急缓存不可用，恢复默认主服务：");
    // An unknown name falls back to the primary set with a line lacking the background-check
    // suffix, and the emergency set is restored only from a cache with both an api and an h5
    // entry; an http api origin also falls back.
    const Case cases[] = {
        {"nothing stored", QString(), [] { return QString(); }, kPrimary,
         QStringLiteral("[ServiceDomain][主服务] 恢复服务组，后台继续健康检查")},
        {"backup", kBackup, [] { return QString(); }, kBackup,
         QStringLiteral("[ServiceDomain][备服务] 恢复服务组，后台继续健康检查")},
        {"unknown name", QStringLiteral("mirror"), [] { return QString(); }, kPrimary,
         QStringLiteral("[ServiceDomain][主服务] 恢复服务组")},
        {"emergency with its group", kEmergency, [&] { return cachedEmergency(); }, kEmergency,
         QStringLiteral("[ServiceDomain][应急服务] 恢复服务组，后台继续健康检查")},
        {"emergency without h5", kEmergency,
         [&] {
             return QString::fromStdString(Json{{"api", emergency.origin().toStdString()}}.dump());
         },
         kPrimary, broken + QStringLiteral("应急缓存缺少 API/H5 配对")},
        {"emergency without a cache", kEmergency, [] { return QString(); }, kPrimary, broken},
        {"emergency with a plain http origin", kEmergency,
         [] { return QString::fromUtf8(R"({"api":"http://127.0.0.1:1","h5":"https://h5.test"})"); }, kPrimary, broken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        store(ServiceDomainManager::kActiveSetKey, c.set);
        // The cache lambda runs after reset, since some cases read the emergency fake's origin
        // from the fixture.
        store(ServiceDomainManager::kEmergencyGroupKey, c.cache());
        // The restore is called on its own through the test access class, without the health
        // checks of initialize.
        ServiceDomainManagerTestAccess::restorePersistedDomainSet(*manager);
        EXPECT_EQ(manager->activeSet(), c.restored);
        EXPECT_TRUE(log.hasStartingWith(c.line)) << log.lines.join(QLatin1Char('\n')).toStdString();
        // The emergency H5 origin counts as managed only when the emergency set was really
        // restored, not after a fallback.
        EXPECT_EQ(manager->isManagedH5Uri(QUrl(kEmergencyH5)), c.restored == kEmergency);
        // The restore neither stores nor starts the recovery timer.
        EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), c.set);
        EXPECT_FALSE(manager->recoveryTimerRunning());
    }
}

TEST_F(StartUp, ChoosesTheSetAndReportsARealSwitch)
{
    // Where the switch report must arrive (the newly active origin), the errorCode it must carry,
    // and the origin it names as failing.
    struct Report {
        FakeOrigin *at;
        qint64 errorCode;
        FakeOrigin *errorDomain;
    };
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString set;
        std::optional<Report> report;
        bool timer;
        bool event;
        std::function<QString()> line;
    };
    // A 503 health status makes an origin fail its health check.
    auto unhealthy = [](FakeOrigin &o) { o.setHealthStatus(503); };
    const std::optional<Report> unreported;
    // In these cases the recovery timer runs after start-up exactly when the chosen set is not the
    // primary one, and the event is sent only when no candidate answers.
    const Case cases[] = {
        {"first start on a healthy primary", [] {}, kPrimary, unreported, false, false,
         [&] {
             return QStringLiteral("[ServiceDomain] 域名切换汇报跳过：启动检查未改变API域名；API=") + primary.origin();
         }},
        {"stored backup, both healthy: back to primary unreported",
         [&] { store(ServiceDomainManager::kActiveSetKey, kBackup); }, kPrimary, unreported, false, false,
         [&] {
             return QStringLiteral("[ServiceDomain] 域名切换汇报跳过：启动主组优先回切，原服务健康；errorDomain=") +
                    backup.origin() + QStringLiteral(", backupDomain=") + primary.origin();
         }},
        {"stored backup that fails: back to primary, reported",
         [&] {
             store(ServiceDomainManager::kActiveSetKey, kBackup);
             unhealthy(backup);
         },
         kPrimary, Report{&primary, 503, &backup}, false, false,
         [] { return QStringLiteral("[ServiceDomain] 域名切换汇报开始："); }},
        {"primary fails: backup, reported", [&] { unhealthy(primary); }, kBackup, Report{&backup, 503, &primary}, true,
         false, [] { return QStringLiteral("[ServiceDomain] 启动连通性检测结果: 主服务=false; 备服务=true"); }},
        {"stored emergency answering while the list fails: kept, no event",
         [&] {
             store(ServiceDomainManager::kActiveSetKey, kEmergency);
             store(ServiceDomainManager::kEmergencyGroupKey, cachedEmergency());
             unhealthy(primary);
             unhealthy(backup);
             listADeadCandidate();
         },
         kEmergency, unreported, true, false,
         [] {
             return QStringLiteral("[ServiceDomain] 启动连通性检测结果: 主服务=false; 备服务=false; 缓存应急服务=true");
         }},
        {"nothing answers: kept, event",
         [&] {
             unhealthy(primary);
             unhealthy(backup);
             listADeadCandidate();
         },
         kPrimary, unreported, false, true,
         [] { return QStringLiteral("[ServiceDomain] 启动时无可用候选，保持当前服务组"); }},
        {"stored backup, only the list answers: emergency, reported",
         [&] {
             store(ServiceDomainManager::kActiveSetKey, kBackup);
             unhealthy(primary);
             unhealthy(backup);
             listTheEmergencyOrigin();
         },
         kEmergency, Report{&emergency, 503, &backup}, true, false,
         [] { return QStringLiteral("[ServiceDomain] 服务组切换生效：备服务 -> 应急服务"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange();
        // Waits for the whole start-up choice, so all checks below see its final state.
        waitFor(Pending(manager->initialize()));
        EXPECT_EQ(manager->activeSet(), c.set);
        EXPECT_EQ(manager->recoveryTimerRunning(), c.timer);
        // The expected line is built only now, after arrange, because some lines contain origins
        // of the fakes.
        EXPECT_TRUE(log.hasStartingWith(c.line())) << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.has(QStringLiteral("[ServiceDomain] 启动选域名结束：服务组=") +
                            ServiceDomainManagerTestAccess::serviceLabel(c.set) + QStringLiteral(", API=") +
                            manager->apiBaseUrl() + QStringLiteral(", H5=") + manager->h5BaseUrl()));
        // Reports are sent in the background, so the test waits for the one report; the errorMsg
        // is fixed to the start-up health failure with code 503, and backupDomain is the origin
        // that received it.
        if (c.report) {
            ASSERT_TRUE(waitUntil([&] { return c.report->at->reports().size() == 1; }));
            const Json body = *c.report->at->reports()[0].plain;
            EXPECT_EQ(body["errorCode"], c.report->errorCode);
            EXPECT_EQ(body["errorMsg"], "source=startup;stage=health;type=http;code=503");
            EXPECT_EQ(body["errorDomain"], c.report->errorDomain->origin().toStdString());
            EXPECT_EQ(body["backupDomain"], c.report->at->origin().toStdString());
            // A reported switch also stores the chosen set.
            EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), c.set);
        } else {
            EXPECT_FALSE(log.hasStartingWith(QStringLiteral("[ServiceDomain] 域名切换汇报开始")));
        }
        ASSERT_EQ(events.events.size(), c.event ? 1u : 0u);
        if (c.event) {
            const Json &params = *events.events[0].params;
            EXPECT_EQ(params["source"], "startup");
            EXPECT_EQ(params["failedHost"], "127.0.0.1");
            EXPECT_EQ(params["healthChecks"].size(), 2u);
            EXPECT_EQ(params["cdn"]["allCandidatesFailed"], true);
            EXPECT_EQ(params["activeGroup"], "primary");
        }
    }
}

TEST_F(StartUp, ResultsOfAnOlderStateAreDropped)
{
    reset();
    store(ServiceDomainManager::kActiveSetKey, kBackup);
    // The primary's health answer is held back, so start-up stays in its checks while the
    // diagnosis below runs.
    primary.holdHealth(true);
    Pending startup(manager->initialize());
    ASSERT_TRUE(waitUntil([&] {
        return primary.healthProbes() == 1 &&
               log.hasStartingWith(QStringLiteral("[ServiceDomain][备服务] 健康检查结果"));
    }));
    // A failed request meanwhile finds the backup healthy, which raises the version.
    EXPECT_FALSE(waitFor(Pending(manager->diagnoseAndSwitch(
        QStringLiteral("source=api;stage=request;type=http;code=503"), backup.origin(), 503))));
    // Releasing the hold and advancing by the probe's phase limit lets the start-up check finish.
    primary.holdHealth(false);
    clock.advance(ServiceHealthProbe::kPhaseLimit);
    waitFor(startup);
    // Start-up began at version 1, and the diagnosis raised it to 2, so the start-up result is
    // dropped and the backup stays.
    EXPECT_TRUE(
        log.has(QStringLiteral("[ServiceDomain] 状态已更新，忽略启动检查结果：启动版本=1, 当前版本=2, 当前API=") +
                backup.origin()));
    EXPECT_EQ(manager->activeSet(), kBackup);
    // No set-change line was logged at all.
    EXPECT_FALSE(log.hasStartingWith(QStringLiteral("[ServiceDomain] 服务组")));
}

class Recovery : public DomainTest {
protected:
    // Each recovery test starts on the backup set with the primary failing, and t0 marks when the
    // backup became active.
    void SetUp() override
    {
        DomainTest::SetUp();
        activate(kBackup);
        t0 = clock.monotonicMs();
        primary.setHealthStatus(503);
    }

    // Moves the clock to `ms` after the backup set became active.
    void advanceTo(qint64 ms) { clock.advance(std::chrono::milliseconds(t0 + ms - clock.monotonicMs())); }

    // Runs one recovery check on demand and waits for it to finish.
    void resume() { waitFor(Pending(manager->checkPrimaryRecovery())); }

    qint64 t0 = 0;
};

TEST_F(Recovery, ReturnsAtTheFirstTickThePrimaryAnswers)
{
    EXPECT_TRUE(manager->recoveryTimerRunning());
    // One millisecond before the first tick nothing has probed the primary; spin(10) gives a stray
    // probe time to show.
    advanceTo(299'999);
    spin(10);
    EXPECT_EQ(primary.healthProbes(), 0);
    advanceTo(300'000);
    ASSERT_TRUE(waitUntil([&] { return log.count(failedProbe(QStringLiteral("主服务"))) == 1; }));
    EXPECT_EQ(manager->activeSet(), kBackup);

    primary.setHealthStatus(200);
    // At the second tick the primary answers 200, so the manager returns to it, stops the timer
    // and stores the primary set.
    advanceTo(600'000);
    ASSERT_TRUE(waitUntil([&] { return manager->isUsingPrimary(); }));
    EXPECT_EQ(primary.healthProbes(), 2);
    EXPECT_FALSE(manager->recoveryTimerRunning());
    EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), kPrimary);
    spin(20);
    // A return to the primary is never reported.
    EXPECT_TRUE(primary.reports().empty());
    EXPECT_FALSE(log.hasStartingWith(QStringLiteral("[ServiceDomain] 域名切换汇报开始")));

    // On the primary set a resume probes nothing.
    resume();
    // With the timer stopped, no tick probes either, so the count is still 2 at 1,200,000 ms.
    advanceTo(1'200'000);
    EXPECT_EQ(primary.healthProbes(), 2);
}

TEST_F(Recovery, AtMostOneProbePerPeriod)
{
    struct Step {
        qint64 at;   // ms after the backup set became active
        bool resume; // else only the timer's ticks up to `at`
        int probes;  // of the primary so far
    };
    // A resume needs a full 300 s since the last probe was asked for, while a tick allows a little
    // less: 309,999 is 299,999 ms after the probe at 10,000, too early, while the tick at 900,000
    // is 590 s after the one at 310,000.
    const Step steps[] = {
        {10'000, true, 1},   // the first check of the process probes
        {300'000, false, 1}, // the tick 290 s later does not
        {309'999, true, 1},  // nor a resume before 300 s have passed
        {310'000, true, 2},  // 300 s later
        {600'000, false, 2}, // 290 s later
        {900'000, false, 3}, // 590 s later
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        advanceTo(step.at);
        if (step.resume)
            resume();
        // After the count is reached, spin(10) and a second check catch any extra probe.
        ASSERT_TRUE(waitUntil([&] { return primary.healthProbes() == step.probes; }));
        spin(10);
        EXPECT_EQ(primary.healthProbes(), step.probes);
        EXPECT_EQ(manager->activeSet(), kBackup);
    }
}

TEST_F(Recovery, ATickThatWaitedForTheLockKeepsTheNextOne)
{
    // A diagnosis holds the lock from just before the first tick until its
    // emergency list gives up 6 s later; the tick's check waits for it.
    backup.setHealthStatus(503);
    // The held list keeps the diagnosis, and the lock it holds, busy until the list gives up.
    list.hold(true);
    advanceTo(299'900);
    Pending diagnosis(manager->diagnoseAndSwitch(QStringLiteral("source=api;stage=request;type=http;code=503"),
                                                 backup.origin(), 503));
    ASSERT_TRUE(waitUntil([&] { return log.count(failedProbe(QStringLiteral("备服务"))) == 1; }));
    advanceTo(300'100); // the tick, then the end of the re-check pause
    ASSERT_TRUE(waitUntil([&] { return list.fetches().size() == 1; }));
    // This probe is the diagnosis's check of the primary as a candidate; the tick's check is still
    // waiting for the lock.
    EXPECT_EQ(primary.healthProbes(), 1); // the diagnosis's candidate
    advanceTo(306'100);
    // At 306,100 the list gives up 6 s after it was fetched, and the diagnosis returns without a
    // switch.
    EXPECT_FALSE(waitFor(diagnosis));
    // Only after the lock is released does the tick's waiting check probe the primary.
    ASSERT_TRUE(waitUntil([&] { return primary.healthProbes() == 2; })); // the tick's check
    EXPECT_EQ(manager->activeSet(), kBackup);

    primary.setHealthStatus(200);
    // The late probe counts from when the tick asked for it, at 300,000, so the tick at 600,000 is
    // a full period later and probes again.
    advanceTo(600'000);
    ASSERT_TRUE(waitUntil([&] { return manager->isUsingPrimary(); }));
    EXPECT_EQ(primary.healthProbes(), 3);
}

} // namespace

// The diagnosis of a failed request with its switch, its report and the
// diagnosis event.

#include "domain_test_support.h"

#include "event/event_sdk.h"
#include "support/event_sdk_test_access.h"

namespace {

// A reachability check that answers once the test completes `internet`.
QCoro::Task<ServiceDomainManager::Reachability>
reachabilityOnceAnswered(std::shared_ptr<Completion<ServiceDomainManager::Reachability>> internet)
{
    // Suspends until the test completes the shared Completion, so a test can hold the reachability
    // answer open while the manager's state changes.
    co_return co_await internet->wait();
}

// Without health text, or with empty health text, the message is unchanged. Otherwise the health
// text's ';' become ',' and it is appended as ";health=…", so the appended part never adds a field
// separator. Example: "type=socket;code=111" becomes ";health=type=socket,code=111". An empty
// message gets "source=unknown;stage=health;" followed by the health text with its semicolons
// kept.
TEST(HealthError, AppendedToTheMessage)
{
    struct Case {
        QString message;
        std::optional<QString> health;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("source=api;stage=request;type=http;code=503"), std::nullopt,
         QStringLiteral("source=api;stage=request;type=http;code=503")},
        {QStringLiteral("source=api"), QString(), QStringLiteral("source=api")},
        {QStringLiteral("source=api;stage=request;type=http;code=503"), QStringLiteral("type=socket;code=111"),
         QStringLiteral("source=api;stage=request;type=http;code=503;health=type=socket,code=111")},
        {QString(), QStringLiteral("type=socket;code=111"),
         QStringLiteral("source=unknown;stage=health;type=socket;code=111")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServiceDomainManagerTestAccess::appendHealthError(c.message, c.health), c.expected);
}

class Diagnosis : public DomainTest {
protected:
    // Restarts all three fake origins healthy (200) with their records cleared. It also empties
    // the emergency list, the events and the log, grants consent and clears the stored active set.
    // The manager is built last so it starts from that cleared state, with primary active.
    void reset()
    {
        for (FakeOrigin *origin : {&primary, &backup, &emergency}) {
            ASSERT_TRUE(origin->start());
            origin->setHealthStatus(200);
            origin->clear();
        }
        list.setText("[]");
        list.clear();
        events.events.clear();
        log.lines.clear();
        setConsent(true);
        store(ServiceDomainManager::kActiveSetKey, QString());
        manager = newManager();
    }

    void activateEmergency()
    {
        activate(ServiceDomainManager::kEmergency, ServiceDomainGroup{emergency.origin(), kEmergencyH5});
    }
};

// Each case scripts the origins, starts one diagnosis of failed and then checks the answer, the
// resulting set, a log line, any switch report, and the probe and version deltas.
TEST_F(Diagnosis, SwitchesOnlyWhenTheActiveOriginFailsItsProbes)
{
    const QString message = QStringLiteral("source=api;stage=request;type=http;code=503");
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<QString()> failed;
        // A non-empty activeLabel means the active origin's first probe is expected to fail. The
        // loop then waits for that log line, runs between, and advances the clock by the re-check
        // pause.
        QString activeLabel;           // of the active set, when its first probe fails
        std::function<void()> between; // after that first probe
        bool answer;
        QString set;
        std::function<QString()> reportedAt; // empty: no report
        QString line;
        // Probes that get no answer, such as those to a stopped origin, are not counted. So
        // "backup down, primary healthy" counts 1: only primary answered.
        int probes;       // health probes answered by the fakes
        int versionDelta; // how far the state version moved
    };
    auto p = [this] { return primary.origin(); };
    auto b = [this] { return backup.origin(); };
    auto e = [this] { return emergency.origin(); };
    const QString none;
    const std::function<QString()> noReport;
    const Case cases[] = {
        {"a healthy active origin: the failure stands alone", [] {}, p, none, [] {}, false,
         ServiceDomainManager::kPrimary, noReport,
         QStringLiteral("[ServiceDomain][主服务] 当前服务健康，忽略单次业务请求失败"), 1, 1},
        {"healthy again on the re-check", [&] { primary.setHealthStatus(503); }, p, QStringLiteral("主服务"),
         [&] { primary.setHealthStatus(200); }, false, ServiceDomainManager::kPrimary, noReport,
         QStringLiteral("[ServiceDomain][主服务] 当前服务健康，忽略单次业务请求失败"), 2, 1},
        {"primary down twice, backup healthy", [&] { primary.setHealthStatus(503); }, p, QStringLiteral("主服务"),
         [] {}, true, ServiceDomainManager::kBackup, b,
         QStringLiteral("[ServiceDomain][备服务] 当前服务不可用，已切换"), 3, 1},
        {"backup down, primary healthy",
         [&] {
             activate(ServiceDomainManager::kBackup);
             backup.stop();
         },
         b, QStringLiteral("备服务"), [] {}, true, ServiceDomainManager::kPrimary, p,
         QStringLiteral("[ServiceDomain][主服务] 当前服务不可用，已切换"), 1, 1},
        {"on the emergency set primary comes first",
         [&] {
             activateEmergency();
             emergency.setHealthStatus(503);
         },
         e, QStringLiteral("应急服务"), [] {}, true, ServiceDomainManager::kPrimary, p,
         QStringLiteral("[ServiceDomain][主服务] 当前服务不可用，已切换"), 3, 1},
        {"no built-in origin: the emergency list",
         [&] {
             primary.setHealthStatus(503);
             backup.setHealthStatus(503);
             listTheEmergencyOrigin();
         },
         p, QStringLiteral("主服务"), [] {}, true, ServiceDomainManager::kEmergency, e,
         QStringLiteral("[ServiceDomain] 服务组切换生效：主服务 -> 应急服务"), 4, 1},
        {"nothing answers",
         [&] {
             primary.setHealthStatus(503);
             backup.setHealthStatus(503);
             emergency.setHealthStatus(503);
             listTheEmergencyOrigin();
         },
         p, QStringLiteral("主服务"), [] {}, false, ServiceDomainManager::kPrimary, noReport,
         QStringLiteral("[ServiceDomain] 内置主备及应急候选均不可用，保持当前服务组"), 4, 0},
        {"no built-in origin and a hostile list",
         [&] {
             primary.setHealthStatus(503);
             backup.setHealthStatus(503);
             QString plain = emergency.origin();
             plain.replace(QStringLiteral("https:"), QStringLiteral("http:"));
             list.setText(FakeEmergencyList::listOf(
                 {{plain, kEmergencyH5}, {emergency.origin(), QStringLiteral("https://u@h5.test")}}));
         },
         p, QStringLiteral("主服务"), [] {}, false, ServiceDomainManager::kPrimary, noReport,
         QStringLiteral("[ServiceDomain][CDN] 跳过不安全的服务组配置：api 不是 HTTPS 源: http://127.0.0.1:"), 3, 0},
        {"no built-in origin and a malformed list",
         [&] {
             primary.setHealthStatus(503);
             backup.setHealthStatus(503);
             list.setText(QByteArray(R"({"api":")") + emergency.origin().toUtf8() + R"(","h5":"https://h5.test"})");
         },
         p, QStringLiteral("主服务"), [] {}, false, ServiceDomainManager::kPrimary, noReport,
         QStringLiteral("[ServiceDomain][CDN] 配置获取、解析或候选检查失败，保持当前服务组：CDN 配置必须为数组"), 3, 0},
        {"another request switched meanwhile", [&] { primary.setHealthStatus(503); },
         [] { return QStringLiteral("https://127.0.0.1:1"); }, none, [] {}, true, ServiceDomainManager::kPrimary,
         noReport,
         QStringLiteral(
             "[ServiceDomain] 域名切换汇报跳过：其他请求已切换，不重复汇报；errorDomain=https://127.0.0.1:1"),
         0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange();
        // The baselines are taken after arrange, so the switches and probes done by arrange are
        // not counted.
        const qint64 version = manager->stateVersion();
        const QString failed = c.failed();
        const int probesBefore = primary.healthProbes() + backup.healthProbes() + emergency.healthProbes();
        // Pending starts the coroutine now, so its first probe can run while the test waits on the
        // log below.
        Pending diagnosis(manager->diagnoseAndSwitch(message, failed, 503));
        if (!c.activeLabel.isEmpty()) {
            // The first probe of the active origin failed: the re-check follows 200 ms later.
            ASSERT_TRUE(waitUntil([&] { return log.count(failedProbe(c.activeLabel)) >= 1; }));
            c.between();
            clock.advance(ServiceDomainManager::kRecheckPause);
        }
        EXPECT_EQ(waitFor(diagnosis), c.answer);
        EXPECT_EQ(manager->activeSet(), c.set);
        EXPECT_TRUE(log.hasStartingWith(c.line)) << log.lines.join(QLatin1Char('\n')).toStdString();
        if (c.reportedAt) {
            // The report goes to the newly active origin, so the fake of the set switched to must
            // receive exactly one.
            FakeOrigin &target = c.set == ServiceDomainManager::kPrimary  ? primary
                                 : c.set == ServiceDomainManager::kBackup ? backup
                                                                          : emergency;
            EXPECT_EQ(manager->apiBaseUrl(), c.reportedAt());
            ASSERT_TRUE(waitUntil([&] { return target.reports().size() == 1; }));
            const Json body = *target.reports()[0].plain;
            EXPECT_EQ(body["errorCode"], 503);
            EXPECT_EQ(body["errorDomain"], failed.toStdString());
            EXPECT_EQ(body["backupDomain"], c.reportedAt().toStdString());
            const QString sent = QString::fromStdString(body["errorMsg"].get<std::string>());
            // errorMsg is the trigger message plus the health part built as in appendHealthError.
            // Its tail after ";health=" must hold no ';'.
            EXPECT_TRUE(sent.startsWith(message + QStringLiteral(";health=type="))) << body.dump();
            EXPECT_FALSE(sent.section(QStringLiteral(";health="), 1).contains(QLatin1Char(';'))) << body.dump();
            EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), c.set);
            // After a switch the choice is stored, and the recovery timer runs only while a set
            // other than primary is active.
            EXPECT_TRUE(manager->recoveryTimerRunning() == (c.set != ServiceDomainManager::kPrimary));
        } else {
            EXPECT_FALSE(log.hasStartingWith(QStringLiteral("[ServiceDomain] 域名切换汇报开始")));
        }
        // Whenever nothing switched, the skip line names the error code, the failed origin and the
        // API still in use.
        if (!c.answer) {
            EXPECT_TRUE(log.hasStartingWith(
                QStringLiteral("[ServiceDomain] 域名切换汇报跳过：本次未实际切换API域名；errorCode=503, errorDomain=") +
                failed + QStringLiteral(", 当前API=") + manager->apiBaseUrl()));
        }
        EXPECT_EQ(primary.healthProbes() + backup.healthProbes() + emergency.healthProbes() - probesBefore, c.probes);
        EXPECT_EQ(manager->stateVersion() - version, c.versionDelta);
    }
}

// With primary and backup down and the emergency origin listed, probes go primary, primary again
// after the pause, backup, then emergency.
TEST_F(Diagnosis, ProbesInTheirOrderAndRecordsTheEmergencyGroup)
{
    reset();
    primary.setHealthStatus(503);
    backup.setHealthStatus(503);
    listTheEmergencyOrigin();
    Pending diagnosis(manager->diagnoseAndSwitch(QStringLiteral("source=api;stage=request;type=http;code=503"),
                                                 primary.origin(), 503));
    passRecheckPause(QStringLiteral("主服务"));
    EXPECT_TRUE(waitFor(diagnosis));

    QStringList probed;
    for (const QString &line : log.lines)
        if (line.contains(QStringLiteral("] 开始健康检查: URL=")))
            probed.append(line.section(QLatin1Char(']'), 1, 1).mid(1));
    EXPECT_EQ(probed, (QStringList{QStringLiteral("主服务"), QStringLiteral("主服务"), QStringLiteral("备服务"),
                                   QStringLiteral("应急服务")}));
    EXPECT_EQ(manager->apiBaseUrl(), emergency.origin());
    EXPECT_EQ(manager->h5BaseUrl(), kEmergencyH5);
    EXPECT_TRUE(manager->isManagedH5Uri(QUrl(kEmergencyH5 + QStringLiteral("/pages/about"))));
    EXPECT_TRUE(manager->isManagedH5Uri(QUrl(kBackupH5 + QStringLiteral("/x"))));
    EXPECT_FALSE(manager->isManagedH5Uri(QUrl(QStringLiteral("https://elsewhere.test/x"))));
    EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), ServiceDomainManager::kEmergency);
    // The emergency group is stored as JSON with its api and h5 origins, next to the active set
    // key.
    EXPECT_EQ(Json::parse(stored(ServiceDomainManager::kEmergencyGroupKey).toStdString()),
              (Json{{"api", emergency.origin().toStdString()}, {"h5", kEmergencyH5.toStdString()}}));
    ASSERT_TRUE(waitUntil([&] { return emergency.reports().size() == 1; }));
}

// isOwnWebOrigin matches scheme, host and port exactly. Host case and an explicit default port 443
// make no difference, but http, another port, a subdomain, qrc and an empty URL are not own. The
// emergency H5 origin counts only while the emergency set is active.
TEST_F(Diagnosis, OwnWebOriginsAreExactAndTheEmergencyOneCountsWhileActive)
{
    reset();
    struct Case {
        QString url;
        bool own;
    };
    const auto check = [&](const std::vector<Case> &cases, const char *when) {
        for (const Case &c : cases)
            EXPECT_EQ(manager->isOwnWebOrigin(QUrl(c.url)), c.own) << when << " " << c.url.toStdString();
    };
    const std::vector<Case> builtIn = {
        {kPrimaryH5 + QStringLiteral("/file/about.html"), true},
        {QStringLiteral("https://H5.Primary.test:443/x"), true},
        {kBackupH5 + QStringLiteral("/x?y=1#z"), true},
        {QStringLiteral("http://h5.primary.test/x"), false},
        {QStringLiteral("https://h5.primary.test:8443/x"), false},
        {QStringLiteral("https://sub.h5.primary.test/x"), false},
        {QStringLiteral("https://elsewhere.test/x"), false},
        {QStringLiteral("qrc:/assets/html/x.html"), false},
        {QString(), false},
    };
    check(builtIn, "primary active:");
    check({{kEmergencyH5 + QStringLiteral("/x"), false}}, "primary active:");

    primary.setHealthStatus(503);
    backup.setHealthStatus(503);
    listTheEmergencyOrigin();
    Pending diagnosis(manager->diagnoseAndSwitch(QStringLiteral("source=api;stage=request;type=http;code=503"),
                                                 primary.origin(), 503));
    passRecheckPause(QStringLiteral("主服务"));
    ASSERT_TRUE(waitFor(diagnosis));
    ASSERT_EQ(manager->activeSet(), ServiceDomainManager::kEmergency);
    check(builtIn, "emergency active:");
    check({{kEmergencyH5 + QStringLiteral("/x"), true}, {QStringLiteral("http://h5.emergency.test/x"), false}},
          "emergency active:");

    primary.setHealthStatus(200);
    // Two recovery periods pass before the recovery check runs, so it is due. With primary healthy
    // again it switches back.
    clock.advance(2 * PrimaryRecovery::kPeriod);
    waitFor(Pending(manager->checkPrimaryRecovery()));
    ASSERT_EQ(manager->activeSet(), ServiceDomainManager::kPrimary);
    // isManagedH5Uri still accepts the emergency H5 origin after recovery, whereas isOwnWebOrigin
    // no longer does.
    EXPECT_TRUE(manager->isManagedH5Uri(QUrl(kEmergencyH5 + QStringLiteral("/x"))));
    check({{kEmergencyH5 + QStringLiteral("/x"), false}, {kPrimaryH5 + QStringLiteral("/x"), true}}, "primary again:");
}

// Two concurrent diagnoses of the same origin share one probe chain: primary twice and backup
// once. The second logs the skip line once, and only one report is sent.
TEST_F(Diagnosis, TwoFailuresOfOneOriginCostOneDiagnosis)
{
    reset();
    primary.setHealthStatus(503);
    const QString message = QStringLiteral("source=api;stage=request;type=http;code=503");
    Pending first(manager->diagnoseAndSwitch(message, primary.origin(), 503));
    Pending second(manager->diagnoseAndSwitch(message, primary.origin(), 503));
    passRecheckPause(QStringLiteral("主服务"));
    EXPECT_TRUE(waitFor(first));
    EXPECT_TRUE(waitFor(second));
    EXPECT_EQ(primary.healthProbes(), 2);
    EXPECT_EQ(backup.healthProbes(), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：其他请求已切换，不重复汇报")), 1);
    ASSERT_TRUE(waitUntil([&] { return backup.reports().size() == 1; }));
    // Spins a while longer so that a late second report would show up before the count is checked.
    spin(20);
    EXPECT_EQ(backup.reports().size(), 1u);
}

TEST_F(Diagnosis, ReportNeedsConsentAndLogsItsOutcome)
{
    struct Case {
        const char *name;
        bool consent;
        std::optional<ServiceReply> answer;
        QString line;
    };
    // The switch happens in every case; consent gates only the report. A transport failure (HTTP
    // 500) is logged as code -1005, while a refusal keeps the server's code.
    const Case cases[] = {
        {"without consent the switch is not reported", false, std::nullopt,
         QStringLiteral("[ServiceDomain] 域名切换汇报跳过：隐私未同意；URL=")},
        {"accepted", true, ServiceReply::ok(), QStringLiteral("[ServiceDomain] 域名切换汇报成功：code=0；URL=")},
        {"refused", true, ServiceReply::withCode(4001),
         QStringLiteral("[ServiceDomain] 域名切换汇报失败：code=4001；URL=")},
        {"failed", true, ServiceReply::httpError(500),
         QStringLiteral("[ServiceDomain] 域名切换汇报失败：code=-1005；URL=")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        setConsent(c.consent);
        primary.setHealthStatus(503);
        if (c.answer) {
            const ServiceReply answer = *c.answer;
            // Scripts backup's report endpoint, since backup is where the switch lands and where
            // the report goes.
            backup.service().on(FakeOrigin::kReportPath, [answer](const ServiceRequest &) { return answer; });
        }
        Pending diagnosis(manager->diagnoseAndSwitch(QStringLiteral("source=api;stage=request;type=http;code=503"),
                                                     primary.origin(), 503));
        passRecheckPause(QStringLiteral("主服务"));
        EXPECT_TRUE(waitFor(diagnosis));
        EXPECT_EQ(manager->activeSet(), ServiceDomainManager::kBackup);
        ASSERT_TRUE(waitUntil([&] { return log.hasStartingWith(c.line); }))
            << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(backup.reports().size(), c.consent ? 1u : 0u);
        EXPECT_TRUE(log.has(QStringLiteral("[ServiceDomain] 服务组切换生效：主服务 -> 备服务, API=") +
                            primary.origin() + QStringLiteral(" -> ") + backup.origin() + QStringLiteral(", H5=") +
                            kBackupH5));
    }
}

class DiagnosisEvent : public Diagnosis {
protected:
    // Every origin and every emergency candidate down.
    void nothingAnswers()
    {
        primary.setHealthStatus(503);
        backup.setHealthStatus(503);
        emergency.setHealthStatus(503);
        listTheEmergencyOrigin();
    }

    // Diagnoses a failure of primary, lets the re-check pause pass and returns the manager's
    // answer.
    bool diagnose(const QString &message, bool canShowBlocked)
    {
        Pending diagnosis(manager->diagnoseAndSwitch(message, primary.origin(), 503, canShowBlocked));
        passRecheckPause(QStringLiteral("主服务"));
        return waitFor(diagnosis);
    }
};

TEST_F(DiagnosisEvent, RecordedOnlyWhenItMayHelp)
{
    // The event needs canShowBlocked, consent and a confirmed internet. The reachability check
    // runs whenever canShowBlocked is set, even without consent, and never without it.
    struct Case {
        const char *name;
        bool canShowBlocked;
        bool consent;
        bool reachable;
        bool recorded;
        QString line;
    };
    const Case cases[] = {
        {"recorded", true, true, true, true,
         QStringLiteral("[ServiceDomain] 原弹窗条件成立，已记录诊断事件，暂不展示弹窗")},
        {"not for the usage-event upload", false, true, true, false, {}},
        {"not without consent", true, false, true, false, {}},
        {"not while the internet is not confirmed", true, true, false, false,
         QStringLiteral("[ServiceDomain] 外网可达性未确认，不记录域名不可用诊断")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        nothingAnswers();
        setConsent(c.consent);
        internetReachable = c.reachable;
        reachabilityChecks = 0;
        EXPECT_FALSE(diagnose(QStringLiteral("source=api;stage=request;type=http;code=503"), c.canShowBlocked));
        EXPECT_EQ(reachabilityChecks, c.canShowBlocked ? 1 : 0);
        ASSERT_EQ(events.events.size(), c.recorded ? 1u : 0u);
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(log.has(c.line));
        }
        if (!c.recorded)
            continue;
        const auto &event = events.events[0];
        EXPECT_EQ(event.name, QStringLiteral("service_domain_diagnosis_failed"));
        EXPECT_EQ(event.description, QStringLiteral("服务域名不可用诊断"));
        const Json &params = *event.params;
        EXPECT_EQ(params["source"], "runtime");
        EXPECT_EQ(params["failedHost"], "127.0.0.1");
        EXPECT_EQ(params["triggerErrorCode"], 503);
        EXPECT_EQ(params["triggerErrorMsg"], "source=api;stage=request;type=http;code=503");
        // Only the built-in origins appear in healthChecks; the emergency candidate's probe
        // appears under cdn.checks.
        EXPECT_EQ(params["healthChecks"].size(), 3u); // primary twice, backup once
        EXPECT_EQ(params["healthChecks"][0]["host"], "127.0.0.1");
        EXPECT_EQ(params["healthChecks"][0]["errorCode"], 503);
        EXPECT_EQ(params["cdn"]["allCandidatesFailed"], true);
        EXPECT_EQ(params["cdn"]["checks"].size(), 1u);
        // The id joins the start time with the state version. The start is the clock now minus the
        // 200 ms re-check pause, which is also why elapsedMs is 200.
        EXPECT_EQ(params["diagnosisId"],
                  std::to_string(clock.epochMicros() - 200'000) + "-" + std::to_string(manager->stateVersion()));
        EXPECT_EQ(params["stateVersion"], manager->stateVersion());
        EXPECT_EQ(params["elapsedMs"], 200);
        EXPECT_EQ(params["internet"], (Json{{"probe", "fake"}}));
        EXPECT_EQ(params["activeGroup"], "primary");
    }
}

// The same failure reaches the manager twice: first from the event upload's retry path, then from
// an app request. Only the second records an event.
TEST_F(DiagnosisEvent, TheEventUploadCallerNeverRecordsIt)
{
    reset();
    nothingAnswers();
    auto access = std::make_shared<ServiceDomainAccess>(manager);
    ScopedRegistration<ServiceDomains> domains{access};
    // The event gate's upload fails, then a request of the app.
    const std::function<QCoro::Task<bool>()> diagnoses[] = {
        [access] {
            return EventSdkTestAccess::handleRetryableFailure(access->apiBaseUrl() + QStringLiteral("/s/v1/event/log"),
                                                              503);
        },
        [access] {
            return access->diagnoseAndSwitch(QStringLiteral("source=api;stage=request;type=http;code=503"),
                                             access->apiBaseUrl(), 503, true);
        },
    };
    for (const auto &diagnose : diagnoses) {
        // Moving past the list cooldown lets the second diagnosis ask for the emergency list
        // again, as the first did.
        clock.advance(EmergencyListLoader::kCooldown); // the list may be asked again
        const int lines = log.count(failedProbe(QStringLiteral("主服务")));
        Pending diagnosis(diagnose());
        // The count of failed-probe lines logged before is passed on, so the wait looks past lines
        // already logged by the earlier diagnosis.
        passRecheckPause(QStringLiteral("主服务"), lines);
        EXPECT_FALSE(waitFor(diagnosis));
    }
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ((*events.events[0].params)["triggerErrorMsg"], "source=api;stage=request;type=http;code=503");
}

// The reachability answer is held open until after the diagnosis has answered false. Switching to
// primary meanwhile moves the state on, so completing the check afterwards drops the event instead
// of recording it.
TEST_F(DiagnosisEvent, DroppedWhenTheStateMovedOn)
{
    reset();
    nothingAnswers();
    auto internet = Completion<ServiceDomainManager::Reachability>::create();
    manager->setReachabilityCheck([internet] { return reachabilityOnceAnswered(internet); });
    EXPECT_FALSE(diagnose(QStringLiteral("source=api;stage=request;type=http;code=503"), true));
    // A recovery in the meantime: the stale event is dropped.
    activate(ServiceDomainManager::kPrimary);
    internet->complete(ServiceDomainManager::Reachability{true, Json::object()});
    ASSERT_TRUE(
        waitUntil([&] { return log.has(QStringLiteral("[ServiceDomain] 服务状态已更新，取消过时的域名不可用诊断")); }));
    EXPECT_TRUE(events.events.empty());
}

} // namespace

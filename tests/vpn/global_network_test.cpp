// The network observer and the network report: which diagnoses run, the
// posted body, the upload retries, and the connectivity followed.

#include "fakes/fake_reports.h"
#include "network/api_test_support.h"
#include "reach_support.h"
#include "vpn/global_network_service.h"
#include "vrel_async/clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vrel::async::ManualClock;
using vrel::async::ScopedClock;

// The provider written into every successful side; reportResult puts the same value under
// raw.provider, so an expected message only matches a side built by side().
const QString kProvider = QStringLiteral("https://lookup.example/json");

// A side's result of run `run` ("d1" is the direct side of run 1).
NetResult side(bool ok, const char *name)
{
    // A failed side carries no ip or delay. The expectations write it as null in the posted
    // message.
    if (!ok)
        return NetResult::failure(QStringLiteral("down"));
    NetResult result;
    result.success = true;
    // The delay follows the side: 11 ms for a direct tag ("d…") and 22 ms for a proxied one. For
    // example, side(true, "p2") gives ip "p2", delayMs 22 and raw {"ip":"p2"}, which is what
    // reportResult("p2", 22) expects.
    result.delayMs = name[0] == 'd' ? 11 : 22;
    result.ip = QString::fromLatin1(name);
    result.provider = kProvider;
    result.raw = Json{{"ip", name}};
    return result;
}

// Diagnoses the test scripts: run i gives runs[i]; the ports asked for.
struct ScriptedDiagnosis {
    // The connected member defaults to true, so a two-value brace such as {true, false} scripts
    // the two sides of a connected run.
    struct Run {
        bool direct;
        bool proxy;
        bool connected = true;
    };
    std::vector<Run> runs;
    std::vector<quint16> ports;

    // The returned task captures this, so the ScriptedDiagnosis must outlive the service that
    // holds it. Each call records its port, and n is that call's 1-based count. A call past the
    // end of the script repeats the last run: with one scripted run, a third call still uses
    // runs[0] but is tagged "d3"/"p3" with conclusion 3. That tag is how the expectations tell
    // which run produced a reported side.
    GlobalNetworkService::Diagnose diagnose()
    {
        return [this](quint16 port) -> QCoro::Task<NetDiagnosisResult> {
            ports.push_back(port);
            const std::size_t n = ports.size();
            const Run run = runs.at(std::min(n, runs.size()) - 1);
            const std::string tag = std::to_string(n);
            NetDiagnosisResult result;
            result.isConnected = run.connected;
            result.conclusion = QStringLiteral("结论") + QString::number(n);
            result.directDomain = side(run.direct, ("d" + tag).c_str());
            result.proxy = side(run.proxy, ("p" + tag).c_str());
            co_return result;
        };
    }
};

// The form the report is expected to give a side that succeeded: its ip, its delay under "ms", and
// its raw value nested with the provider.
Json reportResult(const char *ip, qint64 ms)
{
    return Json{{"success", true},
                {"ip", ip},
                {"ms", ms},
                {"raw", {{"provider", kProvider.toStdString()}, {"value", {{"ip", ip}}}}}};
}

// The node's port (20086) and requestPort (8443) differ on purpose: the report test expects
// nodePort to be the requestPort.
ConnectionInfoModel lineOfTheConnect()
{
    ConnectionInfoModel info;
    ConnectionNodeInfo node;
    node.address = QStringLiteral("10.0.0.9");
    node.port = QStringLiteral("20086");
    node.requestPort = QStringLiteral("8443");
    info.currentNode = node;
    return info;
}

class NetworkReportTest : public ::testing::Test {
protected:
    // The fake server must be running and set as the active domain before any service posts, so
    // that every report lands in FakeReports.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        domains.active = server.origin();
    }

    // A service that has seen connectivity `kind`.
    std::unique_ptr<GlobalNetworkService> observing(ScriptedDiagnosis &diagnosis, const QString &kind)
    {
        // The fake's kinds are set before the service exists, so the observer's first read already
        // sees `kind`. The wait makes sure that read has happened before the caller starts a
        // check.
        connectivity.fake.kinds = {kind};
        auto service = std::make_unique<GlobalNetworkService>(&watch, diagnosis.diagnose());
        service->initNetworkObserver();
        EXPECT_TRUE(waitUntil([&] { return service->currentConnectivity() == kind; }));
        return service;
    }

    // Members are built in this order and torn down in reverse. reports needs server, and
    // domainHook registers &domains, so both must be declared after what they refer to.
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    LogCapture log;
    ScopedConnectivity connectivity;
    ConnectivityWatch watch;
    FakeHttpsServer server;
    FakeReports reports{server};
    TestDomains domains;
    ScopedRegistration<ServiceDomains> domainHook{&domains};
};

// A second run happens whenever either side failed in the first. The reason joins the two
// conclusions with "\n ". Each side keeps the first run in which it succeeded: in the third case
// the direct side comes from run 2 ("d2") while the proxied side stays "p1" from run 1. A side
// that never succeeds is reported as null.
TEST_F(NetworkReportTest, RunsAndTheReportedResults)
{
    using Run = ScriptedDiagnosis::Run;
    struct Case {
        const char *name;
        std::vector<Run> runs;
        int expectedRuns;
        QString reason;
        Json user;
        Json node;
    };
    const Case cases[] = {
        {"both sides well", {{true, true}}, 1, "启动成功：结论1", reportResult("d1", 11), reportResult("p1", 22)},
        {"the proxied side down twice",
         {{true, false}, {true, false}},
         2,
         "启动成功：结论1\n 结论2",
         reportResult("d1", 11),
         nullptr},
        {"the direct side back in the second run",
         {{false, true}, {true, true}},
         2,
         "启动成功：结论1\n 结论2",
         reportResult("d2", 11),
         reportResult("p1", 22)},
        {"the proxied side back in the second run",
         {{true, false}, {true, true}},
         2,
         "启动成功：结论1\n 结论2",
         reportResult("d1", 11),
         reportResult("p2", 22)},
        {"all down", {{false, false}, {false, false}}, 2, "启动成功：结论1\n 结论2", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDiagnosis diagnosis{c.runs, {}};
        auto service = observing(diagnosis, ConnectivitySource::kWifi);
        service->setConnectionInfo(lineOfTheConnect(), 23456);
        // Posts accumulate on the fixture's server across cases, so each case counts from where
        // the previous one left off.
        const int before = reports.requests(FakeReports::kNetworkFailPath);

        // With the manual clock in scope, the service's delay before a second run only passes when
        // the test advances it.
        ManualClock clock;
        ScopedClock useClock(clock);
        Pending<void> report(service->checkNetStatusAndUploadLog(QStringLiteral("启动成功")));
        settle();
        EXPECT_EQ(diagnosis.ports.size(), 1u);
        if (c.expectedRuns == 2) {
            // One millisecond short of kSecondRunDelay, the second run must not have started. The
            // final millisecond is what releases it.
            clock.advance(GlobalNetworkService::kSecondRunDelay - std::chrono::milliseconds(1));
            EXPECT_EQ(diagnosis.ports.size(), 1u);
            clock.advance(std::chrono::milliseconds(1));
        }
        waitFor(report);
        // Every run is diagnosed on the port given to setConnectionInfo (23456), not on a port
        // taken from the node.
        EXPECT_EQ(diagnosis.ports, std::vector<quint16>(c.expectedRuns, 23456));

        const std::vector<Json> bodies = reports.bodies(FakeReports::kNetworkFailPath);
        ASSERT_EQ(static_cast<int>(bodies.size()), before + 1);
        const Json &body = bodies.back();
        std::vector<std::string> keys;
        for (const auto &[key, value] : body.items())
            keys.push_back(key);
        // Both the set of fields and their order in the posted body are pinned.
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"uid", "uuid", "make", "brand", "model", "os", "osv", "appVer", "channel",
                                            "eventTime", "nodeIp", "nodePort", "boostMode", "reason", "message"}));
        EXPECT_EQ(body["nodeIp"], "10.0.0.9");
        EXPECT_EQ(body["nodePort"], "8443");
        EXPECT_EQ(body["reason"], c.reason.toStdString());
        ASSERT_TRUE(body["message"].is_string());
        // The message is a string holding the dumped JSON of user and node, not a nested object. A
        // nullptr expectation therefore dumps as null.
        EXPECT_EQ(body["message"].get<std::string>(), Json({{"user", c.user}, {"node", c.node}}).dump());
    }
}

// Without a network, no diagnosis runs at all. On Ethernet, one diagnosis runs (scripted as not
// connected) and the service then logs that it is not boosting. Neither case posts.
TEST_F(NetworkReportTest, NothingPostedWithoutANetworkOrABoost)
{
    using Run = ScriptedDiagnosis::Run;
    struct Case {
        const char *name;
        QString connectivity;
        int runs;
        QString line;
    };
    const Case cases[] = {
        {"no network", ConnectivitySource::kNone, 0,
         "[GlobalNetworkService] _checkNetStatusAndUploadLog 没有网络连接，不进行网络状况检查"},
        {"no boost", ConnectivitySource::kEthernet, 1,
         "[GlobalNetworkService] _checkNetStatusAndUploadLog 当前未加速，不进行网络状况上报"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDiagnosis diagnosis{{Run{true, false, false}}, {}};
        auto service = observing(diagnosis, c.connectivity);
        // Clearing the capture leaves only this call's lines for log.has to find.
        log.lines.clear();
        runSync(service->checkNetStatusAndUploadLog(QStringLiteral("跳转客服")));
        EXPECT_EQ(static_cast<int>(diagnosis.ports.size()), c.runs);
        EXPECT_TRUE(log.has(c.line));
    }
    // Never observed: no network.
    ScriptedDiagnosis diagnosis{{Run{true, true}}, {}};
    // A service whose initNetworkObserver was never called still reports kNone, so it skips the
    // diagnosis too.
    GlobalNetworkService unobserved(&watch, diagnosis.diagnose());
    runSync(unobserved.checkNetStatusAndUploadLog(QStringLiteral("跳转客服")));
    EXPECT_TRUE(diagnosis.ports.empty());
    // The count is taken over the whole test, so this also proves that neither case above posted
    // anything.
    EXPECT_EQ(reports.requests(FakeReports::kNetworkFailPath), 0);
}

// Each refusal is a reply with code 1. The service retries a failed upload only while its failure
// count is below three. With 10 refusals queued, one upload posts three times and leaves the count
// at 3. The next upload posts once (count 4), taking one of the refusals still queued. An accepted
// post resets the count to 0, after which three attempts are allowed again.
TEST_F(NetworkReportTest, FailedUploadsAreRepeatedWhileFewerThanThreeFailed)
{
    ScriptedDiagnosis diagnosis{{{true, true}}, {}};
    GlobalNetworkService service(&watch, diagnosis.diagnose());
    auto posts = [this] { return reports.requests(FakeReports::kNetworkFailPath); };
    auto refuse = [this](int n) {
        reports.queue(FakeReports::kNetworkFailPath, std::vector<FakeReply>(n, FakeReports::withCode(1)));
    };
    struct Step {
        const char *name;
        int refusals; // answers that refuse, then the service takes it
        int posts;
        int failuresAfter;
    };
    const Step steps[] = {
        {"one report sent three times", 10, 3, 3},
        {"the next only once", 0, 1, 4},
        {"a success resets the count", -1, 1, 0},
        {"then three times again", 10, 3, 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // A step with zero refusals skips the reset, so refusals left over from the previous step
        // still answer it. Only the -1 step resets without queueing, which lets the server accept.
        if (step.refusals != 0)
            reports.reset();
        if (step.refusals > 0)
            refuse(step.refusals);
        const int before = posts();
        runSync(service._uploadLog(Json{{"reason", step.name}}));
        // After the expected number of posts, the extra 100 ms catches any late retry that would
        // push the count past it.
        EXPECT_TRUE(waitUntil([&] { return posts() - before >= step.posts; }));
        spin(100);
        EXPECT_EQ(posts() - before, step.posts);
        EXPECT_EQ(service.uploadFailures(), step.failuresAfter);
    }
}

TEST_F(NetworkReportTest, ObserverFollowsTheConnectivity)
{
    ScriptedDiagnosis diagnosis{{{true, true}}, {}};
    GlobalNetworkService service(&watch, diagnosis.diagnose());
    // Before the observer starts, the service reports kNone whatever the fake says.
    EXPECT_EQ(service.currentConnectivity(), ConnectivitySource::kNone);
    connectivity.fake.kinds = {ConnectivitySource::kEthernet};
    service.initNetworkObserver();
    EXPECT_TRUE(log.has(QStringLiteral("[GlobalNetworkService] initNetworkObserver 注册全局网络状态监听器")));
    ASSERT_TRUE(waitUntil([&] { return service.currentConnectivity() == ConnectivitySource::kEthernet; }));

    // Each entry gives the kinds the fake reports and the connectivity expected from them, which
    // is the first kind listed. For example, {Wifi, Vpn} gives Wifi.
    const std::vector<std::pair<QStringList, QString>> reports = {
        {{ConnectivitySource::kNone}, ConnectivitySource::kNone},
        {{ConnectivitySource::kWifi, ConnectivitySource::kVpn}, ConnectivitySource::kWifi},
        {{ConnectivitySource::kVpn, ConnectivitySource::kEthernet}, ConnectivitySource::kVpn},
    };
    for (const auto &[kinds, first] : reports) {
        connectivity.fake.kinds = kinds;
        // The watch's changed signal is what makes the observer read the connectivity again. The
        // logged data is the kinds joined with ", ".
        emit watch.changed();
        EXPECT_TRUE(waitUntil([&] { return service.currentConnectivity() == first; })) << first.toStdString();
        EXPECT_TRUE(
            log.has(QStringLiteral("[GlobalNetworkService] 网络状态变更：data=") + kinds.join(QStringLiteral(", "))));
    }
    // A second start subscribes nothing more: one read per change.
    service.initNetworkObserver();
    // Settling first makes any read caused by the second start land before the baseline is taken.
    settle();
    const int reads = connectivity.fake.reads;
    emit watch.changed();
    ASSERT_TRUE(waitUntil([&] { return connectivity.fake.reads > reads; }));
    // The extra wait gives a duplicate subscription time to perform a second read. Exactly one
    // more read proves there is only one subscription.
    spin(20);
    EXPECT_EQ(connectivity.fake.reads, reads + 1);
}

} // namespace

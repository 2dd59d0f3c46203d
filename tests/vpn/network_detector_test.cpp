// The network checks: no network, the start gate (with what the home screen
// shows of them, NetworkPrompts), the public reachability race and one TCP
// probe.

#include "reach_support.h"

#include "common/dialog/common_dialog_error_retry.h"
#include "core/seams/support_pages.h"
#include "features_shared/boost/network_prompts.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "vpn/global_network_service.h"
#include "vpn/network_detector_utils.h"
#include "vpn/network_status_service.h"
#include "vrel_async/clock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <map>

using namespace std::chrono_literals;
using Json = NetworkDetectorUtils::Json;
using vrel::async::Completion;

namespace {

// kNone comes from ConnectivitySource, so setting a fake's kinds to {kNone} gives the detector the
// same value it compares against when it decides there is no network.
const QString kNone = ConnectivitySource::kNone;

// The VPN settings as asked for by the conflict dialog.
struct RecordingSupport final : SupportPages {
    // Counts calls of openVpnSettings. A case uses this count to tell whether the conflict
    // dialog's cancel button led to the VPN settings. StartGate sets it back to 0 before each
    // case.
    int vpnSettings = 0;
    // canOpenVpnSettings reports this value. When it is false, the conflict dialog has no settings
    // button, which TheConflictDialogOffersTheSettingsOnlyWhereThereAreSome checks.
    bool canOpen = true;
    bool canOpenVpnSettings() const override { return canOpen; }
    QCoro::Task<> openHelp() override { co_return; }
    QCoro::Task<> openCustomerService() override { co_return; }
    // Records the call and returns false. The tests check only the count, never this result.
    QCoro::Task<bool> openVpnSettings() override
    {
        ++vpnSettings;
        co_return false;
    }
};

// Every test in this file shares this fixture. It clears the no-network retry count around each
// test, supplies fake connectivity, registers RecordingSupport as the SupportPages seam and
// captures log lines. Members are destroyed in reverse order, so the registration ends before
// support is destroyed.
class NetworkChecks : public ::testing::Test {
protected:
    // The count is reset both on entry and on exit. A count left over by another test therefore
    // cannot change how many prompts this test sees, and a count left by this test cannot leak
    // into later ones.
    NetworkChecks() { CommonDialogErrorRetry::resetRetryCount(NetworkPrompts::kNoNetworkFlag); }
    ~NetworkChecks() override { CommonDialogErrorRetry::resetRetryCount(NetworkPrompts::kNoNetworkFlag); }

    // Tests set the fake's kinds to decide what the next connectivity read returns.
    FakeConnectivity &network() { return connectivity.fake; }

    OverlayReset overlay;
    ScopedConnectivity connectivity;
    RecordingSupport support;
    // The cast gives the registration a SupportPages pointer. The registration lasts as long as
    // the fixture.
    ScopedRegistration<SupportPages> supportRegistration{static_cast<SupportPages *>(&support)};
    LogLines log;
};

// ---- No network ------------------------------------------------------------------

TEST_F(NetworkChecks, NoNetworkAsksOnlyWithAMessage)
{
    // Act says which button the case presses on the prompt, if one opens.
    enum class Act { none, retry, cancel };
    // If message is set, the case calls the prompting NetworkPrompts::isNoNetwork; without one it
    // calls NetworkDetectorUtils::isNoNetwork. kinds is the connectivity at the start, answer is
    // the expected result and prompts is the number of dialogs expected.
    struct Case {
        const char *name;
        QStringList kinds;
        std::optional<QString> message;
        Act act;
        QStringList kindsAfterPrompt; // what the retry reads
        bool answer;
        int prompts;
    };
    const QString message = QStringLiteral("网络异常，请检查网络连接");
    const Case cases[] = {
        {"a network, no prompt", {QStringLiteral("wifi")}, message, Act::none, {}, false, 0},
        {"no network without a message: true at once", {kNone}, std::nullopt, Act::none, {}, true, 0},
        {"a network without a message", {QStringLiteral("ethernet")}, std::nullopt, Act::none, {}, false, 0},
        {"retry once the network is back", {kNone}, message, Act::retry, {QStringLiteral("wifi")}, false, 1},
        {"retry while still none: no second prompt", {kNone}, message, Act::retry, {kNone}, false, 1},
        {"cancel", {kNone}, QStringLiteral("自定义标题"), Act::cancel, {kNone}, false, 1},
    };
    // In the no-message case with kinds {kNone}, the result is true with no dialog. With a network
    // present, the result is false and no dialog opens, whether or not a message is given.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the overlays keeps a dialog left by the previous case from being counted as
        // this case's prompt.
        OverlayReset::clean();
        network().kinds = c.kinds;
        // The check starts at once. Pending keeps the task so its result can be read after the
        // dialog has been handled.
        Pending<bool> check(c.message ? NetworkPrompts::isNoNetwork(*c.message) : NetworkDetectorUtils::isNoNetwork());
        int prompts = 0;
        // openCard returns null when no dialog is open. With a network, or without a message,
        // nothing opens and prompts stays 0.
        if (DialogSyncBaseController *card = openCard()) {
            ++prompts;
            // The message passed in becomes the dialog's title, as the cancel case shows with its
            // own title.
            EXPECT_EQ(card->title(), c.message.value_or(QString()));
            EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
            EXPECT_EQ(card->confirmText(), QStringLiteral("重试"));
            // Connectivity changes before the button is pressed so that a retry reads the new
            // kinds. In the case where the retry still reads none, no second dialog opens and the
            // answer is false.
            network().kinds = c.kindsAfterPrompt;
            if (c.act == Act::retry)
                card->confirm();
            else
                card->cancel();
            // Processing events lets the button's handler run. If the code under test opened a
            // second dialog, openCard would then find it.
            QCoreApplication::processEvents();
            if (openCard() != nullptr)
                ++prompts;
        }
        // The check must finish within the limit whichever button was pressed.
        ASSERT_TRUE(waitUntil([&] { return check.done(); }, 1000));
        EXPECT_EQ(check.value(), c.answer);
        EXPECT_EQ(prompts, c.prompts);
        // Retry and cancel both leave the count at 0, so one prompt does not count against the
        // next check.
        EXPECT_EQ(CommonDialogErrorRetry::retryCount(NetworkPrompts::kNoNetworkFlag), 0);
    }
}

// NetworkStatusService reports the state both ways, true with none and false with wifi, and never
// opens a dialog.
TEST_F(NetworkChecks, TheNetworkStatusSeamNeverPrompts)
{
    GlobalNetworkService observer;
    NetworkStatusService status{observer};
    network().kinds = {kNone};
    Pending<bool> check(status.isNoNetwork());
    ASSERT_TRUE(waitUntil([&] { return check.done(); }, 1000));
    EXPECT_TRUE(check.value());
    EXPECT_EQ(openCard(), nullptr);
    network().kinds = {QStringLiteral("wifi")};
    Pending<bool> again(status.isNoNetwork());
    ASSERT_TRUE(waitUntil([&] { return again.done(); }, 1000));
    EXPECT_FALSE(again.value());
}

// ---- Start gate ------------------------------------------------------------------

TEST_F(NetworkChecks, StartGate)
{
    // confirm presses the right-hand button; cancel presses the other one, which on the conflict
    // dialog is the settings button.
    enum class Act { confirm, cancel };
    // Each Step is one dialog, expected in order: its title, the button to press, and the
    // connectivity to set just before pressing it.
    struct Step {
        QString title;
        Act act;
        QStringList kindsAfter; // the connectivity after the dialog
    };
    // Each Case has the starting connectivity, the dialogs expected in order, the gate's answer,
    // the log line that names the verdict and the expected number of settings openings.
    struct Case {
        const char *name;
        QStringList kinds;
        std::vector<Step> dialogs;
        bool answer;
        QString verdictLine;
        int vpnSettings;
    };
    const QString conflict = QStringLiteral("运行冲突");
    const QString noNetwork = QStringLiteral("网络不可用，请检查您的网络设置");
    // In these cases, wifi together with vpn leads to the conflict dialog, and ethernet alone
    // passes without any dialog.
    const QStringList wifiVpn = {QStringLiteral("wifi"), QStringLiteral("vpn")};
    const QStringList ethernet = {QStringLiteral("ethernet")};
    const Case cases[] = {
        {"another VPN: the conflict",
         wifiVpn,
         {{conflict, Act::confirm, wifiVpn}},
         false,
         QStringLiteral("vpnConnectCheck：VPN 运行冲突"),
         0},
        {"another VPN: to the settings",
         wifiVpn,
         {{conflict, Act::cancel, wifiVpn}},
         false,
         QStringLiteral("vpnConnectCheck：VPN 运行冲突"),
         1},
        {"no network, retried once it is back",
         {kNone},
         {{noNetwork, Act::confirm, ethernet}},
         true,
         QStringLiteral("vpnConnectCheck：放行"),
         0},
        {"no network, retried twice",
         {kNone},
         {{noNetwork, Act::confirm, {kNone}}, {noNetwork, Act::confirm, ethernet}},
         true,
         QStringLiteral("vpnConnectCheck：放行"),
         0},
        {"no network, cancelled",
         {kNone},
         {{noNetwork, Act::cancel, ethernet}},
         false,
         QStringLiteral("vpnConnectCheck：无网"),
         0},
        {"ethernet passes", ethernet, {}, true, QStringLiteral("vpnConnectCheck：放行"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OverlayReset::clean();
        // Clearing the log and the settings counter keeps the log and count checks to this case
        // alone.
        log.lines.clear();
        support.vpnSettings = 0;
        network().kinds = c.kinds;
        // fixed hands the recording support straight to the gate, so its calls reach this
        // fixture's counter.
        Pending<bool> check(NetworkPrompts::vpnConnectCheck(Lookup<SupportPages>::fixed(&support)));
        // Every listed step must find a dialog. In "retried twice", the first retry still reads
        // none, so a second no-network dialog follows; after that, ethernet lets the gate pass.
        for (const Step &step : c.dialogs) {
            DialogSyncBaseController *card = openCard();
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->title(), step.title);
            // The conflict dialog has body text and a settings button. The no-network dialog has
            // empty content and cancel and retry buttons.
            if (step.title == conflict) {
                EXPECT_EQ(card->content(), QStringLiteral("检测到有正在运行的加速器，请关闭正在运行的加速器后重试"));
                EXPECT_EQ(card->cancelText(), QStringLiteral("去设置"));
                EXPECT_EQ(card->confirmText(), QStringLiteral("我知道了"));
            } else {
                EXPECT_EQ(card->content(), QString());
                EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
                EXPECT_EQ(card->confirmText(), QStringLiteral("重试"));
            }
            network().kinds = step.kindsAfter;
            if (step.act == Act::confirm)
                card->confirm();
            else
                card->cancel();
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(waitUntil([&] { return check.done(); }, 1000));
        EXPECT_EQ(check.value(), c.answer);
        // Once the gate has answered, no dialog may remain open, whether it passed, refused or was
        // cancelled.
        EXPECT_EQ(openCard(), nullptr);
        EXPECT_EQ(support.vpnSettings, c.vpnSettings);
        // The gate logs the kinds it read at the start, in brackets and joined by ", ", for
        // example "[wifi, vpn]". On a failure, every captured line is printed.
        EXPECT_TRUE(log.lines.contains(QStringLiteral("vpnConnectCheck：[") + c.kinds.join(QStringLiteral(", ")) +
                                       QLatin1Char(']')))
            << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.lines.contains(c.verdictLine));
    }
}

// Where the desktop has no network settings to open, the conflict dialog
// offers only "我知道了".
TEST_F(NetworkChecks, TheConflictDialogOffersTheSettingsOnlyWhereThereAreSome)
{
    // Pressing confirm ends the check with false whether or not the settings can be opened. Only
    // the cancel text changes, and it is empty when canOpen is false.
    for (const bool canOpen : {true, false}) {
        SCOPED_TRACE(canOpen);
        OverlayReset::clean();
        support.canOpen = canOpen;
        network().kinds = {QStringLiteral("ethernet"), QStringLiteral("vpn")};
        Pending<bool> check(NetworkPrompts::vpnConnectCheck(Lookup<SupportPages>::fixed(&support)));
        DialogSyncBaseController *card = openCard();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), QStringLiteral("运行冲突"));
        EXPECT_EQ(card->cancelText(), canOpen ? QStringLiteral("去设置") : QString());
        EXPECT_EQ(card->confirmText(), QStringLiteral("我知道了"));
        card->confirm();
        ASSERT_TRUE(waitUntil([&] { return check.done(); }, 1000));
        EXPECT_FALSE(check.value());
    }
}

// ---- Public reachability: the race -----------------------------------------------

// Probes that end on the manual clock as scripted: after `delayMs` with
// `connected`.
struct ScriptedProbes {
    // Gives, for one host, the time from the probe's start until it ends and whether it connects.
    struct Script {
        qint64 delayMs;
        bool connected;
    };
    // Keyed by host name. at() throws for a host without a script, so every host the options list
    // must have one unless no probe starts at all.
    std::map<QString, Script> scripts;
    // Hosts in the order their probes started. The race test expects both to start before any time
    // passes.
    QStringList started;

    // The returned probe ignores the port and the limit, so only the script decides the timing. It
    // captures this, so the ScriptedProbes object must outlive every call made to the probe.
    NetworkDetectorUtils::Probe probe()
    {
        return [this](QString host, quint16, std::chrono::milliseconds, NetworkDetectorUtils::Diagnostics map) {
            started << host;
            return run(scripts.at(host), std::move(map));
        };
    }

    // The completion fires when the clock reaches delayMs. Under ManualClock that happens only
    // when the test advances it. The probe then writes "success" or "failed" into its own
    // diagnostics entry, which the tests read as that probe's status.
    static QCoro::Task<bool> run(Script script, NetworkDetectorUtils::Diagnostics map)
    {
        // The scheduled callback and the awaiting coroutine hold the same completion, so it stays
        // alive until one of them completes it.
        auto done = Completion<bool>::create();
        vrel::async::Clock::instance().schedule(std::chrono::milliseconds(script.delayMs),
                                                [done, script] { done->complete(script.connected); });
        const bool connected = co_await done->wait();
        (*map)["status"] = connected ? "success" : "failed";
        co_return connected;
    }
};

// Adds two scripted hosts and a manual clock. The ManualClock is installed as the process clock
// for the fixture's life, so time moves only when clock.advance is called.
class Reachability : public NetworkChecks {
protected:
    // Only the hosts and the probe are set here. The port, the probe limit and the overall limit
    // keep their defaults.
    NetworkDetectorUtils::ReachabilityOptions options(NetworkDetectorUtils::Probe probe = {})
    {
        NetworkDetectorUtils::ReachabilityOptions o;
        o.hosts = {QStringLiteral("a.test"), QStringLiteral("b.test")};
        o.probe = std::move(probe);
        return o;
    }

    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
};

TEST_F(Reachability, TheFirstSuccessDecidesAndTheLimitEndsTheWait)
{
    using Script = ScriptedProbes::Script;
    // For each case: the script of each host, the time at which the verdict is due, the expected
    // result, the overall status, and each probe's status at the verdict.
    struct Case {
        const char *name;
        Script a, b;
        qint64 decidedAtMs;
        bool reachable;
        std::string status;
        std::vector<std::string> probeStatus; // at the verdict
    };
    // In the last case both scripts end at 5000, but the overall limit of 2000 comes first. The
    // result is therefore "timeout" at 2000 with both probes still pending. When both refuse, the
    // verdict waits for the second failure at 50 and does not come at 0.
    const Case cases[] = {
        {"one refuses at once, the other connects at 300 ms",
         {0, false},
         {300, true},
         300,
         true,
         "reachable",
         {"failed", "success"}},
        {"the first success decides, the other still pending",
         {100, true},
         {5000, false},
         100,
         true,
         "reachable",
         {"success", "pending"}},
        {"both refuse: unreachable when the second fails",
         {0, false},
         {50, false},
         50,
         false,
         "unreachable",
         {"failed", "failed"}},
        {"neither answers: timeout at the overall limit",
         {5000, true},
         {5000, true},
         2000,
         false,
         "timeout",
         {"pending", "pending"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        ScriptedProbes probes;
        probes.scripts = {{QStringLiteral("a.test"), c.a}, {QStringLiteral("b.test"), c.b}};
        auto map = std::make_shared<Json>(Json::object());
        const qint64 start = clock.monotonicMs();
        Pending<bool> check(NetworkDetectorUtils::isInternetReachable(map, options(probes.probe())));
        EXPECT_EQ(probes.started, (QStringList{QStringLiteral("a.test"), QStringLiteral("b.test")}));
        // The clock first stops one ms before the due time, to show that the check is still open,
        // and then the last ms decides it. For example, 299 ms leaves the first case open, and 300
        // ms makes it reachable.
        if (c.decidedAtMs > 0) {
            clock.advance(std::chrono::milliseconds(c.decidedAtMs - 1));
            EXPECT_FALSE(check.done());
            clock.advance(1ms);
        }
        ASSERT_TRUE(check.done());
        EXPECT_EQ(check.value(), c.reachable);
        // elapsed is measured on the manual clock, so it equals the due time exactly, for example
        // 300 in the first case.
        EXPECT_EQ(clock.monotonicMs() - start, c.decidedAtMs);
        // No case sets kinds, so the fake's default connectivity, ethernet, is what the check
        // records.
        EXPECT_EQ((*map)["networkTypes"], Json::array({"ethernet"}));
        EXPECT_EQ((*map)["status"], c.status);
        EXPECT_EQ((*map)["elapsedMs"], c.decidedAtMs);
        // elapsedMs must be the last key in the map, so it is written after every other field.
        EXPECT_EQ(std::prev(map->end()).key(), "elapsedMs"); // written last
        ASSERT_EQ((*map)["probes"].size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ((*map)["probes"][i]["host"], i == 0 ? "a.test" : "b.test");
            // options() does not set a port, so 443 is the default each probe reports.
            EXPECT_EQ((*map)["probes"][i]["port"], 443);
            EXPECT_EQ((*map)["probes"][i]["status"], c.probeStatus[i]) << i;
        }
        const bool timedOut = c.status == "timeout";
        // errorType is present only when the check timed out. The log line then carries the same
        // type and elapsedMs=2000.
        EXPECT_EQ(map->contains("errorType"), timedOut);
        if (timedOut) {
            EXPECT_EQ((*map)["errorType"], "vrel::async::TimeoutError");
            EXPECT_TRUE(log.anyStartsWith(
                QStringLiteral("[NetworkProbe] 公网可达性未确认：type=vrel::async::TimeoutError, elapsedMs=2000")));
        }
        // Runs every scripted completion still waiting (at most 5000 ms away), so nothing from
        // this case is left scheduled when the next case starts.
        clock.advance(10s); // the rest of the scripts
    }
}

// The verdict comes at 100 ms, when a.test connects. b.test fails at 500 ms, and that late result
// may change only probes[1].status. status, elapsedMs and every other field keep their values from
// the verdict.
TEST_F(Reachability, ALateProbeChangesOnlyItsOwnEntry)
{
    ScriptedProbes probes;
    probes.scripts = {{QStringLiteral("a.test"), {100, true}}, {QStringLiteral("b.test"), {500, false}}};
    auto map = std::make_shared<Json>(Json::object());
    Pending<bool> check(NetworkDetectorUtils::isInternetReachable(map, options(probes.probe())));
    clock.advance(100ms);
    ASSERT_TRUE(check.done());
    // A copy of the map taken at the verdict, to compare against after the late probe ends.
    const Json atVerdict = *map;
    clock.advance(400ms);
    Json expected = atVerdict;
    expected["probes"][1]["status"] = "failed";
    EXPECT_EQ(*map, expected);
}

// With kinds none, the check answers false before any time passes. No probe starts, which matters
// here because probes has no scripts and at() would throw. The map holds only networkTypes, status
// and elapsedMs.
TEST_F(Reachability, NoNetworkProbesNothing)
{
    network().kinds = {kNone};
    ScriptedProbes probes;
    auto map = std::make_shared<Json>(Json::object());
    Pending<bool> check(NetworkDetectorUtils::isInternetReachable(map, options(probes.probe())));
    ASSERT_TRUE(check.done());
    EXPECT_FALSE(check.value());
    EXPECT_TRUE(probes.started.isEmpty());
    EXPECT_EQ(*map, (Json{{"networkTypes", {"none"}}, {"status", "no_network"}, {"elapsedMs", 0}}));
}

// The map holds an array, so the diagnostic keys cannot be written into it. The check still
// returns its verdict (a.test connects at 0, so true), leaves the array as it was and logs the
// failed write with the exception's type.
TEST_F(Reachability, AMapThatRefusesWritesChangesNothingElse)
{
    ScriptedProbes probes;
    probes.scripts = {{QStringLiteral("a.test"), {0, true}}, {QStringLiteral("b.test"), {0, false}}};
    auto notAnObject = std::make_shared<Json>(Json::array({1}));
    Pending<bool> check(NetworkDetectorUtils::isInternetReachable(notAnObject, options(probes.probe())));
    // Advancing by zero runs the callbacks that are already due, which the zero-delay scripts rely
    // on.
    clock.advance(0ms);
    ASSERT_TRUE(check.done());
    EXPECT_TRUE(check.value());
    EXPECT_EQ(*notAnObject, Json::array({1}));
    EXPECT_TRUE(log.anyStartsWith(QStringLiteral("[NetworkProbe] 忽略诊断写入失败：type=nlohmann::")));
    // Without a map nothing is written at all.
    Pending<bool> without(NetworkDetectorUtils::isInternetReachable(nullptr, options(probes.probe())));
    clock.advance(0ms);
    ASSERT_TRUE(without.done());
    EXPECT_TRUE(without.value());
}

// The connectivity read throws. The check answers false without rethrowing, and the map gets only
// status "error", the exception's type and elapsedMs 0, with no networkTypes.
TEST_F(Reachability, AFailedConnectivityReadIsAnError)
{
    struct Failing final : ConnectivitySource {
        QCoro::Task<QStringList> connectivity() override
        {
            // The co_return below makes this function a coroutine, so the exception is stored in
            // the task and raised when the task is awaited, not when it is called.
            throw std::runtime_error("no state");
            co_return QStringList();
        }
    } failing;
    // Replaces the fixture's fake connectivity for this test only.
    ScopedRegistration<ConnectivitySource> broken{static_cast<ConnectivitySource *>(&failing)};
    auto map = std::make_shared<Json>(Json::object());
    // No probe is given. None could run anyway, because the connectivity read fails first.
    Pending<bool> check(NetworkDetectorUtils::isInternetReachable(map, options()));
    ASSERT_TRUE(check.done());
    EXPECT_FALSE(check.value());
    EXPECT_EQ(*map, (Json{{"status", "error"}, {"errorType", "std::runtime_error"}, {"elapsedMs", 0}}));
}

// ---- Public reachability and the probes on loopback ------------------------------

class Loopback : public Reachability {
protected:
    // open listens on a free loopback port and gives a port that accepts connections. The test
    // relies on hole's port never answering a connect. An ASSERT here stops the test before its
    // body runs.
    void SetUp() override
    {
        ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
        ASSERT_TRUE(hole.ready());
    }

    // With equal ports, the default probe connects both hosts to o.port. With different ports, a
    // wrapper sends each host to its own port.
    NetworkDetectorUtils::ReachabilityOptions loopbackOptions(quint16 portA, quint16 portB)
    {
        // One port for both hosts: each host is 127.0.0.1 under its own name.
        NetworkDetectorUtils::ReachabilityOptions o;
        // The same address is listed twice so that the race still has two entries, each with its
        // own probe record.
        o.hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")};
        o.port = portA;
        if (portA != portB) {
            // Different ports: probe each host on its own port.
            o.probe = [portA, portB, first = std::make_shared<bool>(true)](QString host, quint16,
                                                                           std::chrono::milliseconds limit,
                                                                           NetworkDetectorUtils::Diagnostics map) {
                // The shared flag gives portA to the first call and portB to every later one. This
                // relies on the hosts being probed in list order, a then b, which the scripted
                // race test checks.
                const quint16 port = *first ? portA : portB;
                *first = false;
                return NetworkDetectorUtils::probeTcp(std::move(host), port, limit, std::move(map));
            };
        }
        return o;
    }

    QTcpServer open;
    BlackHole hole;
};

TEST_F(Loopback, ProbeClassification)
{
    struct Case {
        const char *name;
        quint16 port;
        bool connected;
        std::string status;
        std::optional<std::string> errorType;
        std::optional<int> errorCode;
        qint64 elapsedMs;
    };
    // The open port connects and the refused port fails at once, so both record an elapsed time of
    // 0 because the manual clock never moves. The silent port fails only when the manual clock
    // reaches the 700 ms limit, and its record has no errorCode.
    const Case cases[] = {
        {"open port", open.serverPort(), true, "success", std::nullopt, std::nullopt, 0},
        {"closed port", closedPort(), false, "failed", "ConnectionRefusedError", 0, 0},
        {"no answer: the limit", hole.port(), false, "failed", "vrel::async::TimeoutError", std::nullopt, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        auto map = std::make_shared<Json>(Json::object());
        Pending<bool> probe(NetworkDetectorUtils::probeTcp(QStringLiteral("127.0.0.1"), c.port, 700ms, map));
        if (c.elapsedMs > 0) {
            // The 20 ms real wait lets the connect start and shows that it stays open. The only
            // thing that then ends it is the manual clock passing the probe limit.
            QTest::qWait(20); // the connect is under way and stays so
            EXPECT_FALSE(probe.done());
            clock.advance(std::chrono::milliseconds(c.elapsedMs));
        }
        ASSERT_TRUE(waitUntil([&] { return probe.done(); }, 5000));
        EXPECT_EQ(probe.value(), c.connected);
        EXPECT_EQ((*map)["status"], c.status);
        EXPECT_EQ((*map)["elapsedMs"], c.elapsedMs);
        EXPECT_EQ(map->contains("errorType"), c.errorType.has_value());
        if (c.errorType) {
            EXPECT_EQ((*map)["errorType"], *c.errorType);
        }
        EXPECT_EQ(map->contains("errorCode"), c.errorCode.has_value());
        if (c.errorCode) {
            EXPECT_EQ((*map)["errorCode"], *c.errorCode);
        }
        const QString target = QStringLiteral("[NetworkProbe] TCP=127.0.0.1:") + QString::number(c.port);
        const QString line = c.connected ? target + QStringLiteral(", reachable=true, elapsedMs=0")
                                         : target + QStringLiteral(", reachable=false, type=") +
                                               QString::fromStdString(*c.errorType) + QStringLiteral(", elapsedMs=") +
                                               QString::number(c.elapsedMs);
        EXPECT_TRUE(log.lines.contains(line)) << log.lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(Loopback, TheRaceOnRealPorts)
{
    struct Case {
        const char *name;
        quint16 a, b;
        bool reachable;
        std::string status;
        qint64 elapsedMs;
    };
    const quint16 refused = closedPort();
    // A refusal and an acceptance give "reachable" at 0. Two refusals give "unreachable" at once.
    // Two silent ports reach the default overall limit of 2000.
    const Case cases[] = {
        {"one refuses, the other accepts", refused, open.serverPort(), true, "reachable", 0},
        {"both refuse: unreachable at once", refused, refused, false, "unreachable", 0},
        {"neither answers: timeout at the limit", hole.port(), hole.port(), false, "timeout", 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto map = std::make_shared<Json>(Json::object());
        NetworkDetectorUtils::ReachabilityOptions o = loopbackOptions(c.a, c.b);
        // A probe limit longer than the overall limit makes the timeout case end through the
        // overall limit, not through a probe's own limit.
        o.probeLimit = 5s; // longer than the whole check
        Pending<bool> check(NetworkDetectorUtils::isInternetReachable(map, std::move(o)));
        if (c.elapsedMs > 0) {
            QTest::qWait(20);
            EXPECT_FALSE(check.done());
            clock.advance(std::chrono::milliseconds(c.elapsedMs));
        }
        ASSERT_TRUE(waitUntil([&] { return check.done(); }, 5000));
        EXPECT_EQ(check.value(), c.reachable);
        EXPECT_EQ((*map)["status"], c.status);
        EXPECT_EQ((*map)["elapsedMs"], c.elapsedMs);
        // Advancing to the probes' own 5 s limit ends the silent connects. Every probe entry must
        // then leave "pending", which shows that late probes still record their results.
        clock.advance(5s); // the probes' own limits
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (*map)["probes"][0]["status"] != "pending" && (*map)["probes"][1]["status"] != "pending"; },
            1000));
    }
}

// Writes a settings file, builds options from it and runs a check with no options, which must read
// the same settings to reach the loopback server.
TEST_F(Loopback, TheHostsAndThePortAreSettings)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(writeTestSettings(path, {{"reachability.hostA", "127.0.0.1"},
                                         {"reachability.hostB", "127.0.0.2"},
                                         {"reachability.port", open.serverPort()}}));
    ASSERT_TRUE(AppSettings::instance().load(path));
    const NetworkDetectorUtils::ReachabilityOptions o = NetworkDetectorUtils::ReachabilityOptions::fromSettings();
    auto map = std::make_shared<Json>(Json::object());
    Pending<bool> check(NetworkDetectorUtils::isInternetReachable(map));
    // The result is kept before the settings are restored. An ASSERT that returned early would
    // otherwise leave the test's settings loaded for later tests.
    const bool finished = waitUntil([&] { return check.done(); }, 5000);
    // Reloads the usual settings file before any assertion can return, so that later tests do not
    // see these hosts and this port.
    AppSettings::instance().load(AppSettings::settingsFilePath());

    EXPECT_EQ(o.hosts, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")}));
    EXPECT_EQ(o.port, open.serverPort());
    // The file sets no limits, so the probe limit and the overall limit keep their defaults of 700
    // and 2000 ms.
    EXPECT_EQ(o.probeLimit, 700ms);
    EXPECT_EQ(o.overallLimit, 2000ms);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(check.value());
    // The port from the file reaches the probes, which shows that the check with no options used
    // these settings.
    EXPECT_EQ((*map)["probes"][0]["port"], open.serverPort());
}

} // namespace

/*
 * Tests RunPathProbe. The engine paces ICMP echoes to a baseline address, and to a node address
 * when one is given, and returns a sample record per target together with a status and any error.
 * A FakeProbeSources bundle supplies the clock, the echo service and the route and interface
 * tables. Time moves only through the fake clock, and every send, limit and open slot is recorded.
 * The fixture builds requests started at the fake clock's present and collects progress counts.
 * After each run, it checks that every echo slot and handle was released.
 */
#include "fake_probe_sources.h"

#include "native/path_probe_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace vrel::native;
using namespace vrel::native::fakes;
namespace icmp = vrel::platform::icmp;
namespace iftype = vrel::platform::iftype;
using std::chrono::milliseconds;

namespace {

constexpr uint32_t kBaseline = 0xC0000201; // 192.0.2.1
constexpr uint32_t kNode = 0xC6336401;     // 198.51.100.1

class PathProbeEngineTest : public ::testing::Test {
protected:
    // Defaults: ten packets 300 ms apart, 1500 ms per echo and a 10 s task limit, starting at the
    // fake clock's present.
    PathProbeRequest request(int32_t count = 10, int32_t interval = 300, int32_t timeout = 1500, int32_t task = 10000)
    {
        PathProbeRequest r;
        r.requestId = "diag-1";
        r.baselineIp = "192.0.2.1";
        r.packetCount = count;
        r.intervalMs = interval;
        r.timeoutMs = timeout;
        r.taskTimeoutMs = task;
        r.startTime = fakes.clock->steadyNow();
        return r;
    }

    // Runs the engine with the fixture's cancel flag and fakes, recording each progress count it
    // reports.
    PathProbeOutcome run(const PathProbeRequest &r)
    {
        PathProbeOutcome outcome = RunPathProbe(
            r, cancel, [this](int n) { progress.push_back(n); }, fakes.sources());
        // Every echo the engine started was released again.
        EXPECT_EQ(fakes.echoes->openSlots, 0);
        EXPECT_EQ(fakes.echoes->handlesOpen, 0);
        return outcome;
    }

    static std::vector<std::string> statuses(const PathTargetRecord &target)
    {
        std::vector<std::string> result;
        for (const PathSampleRecord &s : target.samples)
            result.push_back(s.status);
        return result;
    }

    // Send times of the echoes to one target, in the order they went out.
    std::vector<int64_t> sendTimes(uint32_t target)
    {
        std::vector<int64_t> times;
        for (const SentEcho &e : fakes.echoes->sent) {
            if (e.target == target)
                times.push_back(e.sentAtMs);
        }
        return times;
    }

    FakeProbeSources fakes;
    // The engine reads this flag during the run; tests set it either before the run or from the
    // progress callback.
    std::atomic<bool> cancel{false};
    std::vector<int> progress;
};

std::vector<std::string> repeat(const std::string &s, size_t n)
{
    return std::vector<std::string>(n, s);
}

// With the defaults, the last echo is sent at 9 × 300 = 2700 ms and may wait 1500 ms more, ending
// at 4200 ms. The task limit must be strictly above that, so 4201 is accepted and 4200 refused. In
// the overflow case, 65534 intervals of 2147483647 ms far exceed the int32 range, and the case
// expects a refusal.
TEST_F(PathProbeEngineTest, RequestChecks)
{
    struct Case {
        const char *name;
        std::function<void(PathProbeRequest &)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"library defaults", [](PathProbeRequest &) {}, true},
        {"task limit just above the packets' need", [](PathProbeRequest &r) { r.taskTimeoutMs = 4201; }, true},
        {"task limit equal to the packets' need", [](PathProbeRequest &r) { r.taskTimeoutMs = 4200; }, false},
        {"need computed without overflow",
         [](PathProbeRequest &r) {
             r.packetCount = 65535;
             r.intervalMs = 2147483647;
             r.taskTimeoutMs = 2147483647;
         },
         false},
        {"blank request id", [](PathProbeRequest &r) { r.requestId = " \t\r\n"; }, false},
        {"request id with inner blanks", [](PathProbeRequest &r) { r.requestId = " a b "; }, true},
        {"baseline host name", [](PathProbeRequest &r) { r.baselineIp = "example.com"; }, false},
        {"baseline IPv6", [](PathProbeRequest &r) { r.baselineIp = "::1"; }, false},
        {"baseline octet above 255", [](PathProbeRequest &r) { r.baselineIp = "192.0.2.256"; }, false},
        {"node not IPv4", [](PathProbeRequest &r) { r.nodeIp = "node.example"; }, false},
        {"node IPv4", [](PathProbeRequest &r) { r.nodeIp = "198.51.100.1"; }, true},
        {"no packets", [](PathProbeRequest &r) { r.packetCount = 0; }, false},
        {"too many packets", [](PathProbeRequest &r) { r.packetCount = 65536; }, false},
        {"zero interval", [](PathProbeRequest &r) { r.intervalMs = 0; }, false},
        {"zero time limit", [](PathProbeRequest &r) { r.timeoutMs = 0; }, false},
        {"negative task limit", [](PathProbeRequest &r) { r.taskTimeoutMs = -1; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on fresh fakes, so the empty-sends check sees only this case's echoes.
        FakeProbeSources fresh;
        fakes.echoes->sent.clear();
        PathProbeRequest r = request();
        c.change(r);
        // No progress callback is passed here.
        PathProbeOutcome outcome = RunPathProbe(r, cancel, nullptr, fresh.sources());
        if (c.accepted) {
            EXPECT_EQ(outcome.errorCode, "");
        } else {
            EXPECT_EQ(outcome.errorCode, "INVALID_ICMP_ARGS");
            // A refused request sends no echo at all.
            EXPECT_EQ(outcome.errorMessage, "网络路径 ICMP 参数无效");
            EXPECT_TRUE(fresh.echoes->sent.empty());
        }
    }
}

// A table of scripted replies: how each echo is answered, what the samples
// and the outcome say.
TEST_F(PathProbeEngineTest, ClassifiesReplies)
{
    struct Case {
        const char *name;
        EchoScriptFn script;
        std::vector<std::string> samples;
        std::string errorCode = "";
        std::string errorMessage = "";
    };
    // every gives all echoes the same script; firstThen gives the echo at index 0 its own script.
    auto every = [](EchoScript s) { return [s](uint32_t, uint64_t) { return s; }; };
    auto firstThen = [](EchoScript first, EchoScript rest) {
        return [first, rest](uint32_t, uint64_t index) { return index == 0 ? first : rest; };
    };
    // Variants of a normal reply: one from another source, one with a round trip equal to the 1500
    // ms limit, one completed at once with zero round trip, and one with no reply but a
    // net-unreachable error.
    EchoScript fromElsewhere = EchoScript::reply(20);
    fromElsewhere.source = 0x0A000001;
    EchoScript slowRtt = EchoScript::reply(20);
    slowRtt.rttMs = 1500;
    EchoScript atOnce = EchoScript::of(EchoScript::Kind::CompleteAtOnce);
    atOnce.rttMs = 0;
    // Here the send itself reports the timed-out code. It still counts as a timeout, whereas other
    // refused sends become send_failed.
    EchoScript timedOutAtOnce = EchoScript::sendFails(icmp::kRequestTimedOut);
    EchoScript noReplyUnreachable = EchoScript::reply(20);
    noReplyUnreachable.replyCount = 0;
    noReplyUnreachable.error = icmp::kDestNetUnreachable;

    // An abnormal reply ends the probe with ICMP_PROBE_FAILED. The echo that drew it and every
    // later echo show not_sent, while earlier samples keep their status.
    const Case cases[] = {
        {"every echo answered", every(EchoScript::reply(20)), repeat("success", 10)},
        {"never answered", every(EchoScript::silent()), repeat("timeout", 10)},
        {"reply reporting the full time limit", every(slowRtt), repeat("timeout", 10)},
        {"reply with the timed-out status", every(EchoScript::withStatus(icmp::kRequestTimedOut)),
         repeat("timeout", 10)},
        {"answered at once", every(atOnce), repeat("success", 10)},
        {"timed out at once", every(timedOutAtOnce), repeat("timeout", 10)},
        {"refused sends", every(EchoScript::sendFails(icmp::kDestHostUnreachable)), repeat("send_failed", 10)},
        {"destination unreachable ends the probe",
         firstThen(EchoScript::reply(20), EchoScript::withStatus(icmp::kDestHostUnreachable)),
         {"success", "not_sent", "not_sent", "not_sent", "not_sent", "not_sent", "not_sent", "not_sent", "not_sent",
          "not_sent"},
         "ICMP_PROBE_FAILED",
         "Windows ICMP 回复异常：11003"},
        {"a success from another address ends the probe", every(fromElsewhere), repeat("not_sent", 10),
         "ICMP_PROBE_FAILED", "Windows ICMP 回复异常：11050"},
        {"no reply with an error other than the time-out", every(noReplyUnreachable), repeat("not_sent", 10),
         "ICMP_PROBE_FAILED", "Windows ICMP 回复异常：11002"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbeSources fresh;
        fresh.echoes->script = c.script;
        PathProbeRequest r = request();
        // The start time comes from the fresh clock, since these cases do not use the fixture's
        // fakes.
        r.startTime = fresh.clock->steadyNow();
        PathProbeOutcome outcome = RunPathProbe(r, cancel, nullptr, fresh.sources());
        EXPECT_EQ(outcome.errorCode, c.errorCode);
        EXPECT_EQ(outcome.errorMessage, c.errorMessage);
        EXPECT_EQ(statuses(outcome.baseline), c.samples);
        EXPECT_EQ(fresh.echoes->openSlots, 0);
        // Error answers too report status "completed" and the interface type, which is "ethernet"
        // with the default fakes.
        EXPECT_EQ(outcome.status, "completed");
        EXPECT_EQ(outcome.networkType, "ethernet");
        if (!c.errorCode.empty())
            continue; // an error answer carries no samples
        // Only successes carry a round trip and a receive time. The sent time is missing only for
        // samples that never went out or whose send failed.
        for (const PathSampleRecord &s : outcome.baseline.samples) {
            const bool success = s.status == "success";
            EXPECT_EQ(s.rttMs.has_value(), success);
            EXPECT_EQ(s.receivedAtMs.has_value(), success);
            EXPECT_EQ(s.sentAtMs.has_value(), success || s.status == "timeout" || s.status == "task_timeout");
            if (success) {
                EXPECT_GE(*s.receivedAtMs, *s.sentAtMs);
            }
        }
    }
}

TEST_F(PathProbeEngineTest, SendErrorsOfTheServiceItselfEndTheProbe)
{
    // These send errors are treated as failures of the echo service itself rather than as one lost
    // packet, so the probe ends with ICMP_UNAVAILABLE.
    for (uint32_t error :
         {icmp::kErrorNotSupported, icmp::kErrorInvalidParameter, icmp::kErrorNotEnoughMemory, icmp::kBufferTooSmall}) {
        SCOPED_TRACE(error);
        FakeProbeSources fresh;
        fresh.echoes->script = [error](uint32_t, uint64_t) { return EchoScript::sendFails(error); };
        PathProbeRequest r = request();
        r.startTime = fresh.clock->steadyNow();
        PathProbeOutcome outcome = RunPathProbe(r, cancel, nullptr, fresh.sources());
        EXPECT_EQ(outcome.errorCode, "ICMP_UNAVAILABLE");
        EXPECT_EQ(outcome.errorMessage, "Windows ICMP API 不可用");
        EXPECT_EQ(fresh.echoes->openSlots, 0);
    }
}

TEST_F(PathProbeEngineTest, PacesByTheIntervalWithTimestampsFromOneClock)
{
    PathProbeOutcome outcome = run(request());
    ASSERT_EQ(outcome.errorCode, "");
    // Sends go out every 300 ms from 0. Only one echo is ever outstanding, because each 20 ms
    // reply returns before the next send.
    EXPECT_EQ(sendTimes(kBaseline), (std::vector<int64_t>{0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700}));
    EXPECT_EQ(fakes.echoes->maxOutstanding[kBaseline], 1u);
    for (size_t i = 0; i < outcome.baseline.samples.size(); ++i) {
        const PathSampleRecord &s = outcome.baseline.samples[i];
        // Wall times are the fake clock's wall start plus the same offsets, so sample 3 is
        // kWallStartMs + 900.
        EXPECT_EQ(*s.sentAtMs, FakeClock::kWallStartMs + int64_t(i) * 300);
        EXPECT_EQ(*s.receivedAtMs, *s.sentAtMs + 20);
        EXPECT_DOUBLE_EQ(*s.rttMs, 20.0);
    }
    // Each echo carries its index, and the sequence number is the index.
    const SentEcho &tenth = fakes.echoes->sent.at(9);
    EXPECT_EQ(tenth.sequence, 9);
    EXPECT_EQ(tenth.payload, (vrel::platform::IcmpPayload{9, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tenth.limitMs, 1500u);
    // Each finished round adds one to the count, from 1 to 10.
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(PathProbeEngineTest, KeepsAtMostEightEchoesInFlight)
{
    fakes.echoes->script = [](uint32_t, uint64_t) { return EchoScript::reply(100); };
    PathProbeRequest r = request(300, 1, 1500, 10000);
    PathProbeOutcome outcome = run(r);
    ASSERT_EQ(outcome.errorCode, "");
    // Replies take 100 ms while sends are 1 ms apart, so uncapped echoes would overlap far more;
    // the recorded maximum is eight.
    EXPECT_EQ(fakes.echoes->maxOutstanding[kBaseline], 8u);
    // All 300 echoes succeed. Index 258 = 1 × 256 + 2, so its payload starts with 2 then 1.
    EXPECT_EQ(statuses(outcome.baseline), repeat("success", 300));
    // The payload holds the index as a little-endian 16-bit number.
    EXPECT_EQ(fakes.echoes->sent.at(258).payload, (vrel::platform::IcmpPayload{2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PathProbeEngineTest, DeadlineEndsOutstandingEchoesAndLeavesTheRestUnsent)
{
    fakes.echoes->script = [](uint32_t, uint64_t) { return EchoScript::silent(); };
    PathProbeRequest r = request();
    // The request arrived 8 s before the engine started: 2 s of task are left.
    r.startTime = fakes.clock->steadyNow() - milliseconds(8000);
    PathProbeOutcome outcome = run(r);
    EXPECT_EQ(outcome.errorCode, "");
    EXPECT_EQ(outcome.status, "task_timeout");
    // With 2000 ms left, the echoes sent at 0 and 300 time out on their own at 1500 and 1800. The
    // one at 600 gets 1400 ms and ends exactly at 2000, so it and the next four are task_timeout.
    // A send at 2100 would lie past the deadline, so the last three are not_sent.
    EXPECT_EQ(statuses(outcome.baseline),
              (std::vector<std::string>{"timeout", "timeout", "task_timeout", "task_timeout", "task_timeout",
                                        "task_timeout", "task_timeout", "not_sent", "not_sent", "not_sent"}));
    // Limits never reach past the deadline.
    std::vector<uint32_t> limits;
    for (const SentEcho &e : fakes.echoes->sent)
        limits.push_back(e.limitMs);
    // Each limit is the smaller of 1500 ms and the time left: 2000 − 600 = 1400, 2000 − 900 =
    // 1100, down to 2000 − 1800 = 200.
    EXPECT_EQ(limits, (std::vector<uint32_t>{1500, 1500, 1400, 1100, 800, 500, 200}));
    // The run ends exactly at the deadline.
    EXPECT_EQ(fakes.clock->elapsedMs(), 2000);
    EXPECT_TRUE(outcome.baseline.samples[4].sentAtMs.has_value());
    EXPECT_FALSE(outcome.baseline.samples[8].sentAtMs.has_value());
    // Only the two echoes that timed out on their own were counted as progress.
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
}

TEST_F(PathProbeEngineTest, EchoCutShortByTheDeadlineCountsAsTaskTimeout)
{
    // An echo whose limit was shortened and that the service reports timed out
    // before the deadline is the task limit's doing.
    fakes.echoes->script = [](uint32_t, uint64_t) { return EchoScript::withStatus(icmp::kRequestTimedOut, 50); };
    // With 1000 ms left, the three limits are 1000, 700 and 400 ms, all shorter than 1500. Each
    // timed-out reply after 50 ms is therefore counted as task_timeout.
    PathProbeRequest r = request(3, 300, 1500, 10000);
    r.startTime = fakes.clock->steadyNow() - milliseconds(9000);
    PathProbeOutcome outcome = run(r);
    EXPECT_EQ(outcome.status, "task_timeout");
    EXPECT_EQ(statuses(outcome.baseline), (std::vector<std::string>{"task_timeout", "task_timeout", "task_timeout"}));
}

TEST_F(PathProbeEngineTest, CancelStopsSendingAtTheNextRound)
{
    fakes.echoes->script = [](uint32_t, uint64_t) { return EchoScript::silent(); };
    int64_t cancelledAt = -1;
    // The progress callback sets cancel after the second round and notes the clock at that moment.
    PathProbeOutcome outcome = RunPathProbe(
        request(), cancel,
        [&](int n) {
            progress.push_back(n);
            if (n == 2) {
                cancel = true;
                cancelledAt = fakes.clock->elapsedMs();
            }
        },
        fakes.sources());
    EXPECT_EQ(outcome.errorCode, "ICMP_CANCELLED");
    EXPECT_EQ(outcome.errorMessage, "网络路径检测已取消");
    // No echo goes out after the cancel, and the run returns within 5 ms of it.
    for (const SentEcho &e : fakes.echoes->sent)
        EXPECT_LE(e.sentAtMs, cancelledAt);
    EXPECT_LE(fakes.clock->elapsedMs(), cancelledAt + 5);
    EXPECT_EQ(fakes.echoes->openSlots, 0);
}

TEST_F(PathProbeEngineTest, CancelBeforeStartAfterTheChecks)
{
    // Cancel is checked after the request checks. A valid request returns ICMP_CANCELLED with
    // nothing sent, while an invalid one still reports INVALID_ICMP_ARGS.
    cancel = true;
    EXPECT_EQ(run(request()).errorCode, "ICMP_CANCELLED");
    EXPECT_TRUE(fakes.echoes->sent.empty());
    PathProbeRequest bad = request();
    bad.taskTimeoutMs = 1;
    EXPECT_EQ(run(bad).errorCode, "INVALID_ICMP_ARGS");
}

TEST_F(PathProbeEngineTest, ProgressFollowsTheSlowerTarget)
{
    // The node never answers, while the baseline answers in 20 ms.
    fakes.echoes->script = [](uint32_t target, uint64_t) {
        return target == kNode ? EchoScript::silent() : EchoScript::reply(20);
    };
    std::vector<int64_t> reportedAt;
    PathProbeRequest r = request();
    r.nodeIp = "198.51.100.1";
    PathProbeOutcome outcome = RunPathProbe(
        r, cancel,
        [&](int n) {
            progress.push_back(n);
            reportedAt.push_back(fakes.clock->elapsedMs());
        },
        fakes.sources());
    ASSERT_EQ(outcome.errorCode, "");
    ASSERT_TRUE(outcome.node.has_value());
    EXPECT_EQ(outcome.node->ip, "198.51.100.1");
    EXPECT_EQ(statuses(*outcome.node), repeat("timeout", 10));
    EXPECT_EQ(statuses(outcome.baseline), repeat("success", 10));
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The k-th count waits for the node's k-th echo to time out.
    for (size_t k = 0; k < reportedAt.size(); ++k)
        EXPECT_EQ(reportedAt[k], int64_t(k) * 300 + 1500);
    // Both targets are sent on one schedule.
    EXPECT_EQ(sendTimes(kNode), sendTimes(kBaseline));
}

TEST_F(PathProbeEngineTest, TargetSetupFailures)
{
    using vrel::platform::InterfaceEntry;
    struct Case {
        const char *name;
        std::function<void(FakeProbeSources &)> setup;
        std::string code;
        std::string message;
        std::string networkType = "";
    };
    // Failures up to and including opening the handle leave networkType empty. Failures after it
    // report "ethernet". The interface is checked before the handle.
    const Case cases[] = {
        {"no route", [](FakeProbeSources &f) { f.routes->defaultInterface.reset(); }, "ICMP_INTERFACE_UNAVAILABLE",
         "无法查询目标 IPv4 路由"},
        {"interface unreadable", [](FakeProbeSources &f) { f.routes->interfaces.clear(); },
         "ICMP_INTERFACE_UNAVAILABLE", "目标出口不是可确认的物理网络"},
        {"interface down",
         [](FakeProbeSources &f) {
             f.routes->interfaces[2] = InterfaceEntry{false, true, iftype::kEthernet};
         },
         "ICMP_INTERFACE_UNAVAILABLE", "目标出口不是可确认的物理网络"},
        {"virtual interface",
         [](FakeProbeSources &f) {
             f.routes->interfaces[2] = InterfaceEntry{true, false, iftype::kEthernet};
         },
         "ICMP_INTERFACE_UNAVAILABLE", "目标出口不是可确认的物理网络"},
        {"unsupported type",
         [](FakeProbeSources &f) {
             f.routes->interfaces[2] = InterfaceEntry{true, true, iftype::kPpp};
         },
         "ICMP_INTERFACE_UNAVAILABLE", "目标出口网络类型暂不支持"},
        {"interface checked before the handle",
         [](FakeProbeSources &f) {
             f.routes->interfaces[2] = InterfaceEntry{true, false, iftype::kEthernet};
             f.echoes->handleUnavailable = true;
         },
         "ICMP_INTERFACE_UNAVAILABLE", "目标出口不是可确认的物理网络"},
        {"no handle", [](FakeProbeSources &f) { f.echoes->handleUnavailable = true; }, "ICMP_UNAVAILABLE",
         "无法创建 Windows ICMP 句柄"},
        {"no event", [](FakeProbeSources &f) { f.echoes->openSlotFails = true; }, "ICMP_UNAVAILABLE",
         "无法创建 Windows ICMP 事件", "ethernet"},
        {"wait fails", [](FakeProbeSources &f) { f.echoes->pollFails = true; }, "ICMP_UNAVAILABLE",
         "无法等待 Windows ICMP 事件", "ethernet"},
        {"unforeseen failure",
         [](FakeProbeSources &f) {
             f.echoes->script = [](uint32_t, uint64_t) -> EchoScript { throw std::runtime_error("broken"); };
         },
         "ICMP_UNAVAILABLE", "Windows 网络路径检测执行失败", "ethernet"},
        {"wifi",
         [](FakeProbeSources &f) {
             // Wi-Fi maps to "wifi" and the mobile broadband type to "cellular", both with no
             // error.
             f.routes->interfaces[2] = InterfaceEntry{true, true, iftype::kIeee80211};
         },
         "", "", "wifi"},
        {"mobile broadband",
         [](FakeProbeSources &f) {
             f.routes->interfaces[2] = InterfaceEntry{true, true, iftype::kWwanPp2};
         },
         "", "", "cellular"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbeSources fresh;
        c.setup(fresh);
        // Two packets keep these runs short.
        PathProbeRequest r = request(2, 300, 1500, 10000);
        r.startTime = fresh.clock->steadyNow();
        PathProbeOutcome outcome = RunPathProbe(r, cancel, nullptr, fresh.sources());
        EXPECT_EQ(outcome.errorCode, c.code);
        EXPECT_EQ(outcome.errorMessage, c.message);
        EXPECT_EQ(outcome.networkType, c.networkType);
        // The record is set up before the checks: the answer always has every sample.
        EXPECT_EQ(outcome.baseline.ip, "192.0.2.1");
        EXPECT_EQ(outcome.baseline.samples.size(), 2u);
        EXPECT_EQ(fresh.echoes->openSlots, 0);
    }
}

TEST_F(PathProbeEngineTest, TargetsOnDifferentInterfacesAreRefused)
{
    // Adds a second interface and routes the node through it, while the baseline keeps the default
    // interface.
    fakes.routes->interfaces[3] = vrel::platform::InterfaceEntry{true, true, iftype::kIeee80211};
    fakes.routes->routes[kNode] = 3;
    PathProbeRequest r = request();
    r.nodeIp = "198.51.100.1";
    PathProbeOutcome outcome = run(r);
    EXPECT_EQ(outcome.errorCode, "ICMP_INTERFACE_UNAVAILABLE");
    EXPECT_EQ(outcome.errorMessage, "双目标使用不同出口，请分段检测");
    EXPECT_EQ(outcome.networkType, "ethernet");
    // The refusal comes before any echo is sent, and the reported type is still "ethernet".
    EXPECT_TRUE(fakes.echoes->sent.empty());
}

} // namespace

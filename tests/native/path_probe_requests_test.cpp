/*
 * Tests the probeNetworkPathIcmp channel method from start to finish through NativeChannelHarness.
 * Arguments are parsed into a PathProbeRequest, admitted into pathProbes->pending, run on a fake
 * worker thread, and answered only once the window delivers what the worker posted. Fake threads
 * (runNext/runAll) and fake posts (deliverPosted, refuse) let each test fix the order of worker
 * runs, progress events, answers and Close. Close is checked to answer each pending call exactly
 * once with ICMP_CANCELLED and to drop outcomes that arrive after it. Target encoding is checked
 * directly against EncodePathTarget.
 */
#include "native_channel_harness.h"

#include "native/path_probe_requests.h"

using namespace vrel::native;
using namespace vrel::native::fakes;

namespace {

// Returns null when the key is absent, so a dereference assumes the key is present; the "node"
// check below tests for null first.
const EncodableValue *field(const EncodableValue &map, const char *key)
{
    return map.find(key);
}

// Each case is rejected by parsing, before admission. The call is answered at once with
// INVALID_ICMP_ARGS and null details, no worker is queued and nothing stays pending. Integer
// fields must be 32-bit: an int64 packetCount or a double intervalMs is refused just like text.
TEST(PathProbeRequests, ArgumentsThatFailParsing)
{
    NativeChannelHarness h;
    struct Case {
        const char *name;
        EncodableValue arguments;
    };
    // Each case starts from pathArguments(), which parses (see the next test), and changes or
    // removes one field, so a failure points at that field.
    const Case cases[] = {
        {"not a map", EncodableValue(EncodableList{EncodableValue("diag-1")})},
        {"no arguments", EncodableValue()},
        {"no requestId", without(pathArguments(), "requestId")},
        {"empty requestId", with(pathArguments(), "requestId", "")},
        {"requestId not text", with(pathArguments(), "requestId", int32_t(7))},
        {"empty baselineIp", with(pathArguments(), "baselineIp", "")},
        {"no taskTimeoutMs", without(pathArguments(), "taskTimeoutMs")},
        {"packetCount as a 64-bit integer", with(pathArguments(), "packetCount", int64_t(10))},
        {"intervalMs as a double", with(pathArguments(), "intervalMs", 300.0)},
        {"timeoutMs as text", with(pathArguments(), "timeoutMs", "1500")},
        {"empty nodeIp", with(pathArguments(), "nodeIp", "")},
        {"nodeIp not text", with(pathArguments(), "nodeIp", int32_t(1))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // callAndWait can return here because a parse failure is answered synchronously, without a
        // worker.
        MethodResponse response = h.callAndWait("probeNetworkPathIcmp", c.arguments);
        ASSERT_TRUE(response.isError());
        EXPECT_EQ(response.code, "INVALID_ICMP_ARGS");
        EXPECT_EQ(response.message, "网络路径 ICMP 参数无效");
        EXPECT_TRUE(response.details.isNull());
    }
    // Confirms that no rejected case queued a thread.
    EXPECT_EQ(h.fakes.threads.waiting(), 0u);
    EXPECT_TRUE(h.pathProbes->pending.empty());
}

// ParsePathProbeRequest keeps requestId exactly as given, spaces included, and turns a null nodeIp
// into an empty optional.
TEST(PathProbeRequests, ParsesIntoTheRequest)
{
    PathProbeRequest request;
    ASSERT_TRUE(ParsePathProbeRequest(with(pathArguments(" id "), "nodeIp", EncodableValue()), request));
    EXPECT_EQ(request.requestId, " id ");
    EXPECT_EQ(request.baselineIp, "192.0.2.1");
    EXPECT_FALSE(request.nodeIp.has_value());
    EXPECT_EQ(request.packetCount, 10);
    EXPECT_EQ(request.intervalMs, 300);
    EXPECT_EQ(request.timeoutMs, 1500);
    EXPECT_EQ(request.taskTimeoutMs, 10000);
    // The same request is reused, so this also shows that a later parse overwrites nodeIp.
    ASSERT_TRUE(ParsePathProbeRequest(with(pathArguments(), "nodeIp", "198.51.100.1"), request));
    EXPECT_EQ(request.nodeIp, "198.51.100.1");
}

// One call queues exactly one worker and stays unanswered until that worker has run and its posts
// are delivered.
TEST(PathProbeRequests, AnswersWithEveryTargetAndProgressFirst)
{
    NativeChannelHarness h;
    auto call = h.call("probeNetworkPathIcmp", pathArguments());
    ASSERT_EQ(h.fakes.threads.waiting(), 1u);
    EXPECT_FALSE(call->answered());
    h.fakes.threads.runAll();
    h.deliverPosted();

    ASSERT_TRUE(call->answered());
    ASSERT_EQ(call->answers.size(), 1u);
    ASSERT_TRUE(call->answer().isSuccess());
    const EncodableValue &answer = call->answer().value;
    EXPECT_EQ(*field(answer, "requestId"), EncodableValue("diag-1"));
    EXPECT_EQ(*field(answer, "status"), EncodableValue("completed"));
    EXPECT_EQ(*field(answer, "networkType"), EncodableValue("ethernet"));
    EXPECT_EQ(*field(answer, "packetCount"), EncodableValue(int32_t(10)));
    EXPECT_EQ(*field(answer, "timestampSource"), EncodableValue("icmp_api"));
    // "node" must be present with a null value; without the nullptr check a missing key and a null
    // value would look the same.
    ASSERT_NE(field(answer, "node"), nullptr);
    EXPECT_TRUE(field(answer, "node")->isNull());
    const EncodableValue &baseline = *field(answer, "baseline");
    EXPECT_EQ(*field(baseline, "ip"), EncodableValue("192.0.2.1"));
    const auto *samples = field(baseline, "samples")->get<EncodableList>();
    ASSERT_NE(samples, nullptr);
    ASSERT_EQ(samples->size(), 10u);
    const EncodableValue &first = samples->front();
    EXPECT_EQ(*field(first, "status"), EncodableValue("success"));
    // With the harness's fake echoes the first sample takes 20 ms of fake time, so it is sent at
    // FakeClock::kWallStartMs and received 20 ms later.
    EXPECT_EQ(*field(first, "rttMs"), EncodableValue(20.0));
    EXPECT_EQ(*field(first, "sentAtMs"), EncodableValue(int64_t(FakeClock::kWallStartMs)));
    EXPECT_EQ(*field(first, "receivedAtMs"), EncodableValue(int64_t(FakeClock::kWallStartMs + 20)));

    // All ten counts were posted before the window looked: one coalesced
    // "progress", sent before the answer.
    EXPECT_EQ(h.events, (std::vector<std::string>{"progress 10", "answer"}));
    // Progress carries requestId, completedCount and packetCount, all 32-bit, through a separate
    // progress channel call.
    ASSERT_EQ(h.progressCalls.size(), 1u);
    EXPECT_EQ(h.progressCalls[0].method, "progress");
    EXPECT_EQ(h.progressCalls[0].arguments, EncodableValue(EncodableMap{
                                                {EncodableValue("requestId"), EncodableValue("diag-1")},
                                                {EncodableValue("completedCount"), EncodableValue(int32_t(10))},
                                                {EncodableValue("packetCount"), EncodableValue(int32_t(10))},
                                            }));
    // The request leaves pending once it is answered.
    EXPECT_TRUE(h.pathProbes->pending.empty());
}

// Counts may be posted several times before the window looks. Trace: 3 is posted and delivered,
// giving "progress 3". Then 4 and 5 are posted; the first delivery sends the newest count, 5, and
// the second finds nothing above 5 and sends nothing.
TEST(PathProbeRequests, ProgressIsSentOncePerRise)
{
    NativeChannelHarness h;
    auto call = h.call("probeNetworkPathIcmp", pathArguments());
    ProbePoster poster = h.posts.poster();
    PostPathProgress(*h.pathProbes, poster, 1, 3);
    h.deliverPosted();
    PostPathProgress(*h.pathProbes, poster, 1, 4);
    PostPathProgress(*h.pathProbes, poster, 1, 5);
    h.deliverPosted(); // two events, one of them finds nothing new
    EXPECT_EQ(h.events, (std::vector<std::string>{"progress 3", "progress 5"}));
    EXPECT_FALSE(call->answered());
    // The engine's own outcome then answers, after the last progress.
    h.fakes.threads.runAll();
    h.deliverPosted();
    EXPECT_EQ(h.events, (std::vector<std::string>{"progress 3", "progress 5", "progress 10", "answer"}));
}

// With no default interface in the fake routes the engine fails, and its code and message become
// the error answer, with no progress sent first.
TEST(PathProbeRequests, EngineErrorsAreAnsweredWithTheirCode)
{
    NativeChannelHarness h;
    h.fakes.routes->defaultInterface.reset();
    auto call = h.call("probeNetworkPathIcmp", pathArguments());
    h.fakes.threads.runAll();
    h.deliverPosted();
    ASSERT_TRUE(call->answered());
    EXPECT_EQ(call->answer().code, "ICMP_INTERFACE_UNAVAILABLE");
    EXPECT_EQ(call->answer().message, "无法查询目标 IPv4 路由");
    EXPECT_EQ(h.events, (std::vector<std::string>{"answer"}));

    // Checks of the engine's own, after admission.
    auto blank = h.call("probeNetworkPathIcmp", pathArguments(" \t"));
    EXPECT_FALSE(blank->answered());
    h.fakes.threads.runAll();
    h.deliverPosted();
    EXPECT_EQ(blank->answer().code, "INVALID_ICMP_ARGS");
    EXPECT_EQ(blank->answer().message, "网络路径 ICMP 参数无效");
}

// At most four probes are pending at once; a fifth is answered at once with ICMP_BUSY and no
// thread is queued for it.
TEST(PathProbeRequests, AdmitsFourAtATime)
{
    NativeChannelHarness h;
    std::vector<std::shared_ptr<CallRecord>> calls;
    for (int i = 1; i <= 4; ++i)
        calls.push_back(h.call("probeNetworkPathIcmp", pathArguments("diag-" + std::to_string(i))));
    MethodResponse busy = h.callAndWait("probeNetworkPathIcmp", pathArguments("diag-5"));
    EXPECT_EQ(busy.code, "ICMP_BUSY");
    EXPECT_EQ(busy.message, "网络路径检测仍在执行");
    EXPECT_EQ(h.fakes.threads.waiting(), 4u);

    // Answering the first frees a place, so the fifth is now admitted and pending is back at four.
    h.fakes.threads.runNext();
    h.deliverPosted();
    ASSERT_TRUE(calls[0]->answered());
    EXPECT_TRUE(calls[0]->answer().isSuccess());
    auto fifth = h.call("probeNetworkPathIcmp", pathArguments("diag-5"));
    EXPECT_FALSE(fifth->answered());
    EXPECT_EQ(h.pathProbes->pending.size(), 4u);
}

// An id equal to a pending one is refused at once; "same " is a different id, and after the first
// call is answered "same" can be used again.
TEST(PathProbeRequests, DuplicateIdWhilePendingOnly)
{
    NativeChannelHarness h;
    auto first = h.call("probeNetworkPathIcmp", pathArguments("same"));
    MethodResponse duplicate = h.callAndWait("probeNetworkPathIcmp", pathArguments("same"));
    EXPECT_EQ(duplicate.code, "INVALID_ICMP_ARGS");
    EXPECT_EQ(duplicate.message, "检测标识重复");
    // Compared exactly.
    auto other = h.call("probeNetworkPathIcmp", pathArguments("same "));
    EXPECT_FALSE(other->answered());

    h.fakes.threads.runNext();
    h.deliverPosted();
    ASSERT_TRUE(first->answered());
    auto again = h.call("probeNetworkPathIcmp", pathArguments("same"));
    EXPECT_FALSE(again->answered());
    // The first worker has already run, leaving the workers for "same " and the second "same".
    EXPECT_EQ(h.fakes.threads.waiting(), 2u);
}

// Both workers run and post, but nothing is delivered before Close, so Close finds both calls
// pending and answers each.
TEST(PathProbeRequests, CloseAnswersPendingCallsOnceAndDropsLateOutcomes)
{
    NativeChannelHarness h;
    auto running = h.call("probeNetworkPathIcmp", pathArguments("a"));
    auto finished = h.call("probeNetworkPathIcmp", pathArguments("b"));
    // b's worker finishes and posts, but the window closes before it looks.
    h.fakes.threads.runNext();
    h.fakes.threads.runNext();
    h.pathProbes->Close();
    settle();
    for (const auto &call : {running, finished}) {
        ASSERT_EQ(call->answers.size(), 1u);
        EXPECT_EQ(call->answer().code, "ICMP_CANCELLED");
        EXPECT_EQ(call->answer().message, "Windows 窗口已关闭");
    }
    // Late messages and requests after closing.
    h.deliverPosted();
    MethodResponse after = h.callAndWait("probeNetworkPathIcmp", pathArguments("c"));
    EXPECT_EQ(after.code, "ICMP_CANCELLED");
    EXPECT_EQ(after.message, "Windows 窗口已关闭");
    EXPECT_EQ(running->answers.size(), 1u);
    EXPECT_EQ(finished->answers.size(), 1u);
    // Progress posted before Close is dropped as well.
    EXPECT_TRUE(h.progressCalls.empty());
}

// Close comes before the worker runs; the engine reads the closed flag as cancelled and posts
// nothing, so Close gives the only answer.
TEST(PathProbeRequests, WorkerFinishingAfterCloseStoresAndPostsNothing)
{
    NativeChannelHarness h;
    auto call = h.call("probeNetworkPathIcmp", pathArguments());
    h.pathProbes->Close();
    h.fakes.threads.runAll(); // the engine sees the closed flag as its cancel flag
    EXPECT_TRUE(h.posts.take().empty());
    settle();
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_EQ(call->answer().code, "ICMP_CANCELLED");
}

TEST(PathProbeRequests, CloseStopsARunningEngine)
{
    NativeChannelHarness h;
    // Silent echoes never reply, so without a cancel the engine would keep waiting through its
    // rounds.
    h.fakes.echoes->script = [](uint32_t, uint64_t) { return EchoScript::silent(); };
    // The window closes while the worker's engine is between rounds.
    h.fakes.clock->onSleep = [&h] {
        if (h.fakes.clock->elapsedMs() == 1000)
            h.pathProbes->Close();
    };
    auto call = h.call("probeNetworkPathIcmp", pathArguments());
    h.fakes.threads.runAll();
    // The run stops at 1000 ms of fake time, where Close was called, and leaves no echo slot open.
    EXPECT_EQ(h.fakes.clock->elapsedMs(), 1000);
    EXPECT_EQ(h.fakes.echoes->openSlots, 0);
    h.deliverPosted();
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_EQ(call->answer().code, "ICMP_CANCELLED");
    EXPECT_EQ(call->answer().message, "Windows 窗口已关闭");
}

// When a worker thread can't start, the call is answered at once with ICMP_UNAVAILABLE and its
// request is removed from pending, so a later call is admitted once threads start again.
TEST(PathProbeRequests, ThreadThatCannotStart)
{
    NativeChannelHarness h;
    h.fakes.threads.refuse = true;
    MethodResponse response = h.callAndWait("probeNetworkPathIcmp", pathArguments());
    EXPECT_EQ(response.code, "ICMP_UNAVAILABLE");
    EXPECT_EQ(response.message, "无法启动网络路径检测线程");
    EXPECT_TRUE(h.pathProbes->pending.empty());
    h.fakes.threads.refuse = false;
    EXPECT_FALSE(h.call("probeNetworkPathIcmp", pathArguments())->answered());
}

// A refused post never reaches the window, so the call stays unanswered until Close answers it.
TEST(PathProbeRequests, OutcomeTheWindowCouldNotBeToldIsAnsweredOnClose)
{
    NativeChannelHarness h;
    auto call = h.call("probeNetworkPathIcmp", pathArguments());
    h.posts.refuse = true;
    h.fakes.threads.runAll();
    settle();
    EXPECT_FALSE(call->answered());
    h.pathProbes->Close();
    settle();
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_EQ(call->answer().code, "ICMP_CANCELLED");
}

// A sample left default-constructed encodes as "not_sent" with null rttMs, sentAtMs and
// receivedAtMs, so the encoded list has one entry per sample; times are int64 and rttMs a double.
TEST(PathProbeRequests, EncodesTargets)
{
    PathTargetRecord record;
    record.ip = "192.0.2.1";
    record.samples.resize(2);
    record.samples[0].status = "success";
    record.samples[0].rttMs = 12.0;
    record.samples[0].sentAtMs = int64_t(1'700'000'000'000);
    record.samples[0].receivedAtMs = int64_t(1'700'000'000'012);
    EncodableValue encoded = EncodePathTarget(record);
    EncodableValue nothing;
    EXPECT_EQ(encoded, EncodableValue(EncodableMap{
                           {EncodableValue("ip"), EncodableValue("192.0.2.1")},
                           {EncodableValue("samples"),
                            EncodableValue(EncodableList{
                                EncodableMap{
                                    {EncodableValue("status"), EncodableValue("success")},
                                    {EncodableValue("rttMs"), EncodableValue(12.0)},
                                    {EncodableValue("sentAtMs"), EncodableValue(int64_t(1'700'000'000'000))},
                                    {EncodableValue("receivedAtMs"), EncodableValue(int64_t(1'700'000'000'012))},
                                },
                                EncodableMap{
                                    {EncodableValue("status"), EncodableValue("not_sent")},
                                    {EncodableValue("rttMs"), nothing},
                                    {EncodableValue("sentAtMs"), nothing},
                                    {EncodableValue("receivedAtMs"), nothing},
                                },
                            })},
                       }));
}

} // namespace

/*
 * Tests the ICMP node probe at two levels: ProbeNodeIcmp run directly against a fake echo source,
 * and the "probeIcmp" channel method driven through NativeChannelHarness. On the channel path,
 * each call starts a worker on fake threads that the test runs by hand. The worker's outcome is
 * stored and posted under a request id, and DeliverNodeProbeResult with that id answers the call.
 * Close on the dispatch state answers every open call with a cancellation. Workers and deliveries
 * that come after Close add nothing. Each test orders runNext, runAll, deliverPosted and Close to
 * set up one interleaving of these steps.
 */
#include "native_channel_harness.h"

#include "native/node_probe.h"

#include <stdexcept>

using namespace vrel::native;
using namespace vrel::native::fakes;
namespace icmp = vrel::platform::icmp;
using vrel::platform::IcmpEchoResult;
using vrel::platform::IcmpPayload;

namespace {

constexpr uint32_t kTarget = 0xC0000201; // 192.0.2.1

// Builds one reply as a completed echo reports it: one reply, with the given status, source
// address and round-trip time.
IcmpEchoResult replyFrom(uint32_t source, uint32_t rtt, uint32_t status = icmp::kSuccess)
{
    IcmpEchoResult r;
    r.replyCount = 1;
    r.status = status;
    r.source = source;
    r.rttMs = rtt;
    return r;
}

// A result with no reply and only an error code, as for a timed-out or refused send.
IcmpEchoResult noReply(uint32_t error)
{
    IcmpEchoResult r;
    r.error = error;
    return r;
}

// One sample as the channel answer holds it: "seq" is always set, and "ms" is null when the packet
// got no reply.
EncodableValue sample(int32_t seq, std::optional<int32_t> ms)
{
    return EncodableMap{{EncodableValue("seq"), EncodableValue(seq)},
                        {EncodableValue("ms"), ms ? EncodableValue(*ms) : EncodableValue()}};
}

// Sequence numbers start at 1, so in the first case the three echoes report 10, 20 and 30 ms. A
// reply counts only when it comes from the target with success status. Lost packets still leave
// the probe available with no error.
TEST(NodeProbe, ProbesEachPacketInTurn)
{
    struct Case {
        const char *name;
        SyncEchoFn echo;
        std::vector<std::optional<uint32_t>> times;
    };
    const Case cases[] = {
        {"every echo answered",
         [](uint32_t, uint16_t seq, const IcmpPayload &, uint32_t) { return replyFrom(kTarget, seq * 10u); },
         {10, 20, 30}},
        {"no replies",
         [](uint32_t, uint16_t, const IcmpPayload &, uint32_t) { return noReply(icmp::kRequestTimedOut); },
         {std::nullopt, std::nullopt, std::nullopt}},
        {"a reply from another address counts as none",
         [](uint32_t, uint16_t seq, const IcmpPayload &, uint32_t) {
             return replyFrom(seq == 2 ? 0x0A000001 : kTarget, 5);
         },
         {5, std::nullopt, 5}},
        {"an error reply from a router counts as none",
         [](uint32_t, uint16_t seq, const IcmpPayload &, uint32_t) {
             return seq == 1 ? replyFrom(0x0A000001, 5, icmp::kDestHostUnreachable) : replyFrom(kTarget, 7);
         },
         {std::nullopt, 7, 7}},
        {"a refused send counts as none",
         [](uint32_t, uint16_t seq, const IcmpPayload &, uint32_t) {
             return seq == 3 ? noReply(icmp::kDestNetUnreachable) : replyFrom(kTarget, 1);
         },
         {1, 1, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbeSources fakes;
        fakes.echoes->syncEcho = c.echo;
        // Three packets with a 3000 ms limit each; the first recorded send shows that limit is
        // passed through unchanged.
        NodeProbeOutcome outcome = ProbeNodeIcmp(*fakes.echoes, "192.0.2.1", 3, 3000);
        EXPECT_TRUE(outcome.available);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.roundTripTimes, c.times);
        ASSERT_EQ(fakes.echoes->sent.size(), 3u);
        EXPECT_EQ(fakes.echoes->sent[0].limitMs, 3000u);
        // After every case, the probe has closed each handle it opened.
        EXPECT_EQ(fakes.echoes->handlesOpen, 0);
    }
}

// The payload's first byte is the sequence number modulo 256. sent[254] carries sequence 255,
// sent[255] carries 256, which wraps to 0, and sent[256] carries 257, which wraps to 1.
TEST(NodeProbe, PayloadSequenceWrapsAtByteSize)
{
    FakeProbeSources fakes;
    fakes.echoes->syncEcho = [](uint32_t, uint16_t, const IcmpPayload &, uint32_t) { return replyFrom(kTarget, 1); };
    NodeProbeOutcome outcome = ProbeNodeIcmp(*fakes.echoes, "192.0.2.1", 257, 100);
    ASSERT_EQ(outcome.roundTripTimes.size(), 257u);
    EXPECT_EQ(fakes.echoes->sent[254].payload, (IcmpPayload{255, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fakes.echoes->sent[255].payload, (IcmpPayload{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fakes.echoes->sent[256].payload, (IcmpPayload{1, 0, 0, 0, 0, 0, 0, 0}));
    // The echo's own sequence number does not wrap at 256.
    EXPECT_EQ(fakes.echoes->sent[256].sequence, 257);
}

// Bad addresses and a zero count or time send nothing, and a missing handle fails before any send.
// The API-level errors come back on the second echo, so two sends are recorded. Even then
// roundTripTimes stays empty and the first echo's time is dropped.
TEST(NodeProbe, CannotRun)
{
    struct Case {
        const char *name;
        std::string address;
        int32_t count;
        int32_t timeout;
        std::function<void(FakeEchoSource &)> setup;
        std::string error;
        size_t echoes;
    };
    auto none = [](FakeEchoSource &) {};
    // Scripts the second echo to fail with the given error while the other echoes succeed.
    auto apiRefuses = [](uint32_t error) {
        return [error](FakeEchoSource &source) {
            source.syncEcho = [error](uint32_t, uint16_t seq, const IcmpPayload &, uint32_t) {
                return seq == 2 ? noReply(error) : replyFrom(kTarget, 1);
            };
        };
    };
    const Case cases[] = {
        {"host name", "node.example", 3, 3000, none, "Node IP is not a valid IPv4 address.", 0},
        {"octet above 255", "192.0.2.256", 3, 3000, none, "Node IP is not a valid IPv4 address.", 0},
        {"IPv6", "2001:db8::1", 3, 3000, none, "Node IP is not a valid IPv4 address.", 0},
        {"three parts", "192.0.2", 3, 3000, none, "Node IP is not a valid IPv4 address.", 0},
        {"no packets", "192.0.2.1", 0, 3000, none, "Invalid ICMP probe parameters.", 0},
        {"no time", "192.0.2.1", 3, 0, none, "Invalid ICMP probe parameters.", 0},
        {"no handle", "192.0.2.1", 3, 3000, [](FakeEchoSource &s) { s.handleUnavailable = true; },
         "Windows ICMP handle is unavailable.", 0},
        {"not supported", "192.0.2.1", 3, 3000, apiRefuses(icmp::kErrorNotSupported),
         "Windows ICMP API is unavailable.", 2},
        {"invalid parameter", "192.0.2.1", 3, 3000, apiRefuses(icmp::kErrorInvalidParameter),
         "Windows ICMP API is unavailable.", 2},
        {"insufficient buffer", "192.0.2.1", 3, 3000, apiRefuses(icmp::kErrorInsufficientBuffer),
         "Windows ICMP API is unavailable.", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbeSources fakes;
        c.setup(*fakes.echoes);
        NodeProbeOutcome outcome = ProbeNodeIcmp(*fakes.echoes, c.address, c.count, c.timeout);
        EXPECT_FALSE(outcome.available);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_TRUE(outcome.roundTripTimes.empty());
        EXPECT_EQ(fakes.echoes->sent.size(), c.echoes);
        EXPECT_EQ(fakes.echoes->handlesOpen, 0);
    }
}

class NodeProbeCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test here gets three-packet answers in which sequence 2 times out and each other
        // sequence reports its own number as the round trip.
        h.fakes.echoes->syncEcho = [](uint32_t, uint16_t seq, const IcmpPayload &, uint32_t) {
            return seq == 2 ? noReply(icmp::kRequestTimedOut) : replyFrom(kTarget, seq);
        };
    }
    NativeChannelHarness h;
};

TEST_F(NodeProbeCalls, AnswerListsEveryPacket)
{
    auto call = h.call("probeIcmp", nodeArguments("192.0.2.1", 3));
    // The call waits for its worker, which has not run yet.
    EXPECT_FALSE(call->answered());
    h.fakes.threads.runAll();
    h.deliverPosted();
    ASSERT_EQ(call->answers.size(), 1u);
    ASSERT_TRUE(call->answer().isSuccess());
    // Sequence 2 got no reply, so its "ms" is null.
    EXPECT_EQ(call->answer().value, EncodableValue(EncodableList{sample(1, 1), sample(2, std::nullopt), sample(3, 3)}));
    // Delivery removes the stored outcome.
    EXPECT_TRUE(h.nodeProbes->pending.empty());
}

TEST_F(NodeProbeCalls, ProbeThatCannotRunAnswersWithItsReason)
{
    // The host name is refused inside the worker. The refusal reaches the call as ICMP_UNAVAILABLE
    // with the probe's own message.
    auto call = h.call("probeIcmp", nodeArguments("node.example"));
    h.fakes.threads.runAll();
    h.deliverPosted();
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_EQ(call->answer().code, "ICMP_UNAVAILABLE");
    EXPECT_EQ(call->answer().message, "Node IP is not a valid IPv4 address.");
}

TEST_F(NodeProbeCalls, FailureInsideTheWorker)
{
    // An exception from the echo source is turned into a fixed error answer rather than leaving
    // the call unanswered.
    h.fakes.echoes->syncEcho = [](uint32_t, uint16_t, const IcmpPayload &, uint32_t) -> IcmpEchoResult {
        throw std::runtime_error("boom");
    };
    auto call = h.call("probeIcmp", nodeArguments());
    h.fakes.threads.runAll();
    h.deliverPosted();
    EXPECT_EQ(call->answer().code, "ICMP_UNAVAILABLE");
    EXPECT_EQ(call->answer().message, "Windows ICMP probe failed unexpectedly.");
}

TEST_F(NodeProbeCalls, RequestsRunSideBySideUnderTheirOwnIds)
{
    auto first = h.call("probeIcmp", nodeArguments("192.0.2.1", 1));
    auto second = h.call("probeIcmp", nodeArguments("192.0.2.1", 3));
    // Both calls have a worker waiting before either one runs.
    EXPECT_EQ(h.fakes.threads.waiting(), 2u);
    h.fakes.threads.runNext();
    h.fakes.threads.runNext();
    auto posted = h.posts.take();
    ASSERT_EQ(posted.size(), 2u);
    // Each posted message carries its own request id.
    EXPECT_NE(posted[0].second, posted[1].second);
    // Delivered in reverse order, each reaches its own call.
    DeliverNodeProbeResult(*h.nodeProbes, posted[1].second);
    DeliverNodeProbeResult(*h.nodeProbes, posted[0].second);
    // The first delivery consumed this id, so delivering it again finds nothing.
    DeliverNodeProbeResult(*h.nodeProbes, posted[0].second); // a repeated message changes nothing
    settle();
    EXPECT_EQ(first->answers.size(), 1u);
    EXPECT_EQ(second->answers.size(), 1u);
    // The list lengths show that each outcome reached the call that asked for it: one packet for
    // the first call, three for the second.
    EXPECT_EQ(first->answer().value.get<EncodableList>()->size(), 1u);
    EXPECT_EQ(second->answer().value.get<EncodableList>()->size(), 3u);
}

TEST_F(NodeProbeCalls, CloseWhileRunningAnswersOnceAndDropsTheOutcome)
{
    auto running = h.call("probeIcmp", nodeArguments());
    auto finished = h.call("probeIcmp", nodeArguments());
    h.fakes.threads.runNext(); // its outcome is stored and posted, not yet delivered
    // Close answers both calls with a cancellation, whether or not their worker has run.
    h.nodeProbes->Close();
    settle();
    for (const auto &call : {running, finished}) {
        ASSERT_EQ(call->answers.size(), 1u);
        EXPECT_EQ(call->answer().code, "ICMP_CANCELLED");
        EXPECT_EQ(call->answer().message, "Windows 窗口已关闭");
    }
    h.fakes.threads.runAll(); // the late worker stores nothing and posts nothing
    auto posted = h.posts.take();
    // Only the message posted before Close exists. Delivering it afterward does not add a second
    // answer.
    EXPECT_EQ(posted.size(), 1u);
    for (auto [message, id] : posted)
        DeliverNodeProbeResult(*h.nodeProbes, id);
    settle();
    EXPECT_EQ(running->answers.size(), 1u);
    EXPECT_EQ(finished->answers.size(), 1u);
    // Every worker has finished, so the running count is back to zero.
    EXPECT_EQ(h.nodeProbes->running, 0);
}

TEST_F(NodeProbeCalls, OutcomeTheWindowCouldNotBeToldIsAnsweredOnClose)
{
    auto call = h.call("probeIcmp", nodeArguments());
    // Posting to the window is refused, so the outcome stays stored but the window is never told.
    h.posts.refuse = true;
    h.fakes.threads.runAll();
    settle();
    EXPECT_FALSE(call->answered());
    EXPECT_EQ(h.nodeProbes->pending.size(), 1u);
    // Close finds the stored outcome and answers its call with the cancellation.
    h.nodeProbes->Close();
    settle();
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_EQ(call->answer().code, "ICMP_CANCELLED");
}

TEST_F(NodeProbeCalls, ThreadThatCannotStart)
{
    h.fakes.threads.refuse = true;
    // When no thread can start, the call is answered at once with an error. It leaves neither a
    // stored entry nor a running count behind.
    MethodResponse response = h.callAndWait("probeIcmp", nodeArguments());
    EXPECT_EQ(response.code, "ICMP_UNAVAILABLE");
    EXPECT_EQ(response.message, "无法启动 Windows ICMP 探测线程");
    EXPECT_TRUE(h.nodeProbes->pending.empty());
    EXPECT_EQ(h.nodeProbes->running, 0);
}

TEST_F(NodeProbeCalls, RunningProbesAreBounded)
{
    std::vector<std::shared_ptr<CallRecord>> calls;
    // Fills every running slot with a waiting worker.
    for (int i = 0; i < NodeProbeDispatchState::kMaxRunning; ++i)
        calls.push_back(h.call("probeIcmp", nodeArguments()));
    // One call beyond kMaxRunning is refused with the same message as a thread that cannot start.
    // The waiting calls stay unanswered.
    MethodResponse refused = h.callAndWait("probeIcmp", nodeArguments());
    EXPECT_EQ(refused.code, "ICMP_UNAVAILABLE");
    EXPECT_EQ(refused.message, "无法启动 Windows ICMP 探测线程");
    for (const auto &call : calls)
        EXPECT_FALSE(call->answered());
    // A finished worker makes room, even before its answer is delivered.
    h.fakes.threads.runNext();
    // The new call is accepted: it is still waiting rather than answered with a refusal.
    EXPECT_FALSE(h.call("probeIcmp", nodeArguments())->answered());
}

} // namespace

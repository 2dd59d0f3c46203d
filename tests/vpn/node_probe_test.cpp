// Background node probing against the fake service with a fake native side:
// the readers (round state, node list, samples), the summary lines, the round
// scheduling on the manual clock (cold start, consent, interval, once per
// process, resume after a restart), the round-state table, batching and
// failing uploads, the worker limit, and node addresses the ICMP engine
// refuses.

#include "models/startup_config_model.h"
#include "probe_support.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The service writes this line once for each schedule call whose interval is missing, zero or
// negative; AnIntervalBelowOneNeverSchedules counts it to check that each such call is refused on
// its own.
const QString kInvalidInterval = QStringLiteral("[NodeProbeService] probe_interval 无效或为 0，禁止探测上报");
// This line is logged when the stored round has no pending nodes and its interval has not yet
// passed; the service then skips the node-list request, so tests pair this line with an unchanged
// request count.
const QString kFinishedRound = QStringLiteral("[NodeProbeService] 当前轮次已完成且未到间隔，不拉取节点列表");
// The prefix ends in a newline, so the per-node summary follows inside the same log entry;
// summaryLine matches whole entries by this prefix.
const QString kSummaryLog = QStringLiteral("[NodeProbeService] 本轮节点探测汇总（上报结束）：\n");

// Starts from the default startup config and replaces only probeInterval; passing nullopt models a
// config that has no interval at all.
StartupConfigModel configWith(std::optional<qint64> interval)
{
    StartupConfigModel config = StartupConfigModel::defConfig();
    config.probeInterval = interval;
    return config;
}

// Builds the JSON array the fake service returns as its node list, keeping the given order,
// because several tests compare the order in which nodes are probed.
Json ipList(const QStringList &ips)
{
    Json list = Json::array();
    for (const QString &ip : ips)
        list.push_back(ip.toStdString());
    return list;
}

// The summary log line of the round.
QString summaryLine(const LogCapture &log)
{
    // Returns the first entry that starts with the summary prefix, or an empty string if there is
    // none, so a later endsWith check fails instead of reading past the list.
    for (const QString &line : log.lines) {
        if (line.startsWith(kSummaryLog))
            return line;
    }
    return {};
}

// The cases pin down the fromJson rules. roundStartedAt must be a JSON number. It is truncated
// (5.9 becomes 5), must be at least 1 after truncation (0.5 fails), and must fit in qint64 (1e19
// and 2^64-1 both fail). pendingNodeIps must be an array: strings are trimmed, blanks and repeats
// are dropped, and non-strings are skipped.
TEST(NodeProbeReaders, RoundStateFromJson)
{
    struct Case {
        const char *name;
        const char *json;
        std::optional<NodeProbeRoundState> expected;
    };
    const std::vector<Case> cases = {
        {"plain", R"({"roundStartedAt":1700000000000,"pendingNodeIps":["a","b"]})",
         NodeProbeRoundState{1700000000000, {"a", "b"}}},
        {"texts trimmed, blanks, repeats and non-texts left out",
         R"({"roundStartedAt":5.9,"pendingNodeIps":[" a ","", "b", "a", 7, null]})",
         NodeProbeRoundState{5, {"a", "b"}}},
        {"empty pending", R"({"roundStartedAt":1,"pendingNodeIps":[]})", NodeProbeRoundState{1, {}}},
        {"start 0", R"({"roundStartedAt":0,"pendingNodeIps":[]})", std::nullopt},
        {"start below 1 after truncation", R"({"roundStartedAt":0.5,"pendingNodeIps":[]})", std::nullopt},
        {"start as text", R"({"roundStartedAt":"1","pendingNodeIps":[]})", std::nullopt},
        {"pending missing", R"({"roundStartedAt":1})", std::nullopt},
        {"pending not a list", R"({"roundStartedAt":1,"pendingNodeIps":"a"})", std::nullopt},
        {"not an object", R"([1])", std::nullopt},
        {"start beyond the integer range", R"({"roundStartedAt":1e19,"pendingNodeIps":[]})", std::nullopt},
        {"start 2^64-1", R"({"roundStartedAt":18446744073709551615,"pendingNodeIps":[]})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NodeProbeRoundState::fromJson(Json::parse(c.json)), c.expected);
    }
    // The two keys must come out in this order, because the comparison is on the dumped text of an
    // ordered_json.
    EXPECT_EQ(NodeProbeRoundState({7, {"a", "b"}}).toJson().dump(),
              R"({"roundStartedAt":7,"pendingNodeIps":["a","b"]})");
}

TEST(NodeProbeReaders, NodeListKeepsDistinctAddressesInOrder)
{
    const Json data = Json::parse(R"([" 192.0.2.1 ", "192.0.2.1", "2001:db8::1", "", 5, null, "not-an-ip",
        "1.2.3", "192.0.2.256", "01.2.3.4", "fe80::1%eth0", "example.com", "198.51.100.2", "2001:DB8::1"])");
    EXPECT_EQ(NodeProbeNodeList::parse(&data),
              (QStringList{"192.0.2.1", "2001:db8::1", "198.51.100.2", "2001:DB8::1"}));
    const Json empty = Json::array();
    // An empty array is a valid, empty list, which is different from the nullopt returned for a
    // non-array or a null pointer.
    EXPECT_EQ(NodeProbeNodeList::parse(&empty), QStringList{});
    for (const Json &notList : {Json::object(), Json("192.0.2.1"), Json(nullptr)})
        EXPECT_EQ(NodeProbeNodeList::parse(&notList), std::nullopt) << notList.dump();
    EXPECT_EQ(NodeProbeNodeList::parse(nullptr), std::nullopt);
}

TEST(NodeProbeReaders, SampleValidation)
{
    // Every sample gets the same ms, so only the seq values decide validity.
    auto withSeqs = [](std::vector<int> seqs) {
        std::vector<NodeProbeSample> samples;
        for (int seq : seqs)
            samples.push_back(NodeProbeSample{seq, 5});
        return Samples(samples);
    };
    struct Case {
        const char *name;
        Samples samples;
        bool valid;
    };
    // A valid set has exactly ten samples whose seqs are 1 to 10, each once and in any order. Lost
    // samples still count, and an absent set is invalid.
    const std::vector<Case> cases = {
        {"ten answered", tenSamples(), true},
        {"ten lost", tenSamples(0), true},
        {"out of order", withSeqs({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), true},
        {"a repeated seq", withSeqs({1, 2, 3, 4, 5, 6, 7, 8, 9, 9}), false},
        {"nine", withSeqs({1, 2, 3, 4, 5, 6, 7, 8, 9}), false},
        {"eleven", withSeqs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}), false},
        {"seq 0", withSeqs({0, 2, 3, 4, 5, 6, 7, 8, 9, 10}), false},
        {"seq 11", withSeqs({1, 2, 3, 4, 5, 6, 7, 8, 9, 11}), false},
        {"none", std::nullopt, false},
        {"empty", withSeqs({}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NodeProbeService::_isValidSamples(c.samples), c.valid) << c.name;
}

// A display line is the address, a full-width colon, then the status. No samples gives the
// probe-failure text, whatever the other fields hold. The third field selects pending (nullopt),
// succeeded (true) or failed (false). The fourth field, when true, replaces that choice with the
// stopped-uploading text.
TEST(NodeProbeSummary, DisplayTexts)
{
    // Starting from ten lost samples and filling in two gives 2/10 answered, with an average over
    // the answered ones only: (10 + 11) / 2 = 10.5, shown with one decimal.
    std::vector<NodeProbeSample> mixed = *tenSamples(0);
    mixed[0].ms = 10;
    mixed[3].ms = 11;
    std::vector<NodeProbeSample> even = *tenSamples(10, 12);
    struct Case {
        NodeProbeDisplayResult entry;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {{"192.0.2.1", std::nullopt, std::nullopt, false}, "192.0.2.1：原生探测失败，待下次重试"},
        {{"192.0.2.1", tenSamples(0), true, false}, "192.0.2.1：0/10 包成功，上报成功"},
        {{"192.0.2.1", mixed, std::nullopt, false}, "192.0.2.1：2/10 包成功，平均 10.5 ms，待上报"},
        {{"192.0.2.1", even, false, false}, "192.0.2.1：10/10 包成功，平均 12.0 ms，上报失败"},
        {{"192.0.2.1", even, true, false}, "192.0.2.1：10/10 包成功，平均 12.0 ms，上报成功"},
        {{"192.0.2.1", even, std::nullopt, true}, "192.0.2.1：10/10 包成功，平均 12.0 ms，本轮已停止上报"},
        {{"192.0.2.1", tenSamples(0), false, true}, "192.0.2.1：0/10 包成功，本轮已停止上报"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.entry.toDisplayText(), QString::fromUtf8(c.expected));
}

// --- scheduling ---------------------------------------------------------------------------

TEST(NodeProbeSchedule, AnIntervalBelowOneNeverSchedules)
{
    // A missing interval, 0 and -5 all take the refusing path. Each of the two schedule calls logs
    // once, and no node list is fetched even 60 s past the cold start.
    for (std::optional<qint64> interval :
         {std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(-5)}) {
        // -999 only labels the missing-interval case in the trace output.
        SCOPED_TRACE(interval ? *interval : -999);
        ProbeWorld world;
        ASSERT_TRUE(world.started);
        auto probing = world.makeService();
        probing->markColdStart();
        runSync(probing->schedule(configWith(interval)));
        runSync(probing->schedule(configWith(interval)));
        EXPECT_EQ(world.log.count(kInvalidInterval), 2);
        world.clock.advance(60s);
        spin(20);
        EXPECT_EQ(world.nodeRequests(), 0);
        // Nothing was marked as scheduled: a valid interval still schedules.
        Pending<void> later(probing->schedule(configWith(3600)));
        EXPECT_TRUE(world.advanceUntil([&] { return world.nodeRequests() == 1; }));
        EXPECT_TRUE(world.finish(later));
    }
}

// The wait before the round is 30 s minus the time since the first cold-start mark, floored at
// zero: 10 s gives 20 s, while 30 s and 40 s give no wait.
TEST(NodeProbeSchedule, TheRoundStartsThirtySecondsAfterTheColdStart)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds sinceColdStart;
        std::chrono::milliseconds expectedWait;
    };
    for (const Case &c : {Case{"10 s after", 10s, 20s}, Case{"just now", 0ms, 30s}, Case{"40 s after", 40s, 0ms},
                          Case{"exactly 30 s after", 30s, 0ms}}) {
        SCOPED_TRACE(c.name);
        ProbeWorld world;
        ASSERT_TRUE(world.started);
        auto probing = world.makeService();
        probing->markColdStart();
        world.clock.advance(c.sinceColdStart);
        // Only the first mark counts. If this second mark reset the cold start, the expected waits
        // would all be 30 s.
        probing->markColdStart(); // later marks change nothing
        Pending<void> scheduled(probing->schedule(configWith(3600)));
        if (c.expectedWait > 0ms) {
            // The clock stops 1 ms short of the due time to show that no request goes out early;
            // the last millisecond then releases it.
            world.clock.advance(c.expectedWait - 1ms);
            spin(30);
            EXPECT_EQ(world.nodeRequests(), 0);
            world.clock.advance(1ms);
        }
        EXPECT_TRUE(waitUntil([&] { return world.nodeRequests() == 1; }));
        EXPECT_TRUE(world.finish(scheduled));
        // With the node list left as ProbeWorld provides it, the round ends by logging that it has
        // nothing to probe.
        EXPECT_TRUE(world.log.has(QStringLiteral("[NodeProbeService] 本轮没有需要探测的节点")));
    }
}

TEST(NodeProbeSchedule, OneRoundPerProcessAndOnlyWithConsent)
{
    ProbeWorld world;
    ASSERT_TRUE(world.started);
    auto probing = world.makeService();
    probing->markColdStart();
    world.clock.advance(40s);
    // Consent is read when the round runs, not when it is scheduled. The round started here stops
    // at the consent check without fetching a node list.
    runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), false));
    Pending<void> first(probing->schedule(configWith(3600)));
    EXPECT_TRUE(world.finish(first));
    EXPECT_TRUE(world.log.has(QStringLiteral("[NodeProbeService] 用户未同意隐私协议，跳过节点探测")));
    EXPECT_EQ(world.nodeRequests(), 0);

    // The process had its one round, even though it stopped at the consent.
    runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), true));
    // Granting consent again does not help, because the refused round still used up this process's
    // single round.
    runSync(probing->schedule(configWith(3600)));
    spin(20);
    EXPECT_EQ(world.nodeRequests(), 0);

    // The next process, with consent.
    auto next = world.makeService();
    next->markColdStart();
    world.clock.advance(30s);
    world.nodeList = ipList({"192.0.2.1"});
    world.probes.answerAtOnce = [](const QString &) { return tenSamples(); };
    Pending<void> round(next->schedule(configWith(3600)));
    EXPECT_TRUE(world.finish(round));
    EXPECT_EQ(world.nodeRequests(), 1);
    EXPECT_EQ(world.uploadedIps(), (std::vector<QStringList>{{"192.0.2.1"}}));
    Pending<void> again(next->schedule(configWith(3600)));
    // After the round, schedule returns a task that is already finished and fetches nothing.
    EXPECT_TRUE(again.done());
    EXPECT_EQ(world.nodeRequests(), 1);
}

TEST(NodeProbeSchedule, AnUnfinishedRoundResumesAfterARestartAndANewOneFollowsTheInterval)
{
    auto store = memoryStore();
    ProbeWorld world(store);
    ASSERT_TRUE(world.started);
    world.nodeList = ipList({"192.0.2.1", "192.0.2.2", "192.0.2.3"});
    // The round start is recorded when the round begins, which is after the 30 s cold-start wait,
    // so it is 30000 ms past the current time.
    const qint64 firstStart = world.now() + 30000;

    // First process: the second node's probe fails.
    world.probes.answerAtOnce = [](const QString &ip) {
        return ip == QStringLiteral("192.0.2.2") ? Samples() : tenSamples();
    };
    {
        auto probing = world.makeService();
        probing->markColdStart();
        world.clock.advance(30s);
        Pending<void> round(probing->schedule(configWith(3600)));
        ASSERT_TRUE(world.finish(round));
        EXPECT_TRUE(
            world.log.has(QStringLiteral("[NodeProbeService] 节点 192.0.2.2 原生探测结果无效，保留待下次重试")));
    }
    EXPECT_EQ(world.storedRound(), (NodeProbeRoundState{firstStart, {"192.0.2.2"}}));

    // After a restart within the interval only the pending node is probed,
    // in the same round.
    world.clock.advance(10min);
    world.probes.calls.clear();
    world.probes.answerAtOnce = [](const QString &) { return tenSamples(); };
    {
        auto probing = world.makeService();
        probing->markColdStart();
        world.clock.advance(30s);
        Pending<void> round(probing->schedule(configWith(3600)));
        ASSERT_TRUE(world.finish(round));
    }
    // The node list is fetched again, but only the pending node is probed. Once it succeeds the
    // pending list is empty and the start time stays the same.
    EXPECT_EQ(world.probes.probedIps(), QStringList{"192.0.2.2"});
    EXPECT_EQ(world.storedRound(), (NodeProbeRoundState{firstStart, {}}));

    // The finished round: no node list until the interval has passed.
    {
        auto probing = world.makeService();
        probing->markColdStart();
        world.clock.advance(30s);
        Pending<void> round(probing->schedule(configWith(3600)));
        ASSERT_TRUE(world.finish(round));
        EXPECT_TRUE(world.log.has(kFinishedRound));
    }
    // The third process reuses the finished round and makes no request, so the count stays at the
    // two fetches made by the first two processes.
    EXPECT_EQ(world.nodeRequests(), 2);

    // Once the interval has passed a new round probes every node.
    world.clock.advance(1h);
    world.probes.calls.clear();
    {
        auto probing = world.makeService();
        probing->markColdStart();
        world.clock.advance(30s);
        const qint64 secondStart = world.now();
        Pending<void> round(probing->schedule(configWith(3600)));
        ASSERT_TRUE(world.finish(round));
        EXPECT_EQ(world.probes.probedIps(), (QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.3"}));
        ASSERT_TRUE(world.storedRound().has_value());
        EXPECT_EQ(world.storedRound()->roundStartedAt, secondStart);
        EXPECT_TRUE(world.storedRound()->pendingNodeIps.isEmpty());
    }
    EXPECT_EQ(world.nodeRequests(), 3);
}

// --- the round --------------------------------------------------------------------------

TEST(NodeProbeRound, StoredRoundStates)
{
    // The interval passed to _run below is 86400 s. A round started 24 * hour earlier is therefore
    // exactly one interval old, and that case expects a new round, so an age equal to the interval
    // counts as expired.
    const qint64 hour = 3600 * 1000;
    struct Case {
        const char *name;
        std::function<QString(qint64 now)> stored; // empty text: none
        QStringList fetched;
        qint64 nodeListCode;
        int nodeRequests;
        QStringList probed;
        // The stored round afterwards, relative to now (nullopt: no key).
        std::function<std::optional<NodeProbeRoundState>(qint64 now)> after;
        QString logged;
    };
    // Serialises a round state the way the service stores it, for the cases that seed the store.
    auto state = [](qint64 started, QStringList pending) {
        return QString::fromStdString(NodeProbeRoundState{started, std::move(pending)}.toJson().dump());
    };
    const std::vector<Case> cases = {
        {"no stored round: a new one with the whole list",
         [](qint64) { return QString(); },
         {"192.0.2.1", "192.0.2.2"},
         0,
         1,
         {"192.0.2.1", "192.0.2.2"},
         [](qint64 now) {
             return NodeProbeRoundState{now, {}};
         },
         {}},
        {"finished round within the interval: no node list",
         [&](qint64 now) { return state(now - hour, {}); },
         {"192.0.2.1"},
         0,
         0,
         {},
         [&](qint64 now) {
             return NodeProbeRoundState{now - hour, {}};
         },
         kFinishedRound},
        {"pending {a,b} against fetched {b,c}: only b, the old start kept",
         [&](qint64 now) {
             return state(now - hour, {"192.0.2.1", "192.0.2.2"});
         },
         {"192.0.2.2", "192.0.2.3"},
         0,
         1,
         {"192.0.2.2"},
         [&](qint64 now) {
             return NodeProbeRoundState{now - hour, {}};
         },
         {}},
        {"expired round: a new one",
         [&](qint64 now) { return state(now - 24 * hour, {"192.0.2.1"}); },
         {"192.0.2.2", "192.0.2.3"},
         0,
         1,
         {"192.0.2.2", "192.0.2.3"},
         [](qint64 now) {
             return NodeProbeRoundState{now, {}};
         },
         {}},
        {"corrupt text: discarded with a log line",
         [](qint64) { return QStringLiteral("{not json"); },
         {},
         5000,
         1,
         {},
         [](qint64) { return std::nullopt; },
         QStringLiteral("[NodeProbeService] 读取节点探测轮次失败，已丢弃损坏状态：")},
        {"unreadable state: discarded",
         [](qint64) { return QStringLiteral(R"({"roundStartedAt":0})"); },
         {},
         5000,
         1,
         {},
         [](qint64) { return std::nullopt; },
         {}},
        {"node list refused: the stored round stays",
         [&](qint64 now) { return state(now - hour, {"192.0.2.1"}); },
         {},
         5000,
         1,
         {},
         [&](qint64 now) {
             return NodeProbeRoundState{now - hour, {"192.0.2.1"}};
         },
         QStringLiteral("[NodeProbeService] 获取节点列表失败，code=5000，message=busy")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeWorld world;
        ASSERT_TRUE(world.started);
        const qint64 now = world.now();
        // An empty text from the case means nothing is written to the store before the run.
        if (const QString text = c.stored(now); !text.isEmpty())
            world.storeRound(text);
        world.nodeList = ipList(c.fetched);
        world.nodeListCode = c.nodeListCode;
        world.probes.answerAtOnce = [](const QString &) { return tenSamples(); };
        auto probing = world.makeService();
        Pending<void> run(probing->_run(86400));
        ASSERT_TRUE(world.finish(run));
        EXPECT_EQ(world.nodeRequests(), c.nodeRequests);
        EXPECT_EQ(world.probes.probedIps(), c.probed);
        EXPECT_EQ(world.storedRound(), c.after(now));
        // When no round should remain, the stored key must be empty as well, not just left holding
        // text that cannot be read.
        if (!c.after(now)) {
            EXPECT_TRUE(SPUtils::getString(NodeProbeService::kRoundStateKey).isEmpty());
        }
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(world.log.hasStartingWith(c.logged)) << world.log.lines.join('\n').toStdString();
        }
    }
}

// The replies are used in order. The first batch gets the success, and the second batch gets all
// three failures, one for each attempt.
TEST(NodeProbeRound, BatchesByCompletionTimeAndStopsUploadingAfterAFailedBatch)
{
    ProbeWorld world;
    ASSERT_TRUE(world.started);
    const QStringList ips{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"};
    // The stored start lies 1000 ms in the past so it can be told apart from the report's
    // probe_time, which is checked below.
    const qint64 started = world.now() - 1000;
    world.storeRound(NodeProbeRoundState{started, ips});
    // The second batch fails all three attempts.
    world.probeReplies = {ServiceReply::ok(), ServiceReply::withCode(5001, QStringLiteral("down")),
                          ServiceReply::withCode(5001, QStringLiteral("down")),
                          ServiceReply::withCode(5001, QStringLiteral("down"))};
    auto probing = world.makeService();
    // Before any probe has finished, the summary is a placeholder text; while probes are running
    // with none finished, it is a different text.
    EXPECT_EQ(probing->probeSummary(), QStringLiteral("暂无正式探测结果"));
    const qint64 roundBegin = world.now();
    Pending<void> round(probing->_probeAndUpload(NodeProbeRoundState{started, ips}));
    // All four probes run at once because four is below the fifty-worker limit.
    ASSERT_TRUE(waitUntil([&] { return world.probes.calls.size() == 4; }));
    EXPECT_EQ(probing->probeSummary(), QStringLiteral("探测中，暂无完成节点"));

    // Finished at 0 ms and 300 ms: one batch when the first one's 500 ms are up.
    world.probes.answer("192.0.2.1", tenSamples(10, 20));
    world.clock.advance(300ms);
    world.probes.answer("192.0.2.2", tenSamples(0));
    world.clock.advance(199ms);
    spin(20);
    EXPECT_TRUE(world.uploads().empty());
    world.clock.advance(1ms);
    ASSERT_TRUE(
        waitUntil([&] { return probing->displayResults().size() == 2 && probing->displayResults()[0].uploaded; }));
    EXPECT_EQ(world.uploadedIps(), (std::vector<QStringList>{{"192.0.2.1", "192.0.2.2"}}));
    // A successful upload removes its nodes from the stored pending list and keeps the round's
    // start time.
    EXPECT_EQ(world.storedRound(), (NodeProbeRoundState{started, {"192.0.2.3", "192.0.2.4"}}));

    // Finished at 700 ms: the next batch, which fails after waits of 1 s and 2 s.
    world.clock.advance(200ms);
    world.probes.answer("192.0.2.3", tenSamples());
    world.clock.advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return world.uploads().size() == 2; }));
    spin(20);
    world.clock.advance(999ms);
    spin(20);
    EXPECT_EQ(world.uploads().size(), 2u);
    world.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return world.uploads().size() == 3; }));
    spin(20);
    world.clock.advance(1999ms);
    spin(20);
    EXPECT_EQ(world.uploads().size(), 3u);
    world.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return world.uploads().size() == 4; }));
    ASSERT_TRUE(
        waitUntil([&] { return world.log.count(QStringLiteral("[NodeProbeService] 上报节点探测结果失败")) == 3; }));
    EXPECT_TRUE(
        world.log.has(QStringLiteral("[NodeProbeService] 上报节点探测结果失败，attempt=3/3，code=5001，message=down")));

    // A later probe is not uploaded.
    world.probes.answer("192.0.2.4", tenSamples());
    ASSERT_TRUE(world.finish(round));
    EXPECT_EQ(world.uploads().size(), 4u);
    EXPECT_EQ(world.storedRound(), (NodeProbeRoundState{started, {"192.0.2.3", "192.0.2.4"}}));
    EXPECT_EQ(probing->probeSummary(), QStringLiteral("192.0.2.1：10/10 包成功，平均 20.0 ms，上报成功\n"
                                                      "192.0.2.2：0/10 包成功，上报成功\n"
                                                      "192.0.2.3：10/10 包成功，平均 12.0 ms，上报失败\n"
                                                      "192.0.2.4：10/10 包成功，平均 12.0 ms，本轮已停止上报"));
    const QString summary = summaryLine(world.log);
    EXPECT_TRUE(summary.endsWith(QStringLiteral("ms，已尝试节点=3，成功节点=2，未成功节点=1")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("\n上报总耗时：")));

    // The report: its keys in order, the samples and the user's data.
    const Json first = world.uploads()[0][0];
    std::vector<std::string> keys;
    for (const auto &[key, value] : first.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"probe_time", "node_ip", "protocol", "probe_data", "user_data"}));
    EXPECT_EQ(first["protocol"], "icmp");
    // probe_time is the time this round began, not the stored roundStartedAt.
    EXPECT_EQ(first["probe_time"], roundBegin);
    EXPECT_EQ(first["probe_data"].size(), 10u);
    EXPECT_EQ(first["probe_data"][0], (Json{{"seq", 1}, {"ms", 20}}));
    EXPECT_EQ(first["user_data"], kUserData.toJson());
    // A lost sample's ms is sent as JSON null.
    EXPECT_TRUE(world.uploads()[0][1]["probe_data"][0]["ms"].is_null());
    // The user data is looked up once for the whole round, even though two batches were built.
    EXPECT_EQ(world.lookups, 1);
}

TEST(NodeProbeRound, AtMostFiftyProbesInFlight)
{
    struct Case {
        int nodes;
        int workers;
    };
    // The number of workers is the smaller of the node count and fifty, and each case checks both
    // sides of that limit.
    for (const Case &c : {Case{120, 50}, Case{3, 3}, Case{50, 50}}) {
        SCOPED_TRACE(c.nodes);
        ProbeWorld world;
        ASSERT_TRUE(world.started);
        QStringList ips;
        for (int i = 0; i < c.nodes; ++i)
            ips.append(QStringLiteral("10.0.%1.%2").arg(i / 200).arg(i % 200 + 1));
        auto probing = world.makeService();
        Pending<void> round(probing->_probeAndUpload(NodeProbeRoundState{world.now(), ips}));
        ASSERT_TRUE(waitUntil([&] { return world.probes.inFlight == c.workers; }));
        // Workers take nodes in list order, so the first wave is the first c.workers addresses.
        EXPECT_EQ(world.probes.probedIps(), ips.mid(0, c.workers));
        // Each finished probe lets its worker take the next node.
        for (int i = 0; i < c.nodes; ++i) {
            world.probes.answer(ips[i], std::nullopt);
            // For 120 nodes, the number in flight stays at 50 until 71 probes have been answered,
            // then falls by one with each answer. This shows that a worker picks up its next node
            // as soon as its probe finishes.
            EXPECT_EQ(world.probes.inFlight, std::min(c.workers, c.nodes - i - 1));
        }
        ASSERT_TRUE(world.finish(round));
        EXPECT_EQ(world.probes.maxInFlight, c.workers);
        EXPECT_EQ(world.probes.probedIps(), ips);
        // Every probe failed: nothing was uploaded.
        EXPECT_TRUE(world.uploads().empty());
        // When nothing was uploaded, the summary ends by saying that no upload request was made
        // instead of giving a duration.
        EXPECT_TRUE(summaryLine(world.log).endsWith(QStringLiteral("\n上报总耗时：未发起接口上报")));
    }
}

TEST(NodeProbeRound, AnAddressTheIcmpEngineRefusesLeavesTheRound)
{
    ProbeWorld world;
    ASSERT_TRUE(world.started);
    world.nodeList = ipList({"2001:db8::1", "192.0.2.1"});
    world.probes.answerAtOnce = [](const QString &) { return Samples(); };
    auto probing = world.makeService();
    Pending<void> run(probing->_run(3600));
    ASSERT_TRUE(world.finish(run));
    // value_or keeps this line from throwing when no round was stored; the comparison on the next
    // line then fails instead.
    const qint64 started = world.storedRound().value_or(NodeProbeRoundState{}).roundStartedAt;
    // The IPv4 node failed and stays; the IPv6 one is recorded as failed.
    EXPECT_EQ(world.storedRound(), (NodeProbeRoundState{started, {"192.0.2.1"}}));
    EXPECT_EQ(probing->probeSummary(), QStringLiteral("2001:db8::1：原生探测失败，待下次重试\n"
                                                      "192.0.2.1：原生探测失败，待下次重试"));
    EXPECT_TRUE(world.uploads().empty());

    // The next start within the interval probes the IPv4 node only; once it
    // is reported the round is complete.
    world.probes.calls.clear();
    world.probes.answerAtOnce = [](const QString &) { return tenSamples(); };
    auto next = world.makeService();
    Pending<void> again(next->_run(3600));
    ASSERT_TRUE(world.finish(again));
    EXPECT_EQ(world.probes.probedIps(), QStringList{"192.0.2.1"});
    EXPECT_EQ(world.storedRound(), (NodeProbeRoundState{started, {}}));
}

} // namespace

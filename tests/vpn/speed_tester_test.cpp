// The speed tester: latency statistics and quality words, the connect series
// on loopback (a listener, a refused port, a port that never answers) on the
// manual clock, the timed lookups with their limit, the network type.

#include "reach_support.h"

#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "vpn/speed_tester.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <map>

using namespace std::chrono_literals;
using vrel::async::CancelToken;
using vrel::async::Completion;

namespace {

// Moves the manual clock in small steps, delivering what each step makes
// ready, until `pending` has ended; gives the time that took.
template<typename T>
qint64 driveUntilDone(Pending<T> &pending, vrel::async::ManualClock &clock, std::chrono::milliseconds step = 50ms,
                      qint64 limitMs = 60'000)
{
    // Starts by settling the event loop up to 200 times without moving the clock, so a task that
    // needs no timer ends at 0 ms. After that, each step advances the clock and settles up to 20
    // times. The loop stops once the task is done or limitMs of manual time has passed. With 50 ms
    // steps the returned time is a multiple of 50, for example 1000 for five 200 ms pauses.
    const qint64 started = clock.monotonicMs();
    for (int round = 0; round < 200 && !pending.done(); ++round)
        settle();
    while (!pending.done() && clock.monotonicMs() - started < limitMs) {
        clock.advance(step);
        // A connect on loopback answers through the event loop.
        for (int round = 0; round < 20 && !pending.done(); ++round)
            settle();
    }
    return clock.monotonicMs() - started;
}

// clock is declared before useClock, so it exists when the ScopedClock installs it and outlives it
// when the test ends. LogLines collects the debug lines with record_log switched on.
class SpeedTesterTest : public ::testing::Test {
protected:
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    LogLines log;
};

} // namespace

// -1 marks a lost attempt. For {30,-1,50,-1,40} the samples are 30, 50 and 40: avg 40, min 30, max
// 50, and a loss of 2 out of 5 attempts, or 40%. The expected jitters match the mean absolute
// difference of consecutive samples, here (20+10)/2 = 15. With nothing answered, every statistic
// is -1.
TEST(LatencyStatistics, FromAttempts)
{
    struct Case {
        const char *name;
        std::vector<qint64> attempts;
        qint64 avg, min, max, jitter;
        int loss, successes;
        QString quality;
    };
    const Case cases[] = {
        {"three samples, two lost", {30, -1, 50, -1, 40}, 40, 30, 50, 15, 40, 3, "差"},
        {"one sample: no jitter", {-1, 25, -1, -1, -1}, 25, 25, 25, 0, 80, 1, "差"},
        {"nothing answered", {-1, -1, -1, -1, -1}, -1, -1, -1, -1, 100, 0, "不可用"},
        {"four of five, small jitter", {40, 42, 38, 41, -1}, 40, 38, 42, 3, 20, 4, "差"},
        {"all five good", {20, 22, 21, 23, 20}, 21, 20, 23, 2, 0, 5, "良好"},
        // Loopback and LAN peers answer within the millisecond.
        {"0 ms connects are samples", {0, 0, 1, 0, 0}, 0, 0, 1, 0, 0, 5, "良好"},
        {"mean and jitter truncated", {10, 13, 11, 16, 10}, 12, 10, 16, 4, 0, 5, "良好"},
        {"the sample limit is inclusive", {9998, 9999, -1, -1, -1}, 9998, 9998, 9998, 0, 80, 1, "差"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LatencyResult result = LatencyResult::fromAttempts(c.attempts);
        EXPECT_EQ(result.avg, c.avg);
        EXPECT_EQ(result.min, c.min);
        EXPECT_EQ(result.max, c.max);
        EXPECT_EQ(result.jitter, c.jitter);
        EXPECT_EQ(result.packetLoss, c.loss);
        EXPECT_EQ(result.totalCount, 5);
        EXPECT_EQ(result.successCount, c.successes);
        EXPECT_EQ(int(result.samples.size()), c.successes);
        EXPECT_EQ(result.quality(), c.quality);
    }
    EXPECT_EQ(LatencyResult::fromAttempts({30, -1, 50, -1, 40}).samples, (std::vector<qint64>{30, 50, 40}));
    EXPECT_EQ(LatencyResult::fromAttempts({30, -1, 50, -1, 40}).toString(),
              "avg: 40 ms, min: 30 ms, max: 50 ms, jitter: 15 ms, packetLoss: 40%, quality: 差");
}

// The quality is "良好" when avg is below 150, jitter below 60 and loss below 5. It is "一般" when avg
// is below 300, jitter below 120 and loss below 20. Anything else is "差". Each case sits one step
// on either side of a limit.
TEST(LatencyStatistics, QualityBoundaries)
{
    struct Case {
        qint64 avg, jitter;
        int loss;
        QString quality;
    };
    const Case cases[] = {
        {149, 59, 4, "良好"},   {150, 0, 0, "一般"}, {0, 60, 0, "一般"}, {0, 0, 5, "一般"},
        {299, 119, 19, "一般"}, {300, 0, 0, "差"},   {0, 120, 0, "差"},  {0, 0, 20, "差"},
    };
    for (const Case &c : cases) {
        // Packs the three inputs into one traced number; for example 299, 119 and 19 give 300209.
        SCOPED_TRACE(c.avg * 1000 + c.jitter * 10 + c.loss);
        LatencyResult result;
        result.avg = c.avg;
        result.min = result.max = c.avg;
        result.jitter = c.jitter;
        result.packetLoss = c.loss;
        result.totalCount = 5;
        result.successCount = 4;
        EXPECT_EQ(result.quality(), c.quality);
    }
    // With no successful attempt the word is "不可用" whatever avg holds.
    LatencyResult none;
    none.successCount = 0;
    none.avg = 10;
    EXPECT_EQ(none.quality(), "不可用");
}

// A successful lookup of up to 1000 ms is "良好" and up to 3000 ms is "一般". Above 3000 ms it is "慢",
// and only then is it slow. A failed lookup is "失败" and never slow.
TEST(DnsQuality, WordsSlownessAndText)
{
    struct Case {
        bool success;
        qint64 delay;
        QString word;
        bool slow;
    };
    const Case cases[] = {
        {true, 0, "良好", false},    {true, 1000, "良好", false}, {true, 1001, "一般", false},
        {true, 3000, "一般", false}, {true, 3001, "慢", true},    {false, -1, "失败", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay);
        // The fields are name, success, delay in ms, addresses and an optional error.
        DnsResolutionResult result{QStringLiteral("a.test"), c.success, c.delay, {}, std::nullopt};
        EXPECT_EQ(result.qualityWord(), c.word);
        EXPECT_EQ(result.isSlow(), c.slow);
    }
    EXPECT_EQ((DnsResolutionResult{"a.test", true, 12, {"10.0.0.1", "::1"}, std::nullopt}.toString()),
              "a.test: 12ms, 良好, 10.0.0.1, ::1");
    EXPECT_EQ((DnsResolutionResult{"b.test", false, -1, {}, QStringLiteral("Host not found")}.toString()),
              "b.test: 失败 (Host not found)");
}

// The injected connect returns at once, so all elapsed time comes from the tester's pauses. The
// attempts start at 0, 200, 400, 600 and 800 ms, and each receives a limit of 1800 ms.
TEST_F(SpeedTesterTest, ASeriesIsFiveConnectsEachFollowedByAPause)
{
    std::vector<qint64> script{30, -1, 50, -1, 40};
    std::vector<std::pair<QString, quint16>> asked;
    std::vector<qint64> askedAt;
    std::vector<std::chrono::milliseconds> limits;
    SpeedTester::Connect connect = [&](QString host, quint16 port,
                                       std::chrono::milliseconds limit) -> QCoro::Task<qint64> {
        asked.emplace_back(host, port);
        askedAt.push_back(clock.monotonicMs());
        limits.push_back(limit);
        // The nth call returns the nth scripted result; at() throws if a sixth call is made.
        const qint64 ms = script.at(asked.size() - 1);
        co_return ms;
    };
    const qint64 start = clock.monotonicMs();
    Pending<LatencyResult> series(SpeedTester::testTcpLatency(QStringLiteral("node.test"), 443, connect));
    const qint64 took = driveUntilDone(series, clock);
    ASSERT_TRUE(series.done());
    EXPECT_EQ(series.value().toString(),
              "avg: 40 ms, min: 30 ms, max: 50 ms, jitter: 15 ms, packetLoss: 40%, quality: 差");
    ASSERT_EQ(asked.size(), 5u);
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i], (std::pair<QString, quint16>{"node.test", 443}));
        EXPECT_EQ(askedAt[i] - start, qint64(i) * 200);
        EXPECT_EQ(limits[i], 1800ms);
    }
    // The pause follows the last attempt too.
    EXPECT_EQ(took, 1000);
}

// Real connects to loopback, driven by the manual clock. The listener never calls accept, but the
// system completes the handshake.
TEST_F(SpeedTesterTest, ConnectsOnLoopback)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    BlackHole silent;

    struct Case {
        const char *name;
        quint16 port;
        int successes;
        QString quality;
        qint64 atLeastMs;
    };
    const Case cases[] = {
        // The manual clock stands still while a connect completes: 0 ms each.
        {"a listener answers every connect", listener.serverPort(), 5, "良好", 1000},
        {"a refused port loses every attempt", closedPort(), 0, "不可用", 1000},
        {"a port that never answers: each attempt ends at its limit", silent.port(), 0, "不可用", 5 * 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a full accept queue the silent case cannot be built, so a failure is recorded
        // and the case skipped.
        if (c.port == silent.port() && !silent.ready()) {
            ADD_FAILURE() << "no silent loopback port on this machine";
            continue;
        }
        Pending<LatencyResult> series(SpeedTester::testTcpLatency(QStringLiteral("127.0.0.1"), c.port));
        const qint64 took = driveUntilDone(series, clock);
        ASSERT_TRUE(series.done());
        const LatencyResult result = series.value();
        EXPECT_EQ(result.successCount, c.successes);
        // Each of the five attempts is worth 20% of the loss.
        EXPECT_EQ(result.packetLoss, 100 - 20 * c.successes);
        EXPECT_EQ(result.quality(), c.quality);
        EXPECT_GE(took, c.atLeastMs);
        if (c.successes > 0) {
            // The manual clock does not move while a real connect completes, so every sample is 0
            // ms.
            EXPECT_EQ(result.avg, 0);
        }
    }
}

// localTarget is read as "host:port". dnsNames is split on commas, trimmed, and stripped of empty
// pieces, so " a.test, b.test ,,c.test" gives three names.
TEST_F(SpeedTesterTest, TheLocalTargetAndTheTestNamesAreSettings)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(writeTestSettings(
        path, {{"speedTest.localTarget", "127.0.0.1:5353"}, {"speedTest.dnsNames", " a.test, b.test ,,c.test"}}));
    AppSettings settings;
    ASSERT_TRUE(settings.load(path));
    ScopedRegistration<AppSettings> useSettings{&settings};

    EXPECT_EQ(SpeedTester::localTarget(), (std::pair<QString, quint16>{"127.0.0.1", 5353}));
    EXPECT_EQ(SpeedTester::dnsTestNames(), (QStringList{"a.test", "b.test", "c.test"}));

    std::vector<std::pair<QString, quint16>> asked;
    SpeedTester::Connect connect = [&](QString host, quint16 port, std::chrono::milliseconds) -> QCoro::Task<qint64> {
        asked.emplace_back(host, port);
        co_return 12;
    };
    // The local test connects to localTarget and logs its average and loss on one line.
    Pending<LatencyResult> local(SpeedTester::testLocalLatency(connect));
    driveUntilDone(local, clock);
    ASSERT_TRUE(local.done());
    EXPECT_EQ(local.value().avg, 12);
    EXPECT_EQ(asked.front(), (std::pair<QString, quint16>{"127.0.0.1", 5353}));
    EXPECT_TRUE(log.anyStartsWith("[SpeedTester] 本地延迟=12ms, 丢包率=0%"));

    // The built-in target: a resolver's address on the DNS port.
    AppSettings builtIn;
    // A default AppSettings, registered over the one above, gives the built-in target on port 53
    // and five test names.
    ScopedRegistration<AppSettings> useBuiltIn{&builtIn};
    EXPECT_EQ(SpeedTester::localTarget().second, 53);
    EXPECT_EQ(SpeedTester::dnsTestNames().size(), 5);
}

// Names are looked up one after another, each timed on the manual clock. A lookup with no answer
// is given up at 5000 ms: it gets delay -1, no addresses, and an error naming the limit.
TEST_F(SpeedTesterTest, LookupsAreTimedAndLimited)
{
    // Each name's answer comes after the scripted milliseconds; "never.test"
    // never answers.
    const std::map<QString, qint64> delays{{"fast.test", 40}, {"slow.test", 3001}, {"bad.test", 10}};
    std::vector<QString> cancelled;
    // Holds every registration returned by onCancel until the test ends.
    std::vector<std::shared_ptr<CancelToken::Registration>> keep;
    SpeedTester::Lookup lookup = [&](QString name, CancelToken cancel) -> QCoro::Task<SpeedTester::LookupAnswer> {
        keep.push_back(std::make_shared<CancelToken::Registration>(
            cancel.onCancel([&cancelled, name] { cancelled.push_back(name); })));
        auto answer = Completion<SpeedTester::LookupAnswer>::create();
        const auto delay = delays.find(name);
        if (delay != delays.end()) {
            SpeedTester::LookupAnswer found;
            if (name == "bad.test")
                found.error = QStringLiteral("Host not found");
            else
                found = {{"10.0.0.7", "fd00::7"}, {"IPv4", "IPv6"}, std::nullopt};
            // The answer is completed on the manual clock after the scripted delay. A name missing
            // from delays, here never.test, is never completed.
            clock.schedule(std::chrono::milliseconds(delay->second), [answer, found] { answer->complete(found); });
        }
        SpeedTester::LookupAnswer result = co_await answer->wait();
        co_return result;
    };

    const qint64 start = clock.monotonicMs();
    Pending<std::vector<DnsResolutionResult>> timing(
        SpeedTester::testDnsResolutionDetailed({"fast.test", "never.test", "slow.test", "bad.test"}, lookup));
    // One-millisecond steps make every timing exact, so the total comes to 8051 ms; 20 000 ms
    // leaves room for the 5000 ms limit.
    driveUntilDone(timing, clock, 1ms, 20'000);
    ASSERT_TRUE(timing.done());
    const std::vector<DnsResolutionResult> results = timing.value();
    ASSERT_EQ(results.size(), 4u);

    EXPECT_EQ(results[0].toString(), "fast.test: 40ms, 良好, 10.0.0.7, fd00::7");
    EXPECT_FALSE(results[1].success);
    EXPECT_EQ(results[1].delayMs, -1);
    EXPECT_TRUE(results[1].addresses.isEmpty());
    EXPECT_TRUE(results[1].error.value_or(QString()).contains("5000 ms"))
        << results[1].error.value_or("none").toStdString();
    EXPECT_EQ(results[2].delayMs, 3001);
    EXPECT_EQ(results[2].qualityWord(), "慢");
    EXPECT_EQ(results[3].toString(), "bad.test: 失败 (Host not found)");
    // One after the other: 40 + 5000 + 3001 + 10.
    EXPECT_EQ(clock.monotonicMs() - start, 8051);
    // The lookup given up at its limit is told to stop.
    EXPECT_EQ(cancelled, std::vector<QString>{"never.test"});

    // A success logs its delay and one line per address with its family. A slow warning appears
    // only above 3000 ms, and a failure line carries the error.
    EXPECT_TRUE(log.lines.contains("✅ DNS解析成功: fast.test (40ms)"));
    EXPECT_TRUE(log.lines.contains("   → fd00::7 [IPv6]"));
    EXPECT_TRUE(log.lines.contains("⚠️ DNS响应较慢: slow.test"));
    EXPECT_FALSE(log.anyStartsWith("⚠️ DNS响应较慢: fast.test"));
    EXPECT_TRUE(log.lines.contains("❌ DNS解析失败: bad.test — 错误: Host not found"));
}

TEST_F(SpeedTesterTest, SuccessLinesOnlyWhileRecording)
{
    // With record_log off, only the success and address lines are dropped; failure lines are still
    // logged.
    runSync(SPUtils::setBool(QStringLiteral("record_log"), false));
    SpeedTester::Lookup lookup = [](QString name, CancelToken) -> QCoro::Task<SpeedTester::LookupAnswer> {
        if (name == "bad.test")
            co_return SpeedTester::LookupAnswer{{}, {}, QStringLiteral("Host not found")};
        co_return SpeedTester::LookupAnswer{{"10.0.0.7"}, {"IPv4"}, std::nullopt};
    };
    // runSync is enough here because both lookups answer at once and no timer is involved.
    const std::vector<DnsResolutionResult> results =
        runSync(SpeedTester::testDnsResolutionDetailed({"good.test", "bad.test"}, lookup));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[0].success);
    EXPECT_FALSE(log.anyStartsWith("✅"));
    EXPECT_FALSE(log.anyStartsWith("   → "));
    EXPECT_TRUE(log.lines.contains("❌ DNS解析失败: bad.test — 错误: Host not found"));
}

TEST_F(SpeedTesterTest, TheSystemResolverFindsLoopbackNames)
{
    const SpeedTester::LookupAnswer answer =
        runSync(SpeedTester::systemLookup(QStringLiteral("localhost"), CancelToken()));
    ASSERT_FALSE(answer.error) << answer.error->toStdString();
    ASSERT_FALSE(answer.addresses.isEmpty());
    EXPECT_EQ(answer.addresses.size(), answer.families.size());
    const qsizetype v4 = answer.addresses.indexOf(QStringLiteral("127.0.0.1"));
    if (v4 >= 0) {
        EXPECT_EQ(answer.families.at(v4), "IPv4");
    }

    // Given up before the resolver answers: the lookup ends at once.
    CancelToken cancel;
    Pending<SpeedTester::LookupAnswer> pending(SpeedTester::systemLookup(QStringLiteral("localhost"), cancel));
    // Cancelling right after the start ends the lookup with an error. waitUntil waits in real
    // time, not on the manual clock.
    cancel.cancel();
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    EXPECT_TRUE(pending.value().error.has_value());
}

// "wifi" wins even when listed after "ethernet", while "vpn" and "other" share "其他网络". Each answer
// is also logged.
TEST_F(SpeedTesterTest, NetworkTypeLabels)
{
    ScopedConnectivity connectivity;
    struct Case {
        QStringList kinds;
        QString label;
    };
    const Case cases[] = {
        {{"wifi"}, "WiFi"},         {{"ethernet", "wifi"}, "WiFi"}, {{"mobile"}, "移动网络"}, {{"none"}, "无网络"},
        {{"ethernet"}, "有线网络"}, {{"vpn"}, "其他网络"},          {{"other"}, "其他网络"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kinds.join(",").toStdString());
        // The fake is read anew on every call, so changing kinds changes the next answer.
        connectivity.fake.kinds = c.kinds;
        log.lines.clear();
        EXPECT_EQ(runSync(SpeedTester::getNetworkType()), c.label);
        EXPECT_TRUE(log.lines.contains("[SpeedTester] getNetworkType=" + c.label));
    }
}

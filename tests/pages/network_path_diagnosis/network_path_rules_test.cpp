// The network path probe's reply as the library reads it: every malformed
// reply with its message, the measurements (average, chain-breaking jitter),
// the ratings against each region's limits, the joining of two stages and the
// advice.

#include "constant/network_path_diagnosis_config.h"
#include "models/network_path_format_error.h"
#include "models/network_path_probe_result.h"
#include "network_path_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace path_replies;

namespace {

// Every reply in these tests carries this request id; when two stages are joined, the baseline's
// id is the one the result keeps.
const QString kId = QStringLiteral("run-baseline");
const QString kIp = QStringLiteral("223.5.5.5");

// A reply that reads without error: baseline samples all answered at 30 ms. Each malformed case
// below changes exactly one key of it, so the message it gets comes from that one key.
QVariantMap goodReply()
{
    return reply(kId, kIp, uniform(30));
}

// The message of the failure reading `map`, or "" when it is read.
QString failureOf(const QVariantMap &map)
{
    // Only NetworkPathFormatError is caught. Any other exception leaves the test, so an empty
    // result really means the reply was read.
    try {
        NetworkPathProbeResult::fromNative(map);
    } catch (const NetworkPathFormatError &failure) {
        return failure.message();
    }
    return QString();
}

// The reply with one key of the first sample changed (an invalid QVariant
// removes it).
QVariantMap withSample(const QVariantMap &sample)
{
    // QVariantMap::value returns a copy, so the sample list and the baseline map must each be
    // written back in turn. Otherwise the change would never reach the reply.
    QVariantMap map = goodReply();
    QVariantMap base = map.value(QStringLiteral("baseline")).toMap();
    QVariantList list = base.value(QStringLiteral("samples")).toList();
    list[0] = sample;
    base.insert(QStringLiteral("samples"), list);
    map.insert(QStringLiteral("baseline"), base);
    return map;
}

// Passing an invalid QVariant drops the key instead of storing it. This lets a case test a sample
// that lacks a field, as well as one that holds a wrong value.
QVariantMap sampleWith(QVariantMap sample, const char *key, const QVariant &value)
{
    if (value.isValid())
        sample.insert(QString::fromLatin1(key), value);
    else
        sample.remove(QString::fromLatin1(key));
    return sample;
}

// The expected packet count is the number of rtts given, so the count always agrees with the
// sample list and only the measurements are under test.
NetworkPathProbeTarget targetOf(const std::vector<std::optional<double>> &rtts)
{
    return NetworkPathProbeTarget::fromNative(target(kIp, samples(rtts)), int(rtts.size()));
}

} // namespace

TEST(NetworkPathRules, EveryMalformedReplyIsRefusedWithItsMessage)
{
    // These are the messages the reader gives. The session message covers every fault in a
    // top-level key: request id, status, packet count and network type.
    const QString session = QStringLiteral("原生检测结果缺少有效会话信息");
    const QString badTarget = QStringLiteral("原生目标结果格式异常");
    const QString shortTarget = QStringLiteral("原生目标结果缺少采样记录");
    const QString notAMap = QStringLiteral("原生单包记录格式异常");
    const QString badValue = QStringLiteral("原生单包延迟、状态或时间戳无效");
    const QString inconsistent = QStringLiteral("原生单包成功与失败字段不一致");
    // Stores the value as given, even an invalid QVariant. "No request id" is therefore a key that
    // holds an invalid value.
    const auto set = [](const char *key, const QVariant &value) {
        QVariantMap map = goodReply();
        map.insert(QString::fromLatin1(key), value);
        return map;
    };
    // Like set, but changes a key inside the baseline target rather than at the top level of the
    // reply.
    const auto setTarget = [](const char *key, const QVariant &value) {
        QVariantMap map = goodReply();
        QVariantMap base = map.value(QStringLiteral("baseline")).toMap();
        base.insert(QString::fromLatin1(key), value);
        map.insert(QStringLiteral("baseline"), base);
        return map;
    };
    // An answered sample at 12 ms. Each per-sample case starts from it and changes one field.
    const QVariantMap ok = success(12);
    QVariantList textSample = uniform(30);
    // The fourth sample becomes text instead of a map. The list keeps its ten entries, so only the
    // sample's type is wrong.
    textSample[3] = QStringLiteral("success");
    struct Case {
        const char *name;
        QVariantMap reply;
        QString message;
    };
    // From these cases: a packet count of 0 or 65536 is refused, and so is one sent as a double or
    // as text. An rtt must be a finite number no smaller than 0. A send time must be an integer no
    // smaller than 0. A success needs a receive time that is not before its send time. A timeout
    // needs a send time and no rtt. send_failed and not_sent must carry no send time. A node is
    // checked against the reply's packet count.
    const std::vector<Case> cases = {
        {"read as it is", goodReply(), QString()},
        {"no request id", set("requestId", QVariant()), session},
        {"empty request id", set("requestId", QString()), session},
        {"request id as a number", set("requestId", 7), session},
        {"unknown status", set("status", QStringLiteral("done")), session},
        {"packet count 0", set("packetCount", 0), session},
        {"packet count 65536", set("packetCount", 65536), session},
        {"packet count as a double", set("packetCount", 10.0), session},
        {"packet count as text", set("packetCount", QStringLiteral("10")), session},
        {"unknown network type", set("networkType", QStringLiteral("vpn")), session},
        {"no baseline", set("baseline", QVariant()), badTarget},
        {"baseline not a map", set("baseline", QVariantList{}), badTarget},
        {"empty ip", setTarget("ip", QString()), badTarget},
        {"samples not a list", setTarget("samples", QVariantMap{}), badTarget},
        {"nine samples for ten packets", setTarget("samples", uniform(30, 9)), shortTarget},
        {"a sample that is text", setTarget("samples", textSample), notAMap},
        {"rtt -0.5", withSample(sampleWith(ok, "rttMs", -0.5)), badValue},
        {"rtt infinite", withSample(sampleWith(ok, "rttMs", std::numeric_limits<double>::infinity())), badValue},
        {"rtt not a number", withSample(sampleWith(ok, "rttMs", std::nan(""))), badValue},
        {"rtt as text", withSample(sampleWith(ok, "rttMs", QStringLiteral("12"))), badValue},
        {"unknown sample status", withSample(sampleWith(ok, "status", QStringLiteral("lost"))), badValue},
        {"send time as a double", withSample(sampleWith(ok, "sentAtMs", double(kSentAt))), badValue},
        {"send time below 0", withSample(sampleWith(ok, "sentAtMs", qlonglong(-1))), badValue},
        {"success without receive time", withSample(sampleWith(ok, "receivedAtMs", QVariant())), inconsistent},
        {"timeout with rtt", withSample(sampleWith(unanswered("timeout"), "rttMs", 5.0)), inconsistent},
        {"send_failed with send time", withSample(sampleWith(unanswered("send_failed"), "sentAtMs", kSentAt)),
         inconsistent},
        {"not_sent with send time", withSample(sampleWith(unanswered("not_sent"), "sentAtMs", kSentAt)), inconsistent},
        {"timeout without send time", withSample(sampleWith(unanswered("timeout"), "sentAtMs", QVariant())),
         inconsistent},
        {"received before sent", withSample(sampleWith(ok, "receivedAtMs", kSentAt - 1)), inconsistent},
        {"a bad node", set("node", target(kIp, uniform(30, 3))), shortTarget},
    };
    // SCOPED_TRACE names the failing case. Comparing std::string lets gtest print both messages as
    // text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.reply).toStdString(), c.message.toStdString());
    }
}

TEST(NetworkPathRules, WhatAReplyMayHold)
{
    // rtt 0 and a whole-number rtt are times; the unread key stays unread.
    QVariantMap zero = withSample(sampleWith(success(0), "rttMs", qlonglong(0)));
    // An rtt given as the integer 0 is accepted and reads as 0.0, so a zero time is not taken as
    // missing.
    const NetworkPathProbeResult read = NetworkPathProbeResult::fromNative(zero);
    EXPECT_EQ(read.baseline().samples().front().rttMs(), 0.0);
    EXPECT_FALSE(read.node().has_value());
    // The network type and packet count come from the keys the reply helper writes.
    EXPECT_EQ(read.networkType(), QStringLiteral("ethernet"));
    EXPECT_EQ(read.packetCount(), 10);

    // A "completed" reply with a packet cut short by the deadline is read,
    // not timed out, and rated incomplete.
    std::vector<std::optional<double>> rtts(10, 20.0);
    QVariantList list = samples(rtts);
    // Only the last of ten packets ends with task_timeout. The reply as a whole stays "completed".
    list[9] = unanswered("task_timeout");
    const NetworkPathProbeResult cut = NetworkPathProbeResult::fromNative(reply(kId, kIp, list));
    EXPECT_FALSE(cut.timedOut());
    EXPECT_FALSE(cut.baseline().hasCompleteExecution());
    EXPECT_EQ(cut.baselineQuality(), NetworkPathQuality::incomplete);

    // "task_timeout" as the reply's status: the baseline timed out; a node
    // in the same reply timed out with it.
    QVariantMap both = reply(kId, kIp, uniform(20), "task_timeout");
    both.insert(QStringLiteral("node"), target(QStringLiteral("203.0.113.7"), uniform(40)));
    const NetworkPathProbeResult timed = NetworkPathProbeResult::fromNative(both);
    EXPECT_TRUE(timed.timedOut());
    EXPECT_TRUE(timed.baselineTimedOut());
    EXPECT_TRUE(timed.nodeTimedOut());
    ASSERT_TRUE(timed.node().has_value());
    EXPECT_EQ(timed.node()->ip(), QStringLiteral("203.0.113.7"));
    // A stage that timed out is rated incomplete even though all its samples arrived, whatever the
    // region's limits.
    EXPECT_EQ(timed.baselineQuality(), NetworkPathQuality::incomplete);
    EXPECT_EQ(timed.nodeQuality(QStringLiteral("日本")), NetworkPathQuality::incomplete);
}

TEST(NetworkPathRules, MeasurementsOfATarget)
{
    struct Case {
        const char *name;
        std::vector<std::optional<double>> rtts;
        std::optional<double> average;
        std::optional<double> jitter;
        int successes;
        NetworkPathStageStatus status;
    };
    const std::optional<double> none;
    // Average: "a gap" gives (10+30+20+40)/4 = 25. Jitter averages the gaps between neighbouring
    // answered packets: |30-10| = 20 and |40-20| = 20 give 20. "steady" has gaps of 2, 2 and 2,
    // giving 2. "no neighbours" has no adjacent answered pair, so its jitter is absent. Every
    // packet answered gives complete, some lost gives partial, and none answered gives failed.
    const std::vector<Case> cases = {
        // The lost packet breaks the chain: pairs (10, 30) and (20, 40) only.
        {"a gap", {10.0, 30.0, none, 20.0, 40.0}, 25.0, 20.0, 4, NetworkPathStageStatus::partial},
        {"steady", {10.0, 12.0, 10.0, 12.0}, 11.0, 2.0, 4, NetworkPathStageStatus::complete},
        {"no neighbours", {none, 10.0, none, 30.0}, 20.0, none, 2, NetworkPathStageStatus::partial},
        {"all lost", std::vector<std::optional<double>>(10, none), none, none, 0, NetworkPathStageStatus::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NetworkPathProbeTarget read = targetOf(c.rtts);
        EXPECT_EQ(read.averageRttMs(), c.average);
        EXPECT_EQ(read.jitterMs(), c.jitter);
        EXPECT_EQ(read.successCount(), c.successes);
        EXPECT_EQ(read.stageStatus(), c.status);
        EXPECT_EQ(read.isComplete(), c.status == NetworkPathStageStatus::complete);
    }
    // Every packet lost, each within its limit: unreachable, not incomplete.
    const NetworkPathProbeTarget lost = targetOf(std::vector<std::optional<double>>(10, none));
    // Each lost packet still ran its full course, so execution counts as complete. With no
    // answers, the rating is unreachable rather than incomplete.
    EXPECT_TRUE(lost.hasCompleteExecution());
    EXPECT_EQ(lost.qualityFor(NetworkPathDiagnosisConfig::kBaselineThreshold), NetworkPathQuality::unreachable);
}

TEST(NetworkPathRules, RegionLimitsAndTheirBoundaries)
{
    struct Limit {
        const char *region;
        double normal;
        double elevated;
    };
    // Region names are matched after trimming (" 日本 " gets Japan's limits), and two spellings
    // exist for Hong Kong and for Indonesia. "法国" gets the same 250 / 400 as the empty name.
    for (const Limit &limit : std::initializer_list<Limit>{{"中国香港", 80, 150},
                                                           {"香港", 80, 150},
                                                           {"日本", 100, 180},
                                                           {" 日本 ", 100, 180},
                                                           {"韩国", 100, 180},
                                                           {"新加坡", 120, 200},
                                                           {"英国", 350, 450},
                                                           {"德国", 350, 450},
                                                           {"印尼", 150, 250},
                                                           {"印度尼西亚", 150, 250},
                                                           {"马来西亚", 150, 250},
                                                           {"美国", 250, 350},
                                                           {"法国", 250, 400},
                                                           {"", 250, 400}}) {
        SCOPED_TRACE(limit.region);
        const NetworkPathLatencyThreshold threshold =
            NetworkPathDiagnosisConfig::thresholdForRegion(QString::fromUtf8(limit.region));
        EXPECT_EQ(threshold, (NetworkPathLatencyThreshold{limit.normal, limit.elevated}));
    }
    // A null QString gets the same limits as the empty one.
    EXPECT_EQ(NetworkPathDiagnosisConfig::thresholdForRegion(QString()), (NetworkPathLatencyThreshold{250, 400}));

    // Each limit still counts as the lower rating.
    struct Case {
        const char *region;
        double average;
        NetworkPathQuality quality;
    };
    // Each node is measured against a baseline at 10 ms. An average equal to the normal limit is
    // still normal (250.0), and one equal to the elevated limit is still elevated (350.0).
    // Anything above a limit moves up a rating (250.1, 350.1).
    for (const Case &c : std::initializer_list<Case>{{"美国", 250.0, NetworkPathQuality::normal},
                                                     {"美国", 250.1, NetworkPathQuality::elevated},
                                                     {"美国", 350.0, NetworkPathQuality::elevated},
                                                     {"美国", 350.1, NetworkPathQuality::high},
                                                     {"香港", 80.0, NetworkPathQuality::normal},
                                                     {"香港", 80.5, NetworkPathQuality::elevated},
                                                     {" 日本 ", 100.0, NetworkPathQuality::normal},
                                                     {" 日本 ", 180.5, NetworkPathQuality::high},
                                                     {"法国", 400.0, NetworkPathQuality::elevated}}) {
        SCOPED_TRACE(std::string(c.region) + " " + std::to_string(c.average));
        QVariantMap joined = reply(kId, kIp, uniform(10));
        joined.insert(QStringLiteral("node"), target(QStringLiteral("203.0.113.7"), uniform(c.average)));
        EXPECT_EQ(NetworkPathProbeResult::fromNative(joined).nodeQuality(QString::fromUtf8(c.region)), c.quality);
    }
    // The baseline's own limits: 50 / 100.
    for (const Case &c : std::initializer_list<Case>{{"", 50.0, NetworkPathQuality::normal},
                                                     {"", 50.5, NetworkPathQuality::elevated},
                                                     {"", 100.0, NetworkPathQuality::elevated},
                                                     {"", 100.5, NetworkPathQuality::high}}) {
        SCOPED_TRACE(c.average);
        // The baseline is rated with no region, always against 50 / 100. So 50.5 is elevated and
        // 100.5 is high.
        EXPECT_EQ(NetworkPathProbeResult::fromNative(reply(kId, kIp, uniform(c.average))).baselineQuality(), c.quality);
    }
}

TEST(NetworkPathRules, TwoStagesJoinedAndTheAdvice)
{
    const QString node = QStringLiteral("203.0.113.7");
    // Reads one stage as its own reply. The second stage's baseline target becomes the joined
    // result's node.
    const auto stage = [](const QString &id, const QString &ip, const QVariantList &list,
                          const char *status = "completed") {
        return NetworkPathProbeResult::fromNative(reply(id, ip, list, status));
    };
    const NetworkPathProbeResult baseline = stage(kId, kIp, uniform(30));

    const NetworkPathProbeResult joined =
        NetworkPathProbeResult::fromSequential(baseline, stage(QStringLiteral("run-node"), node, uniform(200)));
    EXPECT_EQ(joined.requestId(), kId);
    EXPECT_EQ(joined.baseline().ip(), kIp);
    ASSERT_TRUE(joined.node().has_value());
    EXPECT_EQ(joined.node()->ip(), node);
    EXPECT_TRUE(joined.hasCompleteExecution());

    // Stages that cannot be joined.
    QVariantMap withNode = reply(QStringLiteral("run-node"), node, uniform(20));
    withNode.insert(QStringLiteral("node"), target(node, uniform(20)));
    // The other stage that cannot be joined has nine packets against the baseline's ten. Both must
    // fail with the same message, and ADD_FAILURE marks a join that went through.
    for (const NetworkPathProbeResult &bad :
         {NetworkPathProbeResult::fromNative(withNode), stage(QStringLiteral("run-node"), node, uniform(20, 9))}) {
        try {
            NetworkPathProbeResult::fromSequential(baseline, bad);
            ADD_FAILURE() << "joined";
        } catch (const NetworkPathFormatError &failure) {
            EXPECT_EQ(failure.message(), QStringLiteral("串行检测要求两段均为相同次数的单目标采样"));
        }
    }

    // A node stage that timed out: incomplete whatever its samples say.
    const NetworkPathProbeResult late = NetworkPathProbeResult::fromSequential(
        baseline, stage(QStringLiteral("run-node"), node, uniform(20), "task_timeout"));
    EXPECT_TRUE(late.timedOut());
    EXPECT_FALSE(late.baselineTimedOut());
    EXPECT_TRUE(late.nodeTimedOut());
    EXPECT_EQ(late.baselineQuality(), NetworkPathQuality::normal);
    EXPECT_EQ(late.nodeQuality(QStringLiteral("中国香港")), NetworkPathQuality::incomplete);
    EXPECT_EQ(late.adviceFor(QStringLiteral("中国香港")), NetworkPathAdvice::detectionIncomplete);

    struct Case {
        const char *name;
        QVariantList baseline;
        QVariantList node;
        const char *region;
        NetworkPathAdvice advice;
    };
    const std::optional<double> none;
    // Traced against Hong Kong's 80 / 150 limits and the baseline's 50 / 100: a node at 200 with a
    // baseline at 30 is a route issue, and 60 with 30 is normal. A baseline at 120 is high, so the
    // advice blames the baseline even though the node is normal. Against Japan's 100 / 180, a node
    // at 150 is only elevated but still gives a route issue. An unreachable baseline gives a
    // baseline issue.
    const std::vector<Case> cases = {
        {"slow line", uniform(30), uniform(200), "中国香港", NetworkPathAdvice::routeIssue},
        {"all normal", uniform(30), uniform(60), "中国香港", NetworkPathAdvice::networkNormal},
        {"slow home network", uniform(120), uniform(60), "中国香港", NetworkPathAdvice::baselineIssue},
        {"resolver unreachable", samples(std::vector<std::optional<double>>(10, none)), uniform(60), "日本",
         NetworkPathAdvice::baselineIssue},
        {"line elevated", uniform(30), uniform(150), "日本", NetworkPathAdvice::routeIssue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NetworkPathProbeResult result = NetworkPathProbeResult::fromSequential(
            stage(kId, kIp, c.baseline), stage(QStringLiteral("run-node"), node, c.node));
        EXPECT_EQ(result.adviceFor(QString::fromUtf8(c.region)), c.advice);
    }
    // One stage alone is never a complete diagnosis.
    EXPECT_EQ(baseline.adviceFor(QStringLiteral("日本")), NetworkPathAdvice::detectionIncomplete);
}

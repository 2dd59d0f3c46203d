// One stage of the diagnosis asked of the program's probe and answered typed:
// each kind of reply (read, refused as unreadable or as another stage's,
// absent) with the raw reply the screen lists; the program's errors passed
// through; the raw reply's value kinds; a stage outliving its probe; the
// registry's probe.

#include "core/dependency_registry.h"
#include "core/seams/network_path_probe.h"
#include "models/network_path_format_error.h"
#include "network_path_support.h"
#include "pages/network_path_diagnosis/network_path_stage_probe.h"
#include "support/async_support.h"
#include "utils/native/native_channel_errors.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace path_replies;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

const QString kRunId = QStringLiteral("run-baseline");
const QString kTarget = QStringLiteral("223.5.5.5");
// The message given when a reply's request id, packet count or target differs from what the stage
// asked for.
const QString kMismatch = QStringLiteral("原生返回的检测标识、次数或目标与本段不匹配");

// A raw probe that answers every call with `answer`, keeping what it was
// asked.
struct RawAnswer {
    // An empty answer makes the probe reply with nothing, as a program that has no result would.
    std::optional<QVariantMap> answer;
    // Holds the target, then the request id, of each call in turn.
    QStringList asked = {};

    // The lambda captures this, so the RawAnswer must outlive every call. It reports progress 3 so
    // a test can check that the caller's callback reached the program.
    NetworkPathStageProbe::RawProbe raw()
    {
        return [this](QString target, NetworkPathProbe::Progress progress,
                      QString requestId) -> QCoro::Task<std::optional<QVariantMap>> {
            asked << target << requestId;
            if (progress)
                progress(3);
            co_return std::optional<QVariantMap>(answer);
        };
    }
};

} // namespace

TEST(NetworkPathStageProbe, EachKindOfReply)
{
    QVariantMap withNode = reply(kRunId, kTarget, uniform(30));
    withNode.insert(QStringLiteral("node"), target(QStringLiteral("203.0.113.7"), uniform(60)));
    QVariantMap unreadable = reply(kRunId, kTarget, uniform(30));
    // A reply the reader refuses, with packet count 0, but whose id, target and sample count still
    // match the stage.
    unreadable.insert(QStringLiteral("packetCount"), 0);

    struct Case {
        const char *name;
        std::optional<QVariantMap> answer;
        // The outcome: "read", "absent" or the format error's message.
        QString outcome;
        bool timedOut = false;
    };
    const std::vector<Case> cases = {
        {"the stage's own reply", reply(kRunId, kTarget, uniform(30)), QStringLiteral("read")},
        {"the stage's reply after the program's limit", reply(kRunId, kTarget, uniform(30), "task_timeout"),
         QStringLiteral("read"), true},
        {"no answer", std::nullopt, QStringLiteral("absent")},
        {"another request id", reply(QStringLiteral("run-node"), kTarget, uniform(30)), kMismatch},
        {"another target", reply(kRunId, QStringLiteral("1.1.1.1"), uniform(30)), kMismatch},
        {"nine packets", reply(kRunId, kTarget, uniform(30, 9)), kMismatch},
        {"eleven packets", reply(kRunId, kTarget, uniform(30, 11)), kMismatch},
        {"a node part", withNode, kMismatch},
        {"unreadable", unreadable, QStringLiteral("原生检测结果缺少有效会话信息")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawAnswer raw{c.answer};
        const NetworkPathStageProbe probe(raw.raw());
        int progress = -1;
        const NetworkPathProbe::Progress onProgress = [&progress](int completed) { progress = completed; };
        std::optional<NetworkPathStageReply> answer;
        QString failure;
        // Format errors are caught and their message kept. Any other exception fails the test.
        try {
            answer = runSync(probe(kTarget, onProgress, kRunId));
        } catch (const NetworkPathFormatError &error) {
            failure = error.message();
        }
        // The program is asked for the stage, with the caller's progress.
        EXPECT_EQ(raw.asked, (QStringList{kTarget, kRunId}));
        EXPECT_EQ(progress, 3);

        if (c.outcome == QLatin1String("absent")) {
            EXPECT_FALSE(answer.has_value());
            EXPECT_EQ(failure, QString());
        } else if (c.outcome == QLatin1String("read")) {
            ASSERT_TRUE(answer.has_value()) << failure.toStdString();
            // A stage that is read gives the same result as reading the answer directly.
            EXPECT_EQ(answer->result, NetworkPathProbeResult::fromNative(*c.answer));
            EXPECT_EQ(answer->result.requestId(), kRunId);
            EXPECT_EQ(answer->result.baseline().ip(), kTarget);
            // Taken together with the raw packet count checked below, this pins the stage's packet
            // count at 10.
            EXPECT_EQ(answer->result.packetCount(), NetworkPathStageProbe::kPacketCount);
            EXPECT_EQ(answer->result.timedOut(), c.timedOut);
            // The raw reply holds every key as the program sent it, also the
            // ones not read.
            const Json &raw = answer->raw;
            // The raw reply has as many keys as the answer, so it adds none and drops none.
            EXPECT_EQ(raw.size(), std::size_t(c.answer->size()));
            EXPECT_EQ(raw["requestId"], kRunId.toStdString());
            EXPECT_EQ(raw["timestampSource"], "icmp_api");
            EXPECT_EQ(raw["status"], c.timedOut ? "task_timeout" : "completed");
            EXPECT_TRUE(raw["packetCount"].is_number_integer());
            EXPECT_EQ(raw["packetCount"], 10);
            EXPECT_TRUE(raw["node"].is_null());
            const Json &sample = raw["baseline"]["samples"][0];
            // The conversion keeps a double rtt as a float and an integer send time as an integer.
            EXPECT_TRUE(sample["rttMs"].is_number_float());
            EXPECT_TRUE(sample["sentAtMs"].is_number_integer());
            EXPECT_EQ(sample["sentAtMs"], kSentAt);
        } else {
            EXPECT_FALSE(answer.has_value());
            EXPECT_EQ(failure, c.outcome);
        }
    }
}

TEST(NetworkPathStageProbe, TheProgramsErrorsPassThrough)
{
    const auto failing = [](std::exception_ptr error) {
        return NetworkPathStageProbe(
            [error](QString, NetworkPathProbe::Progress, QString) -> QCoro::Task<std::optional<QVariantMap>> {
                // The rethrow happens inside the coroutine, so the error reaches the caller only
                // when the task is awaited. co_return is what makes the lambda a coroutine.
                std::rethrow_exception(error);
                co_return std::nullopt;
            });
    };
    const NetworkPathStageProbe refused = failing(std::make_exception_ptr(
        NativeChannelError(QStringLiteral("ICMP_PROBE_FAILED"), QStringLiteral("ICMP 回复异常：11050"))));
    try {
        // An empty progress callback is passed, so nothing is reported.
        runSync(refused(kTarget, {}, kRunId));
        ADD_FAILURE() << "no error";
    } catch (const NativeChannelError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("ICMP_PROBE_FAILED"));
    }
    // A timeout from the channel also reaches the caller unchanged, not turned into an absent
    // reply.
    const NetworkPathStageProbe silent = failing(std::make_exception_ptr(vrel::async::TimeoutError(11s)));
    EXPECT_THROW(runSync(silent(kTarget, {}, kRunId)), vrel::async::TimeoutError);
}

TEST(NetworkPathStageProbe, TheRawReplyKeepsIntegersApartFromNumbers)
{
    QVariantMap answer = reply(kRunId, kTarget, uniform(30));
    answer.insert(QStringLiteral("extra"),
                  QVariantMap{{QStringLiteral("int"), int(-7)},
                              {QStringLiteral("long"), qlonglong(1'765'000'000'123)},
                              {QStringLiteral("uint"), uint(7)},
                              {QStringLiteral("ulong"), qulonglong(18'000'000'000'000'000'000ULL)},
                              {QStringLiteral("whole"), 30.0},
                              {QStringLiteral("float"), 2.5f},
                              {QStringLiteral("yes"), true},
                              {QStringLiteral("text"), QStringLiteral("网络")},
                              {QStringLiteral("none"), QVariant()},
                              {QStringLiteral("list"), QVariantList{1, 1.5, QStringLiteral("a")}}});
    RawAnswer raw{answer};
    const std::optional<NetworkPathStageReply> read = runSync(NetworkPathStageProbe(raw.raw())(kTarget, {}, kRunId));
    ASSERT_TRUE(read.has_value());
    const Json &extra = read->raw["extra"];
    // The keys in the map's order.
    EXPECT_EQ(extra.dump(), R"({"float":2.5,"int":-7,"list":[1,1.5,"a"],"long":1765000000123,"none":null,)"
                            R"("text":"网络","uint":7,"ulong":18000000000000000000,"whole":30.0,"yes":true})");
    EXPECT_TRUE(extra["int"].is_number_integer());
    EXPECT_TRUE(extra["uint"].is_number_unsigned());
    EXPECT_TRUE(extra["whole"].is_number_float());
}

TEST(NetworkPathStageProbe, AStageOutlivesTheProbeThatAskedIt)
{
    // The raw probe waits on this completion, so the stage is still running when the probe is
    // destroyed.
    auto answer = vrel::async::Completion<std::optional<QVariantMap>>::create();
    auto probe = std::make_unique<NetworkPathStageProbe>(
        [answer](QString, NetworkPathProbe::Progress, QString) -> QCoro::Task<std::optional<QVariantMap>> {
            co_return co_await answer->wait();
        });
    Pending<std::optional<NetworkPathStageReply>> stage((*probe)(kTarget, {}, kRunId));
    // The probe goes away before the answer arrives. The stage must then finish without using it.
    probe.reset();
    answer->complete(reply(kRunId, kTarget, uniform(30)));
    const std::optional<NetworkPathStageReply> read = waitFor(stage);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->result.requestId(), kRunId);
}

namespace {

struct RegisteredProbe final : NetworkPathProbe {
    QCoro::Task<std::optional<QVariantMap>> probeNetworkPathIcmp(QString targetIp, Progress, QString requestId) override
    {
        // The reply echoes the id and target asked for, so it passes the stage's match check.
        co_return reply(requestId, targetIp, uniform(30));
    }
};

} // namespace

TEST(NetworkPathStageProbe, OverTheProgramsProbe)
{
    // None: no answer.
    EXPECT_FALSE(runSync(NetworkPathStageProbe::over(nullptr)(kTarget, {}, kRunId)).has_value());
    RegisteredProbe program;
    const NetworkPathStageProbe probe = NetworkPathStageProbe::over(&program);
    const std::optional<NetworkPathStageReply> read = runSync(probe(kTarget, {}, kRunId));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->result.baseline().ip(), kTarget);
    EXPECT_EQ(read->raw["requestId"], kRunId.toStdString());
}

/*
 * Tests NativeChannelClient, the app-side caller of the native method channel and its progress
 * channel. It runs against FakeProgram, which holds the program side of both channels on a
 * MessengerHub, and then against the program's own handler through NativeChannelHarness. A
 * FakeProgram either answers each call at once through its answer function or keeps the result for
 * the test to complete later. That lets tests order answers, progress reports and ManualClock
 * advances, while settle() runs pending work between steps and Pending holds a coroutine's
 * outcome. The cases cover power-save mode, device texts, node probes, network-path probes with
 * consent, timeouts and progress registrations, ChannelValue conversion, and DeviceUtils over an
 * attached client.
 */
#include "desktop/desktop_support.h"

#include "engine/messenger_hub.h"
#include "engine/method_channel.h"
#include "native/native_channel_harness.h"
#include "utils/native/channel_value.h"
#include "utils/native/native_channel.h"
#include "utils/native/native_channel_errors.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;
using vrel::async::TimeoutError;
using vrel::engine::EncodableList;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodCall;
using vrel::engine::MethodResult;

namespace {

// The program's side of both channels, answering as each test tells it.
class FakeProgram {
public:
    using Answer = std::function<void(const MethodCall &, MethodResult &)>;

    // Every call is recorded before it is answered. With no answer set, the result is kept in held
    // for the test to answer later. With one set, the result is destroyed when the handler
    // returns, so the answer must reply synchronously.
    FakeProgram()
    {
        channel.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            calls.push_back(call);
            if (answer)
                answer(call, *result);
            else
                held.push_back(std::move(result));
        });
    }

    void sendProgress(const EncodableValue &arguments, const std::string &method = "progress")
    {
        // Sent on the progress channel, not the method channel; settle() lets the client's
        // progress handler run before the test checks what was forwarded.
        progress.invokeMethod(method, arguments);
        settle();
    }

    // Arguments stay EncodableValues so tests can send each field in a wrong type.
    static EncodableValue progressOf(EncodableValue id, EncodableValue completed, EncodableValue packets)
    {
        return EncodableMap{{EncodableValue("requestId"), std::move(id)},
                            {EncodableValue("completedCount"), std::move(completed)},
                            {EncodableValue("packetCount"), std::move(packets)}};
    }

    // Declared before the channels, which are built from hub.programSide() in member order.
    vrel::engine::MessengerHub hub;
    vrel::engine::MethodChannel channel{hub.programSide(), NativeChannelClient::kChannel};
    vrel::engine::MethodChannel progress{hub.programSide(), NativeChannelClient::kProgressChannel};
    std::vector<MethodCall> calls;
    // Results not yet answered, in the order their calls arrived; the test calls success or error
    // on them later.
    std::vector<std::unique_ptr<MethodResult>> held;
    // Empty by default, in which case every call is held.
    Answer answer;
};

FakeProgram::Answer answerWith(EncodableValue value)
{
    // The value is copied into the answer, so every call gets the same reply.
    return [value](const MethodCall &, MethodResult &result) { result.success(value); };
}

FakeProgram::Answer answerError(const std::string &code, const std::string &message)
{
    // Replies with an error of this code and message; the client's log lines show them as "code:
    // message".
    return [code, message](const MethodCall &, MethodResult &result) { result.error(code, message); };
}

FakeProgram::Answer answerNotImplemented()
{
    // Replies as a program with no handler for the method, which the client treats as a missing
    // handler.
    return [](const MethodCall &, MethodResult &result) { result.notImplemented(); };
}

// Consent is read from the "is_agree_agreement" flag; network-path probes check it, so those tests
// scope a store built here.
std::shared_ptr<SPStore> storeWithConsent(bool agreed)
{
    auto store = memoryStore();
    runSync(store->setBool(QStringLiteral("is_agree_agreement"), agreed));
    return store;
}

TEST(NativeChannelClient, PowerSaveModeMapsEveryAnswer)
{
    struct Case {
        const char *name;
        FakeProgram::Answer answer;
        int expected;
        bool logged;
    };
    // Only the integer 0 or 1, in 32 or 64 bits, is a result. Any other value gives -1 without a
    // log line, while an error answer or a missing handler gives -1 and one line. getPowerSaveMode
    // throws in none of these cases.
    const Case cases[] = {
        {"off", answerWith(int32_t(0)), 0, false},
        {"on", answerWith(int32_t(1)), 1, false},
        {"on as a 64-bit integer", answerWith(int64_t(1)), 1, false},
        {"another number", answerWith(int32_t(2)), -1, false},
        {"no value", answerWith(EncodableValue()), -1, false},
        {"a text", answerWith("1"), -1, false},
        {"an error answer", answerError("POWER_ERROR", "读取失败"), -1, true},
        {"no handler", answerNotImplemented(), -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh program, client and log capture for each case, so calls and lines from one case
        // never reach the next.
        FakeProgram program;
        program.answer = c.answer;
        NativeChannelClient client(program.hub.appSide());
        LogCapture log;
        EXPECT_EQ(runSync(client.getPowerSaveMode()), c.expected);
        EXPECT_EQ(log.count(QStringLiteral("[NativeChannel] 获取系统省电状态失败：")), c.logged ? 1 : 0);
    }
}

TEST(NativeChannelClient, PowerSaveModeGivesUpAfterHalfASecond)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    FakeProgram program;
    NativeChannelClient client(program.hub.appSide());
    LogCapture log;

    // Answered within the limit.
    Pending<int> early(client.getPowerSaveMode());
    // The call reaches the program first; at 499 ms it is still waiting, so the held answer
    // counts.
    settle();
    clock.advance(499ms);
    ASSERT_EQ(program.held.size(), 1u);
    program.held.back()->success(EncodableValue(int32_t(1)));
    settle();
    ASSERT_TRUE(early.done());
    EXPECT_EQ(early.value(), 1);

    // Not answered in time: -1, and the late answer changes nothing.
    Pending<int> late(client.getPowerSaveMode());
    settle();
    // Exactly 500 ms after the second call started, the wait ends with -1 and one log line: the
    // limit is reached at 500 ms, not after it.
    clock.advance(500ms);
    ASSERT_TRUE(late.done());
    EXPECT_EQ(late.value(), -1);
    EXPECT_EQ(log.count(QStringLiteral("[NativeChannel] 获取系统省电状态失败：")), 1);
    ASSERT_EQ(program.held.size(), 2u);
    // The answer that arrives after the timeout is ignored and the result stays -1.
    program.held.back()->success(EncodableValue(int32_t(0)));
    settle();
    EXPECT_EQ(late.value(), -1);
}

TEST(NativeChannelClient, ConcurrentPowerSaveCallersShareOneCall)
{
    FakeProgram program;
    NativeChannelClient client(program.hub.appSide());

    Pending<int> first(client.getPowerSaveMode());
    // Both callers ask before the program answers, so only one call goes out and both receive its
    // value.
    Pending<int> second(client.getPowerSaveMode());
    settle();
    ASSERT_EQ(program.calls.size(), 1u);
    program.held.front()->success(EncodableValue(int32_t(1)));
    settle();
    ASSERT_TRUE(first.done());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(first.value(), 1);
    EXPECT_EQ(second.value(), 1);

    // The answer is not kept: the next caller asks again.
    Pending<int> third(client.getPowerSaveMode());
    // A call made after the shared one has finished starts a new call; the earlier answer 1 is not
    // reused.
    settle();
    EXPECT_EQ(program.calls.size(), 2u);
    program.held.back()->success(EncodableValue(int32_t(0)));
    settle();
    ASSERT_TRUE(third.done());
    EXPECT_EQ(third.value(), 0);
}

TEST(NativeChannelClient, DeviceTextsAndTheirFailures)
{
    struct Case {
        const char *name;
        FakeProgram::Answer answer;
        std::optional<QString> channel; // getChannel
        QString text;                   // getOemManufacturer / getOemProductName
        bool errorLogged;
        bool throws;
    };
    // getChannel yields nullopt for a null answer, where the text readers yield an empty QString.
    // An error answer is logged and falls back to these, while a missing handler or a number makes
    // all three fail.
    const Case cases[] = {
        {"a value", answerWith("LENOVO"), QStringLiteral("LENOVO"), QStringLiteral("LENOVO"), false, false},
        {"no value", answerWith(EncodableValue()), std::nullopt, QString(), false, false},
        {"an error answer", answerError("CHANNEL_ERROR", "无法读取"), std::nullopt, QString(), true, false},
        {"no handler", answerNotImplemented(), std::nullopt, QString(), false, true},
        {"a number", answerWith(int32_t(7)), std::nullopt, QString(), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram program;
        program.answer = c.answer;
        NativeChannelClient client(program.hub.appSide());
        LogCapture log;

        // All three calls start before settle, so they reach the program in this order, matching
        // the method names checked below.
        Pending<std::optional<QString>> channel(client.getChannel());
        Pending<QString> vendor(client.getOemManufacturer());
        Pending<QString> product(client.getOemProductName());
        settle();
        ASSERT_TRUE(channel.done() && vendor.done() && product.done());
        EXPECT_EQ(channel.failed(), c.throws);
        EXPECT_EQ(vendor.failed(), c.throws);
        EXPECT_EQ(product.failed(), c.throws);
        if (!c.throws) {
            EXPECT_EQ(channel.value(), c.channel);
            EXPECT_EQ(vendor.value(), c.text);
            EXPECT_EQ(product.value(), c.text);
        }
        const int errors = c.errorLogged ? 1 : 0;
        // The channel line carries code and message as "code: message"; the other two are checked
        // by prefix only.
        EXPECT_EQ(log.count(QStringLiteral("[NativeChannel] 获取渠道号失败: CHANNEL_ERROR: 无法读取")), errors);
        EXPECT_EQ(log.count(QStringLiteral("[NativeChannel] 获取当前设备 OEM 生产厂商失败: ")), errors);
        EXPECT_EQ(log.count(QStringLiteral("[NativeChannel] 获取当前设备 OEM 产品型号失败: ")), errors);
        ASSERT_EQ(program.calls.size(), 3u);
        EXPECT_EQ(program.calls[0].method, "getChannel");
        EXPECT_EQ(program.calls[1].method, "getOemManufacturer");
        EXPECT_EQ(program.calls[2].method, "getOemProductName");
        // getChannel sends no arguments.
        EXPECT_TRUE(program.calls[0].arguments.isNull());
    }
}

// A null ms leaves the "ms" key out of the map, so such a sample has no time at all.
EncodableValue sample(EncodableValue seq, EncodableValue ms)
{
    EncodableMap map{{EncodableValue("seq"), std::move(seq)}};
    if (!ms.isNull())
        map.emplace(EncodableValue("ms"), std::move(ms));
    return map;
}

TEST(NativeChannelClient, NodeProbeAnswers)
{
    struct Case {
        const char *name;
        FakeProgram::Answer answer;
        std::optional<std::vector<NodeProbeSample>> expected;
        const char *logged; // line prefix, or null
    };
    // Entries that are not maps are skipped, ms may be absent and 12.6 becomes 13, and seq may
    // come as 3.0. One sample with seq 0, no seq or seq as text discards the whole list with an
    // error line, even when the other samples are valid. An empty list is an empty result, not
    // nullopt, and a null answer gives nullopt with no line.
    const Case cases[] = {
        {"maps only, texts skipped",
         answerWith(
             EncodableList{sample(int32_t(1), 12.6), EncodableValue("lost"), sample(int32_t(2), EncodableValue())}),
         std::vector<NodeProbeSample>{{1, 13}, {2, std::nullopt}}, nullptr},
        {"seq given as a double", answerWith(EncodableList{sample(3.0, int32_t(40))}),
         std::vector<NodeProbeSample>{{3, 40}}, nullptr},
        {"empty list", answerWith(EncodableList{}), std::vector<NodeProbeSample>{}, nullptr},
        {"no answer", answerWith(EncodableValue()), std::nullopt, nullptr},
        {"seq of 0", answerWith(EncodableList{sample(int32_t(1), int32_t(5)), sample(int32_t(0), int32_t(5))}),
         std::nullopt, "[NativeChannel] ICMP 节点探测结果异常：节点探测结果缺少有效 seq"},
        {"seq missing", answerWith(EncodableList{EncodableMap{{EncodableValue("ms"), int32_t(5)}}}), std::nullopt,
         "[NativeChannel] ICMP 节点探测结果异常："},
        {"seq as text", answerWith(EncodableList{sample("1", int32_t(5))}), std::nullopt,
         "[NativeChannel] ICMP 节点探测结果异常："},
        {"error answer", answerError("INVALID_ICMP_ARGS", "ICMP 参数无效"), std::nullopt,
         "[NativeChannel] ICMP 节点探测失败：INVALID_ICMP_ARGS: ICMP 参数无效"},
        {"no handler", answerNotImplemented(), std::nullopt,
         "[NativeChannel] ICMP 节点探测通道不可用：No implementation found for method probeIcmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram program;
        program.answer = c.answer;
        NativeChannelClient client(program.hub.appSide());
        LogCapture log;
        // The address is passed through unchanged as nodeIp.
        EXPECT_EQ(runSync(client.probeNodeIcmp(QStringLiteral("203.0.113.9"))), c.expected);
        if (c.logged)
            EXPECT_EQ(log.count(QString::fromUtf8(c.logged)), 1) << log.lines.join('\n').toStdString();
        else
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
        ASSERT_EQ(program.calls.size(), 1u);
        EXPECT_EQ(program.calls[0].method, "probeIcmp");
        // packetCount 10 and timeoutMs 3000 are the same in every call.
        EXPECT_EQ(program.calls[0].arguments,
                  EncodableValue(EncodableMap{{EncodableValue("nodeIp"), EncodableValue("203.0.113.9")},
                                              {EncodableValue("packetCount"), EncodableValue(int32_t(10))},
                                              {EncodableValue("timeoutMs"), EncodableValue(int32_t(3000))}}));
    }
}

TEST(NativeChannelClient, NetworkPathArgumentsAreCheckedBeforeConsent)
{
    struct Case {
        const char *name;
        QString requestId;
        QString target;
        const char *argument; // the refused argument, or null
    };
    // requestId must hold something besides blanks. The target must be a dotted IPv4 address of
    // four parts from 0 to 255 without leading zeros. Blanks around either value are trimmed
    // before checking and sending.
    const Case cases[] = {
        {"blank request id", QStringLiteral(" \t "), QStringLiteral("192.0.2.1"), "requestId"},
        {"empty request id", QString(), QStringLiteral("192.0.2.1"), "requestId"},
        {"IPv6 literal", QStringLiteral("diag-1"), QStringLiteral("2001:db8::1"), "baselineIp"},
        {"host name", QStringLiteral("diag-1"), QStringLiteral("example.com"), "baselineIp"},
        {"three parts", QStringLiteral("diag-1"), QStringLiteral("192.0.2"), "baselineIp"},
        {"part above 255", QStringLiteral("diag-1"), QStringLiteral("192.0.2.256"), "baselineIp"},
        {"leading zero", QStringLiteral("diag-1"), QStringLiteral("192.0.2.01"), "baselineIp"},
        {"empty target", QStringLiteral("diag-1"), QStringLiteral("  "), "baselineIp"},
        {"valid, padded", QStringLiteral(" diag-1 "), QStringLiteral(" 192.0.2.1 "), nullptr},
    };
    // Each case runs with and without consent, showing that a bad argument fails the same way in
    // both, before consent is looked at.
    for (bool agreed : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (agreed ? ", consent given" : ", no consent"));
            ScopedStore store(storeWithConsent(agreed));
            FakeProgram program;
            // The program answers a map with a status, which the client returns as a QVariantMap.
            program.answer = answerWith(EncodableMap{{EncodableValue("status"), EncodableValue("completed")}});
            NativeChannelClient client(program.hub.appSide());
            LogCapture log;
            // An empty PathProgress is accepted; the probe runs without a callback.
            Pending<std::optional<QVariantMap>> probe(
                client.probeNetworkPathIcmp(c.target, NativeChannelClient::PathProgress(), c.requestId));
            settle();
            ASSERT_TRUE(probe.done());
            // A refused argument fails the probe with a NativeArgumentError naming that argument,
            // and nothing reaches the program.
            if (c.argument) {
                auto error = errorOf<NativeArgumentError>(probe);
                ASSERT_TRUE(error.has_value());
                EXPECT_EQ(error->name(), QString::fromLatin1(c.argument));
                EXPECT_TRUE(program.calls.empty());
                continue;
            }
            // Without consent the probe ends with no value and no error, logs one line, sends
            // nothing and never installs the progress handler.
            if (!agreed) {
                ASSERT_FALSE(probe.failed());
                EXPECT_FALSE(probe.value().has_value());
                EXPECT_TRUE(program.calls.empty());
                EXPECT_TRUE(log.has(QStringLiteral("[NativeChannel] 未同意隐私协议，跳过网络路径 ICMP 检测")));
                EXPECT_FALSE(client.progressHandlerInstalled());
                continue;
            }
            ASSERT_FALSE(probe.failed());
            ASSERT_TRUE(probe.value().has_value());
            EXPECT_EQ(probe.value()->value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
            ASSERT_EQ(program.calls.size(), 1u);
            EXPECT_EQ(program.calls[0].method, "probeNetworkPathIcmp");
            // The trimmed values are sent along with packetCount 10, intervalMs 300, timeoutMs
            // 1500 and taskTimeoutMs 10000.
            EXPECT_EQ(program.calls[0].arguments,
                      EncodableValue(EncodableMap{{EncodableValue("requestId"), EncodableValue("diag-1")},
                                                  {EncodableValue("baselineIp"), EncodableValue("192.0.2.1")},
                                                  {EncodableValue("packetCount"), EncodableValue(int32_t(10))},
                                                  {EncodableValue("intervalMs"), EncodableValue(int32_t(300))},
                                                  {EncodableValue("timeoutMs"), EncodableValue(int32_t(1500))},
                                                  {EncodableValue("taskTimeoutMs"), EncodableValue(int32_t(10000))}}));
            // The progress handler stays installed after the probe, but the probe's registration
            // is gone once it is answered.
            EXPECT_TRUE(client.progressHandlerInstalled());
            EXPECT_TRUE(client.progressRegistrations().isEmpty());
        }
    }
}

TEST(NativeChannelClient, ProgressReachesTheCallerOnlyWhenItFits)
{
    ScopedStore store(storeWithConsent(true));
    FakeProgram program;
    NativeChannelClient client(program.hub.appSide());
    QList<int> reported;
    // Reports that pass every check are forwarded as the completed count alone.
    const NativeChannelClient::PathProgress onProgress = [&reported](int completed) { reported.append(completed); };
    Pending<std::optional<QVariantMap>> probe(
        client.probeNetworkPathIcmp(QStringLiteral("192.0.2.1"), onProgress, QStringLiteral("diag-7")));
    settle();
    ASSERT_EQ(program.held.size(), 1u);
    // While the probe waits, it is registered under its request id.
    EXPECT_EQ(client.progressRegistrations(), QStringList{QStringLiteral("diag-7")});

    struct Case {
        const char *name;
        std::string method;
        EncodableValue arguments;
        std::optional<int> forwarded;
    };
    // A report is forwarded only when its method is "progress" and its arguments are a map naming
    // the registered id as text. It also needs an integer completedCount (32 or 64 bits, not 5.0
    // or "5") and a packetCount equal to the 10 that was sent, with the count between 0 and
    // packetCount. So 11 of 10 and 5 of 20 are dropped, while 10 of 10 is forwarded.
    const Case cases[] = {
        {"a fitting report", "progress", FakeProgram::progressOf("diag-7", int32_t(3), int32_t(10)), 3},
        {"none completed yet", "progress", FakeProgram::progressOf("diag-7", int32_t(0), int32_t(10)), 0},
        {"all completed", "progress", FakeProgram::progressOf("diag-7", int32_t(10), int32_t(10)), 10},
        {"count as a 64-bit integer", "progress", FakeProgram::progressOf("diag-7", int64_t(4), int32_t(10)), 4},
        {"more completed than sent", "progress", FakeProgram::progressOf("diag-7", int32_t(11), int32_t(10)), {}},
        {"negative count", "progress", FakeProgram::progressOf("diag-7", int32_t(-1), int32_t(10)), {}},
        {"no packets", "progress", FakeProgram::progressOf("diag-7", int32_t(0), int32_t(0)), {}},
        {"another packet count", "progress", FakeProgram::progressOf("diag-7", int32_t(5), int32_t(20)), {}},
        {"unknown request", "progress", FakeProgram::progressOf("diag-8", int32_t(5), int32_t(10)), {}},
        {"count as text", "progress", FakeProgram::progressOf("diag-7", "5", int32_t(10)), {}},
        {"count as a double", "progress", FakeProgram::progressOf("diag-7", 5.0, int32_t(10)), {}},
        {"request id as a number", "progress", FakeProgram::progressOf(int32_t(7), int32_t(5), int32_t(10)), {}},
        {"not a map", "progress", EncodableList{EncodableValue("diag-7")}, {}},
        {"another method", "finished", FakeProgram::progressOf("diag-7", int32_t(6), int32_t(10)), {}},
    };
    // All reports go to the same pending probe; reported is cleared per case so each case checks
    // only its own report.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        program.sendProgress(c.arguments, c.method);
        if (c.forwarded)
            EXPECT_EQ(reported, QList<int>{*c.forwarded});
        else
            EXPECT_TRUE(reported.isEmpty());
    }

    program.held.front()->success(EncodableMap{{EncodableValue("requestId"), EncodableValue("diag-7")}});
    settle();
    ASSERT_TRUE(probe.done());
    ASSERT_FALSE(probe.failed());
    EXPECT_EQ(probe.value()->value(QStringLiteral("requestId")).toString(), QStringLiteral("diag-7"));
    // Answering removes the registration, so a later report for the same id is dropped.
    EXPECT_TRUE(client.progressRegistrations().isEmpty());
    reported.clear();
    program.sendProgress(FakeProgram::progressOf("diag-7", int32_t(9), int32_t(10)));
    EXPECT_TRUE(reported.isEmpty());
}

TEST(NativeChannelClient, NetworkPathFailures)
{
    struct Case {
        const char *name;
        FakeProgram::Answer answer; // null: never answered
        const char *logged;
        // absent ends with no value, channelError fails with NativeChannelError, and timeout fails
        // with TimeoutError.
        enum { absent, channelError, timeout } outcome;
    };
    // A missing handler ends with no value and a log line, an error answer fails with its code and
    // a log line, and a null answer ends with no value.
    const Case cases[] = {
        {"error answer", answerError("ICMP_BUSY", "网络路径检测繁忙"),
         "[NativeChannel] 网络路径 ICMP 检测失败，code=ICMP_BUSY", Case::channelError},
        {"no handler", answerNotImplemented(), "[NativeChannel] 原生尚未实现网络路径 ICMP 检测", Case::absent},
        {"null answer", answerWith(EncodableValue()), nullptr, Case::absent},
        {"no answer within 11 s", nullptr, "[NativeChannel] 网络路径 ICMP 检测等待超过总时限", Case::timeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        ScopedClock useClock(clock);
        ScopedStore store(storeWithConsent(true));
        FakeProgram program;
        // A null answer leaves the call held, which is how the timeout case never gets a reply.
        program.answer = c.answer;
        NativeChannelClient client(program.hub.appSide());
        LogCapture log;
        int progressCalls = 0;
        const NativeChannelClient::PathProgress onProgress = [&progressCalls](int) { ++progressCalls; };
        Pending<std::optional<QVariantMap>> probe(
            client.probeNetworkPathIcmp(QStringLiteral("192.0.2.1"), onProgress, QStringLiteral("diag-1")));
        settle();
        // The total limit is 11 s: at 10999 ms the probe still waits, and the next millisecond
        // ends it.
        if (c.outcome == Case::timeout) {
            clock.advance(10999ms);
            EXPECT_FALSE(probe.done());
            clock.advance(1ms);
        }
        ASSERT_TRUE(probe.done());
        switch (c.outcome) {
        case Case::absent:
            ASSERT_FALSE(probe.failed());
            EXPECT_FALSE(probe.value().has_value());
            break;
        case Case::channelError: {
            auto error = errorOf<NativeChannelError>(probe);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->code(), QStringLiteral("ICMP_BUSY"));
            break;
        }
        case Case::timeout:
            EXPECT_TRUE(errorOf<TimeoutError>(probe).has_value());
            break;
        }
        if (c.logged) {
            EXPECT_TRUE(log.has(QString::fromUtf8(c.logged))) << log.lines.join('\n').toStdString();
        }
        // Every failure also removes the registration, so late progress reaches no callback.
        EXPECT_TRUE(client.progressRegistrations().isEmpty());
        // A late report finds no registration.
        program.sendProgress(FakeProgram::progressOf("diag-1", int32_t(2), int32_t(10)));
        EXPECT_EQ(progressCalls, 0);
    }
}

TEST(NativeChannelClient, AProbeUnderAReusedIdKeepsItsOwnRegistration)
{
    ScopedStore store(storeWithConsent(true));
    FakeProgram program;
    NativeChannelClient client(program.hub.appSide());
    QStringList seen;
    const NativeChannelClient::PathProgress first = [&seen](int n) { seen << QStringLiteral("first %1").arg(n); };
    const NativeChannelClient::PathProgress second = [&seen](int n) { seen << QStringLiteral("second %1").arg(n); };
    Pending<std::optional<QVariantMap>> a(
        client.probeNetworkPathIcmp(QStringLiteral("192.0.2.1"), first, QStringLiteral("same")));
    settle();
    // A second probe under the same id replaces the first one's registration while both wait.
    Pending<std::optional<QVariantMap>> b(
        client.probeNetworkPathIcmp(QStringLiteral("192.0.2.1"), second, QStringLiteral("same")));
    settle();
    ASSERT_EQ(program.held.size(), 2u);
    // The newer registration takes the reports while it lives.
    program.sendProgress(FakeProgram::progressOf("same", int32_t(1), int32_t(10)));
    // The program refuses the duplicate; the probe that runs gets its reports again.
    program.held[1]->error("INVALID_ICMP_ARGS", "网络路径检测标识重复");
    settle();
    ASSERT_TRUE(b.done());
    program.sendProgress(FakeProgram::progressOf("same", int32_t(4), int32_t(10)));
    // The report sent while both waited went to the second callback, and the one sent after the
    // refusal went to the first.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("second 1"), QStringLiteral("first 4")}));
    // Answering the first probe leaves no registration under the shared id.
    program.held[0]->success(EncodableMap{});
    settle();
    ASSERT_TRUE(a.done());
    EXPECT_TRUE(client.progressRegistrations().isEmpty());
}

TEST(NativeChannelClient, NoMessengerMeansNoHandler)
{
    // Built without a messenger, so each method behaves as with a missing handler: power-save
    // gives -1, the node probe gives nullopt and the device texts throw NativeMissingHandlerError.
    NativeChannelClient client;
    LogCapture log;
    EXPECT_EQ(runSync(client.getPowerSaveMode()), -1);
    EXPECT_EQ(runSync(client.probeNodeIcmp(QStringLiteral("192.0.2.1"))), std::nullopt);
    EXPECT_THROW(runSync(client.getOemProductName()), NativeMissingHandlerError);
}

// The client against the program's own handler, with fake probe sources.
TEST(NativeChannelClient, ReachesTheProgramsHandler)
{
    using namespace vrel::native::fakes;
    NativeChannelHarness h;
    // Fake device sources: the BIOS reader gives "Framework" for SystemManufacturer and "Laptop
    // 13" for any other name, and the power-save source answers synchronously.
    h.device.biosValue = [](const std::string &name) {
        return name == "SystemManufacturer" ? std::string("Framework") : std::string("Laptop 13");
    };
    h.device.powerSaveMode = [](std::function<void(int32_t)> done) { done(1); };
    h.device.versionChannel = [] { return std::optional<std::string>("2022"); };
    // Installs the program's own handler on the harness hub, answering from these fakes.
    h.installHandler();
    NativeChannelClient client(h.hub.appSide());

    EXPECT_EQ(runSync(client.getOemManufacturer()), QStringLiteral("Framework"));
    EXPECT_EQ(runSync(client.getOemProductName()), QStringLiteral("Laptop 13"));
    EXPECT_EQ(runSync(client.getChannel()), QStringLiteral("2022"));
    EXPECT_EQ(runSync(client.getPowerSaveMode()), 1);

    // A network-path probe: the program's progress reaches the caller before
    // the answer does.
    ScopedStore store(storeWithConsent(true));
    QStringList events;
    const NativeChannelClient::PathProgress onProgress = [&events](int n) {
        events << QStringLiteral("progress %1").arg(n);
    };
    Pending<std::optional<QVariantMap>> probe(
        client.probeNetworkPathIcmp(QStringLiteral("192.0.2.1"), onProgress, QStringLiteral("diag-1")));
    settle();
    // The probe runs as one task on h.fakes.threads. runAll performs it, and deliverPosted hands
    // its posted progress and answer to the hub before settle resumes the client.
    ASSERT_EQ(h.fakes.threads.waiting(), 1u);
    h.fakes.threads.runAll();
    h.deliverPosted();
    settle();
    ASSERT_TRUE(probe.done());
    ASSERT_FALSE(probe.failed());
    ASSERT_TRUE(probe.value().has_value());
    EXPECT_EQ(probe.value()->value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
    ASSERT_FALSE(events.isEmpty());
    // The final report is 10, the packetCount the client sends.
    EXPECT_EQ(events.last(), QStringLiteral("progress 10"));
}

TEST(ChannelValue, CrossesBothWays)
{
    // Values chosen for each conversion: an int that fits 32 bits, one that needs 64, a null and a
    // mixed list.
    const QVariantMap map{{QStringLiteral("text"), QStringLiteral("文本")},
                          {QStringLiteral("int"), 7},
                          {QStringLiteral("big"), qlonglong(1) << 40},
                          {QStringLiteral("double"), 2.5},
                          {QStringLiteral("bool"), true},
                          {QStringLiteral("none"), QVariant()},
                          {QStringLiteral("list"), QVariantList{1, QStringLiteral("a")}}};
    const EncodableValue encoded = ChannelValue::fromVariant(map);
    // Integers that fit 32 bits encode as int32_t and larger ones as int64_t, a null QVariant
    // becomes a null value, and converting back gives the original map.
    EXPECT_EQ(*encoded.find("int"), EncodableValue(int32_t(7)));
    EXPECT_EQ(*encoded.find("big"), EncodableValue(int64_t(1) << 40));
    EXPECT_TRUE(encoded.find("none")->isNull());
    EXPECT_EQ(ChannelValue::toVariant(encoded).toMap(), map);
}

} // namespace

namespace {

// DeviceUtils reaches the program through the client once it is attached:
// the program's own handler answers, each call suspending until it does.
TEST(NativeChannel, AttachedClientAnswersForDeviceUtils)
{
    using namespace vrel::native::fakes;
    NativeChannelHarness h;
    h.device.biosValue = [](const std::string &name) {
        return name == "SystemManufacturer" ? std::string("Framework") : std::string("Laptop 13");
    };
    h.device.powerSaveMode = [](std::function<void(int32_t)> done) { done(0); };
    h.installHandler();
    ScopedStore store(storeWithConsent(true));
    ScopedIdentity identity(std::make_shared<DeviceIdentity>());
    NativeChannelClient client;
    // attach connects a client built without a messenger; DeviceUtils then reads through a
    // NativeChannelDeviceSource over that client.
    client.attach(h.hub.appSide());
    DeviceUtils::setNativeSource(std::make_shared<NativeChannelDeviceSource>(client));

    EXPECT_EQ(runSync(DeviceUtils::getBrand()), QStringLiteral("Framework"));
    EXPECT_EQ(runSync(DeviceUtils::getModel()), QStringLiteral("Laptop 13"));
    EXPECT_EQ(runSync(DeviceUtils::getChannel()), QStringLiteral("2022"));
    const auto info = runSync(DeviceUtils::getPublicInfo());
    // The -2 default tells a missing powerSaveMode apart from any real answer.
    EXPECT_EQ(info.value("powerSaveMode", -2), 0);

    // Ended, the client finds no handler.
    client.end();
    // After end the client acts as if it had no messenger, so device texts throw
    // NativeMissingHandlerError.
    EXPECT_THROW(runSync(client.getOemManufacturer()), NativeMissingHandlerError);
    // Clears the source before the client goes out of scope at the end of the test.
    DeviceUtils::setNativeSource(nullptr);
}

} // namespace

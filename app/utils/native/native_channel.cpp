/*
 * Implements the client for the native method channel and its progress channel on top of a
 * ChannelSlot held in a shared State. Coroutines keep the state alive through shared_ptr copies,
 * while the progress handler holds only a weak_ptr. Simple queries go through answerOrLogError and
 * textOf, and the power-save read runs through a SharedRun so overlapping callers await one call.
 * A network-path probe validates its input and checks stored consent, then registers a progress
 * forwarder under a token. It sends the call with a time limit and unregisters on every exit path.
 */
#include "utils/native/native_channel.h"

#include "engine/method_channel.h"
#include "utils/agreement_key.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/native/channel_value.h"
#include "utils/native/native_channel_errors.h"
#include "utils/sp_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

using vrel::async::describeError;
using vrel::async::TimeoutError;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodCall;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResponse;
using vrel::engine::MethodResult;

namespace {

const QString kTag = QStringLiteral("[NativeChannel] ");

QString describe(const std::exception &error)
{
    return describeError(error);
}

std::optional<int64_t> integerOf(const EncodableValue *value)
{
    // An absent key (a null pointer) gives nullopt without calling integer().
    return value != nullptr ? value->integer() : std::nullopt;
}

// The checks of the network-path request's time values: above 0 and within a
// signed 32-bit integer.
void checkMilliseconds(const char *key, qint64 value)
{
    // Rejects 0 and anything above INT32_MAX, so the value survives the int32_t cast used in the
    // arguments; for example, 10000 passes.
    if (value <= 0 || value > 2147483647)
        throw NativeArgumentError(QString::fromLatin1(key), QStringLiteral("毫秒时长须为正的 32 位整数"), value);
}

} // namespace

bool isIpv4Literal(const QString &text)
{
    // split keeps empty parts, so "1..2.3" yields four parts, one of them empty, and fails below,
    // while "1.2.3" yields three parts and fails here.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // Leading zeros are rejected, so "01" fails while "0" passes; a part longer than three
        // characters fails before toInt is reached.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// readPowerSaveMode, answerOrLogError and the network-path probe each hold their own shared_ptr
// copy, so the state they use stays alive across their suspensions.
struct NativeChannelClient::State {
    struct Forwarder {
        // The token identifies one registration, so unregister removes exactly that probe's
        // forwarder even when several probes share a request id.
        quint64 token = 0;
        std::function<void(int completed, int packets)> forward;
    };

    ChannelSlot slot;
    bool progressInstalled = false;
    // Per request id, the newest registration last: it takes the reports while
    // it lives, and an earlier one under the same id takes them again once it
    // is gone (the program refuses a second probe under an id in use).
    std::map<QString, std::vector<Forwarder>> networkPathProgressHandlers;
    quint64 nextToken = 0;

    void installProgressHandler(const std::shared_ptr<State> &self)
    {
        // The progress channel is made on first use; with no messenger the handler stays
        // uninstalled and progressInstalled stays false, so a later probe tries again.
        MethodChannel *progressChannel = slot.channel(kProgressChannel);
        if (progressChannel == nullptr)
            return;
        // The capture is weak, so the handler on the channel does not keep the state alive; a
        // report that arrives after the state is gone is acknowledged and dropped.
        std::weak_ptr<State> weak = self;
        progressChannel->setMethodCallHandler([weak](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            if (auto state = weak.lock())
                state->onProgress(call);
            // The program expects no answer: this one goes nowhere.
            result->success();
        });
        progressInstalled = true;
    }

    void onProgress(const MethodCall &call)
    {
        if (call.method != "progress" || !call.arguments.is<EncodableMap>())
            return;
        const EncodableValue *idValue = call.arguments.find("requestId");
        const std::string *requestId = idValue != nullptr ? idValue->get<std::string>() : nullptr;
        const std::optional<int64_t> completed = integerOf(call.arguments.find("completedCount"));
        const std::optional<int64_t> packets = integerOf(call.arguments.find("packetCount"));
        if (requestId == nullptr || !completed || !packets)
            return;
        // For example, packets 10 with completed 0 to 10 passes, while completed 11, packets 0 or
        // a count above INT32_MAX is ignored; this keeps the int casts below exact.
        if (*packets <= 0 || *completed < 0 || *completed > *packets || *packets > 2147483647)
            return;
        auto it = networkPathProgressHandlers.find(QString::fromStdString(*requestId));
        // Only the newest registration under the id receives the report.
        if (it == networkPathProgressHandlers.end() || it->second.empty())
            return;
        // Copy: the forwarder may end its own probe.
        auto forward = it->second.back().forward;
        forward(static_cast<int>(*completed), static_cast<int>(*packets));
    }

    // The one power-save call with its limit and the mapping of its answer.
    static QCoro::Task<int> readPowerSaveMode(std::shared_ptr<State> state)
    {
        QString failure;
        try {
            // withTimeout bounds the call to 500 ms; a late answer surfaces as an exception and is
            // logged below as a failure.
            const MethodResponse response = co_await vrel::async::withTimeout(
                state->slot.callOrThrow(kChannel, "getPowerSaveMode", EncodableValue()), kPowerSaveLimit);
            const std::optional<int64_t> mode = response.value.integer();
            // Only 0 and 1 are passed through; a text answer, null or 2 gives -1.
            co_return mode && (*mode == 0 || *mode == 1) ? static_cast<int>(*mode) : -1;
        } catch (const std::exception &e) {
            failure = describe(e);
        }
        Log::_log(kTag + QStringLiteral("获取系统省电状态失败：") + failure);
        co_return -1;
    }

    // Calls `method`, which takes no argument, and gives its successful answer.
    // An error answer is logged after `what` and gives none; a missing handler,
    // or a call that could not be sent, throws.
    static QCoro::Task<std::optional<MethodResponse>> answerOrLogError(std::shared_ptr<State> state, const char *method,
                                                                       QString what)
    {
        std::optional<MethodResponse> answer;
        std::optional<QString> refused;
        // Only an error answer is caught here; NativeMissingHandlerError and NativeCallFailure
        // from callOrThrow reach the caller.
        try {
            answer = co_await state->slot.callOrThrow(kChannel, method, EncodableValue());
        } catch (const NativeChannelError &e) {
            refused = describe(e);
        }
        if (refused)
            Log::_log(kTag + what + *refused);
        co_return answer;
    }

    // Takes this probe's own registration out (not one made later under the
    // same id).
    void unregister(const QString &requestId, quint64 token)
    {
        auto it = networkPathProgressHandlers.find(requestId);
        if (it == networkPathProgressHandlers.end())
            return;
        auto &list = it->second;
        // Erase-remove by token leaves other probes' forwarders under the same id in place and
        // keeps their order.
        list.erase(std::remove_if(list.begin(), list.end(), [token](const Forwarder &f) { return f.token == token; }),
                   list.end());
        // An empty list drops the id, so progressRegistrations lists only ids that have a
        // forwarder.
        if (list.empty())
            networkPathProgressHandlers.erase(it);
    }
};

// The state is created here and shared; the messenger may be null and given later through attach.
NativeChannelClient::NativeChannelClient(vrel::engine::BinaryMessenger *messenger) : _state(std::make_shared<State>())
{
    _state->slot.attach(messenger);
}

NativeChannelClient::~NativeChannelClient() = default;

void NativeChannelClient::attach(vrel::engine::BinaryMessenger *messenger)
{
    _state->slot.attach(messenger);
}

void NativeChannelClient::end()
{
    _state->slot.end();
}

bool NativeChannelClient::progressHandlerInstalled() const
{
    return _state->progressInstalled;
}

QStringList NativeChannelClient::progressRegistrations() const
{
    QStringList ids;
    for (const auto &entry : _state->networkPathProgressHandlers)
        ids.append(entry.first);
    return ids;
}

namespace {

// The text of an answer that is a text or null (none); any other answer is
// the method's failure.
std::optional<QString> textOf(const MethodResponse &response, const char *method)
{
    // A text answer becomes the QString and null becomes nullopt, while an integer answer, for
    // example, throws.
    if (const std::string *text = response.value.get<std::string>())
        return QString::fromStdString(*text);
    if (!response.value.isNull())
        throw NativeCallFailure(QString::fromLatin1(method) + QStringLiteral(": the answer is not a text"));
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> NativeChannelClient::getChannel()
{
    const std::optional<MethodResponse> answer =
        co_await State::answerOrLogError(_state, "getChannel", QStringLiteral("获取渠道号失败: "));
    if (!answer)
        co_return std::nullopt;
    const std::optional<QString> channel = textOf(*answer, "getChannel");
    // This goes through Log::i, so it is written only while record_log is on; nullopt prints as
    // "null".
    Log::i(kTag + QStringLiteral("===> 渠道号：") + channel.value_or(QStringLiteral("null")));
    co_return channel;
}

QCoro::Task<QString> NativeChannelClient::getOemManufacturer()
{
    const std::optional<MethodResponse> answer = co_await State::answerOrLogError(
        _state, "getOemManufacturer", QStringLiteral("获取当前设备 OEM 生产厂商失败: "));
    co_return answer ? textOf(*answer, "getOemManufacturer").value_or(QString()) : QString();
}

QCoro::Task<QString> NativeChannelClient::getOemProductName()
{
    const std::optional<MethodResponse> answer = co_await State::answerOrLogError(
        _state, "getOemProductName", QStringLiteral("获取当前设备 OEM 产品型号失败: "));
    co_return answer ? textOf(*answer, "getOemProductName").value_or(QString()) : QString();
}

QCoro::Task<int> NativeChannelClient::getPowerSaveMode()
{
    // The start function captures the shared state rather than this; overlapping callers await the
    // one read that SharedRun runs.
    const std::function<QCoro::Task<int>()> start = [state = _state] { return State::readPowerSaveMode(state); };
    co_return co_await _powerSave.run(start);
}

QCoro::Task<std::optional<std::vector<NodeProbeSample>>> NativeChannelClient::probeNodeIcmp(QString nodeIp)
{
    // The packet count and per-packet timeout are fixed by the client; nodeIp is sent as given,
    // without the IPv4 check that the path probe applies.
    const EncodableValue arguments(EncodableMap{
        {EncodableValue("nodeIp"), EncodableValue(nodeIp.toStdString())},
        {EncodableValue("packetCount"), EncodableValue(int32_t(kNodePacketCount))},
        {EncodableValue("timeoutMs"), EncodableValue(int32_t(kNodeTimeoutMs))},
    });
    // This uses call, not callOrThrow, because error and not-implemented answers are handled here,
    // each logging and giving nullopt.
    const MethodResponse response = co_await _state->slot.call(kChannel, "probeIcmp", arguments);
    if (response.isError()) {
        Log::_log(kTag + QStringLiteral("ICMP 节点探测失败：") +
                  describe(NativeChannelError(QString::fromStdString(response.code),
                                              QString::fromStdString(response.message))));
        co_return std::nullopt;
    }
    if (response.isNotImplemented()) {
        Log::_log(kTag + QStringLiteral("ICMP 节点探测通道不可用：") +
                  describe(NativeMissingHandlerError(QStringLiteral("probeIcmp"), QString::fromLatin1(kChannel))));
        co_return std::nullopt;
    }
    if (response.value.isNull())
        co_return std::nullopt;
    const QVariant answer = ChannelValue::toVariant(response.value);
    // Unlike the cases above, a malformed answer is not logged; it reaches the caller as an
    // exception.
    if (answer.typeId() != QMetaType::QVariantList)
        throw NativeCallFailure(QStringLiteral("probeIcmp: the answer is not a list"));
    std::vector<NodeProbeSample> samples;
    try {
        for (const QVariant &element : answer.toList()) {
            // Non-map elements are skipped, but one map that fromNative rejects with a format
            // error discards the whole result.
            if (element.typeId() == QMetaType::QVariantMap)
                samples.push_back(NodeProbeSample::fromNative(element.toMap()));
        }
    } catch (const NodeProbeFormatError &e) {
        Log::_log(kTag + QStringLiteral("ICMP 节点探测结果异常：") + describe(e));
        co_return std::nullopt;
    }
    co_return samples;
}

QCoro::Task<std::optional<QVariantMap>>
NativeChannelClient::probeNetworkPathIcmp(QString baselineIp, PathProgress onProgress, QString requestId)
{
    // The id is trimmed before use, so " abc " is registered and sent as "abc".
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        throw NativeArgumentError(QStringLiteral("requestId"), QStringLiteral("本轮检测标识不能为空"), requestId);
    const QString target = baselineIp.trimmed();
    if (!isIpv4Literal(target))
        throw NativeArgumentError(QStringLiteral("baselineIp"), QStringLiteral("仅支持 IPv4 字面量"), target);
    // The three fixed durations are checked before consent is looked at; a failing one throws
    // NativeArgumentError carrying the key name.
    checkMilliseconds("intervalMs", kPathIntervalMs);
    checkMilliseconds("timeoutMs", kPathTimeoutMs);
    checkMilliseconds("taskTimeoutMs", kPathTaskTimeoutMs);

    bool agreed = false;
    try {
        // A store read that throws counts as no consent.
        agreed = SPUtils::getBool(kAgreementKey);
    } catch (const std::exception &) {
        agreed = false;
    }
    if (!agreed) {
        Log::_log(QStringLiteral("[NativeChannel] 未同意隐私协议，跳过网络路径 ICMP 检测"));
        co_return std::nullopt;
    }

    std::shared_ptr<State> state = _state;
    // The handler is installed by the first probe that runs with a messenger, so it is in place
    // before the call is sent.
    if (!state->progressInstalled && state->slot.hasMessenger())
        state->installProgressHandler(state);
    const quint64 token = ++state->nextToken;
    // The forwarder is registered before the call is sent, so reports that arrive while the call
    // runs find it.
    state->networkPathProgressHandlers[id].push_back(State::Forwarder{token, [onProgress](int completed, int packets) {
                                                                          // Only reports of the count this request asks
                                                                          // for reach the caller.
                                                                          if (packets == kPathPacketCount && onProgress)
                                                                              onProgress(completed);
                                                                      }});

    const EncodableValue arguments(EncodableMap{
        {EncodableValue("requestId"), EncodableValue(id.toStdString())},
        {EncodableValue("baselineIp"), EncodableValue(target.toStdString())},
        {EncodableValue("packetCount"), EncodableValue(int32_t(kPathPacketCount))},
        {EncodableValue("intervalMs"), EncodableValue(int32_t(kPathIntervalMs))},
        {EncodableValue("timeoutMs"), EncodableValue(int32_t(kPathTimeoutMs))},
        {EncodableValue("taskTimeoutMs"), EncodableValue(int32_t(kPathTaskTimeoutMs))},
    });

    MethodResponse response;
    try {
        // The 11 s wait limit is longer than the 10 s task timeout sent in the arguments.
        response = co_await vrel::async::withTimeout(state->slot.call(kChannel, "probeNetworkPathIcmp", arguments),
                                                     kNetworkPathLimit);
    } catch (const TimeoutError &) {
        Log::_log(QStringLiteral("[NativeChannel] 网络路径 ICMP 检测等待超过总时限"));
        // Each exit path unregisters before rethrowing, so a timed-out or failed probe leaves no
        // forwarder of its own under the id.
        state->unregister(id, token);
        throw;
    } catch (...) {
        state->unregister(id, token);
        throw;
    }
    // The forwarder is also removed on success, before the answer is examined, so later reports
    // for this id reach only an earlier registration, if any.
    state->unregister(id, token);

    // Unlike the node probe, a missing handler gives nullopt here, but an error answer throws
    // NativeChannelError.
    if (response.isNotImplemented()) {
        Log::_log(QStringLiteral("[NativeChannel] 原生尚未实现网络路径 ICMP 检测"));
        co_return std::nullopt;
    }
    if (response.isError()) {
        Log::_log(kTag + QStringLiteral("网络路径 ICMP 检测失败，code=") + QString::fromStdString(response.code));
        throw NativeChannelError(QString::fromStdString(response.code), QString::fromStdString(response.message));
    }
    if (response.value.isNull())
        co_return std::nullopt;
    const QVariant answer = ChannelValue::toVariant(response.value);
    if (answer.typeId() != QMetaType::QVariantMap)
        throw NativeCallFailure(QStringLiteral("probeNetworkPathIcmp: the answer is not a map"));
    co_return answer.toMap();
}

QCoro::Task<> NativeChannelClient::initPlatformSdk()
{
    co_return;
}

QCoro::Task<QString> NativeChannelDeviceSource::getOemManufacturer()
{
    // Forwards the client's task unchanged; the client reference must outlive this source.
    return _client.getOemManufacturer();
}

QCoro::Task<QString> NativeChannelDeviceSource::getOemProductName()
{
    return _client.getOemProductName();
}

QCoro::Task<std::optional<QString>> NativeChannelDeviceSource::getChannel()
{
    return _client.getChannel();
}

QCoro::Task<int> NativeChannelDeviceSource::getPowerSaveMode()
{
    return _client.getPowerSaveMode();
}

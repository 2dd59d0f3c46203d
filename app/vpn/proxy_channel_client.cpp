/*
 * Connects the library to the program over one method channel. Outgoing calls go through a
 * ChannelSlot held in a shared State. Incoming notifications are matched against a fixed table and
 * pushed as {type, data} maps onto the status stream. The public methods forward to static State
 * coroutines that take the shared_ptr by value, so the State stays alive while a call is in
 * flight, while the incoming handler holds it only weakly. Each outgoing call catches and logs its
 * exceptions and returns an empty result. start and disconnectProxy call initialize before
 * sending, so the handler exists before the program's first notification.
 */
#include "vpn/proxy_channel_client.h"

#include "engine/method_channel.h"
#include "utils/log.h"
#include "utils/native/channel_slot.h"
#include "utils/native/channel_value.h"
#include "utils/native/native_channel_errors.h"
#include "vrel_async/errors.h"

#include <QStringList>

using vrel::async::describeError;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodCall;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResponse;
using vrel::engine::MethodResult;

namespace {

// Put before every log line of this client, directly followed by the message.
const QString kProxyChannelClientTag = QStringLiteral("WindowsProxyController ");

// A channel value as the log lines show it: {status: 2}, [a, b], null.
QString describeValue(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("null");
    // Maps and lists are described recursively, so nested values print in full; map entries come
    // out in QVariantMap's sorted key order.
    if (value.typeId() == QMetaType::QVariantMap) {
        QStringList entries;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            entries.append(it.key() + QStringLiteral(": ") + describeValue(it.value()));
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant &item : value.toList())
            items.append(describeValue(item));
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Everything else uses QVariant::toString, which gives an empty text for types it cannot
    // convert.
    return value.toString();
}

struct Notification {
    const char *method;
    const char *type;
    const char *logText;
};

// Each entry ties an incoming method name to the event type and the log prefix; a method not
// listed here is ignored by _handleMethod.
const Notification kNotifications[] = {
    {"proxyConnecting", "connecting", "代理连接中: "},
    {"proxyConnected", "connected", "代理已连接: "},
    {"proxyDisconnected", "disconnected", "代理已断开: "},
};

} // namespace

struct ProxyChannelClient::State {
    ChannelSlot slot;
    // Set by initialize even when no channel existed then; attach clears it when the slot had no
    // messenger, so the handler is installed on the next call.
    bool initialized = false;
    ProxyStatusStream _statusStream;

    MethodChannel *ensureChannel() { return slot.channel(kChannel); }

    void initialize(const std::shared_ptr<State> &self)
    {
        // start and disconnectProxy call this on every call; the guard keeps the handler from
        // being replaced each time.
        if (initialized)
            return;
        if (MethodChannel *target = ensureChannel()) {
            // The handler keeps only a weak reference, so the channel does not keep the State
            // alive; once the State is gone, calls are still answered but produce no event.
            std::weak_ptr<State> weak = self;
            target->setMethodCallHandler([weak](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                if (auto state = weak.lock())
                    state->_handleMethod(call);
                // Every incoming call gets a success with no value, matched or not, and only after
                // _handleMethod has added its event.
                result->success();
            });
        }
        initialized = true;
        Log::i(kProxyChannelClientTag + QStringLiteral("initialize success"));
    }

    // The program's notifications become status events.
    void _handleMethod(const MethodCall &call)
    {
        for (const Notification &notification : kNotifications) {
            if (call.method != notification.method)
                continue;
            // Converted once, and used both for the log line and as the event's data.
            const QVariant argument = ChannelValue::toVariant(call.arguments);
            Log::i(kProxyChannelClientTag + QString::fromUtf8(notification.logText) + describeValue(argument));
            // The stream may hold, deliver or drop the event depending on its listeners; add's
            // result is not checked here.
            _statusStream.add(QVariantMap{{QStringLiteral("type"), QString::fromLatin1(notification.type)},
                                          {QStringLiteral("data"), argument}});
            return;
        }
    }

    // Sends a start and gives the program's answer; failures are logged and
    // give none.
    static QCoro::Task<ProxyStartAnswer> start(std::shared_ptr<State> state, EncodableValue arguments)
    {
        try {
            // The handler is in place before the program's first notification.
            state->initialize(state);
            Log::i(kProxyChannelClientTag + QStringLiteral("代理连接调用。。。"));
            // callOrThrow raises on a channel failure; the catch below turns that into a logged
            // empty answer.
            const MethodResponse response =
                co_await state->slot.callOrThrow(kChannel, "connectProxy", std::move(arguments));
            const ProxyStartAnswer answer = readAnswer(response.value);
            // An unreadable answer is logged and still returned with its error; a null answer has
            // an empty error and is not logged.
            if (!answer.error.isEmpty())
                Log::e(kProxyChannelClientTag + QStringLiteral("connectProxy answer unreadable: ") + answer.error);
            co_return answer;
        } catch (const std::exception &e) {
            Log::e(kProxyChannelClientTag + QStringLiteral("Error connecting proxy: ") + describeError(e));
        }
        // Reached only through the catch, since the try block ends in co_return.
        co_return ProxyStartAnswer::none();
    }

    static QCoro::Task<> disconnectProxy(std::shared_ptr<State> state)
    {
        try {
            // The program answers a stop with an idle report; it needs the handler.
            state->initialize(state);
            Log::i(kProxyChannelClientTag + QStringLiteral("代理断开调用。。。"));
            EncodableValue none;
            // The program's answer value is discarded; only a thrown failure matters, and it is
            // logged.
            co_await state->slot.callOrThrow(kChannel, "disconnectProxy", std::move(none));
        } catch (const std::exception &e) {
            Log::e(kProxyChannelClientTag + QStringLiteral("Error disconnecting proxy: ") + describeError(e));
        }
    }

    static EncodableValue logPathArgument(const QString &logPath)
    {
        // Both log calls send the same one-entry map, the path as a UTF-8 std::string.
        return EncodableMap{{EncodableValue("logPath"), EncodableValue(logPath.toStdString())}};
    }

    // Unlike start and disconnectProxy, this does not install the incoming handler.
    static QCoro::Task<std::optional<QString>> mergeAccessLogToBackup(std::shared_ptr<State> state, QString logPath)
    {
        try {
            EncodableValue arguments = logPathArgument(logPath);
            const MethodResponse response =
                co_await state->slot.callOrThrow(kChannel, "MergeNewLogToBackupWithPath", std::move(arguments));
            std::optional<QString> backup;
            // A text answer is the backup path, possibly empty; null gives nullopt; any other kind
            // is thrown, so the catch logs it and also returns nullopt.
            if (const std::string *text = response.value.get<std::string>())
                backup = QString::fromStdString(*text);
            else if (!response.value.isNull())
                throw NativeCallFailure(QStringLiteral("MergeNewLogToBackupWithPath: the answer is not a text"));
            Log::i(kProxyChannelClientTag + QStringLiteral("mergeAccessLogToBackup result: ") +
                   backup.value_or(QStringLiteral("null")));
            co_return backup;
        } catch (const std::exception &e) {
            Log::e(kProxyChannelClientTag + QStringLiteral("mergeAccessLogToBackup error: ") + describeError(e));
        }
        co_return std::nullopt;
    }

    static QCoro::Task<> clearBackupAccessLog(std::shared_ptr<State> state, QString logPath)
    {
        try {
            EncodableValue arguments = logPathArgument(logPath);
            co_await state->slot.callOrThrow(kChannel, "ClearBackupLogWithPath", std::move(arguments));
            Log::i(kProxyChannelClientTag + QStringLiteral("clearBackupAccessLog success"));
        } catch (const std::exception &e) {
            Log::e(kProxyChannelClientTag + QStringLiteral("clearBackupAccessLog error: ") + describeError(e));
        }
    }
};

ProxyChannelClient::ProxyChannelClient(vrel::engine::BinaryMessenger *messenger) : _state(std::make_shared<State>())
{
    // The messenger may be null; calls then find no handler until attach gives one.
    _state->slot.attach(messenger);
}

ProxyChannelClient::~ProxyChannelClient() = default;

void ProxyChannelClient::attach(vrel::engine::BinaryMessenger *messenger)
{
    // A handler asked for before there was a messenger is installed now.
    if (!_state->slot.hasMessenger())
        _state->initialized = false;
    // Called once the engine exists; a handler that initialize skipped for lack of a messenger is
    // installed by the next start or disconnect.
    _state->slot.attach(messenger);
}

void ProxyChannelClient::end()
{
    // Closes only the slot; the status stream stays open until dispose.
    _state->slot.end();
}

void ProxyChannelClient::initialize()
{
    // Passes the shared_ptr so the State can give the handler a weak reference to itself.
    _state->initialize(_state);
}

bool ProxyChannelClient::initialized() const
{
    return _state->initialized;
}

QCoro::Task<ProxyStartAnswer> ProxyChannelClient::connectProxy(ProxyStartRequest request)
{
    // encode runs before the coroutine starts, so the coroutine holds the finished map and its own
    // reference to the State.
    return State::start(_state, encode(request));
}

QCoro::Task<> ProxyChannelClient::connectTestProxy(QVariantMap server)
{
    // The map is converted and sent as it is, and the port answer is discarded.
    co_await State::start(_state, ChannelValue::fromVariant(server));
}

EncodableValue ProxyChannelClient::encode(const ProxyStartRequest &request)
{
    const auto text = [](const QString &value) { return EncodableValue(value.toStdString()); };
    // The keys are fixed wire names; beatTime becomes null when absent, every other field a text
    // even when empty, and isBlackList a boolean.
    return EncodableMap{
        {"config", text(request.config)},
        {"token", text(request.token)},
        {"beatTime", request.beatTime ? EncodableValue(*request.beatTime) : EncodableValue()},
        {"beatUrl", text(request.beatUrl)},
        {"closeUrl", text(request.closeUrl)},
        {"startUrl", text(request.startUrl)},
        {"boostLogUrl", text(request.boostLogUrl)},
        {"inboundsPort", text(request.inboundsPort)},
        {"model", text(request.model)},
        {"address", text(request.address)},
        {"port", text(request.port)},
        {"tunnel", text(request.tunnel)},
        {"serial", text(request.serial)},
        {"boostReportInfo", text(request.boostReportInfo)},
        {"userId", text(request.userId)},
        {"uuid", text(request.uuid)},
        {"clientCloseUrl", text(request.clientCloseUrl)},
        {"xToken", text(request.xToken)},
        {"salt", text(request.salt)},
        {"clientVer", text(request.clientVer)},
        {"nodeId", text(request.nodeId)},
        {"isBlackList", EncodableValue(request.isBlackList)},
    };
}

ProxyStartAnswer ProxyChannelClient::readAnswer(const EncodableValue &answer)
{
    // The first failed check sets the error: null, not a map, no port, then not an integer in
    // 1-65535; e.g. {port: 1080} gives listening(1080), {port: 70000} is unreadable.
    if (answer.isNull())
        return ProxyStartAnswer::none();
    if (!answer.is<EncodableMap>())
        return ProxyStartAnswer::unreadable(QStringLiteral("the answer is not a map"));
    const EncodableValue *port = answer.find("port");
    if (port == nullptr)
        return ProxyStartAnswer::unreadable(QStringLiteral("the answer names no port"));
    const std::optional<int64_t> number = port->integer();
    // The range check comes before the cast, so the static_cast to int never truncates.
    if (!number || *number < 1 || *number > 65535)
        return ProxyStartAnswer::unreadable(QStringLiteral("the answer's port is not one: ") +
                                            describeValue(ChannelValue::toVariant(*port)));
    return ProxyStartAnswer::listening(static_cast<int>(*number));
}

QCoro::Task<> ProxyChannelClient::disconnectProxy()
{
    return State::disconnectProxy(_state);
}

ProxyStatusStream &ProxyChannelClient::onStatusChanged()
{
    // The stream lives in the shared State, so it stays valid while any call in flight holds the
    // State.
    return _state->_statusStream;
}

QCoro::Task<std::optional<QString>> ProxyChannelClient::mergeAccessLogToBackup(QString logPath)
{
    return State::mergeAccessLogToBackup(_state, std::move(logPath));
}

QCoro::Task<> ProxyChannelClient::clearBackupAccessLog(QString logPath)
{
    return State::clearBackupAccessLog(_state, std::move(logPath));
}

void ProxyChannelClient::dispose()
{
    // Only the stream is closed; the handler stays installed, so later notifications are still
    // logged but the stream drops them.
    _state->_statusStream.close();
    Log::i(kProxyChannelClientTag + QStringLiteral("dispose success"));
}

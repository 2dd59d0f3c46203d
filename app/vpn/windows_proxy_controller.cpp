/*
 * Bridges the boost engine and the native proxy program over one method channel.
 * ProxyChannelClient is a thin front: each public call forwards to a static method of the shared
 * State, which owns the channel slot, the handler-installed flag and the status stream. The
 * program's three proxy notifications arrive through the handler and become {type, data} maps on
 * the status stream. Outgoing calls go through call(), which awaits the program's answer. Each
 * public operation logs its failures instead of throwing them.
 */
#include "vpn/windows_proxy_controller.h"

#include "engine/method_channel.h"
#include "utils/log.h"
#include "utils/native/channel_slot.h"
#include "utils/native/channel_value.h"
#include "utils/native/native_channel_errors.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"

#include <QStringList>

using vrel::async::Completion;
using vrel::async::describeError;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodCall;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResponse;
using vrel::engine::MethodResult;

namespace {

const QString kTag = QStringLiteral("WindowsProxyController ");

// A channel value as the log lines show it: {status: 2}, [a, b], null.
QString describeValue(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("null");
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
    return value.toString();
}

// The failure a non-success answer stands for.
std::exception_ptr failureOf(const MethodResponse &response, const char *method)
{
    if (response.isError())
        return std::make_exception_ptr(
            NativeChannelError(QString::fromStdString(response.code), QString::fromStdString(response.message)));
    return std::make_exception_ptr(
        NativeMissingHandlerError(QString::fromLatin1(method), QString::fromLatin1(ProxyChannelClient::kChannel)));
}

// One incoming method the handler recognises, with the event type it becomes on the status stream
// and the text its log line begins with.
struct Notification {
    const char *method;
    const char *type;
    const char *logText;
};

const Notification kNotifications[] = {
    {"proxyConnecting", "connecting", "代理连接中: "},
    {"proxyConnected", "connected", "代理已连接: "},
    {"proxyDisconnected", "disconnected", "代理已断开: "},
};

} // namespace

// Each coroutine below takes its own shared_ptr to the State, so a call in flight keeps the State
// alive even after the client is destroyed. The channel handler holds it only weakly.
struct ProxyChannelClient::State {
    ChannelSlot slot;
    bool initialized = false;
    ProxyStatusStream _statusStream;

    // May give no channel. In that case initialize() installs nothing, and call() answers
    // not-implemented without sending anything.
    MethodChannel *ensureChannel() { return slot.channel(kChannel); }

    void initialize(const std::shared_ptr<State> &self)
    {
        // The handler is installed at most once per setting of the flag. attach() clears the flag
        // when a messenger arrives where there was none.
        if (initialized)
            return;
        if (MethodChannel *target = ensureChannel()) {
            std::weak_ptr<State> weak = self;
            target->setMethodCallHandler([weak](const MethodCall &call, std::unique_ptr<MethodResult> result) {
                if (auto state = weak.lock())
                    state->_handleMethod(call);
                // Every incoming call is answered with success: recognised, unrecognised, or
                // arriving after the State is gone.
                result->success();
            });
        }
        // Set even when there was no channel to install the handler on, which is why attach() has
        // to reset it.
        initialized = true;
        Log::i(kTag + QStringLiteral("initialize success"));
    }

    // The program's notifications become status events.
    void _handleMethod(const MethodCall &call)
    {
        // An unknown method falls through and emits nothing. A known one adds exactly one event;
        // for example, proxyConnected with {status: 3} becomes {type: connected, data: {status:
        // 3}}.
        for (const Notification &notification : kNotifications) {
            if (call.method != notification.method)
                continue;
            const QVariant argument = ChannelValue::toVariant(call.arguments);
            Log::i(kTag + QString::fromUtf8(notification.logText) + describeValue(argument));
            _statusStream.add(QVariantMap{{QStringLiteral("type"), QString::fromLatin1(notification.type)},
                                          {QStringLiteral("data"), argument}});
            return;
        }
    }

    // Sends one call and gives its answer; throws when it could not be sent.
    static QCoro::Task<MethodResponse> call(std::shared_ptr<State> state, const char *method, EncodableValue arguments)
    {
        // With no channel, the call is not sent and the caller gets a not-implemented answer
        // rather than an exception.
        MethodChannel *target = state->ensureChannel();
        if (target == nullptr)
            co_return MethodResponse::notImplemented();
        // The reply callback completes this one-shot Completion, and the coroutine resumes with
        // whatever answer the program gives.
        auto answer = Completion<MethodResponse>::create();
        const bool sent = target->invokeMethod(
            method, arguments, [answer](const MethodResponse &response) { answer->complete(response); });
        if (!sent)
            throw NativeCallFailure(
                QStringLiteral("%1 was not sent: the proxy channel is used from the main thread only")
                    .arg(QString::fromLatin1(method)));
        co_return co_await answer->wait();
    }

    // Sends one call whose answer carries nothing; throws its failure.
    static QCoro::Task<> send(std::shared_ptr<State> state, const char *method, EncodableValue arguments)
    {
        const MethodResponse response = co_await call(state, method, std::move(arguments));
        // Turns a non-success answer into the exception from failureOf, so callers see error
        // answers and missing handlers alike as throws.
        if (!response.isSuccess())
            std::rethrow_exception(failureOf(response, method));
    }

    // Any failure, whether thrown or from the answer, is logged and swallowed, so the task
    // completes normally. The caller learns how the connect goes only through the status stream.
    static QCoro::Task<> connectProxy(std::shared_ptr<State> state, QVariantMap params)
    {
        try {
            // The handler is in place before the program's first notification.
            state->initialize(state);
            Log::i(kTag + QStringLiteral("代理连接调用。。。"));
            EncodableValue arguments = ChannelValue::fromVariant(params);
            co_await send(state, "connectProxy", std::move(arguments));
        } catch (const std::exception &e) {
            Log::e(kTag + QStringLiteral("Error connecting proxy: ") + describeError(e));
        }
    }

    // Like connectProxy, failures are logged and the task completes normally. The idle report that
    // follows arrives through the status stream.
    static QCoro::Task<> disconnectProxy(std::shared_ptr<State> state)
    {
        try {
            // The program answers a stop with an idle report; it needs the handler.
            state->initialize(state);
            Log::i(kTag + QStringLiteral("代理断开调用。。。"));
            // The stop carries no arguments: a default-constructed value is sent.
            EncodableValue none;
            co_await send(state, "disconnectProxy", std::move(none));
        } catch (const std::exception &e) {
            Log::e(kTag + QStringLiteral("Error disconnecting proxy: ") + describeError(e));
        }
    }

    // The single-entry map that both access-log calls send, holding the path under logPath.
    static EncodableValue logPathArgument(const QString &logPath)
    {
        return EncodableMap{{EncodableValue("logPath"), EncodableValue(logPath.toStdString())}};
    }

    // Gives the backup path the program answers with. It gives nullopt both for a successful null
    // answer and for any failure. A successful answer that is neither text nor null counts as a
    // failure.
    static QCoro::Task<std::optional<QString>> mergeAccessLogToBackup(std::shared_ptr<State> state, QString logPath)
    {
        try {
            EncodableValue arguments = logPathArgument(logPath);
            const MethodResponse response = co_await call(state, "MergeNewLogToBackupWithPath", std::move(arguments));
            if (!response.isSuccess())
                std::rethrow_exception(failureOf(response, "MergeNewLogToBackupWithPath"));
            std::optional<QString> backup;
            if (const std::string *text = response.value.get<std::string>())
                backup = QString::fromStdString(*text);
            else if (!response.value.isNull())
                throw NativeCallFailure(QStringLiteral("MergeNewLogToBackupWithPath: the answer is not a text"));
            Log::i(kTag + QStringLiteral("mergeAccessLogToBackup result: ") + backup.value_or(QStringLiteral("null")));
            co_return backup;
        } catch (const std::exception &e) {
            Log::e(kTag + QStringLiteral("mergeAccessLogToBackup error: ") + describeError(e));
        }
        co_return std::nullopt;
    }

    // Failures are logged, not thrown; the task completes normally either way.
    static QCoro::Task<> clearBackupAccessLog(std::shared_ptr<State> state, QString logPath)
    {
        try {
            EncodableValue arguments = logPathArgument(logPath);
            co_await send(state, "ClearBackupLogWithPath", std::move(arguments));
            Log::i(kTag + QStringLiteral("clearBackupAccessLog success"));
        } catch (const std::exception &e) {
            Log::e(kTag + QStringLiteral("clearBackupAccessLog error: ") + describeError(e));
        }
    }
};

// Creates the State and attaches the messenger. The handler is installed later, by initialize() or
// by the first connect or disconnect.
ProxyChannelClient::ProxyChannelClient(vrel::engine::BinaryMessenger *messenger) : _state(std::make_shared<State>())
{
    _state->slot.attach(messenger);
}

ProxyChannelClient::~ProxyChannelClient() = default;

void ProxyChannelClient::attach(vrel::engine::BinaryMessenger *messenger)
{
    // A handler asked for before there was a messenger is installed now.
    if (!_state->slot.hasMessenger())
        _state->initialized = false;
    _state->slot.attach(messenger);
}

// Ends only the channel slot; the status stream stays open until dispose().
void ProxyChannelClient::end()
{
    _state->slot.end();
}

void ProxyChannelClient::initialize()
{
    _state->initialize(_state);
}

bool ProxyChannelClient::initialized() const
{
    return _state->initialized;
}

// Passes the shared State by value, so the call's coroutine holds the State for its whole run.
QCoro::Task<> ProxyChannelClient::connectProxy(QVariantMap params)
{
    return State::connectProxy(_state, std::move(params));
}

QCoro::Task<> ProxyChannelClient::disconnectProxy()
{
    return State::disconnectProxy(_state);
}

// The same stream for the client's whole life; each recognised notification is added to it.
ProxyStatusStream &ProxyChannelClient::onStatusChanged()
{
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

// Closes the status stream. The channel slot and the handler are left as they are.
void ProxyChannelClient::dispose()
{
    _state->_statusStream.close();
    Log::i(kTag + QStringLiteral("dispose success"));
}

#pragma once

// ProxyChannelClient: the library's end of "proxy_channel".
//  - calls to the program: "connectProxy" with the boost engine's request
//    (ProxyStartRequest, proxy_start.h, made into the channel's map here and
//    nowhere else) or the proxy test page's test server {address, port,
//    password}, "disconnectProxy", "MergeNewLogToBackupWithPath" and
//    "ClearBackupLogWithPath" {logPath};
//  - calls from the program: "proxyConnecting", "proxyConnected" and
//    "proxyDisconnected" with {status}, each turned into the event
//    {type: "connecting" | "connected" | "disconnected", data: <argument>} on
//    the status stream (any number of listeners, see proxy_status_stream.h);
//    other methods are ignored and every call is answered with null.
//
// The program sends a request's notifications before it answers the request,
// so the events of a connect reach the listeners before connectProxy()
// completes. The incoming handler is installed by the first connect or
// disconnect: the idle report that answers a stop is never lost. No operation
// fails to its caller; failures of the channel are logged.
//
// The composition root owns the client, gives it the library's side of the
// messenger once the engine is there (attach) and ends it before the engine
// goes (end); the boost engine and the access-log report are handed it, and
// the proxy test page follows its statuses beside the engine.
// Main thread only.

#include "engine/encodable_value.h"
#include "vpn/proxy_start.h"
#include "vpn/proxy_status_stream.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace vrel::engine {
class BinaryMessenger;
} // namespace vrel::engine

class ProxyChannelClient {
public:
    static constexpr const char *kChannel = "proxy_channel";

    // Without a messenger every call finds no handler.
    explicit ProxyChannelClient(vrel::engine::BinaryMessenger *messenger = nullptr);
    ~ProxyChannelClient();
    ProxyChannelClient(const ProxyChannelClient &) = delete;
    ProxyChannelClient &operator=(const ProxyChannelClient &) = delete;

    // Gives the client the library's side of the messenger (before any call).
    void attach(vrel::engine::BinaryMessenger *messenger);
    // Closes the channel: later calls find no handler, notifications stop.
    void end();

    // Installs the handler of the program's notifications, once.
    void initialize();
    bool initialized() const;

    // Completes once the program answered (after the start succeeded or
    // failed) with the port the started core listens on (none: not started,
    // not said, or the call failed; an unreadable answer is logged); the
    // outcome arrives on the status stream.
    QCoro::Task<ProxyStartAnswer> connectProxy(ProxyStartRequest request);
    // The proxy test page's start: its test server's map, sent as it is.
    QCoro::Task<> connectTestProxy(QVariantMap server);
    QCoro::Task<> disconnectProxy();

    // The request as the channel carries it: a map of its 22 entries, texts
    // as texts, "beatTime" a number or null, "isBlackList" a boolean.
    static vrel::engine::EncodableValue encode(const ProxyStartRequest &request);
    // The program's answer to a start: {port: 1-65535} the core's port, null
    // none; anything else is unreadable.
    static ProxyStartAnswer readAnswer(const vrel::engine::EncodableValue &answer);

    ProxyStatusStream &onStatusChanged();

    // The backup file's path ("" when nothing was merged); nullopt when the
    // call failed or the program answered null.
    QCoro::Task<std::optional<QString>> mergeAccessLogToBackup(QString logPath);
    QCoro::Task<> clearBackupAccessLog(QString logPath);

    // Closes the status stream: later notifications are dropped.
    void dispose();

private:
    struct State;
    std::shared_ptr<State> _state;
};

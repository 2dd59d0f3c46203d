#pragma once

// ProxyChannelClient: the library's end of "proxy_channel".
//  - calls to the program: "connectProxy" with the boost engine's map,
//    "disconnectProxy", "MergeNewLogToBackupWithPath" and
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
    // or not said); the outcome arrives on the status stream.
    QCoro::Task<std::optional<int>> connectProxy(QVariantMap params);
    QCoro::Task<> disconnectProxy();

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

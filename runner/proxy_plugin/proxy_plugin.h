#pragma once

#include "engine/binary_messenger.h"

#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <string>

namespace vrel::engine {
class EncodableValue;
class MethodResult;
class PluginRegistrar;
} // namespace vrel::engine

namespace proxy_plugin {

class CoreExitWatch;
class ProxyRuntime;

// The program's end of "proxy_channel": starts and stops the proxy core and
// the system proxy for the application library, has the core back up its
// access log, and reports the connection status back. Every call is answered
// with success (null, or text for the log merge), never with an error, also
// when the core work throws; a connect is answered once its start has
// succeeded or failed, after the status notifications. The core work runs on
// the runtime's core thread, never on the UI thread. A core process that ends
// on its own after a successful connect is noticed: the user's proxy settings
// go back and proxyDisconnected is sent.
class ProxyPlugin : public QObject {
    Q_OBJECT
public:
    ProxyPlugin(vrel::engine::PluginRegistrar *registrar, ProxyRuntime &runtime);
    ~ProxyPlugin() override;

    void HandleBinaryMessage(const vrel::engine::ByteBuffer &message, vrel::engine::BinaryReply reply);
    // 1 proxyDisconnected, 2 proxyConnecting, 3 proxyConnected; other values send nothing.
    void SendProxyStatus(int status);

    // Done once the core library's first load has run: at construction, or
    // after the first frame when the engine's view is in a window.
    QFuture<void> initialized() const { return _initialized; }

private:
    QCoro::Task<> _connectProxy(vrel::engine::EncodableValue arguments,
                                std::unique_ptr<vrel::engine::MethodResult> result);
    QCoro::Task<> _disconnectProxy(std::unique_ptr<vrel::engine::MethodResult> result);
    void _watchCore(int64_t processId);
    QCoro::Task<> _coreEnded(int64_t processId);
    QCoro::Task<> _mergeNewLogToBackup(std::string logPath, std::unique_ptr<vrel::engine::MethodResult> result);
    QCoro::Task<> _clearBackupLog(std::string logPath, std::unique_ptr<vrel::engine::MethodResult> result);

    vrel::engine::PluginRegistrar *_registrar;
    QPointer<QObject> _engine;
    ProxyRuntime &_runtime;
    QFuture<void> _initialized;
    QPointer<CoreExitWatch> _coreWatch;
};

// The "inboundsPort" text read like atoi: leading white space and a sign,
// digits up to the first other character; 0 without digits.
int ParsePortText(const std::string &text);

} // namespace proxy_plugin

// Creates the proxy plug-in for the registrar the engine gives for
// "ProxyPlugin"; it lives as long as the engine.
void ProxyPluginRegisterWithRegistrar(vrel::engine::PluginRegistrar *registrar);

// The exit clean-up, after the message loop has ended: stops the core and puts
// the system proxy back when a connect came during the process, and unloads
// the core library.
void ProxyGlobalCleanup();

// At start-up, before anything else: puts back proxy settings that an earlier
// run of the program left pointed at its core (it ended without its clean-up).
void ProxyRestoreStaleSystemProxy();

/*
 * Connects the engine's channel messages to the process-wide ProxyRuntime. Each decoded call is
 * routed to a handler. Handlers that touch the core queue their work on the runtime's single core
 * thread and await the resulting future as a coroutine, so the UI thread does not run core work.
 * Each coroutine holds a QPointer to the plug-in before it suspends, because the engine may delete
 * the plug-in meanwhile; in that case status notifications are skipped, but the MethodResult the
 * coroutine owns is still answered. After a connect, a CoreExitWatch follows the core's process
 * id, and when it fires, _coreEnded lets the controller decide whether the proxy must be undone.
 */
#include "proxy_plugin.h"

#include "core_exit_watch.h"
#include "debug_log.h"
#include "lib_xray_text.h"
#include "proxy_runtime.h"
#include "system_proxy_session.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "engine/standard_codec.h"
#include "platform/data_dir.h"

#include <qcoro/qcorofuture.h>

#include <cctype>
#include <climits>
#include <tuple>
#include <utility>

using vrel::engine::BinaryReply;
using vrel::engine::ByteBuffer;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResult;
using vrel::engine::PluginRegistrar;
using vrel::engine::StandardMethodCodec;

namespace proxy_plugin {

namespace {

// The same name serves the message handler, every MethodResult and the outgoing status calls.
constexpr const char *kChannel = "proxy_channel";

// A text member of a map argument; "" when missing or not text.
std::string TextArgument(const EncodableValue &arguments, const char *key)
{
    const EncodableValue *value = arguments.find(key);
    if (value == nullptr || !value->is<std::string>())
        return {};
    return *value->get<std::string>();
}

} // namespace

int ParsePortText(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 keeps the long long from overflowing on any number of digits.
        // Examples: "99999999999" returns INT_MAX, "-99999999999" returns INT_MIN, " 8080x"
        // returns 8080, and "abc" returns 0.
        if (value > INT_MAX)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

ProxyPlugin::ProxyPlugin(PluginRegistrar *registrar, ProxyRuntime &runtime) : _registrar(registrar), _runtime(runtime)
{
    // _engine is a QPointer, so the destructor can tell whether the engine, and with it the
    // messenger, still exists.
    _engine = registrar->engine();
    // The handler captures this; the destructor removes it while the engine still lives.
    registrar->messenger()->setMessageHandler(kChannel, [this](const ByteBuffer &message, BinaryReply reply) {
        HandleBinaryMessage(message, std::move(reply));
    });
    DebugLog("[ProxyPlugin] Initializing LibXray DLL...\n");
    // Loading the library asks the core for its version: that runs on the
    // core thread, ahead of any request (a connect loads the library itself
    // when it comes first). With a window, it waits until the window has
    // drawn its first frame, so that the core's start does not compete with it.
    SystemProxyController *controller = &runtime.controller();
    // A hand-driven QFutureInterface gives initialized() a future that stays running until the
    // core-thread job finishes it. done is copied into both lambdas, and those copies share one
    // state, so reportFinished in the job completes _initialized.
    QFutureInterface<void> done;
    done.reportStarted();
    _initialized = done.future();
    auto load = [&runtime, controller, done]() mutable {
        runtime.run([controller, done]() mutable {
            bool loaded = false;
            // Exceptions from the load are swallowed so that done is always finished; otherwise
            // initialized() would never complete.
            try {
                loaded = controller->InitializeLibXray();
            } catch (...) {
            }
            if (loaded) {
                DebugLog("[ProxyPlugin] LibXray DLL initialized successfully\n");
                DebugLog("[ProxyPlugin] Xray Version: " + controller->core().XrayVersion() + "\n");
            } else {
                DebugLog("[ProxyPlugin] Warning: LibXray DLL initialization failed\n");
            }
            done.reportFinished();
        });
    };
    if (registrar->window() != nullptr)
        registrar->engine()->addPostFrameCallback(std::move(load));
    else
        load();
}

ProxyPlugin::~ProxyPlugin()
{
    // With the engine the messenger is gone too; otherwise take the handler back.
    if (!_engine.isNull())
        _registrar->messenger()->setMessageHandler(kChannel, nullptr);
}

void ProxyPlugin::HandleBinaryMessage(const ByteBuffer &message, BinaryReply reply)
{
    // An undecodable message still gets an empty reply, so the sender is not left without an
    // answer.
    std::optional<vrel::engine::MethodCall> call = StandardMethodCodec::instance().decodeMethodCall(message);
    if (!call) {
        DebugLog("[ProxyPlugin] Undecodable message ignored\n");
        reply(ByteBuffer{});
        return;
    }
    DebugLog("----------HandleBinaryMessage-----\n");
    DebugLog(call->method + "\n");
    // From here the result owns the reply. Every branch below hands it on or answers it exactly
    // once, including coroutines that finish later.
    auto result = std::make_unique<MethodResult>(kChannel, call->method, std::move(reply));
    const std::string &method = call->method;

    if (method == "connectProxy") {
        // Arguments that are not a map get notImplemented before any status is sent.
        if (!call->arguments.is<EncodableMap>()) {
            result->notImplemented();
            return;
        }
        _connectProxy(std::move(call->arguments), std::move(result));
    } else if (method == "disconnectProxy") {
        _disconnectProxy(std::move(result));
    } else if (method == "getProxyStatus") {
        DebugLog("Getting proxy status...");
        // Priority order: a start still in flight reports 2 even while an earlier core runs;
        // otherwise a running core reports 3, and anything else reports 1. The status goes out as
        // a separate notification, and the call itself is answered with null.
        int status = 1;
        if (_runtime.startsInFlight() > 0)
            status = 2;
        else if (_runtime.controller().isCoreRunning())
            status = 3;
        SendProxyStatus(status);
        result->success();
    } else if (method == "MergeNewLogToBackupWithPath") {
        _mergeNewLogToBackup(TextArgument(call->arguments, "logPath"), std::move(result));
    } else if (method == "ClearBackupLogWithPath") {
        _clearBackupLog(TextArgument(call->arguments, "logPath"), std::move(result));
    } else {
        // Unknown methods get a null success, not notImplemented.
        result->success();
    }
}

QCoro::Task<> ProxyPlugin::_connectProxy(EncodableValue arguments, std::unique_ptr<MethodResult> result)
{
    std::string address = TextArgument(arguments, "address");
    std::string config = TextArgument(arguments, "config");
    int port = ParsePortText(TextArgument(arguments, "inboundsPort"));
    DebugLog("Connecting to: " + address + ":" + std::to_string(port) + "\n");
    // Connecting is announced and the start is counted before the job is queued, so getProxyStatus
    // answers 2 until the job's guard calls endStart. setProxyStarted makes a later disconnect and
    // the exit clean-up stop the core even if this start fails.
    SendProxyStatus(2);
    _runtime.setProxyStarted();
    _runtime.beginStart();

    QPointer<ProxyPlugin> self(this);
    ProxyRuntime *runtime = &_runtime;
    // The job is made outside the co_await expression: g++ 12 destroys
    // temporaries of that expression twice.
    // The core's process id (0: none given) and the port it listens on come
    // with the outcome, read before a later job can change them.
    QFuture<std::pair<int64_t, int>> start = runtime->run([runtime, port, config]() -> std::pair<int64_t, int> {
        // Counted out however the start ends.
        struct EndStart {
            ProxyRuntime *runtime;
            ~EndStart() { runtime->endStart(); }
        } end{runtime};
        // A failed start is reported as pid -1. A started core with no pid given reports 0, which
        // still counts as started but is not watched.
        if (!runtime->controller().StartV2RayAndSetProxy(port, config))
            return {-1, -1};
        return {runtime->controller().corePid(), runtime->controller().currentPort()};
    });
    // These stay -1 when the job throws, so a thrown start is treated like a failed one.
    int64_t corePid = -1;
    int usedPort = -1;
    // Whatever goes wrong, the call still gets its status and its answer.
    try {
        std::tie(corePid, usedPort) = co_await start;
    } catch (...) {
        DebugLog("[ProxyPlugin] Start failed: " + CurrentExceptionText() + "\n");
    }
    bool started = corePid >= 0;
    // The plug-in may have gone with the engine meanwhile; the answer still goes out.
    if (!self.isNull()) {
        // This also runs on failure: with -1 it only drops the previous watch.
        _watchCore(corePid);
        if (started) {
            DebugLog("连接成功\n");
            SendProxyStatus(3);
        } else {
            DebugLog("连接失败\n");
            SendProxyStatus(1);
        }
    }
    // A started core's port may differ from the one asked for (taken
    // meanwhile): the library checks through the one the core listens on.
    if (started && usedPort > 0)
        result->success(EncodableMap{{EncodableValue("port"), EncodableValue(int32_t(usedPort))}});
    else
        result->success();
}

QCoro::Task<> ProxyPlugin::_disconnectProxy(std::unique_ptr<MethodResult> result)
{
    DebugLog("Disconnecting proxy...");
    QPointer<ProxyPlugin> self(this);
    // The watch is dropped before the stop is queued, so the exit this stop causes does not reach
    // _coreEnded.
    _watchCore(-1);
    // Without any connect in this process there is nothing to stop, and only the status and the
    // answer go out.
    if (_runtime.proxyStarted()) {
        SystemProxyController *controller = &_runtime.controller();
        QFuture<void> stop = _runtime.run([controller] { controller->StopProxyAndCleanup(); });
        try {
            co_await stop;
        } catch (...) {
            DebugLog("[ProxyPlugin] Stop failed: " + CurrentExceptionText() + "\n");
        }
    }
    if (!self.isNull())
        SendProxyStatus(1);
    result->success();
}

void ProxyPlugin::_watchCore(int64_t processId)
{
    // A watch fires for its own core only, also when that ended by a stop: the
    // controller tells a core that ended on its own from one stopped or replaced.
    if (_coreWatch)
        _coreWatch->deleteLater();
    _coreWatch.clear();
    // At most one watch exists at a time. A pid of 0 or below leaves none.
    if (processId <= 0)
        return;
    // Parented to the plug-in, so it is deleted with it. Its ended signal carries the id of the
    // process that ended.
    _coreWatch = new CoreExitWatch(processId, this);
    connect(_coreWatch, &CoreExitWatch::ended, this, [this](qint64 ended) { _coreEnded(ended); });
}

QCoro::Task<> ProxyPlugin::_coreEnded(int64_t processId)
{
    DebugLog("[ProxyPlugin] Core process " + std::to_string(processId) + " ended\n");
    QPointer<ProxyPlugin> self(this);
    SystemProxyController *controller = &_runtime.controller();
    // Runs on the core thread behind any start or stop queued earlier, so the controller is judged
    // after them. Only a true result sends proxyDisconnected; false or a throw sends nothing.
    QFuture<bool> end = _runtime.run([controller, processId] { return controller->EndAfterCoreExit(processId); });
    bool ended = false;
    try {
        ended = co_await end;
    } catch (...) {
        DebugLog("[ProxyPlugin] Ending after the core's exit failed: " + CurrentExceptionText() + "\n");
    }
    if (ended && !self.isNull())
        SendProxyStatus(1);
}

QCoro::Task<> ProxyPlugin::_mergeNewLogToBackup(std::string logPath, std::unique_ptr<MethodResult> result)
{
    DebugLog("MergeNewLogToBackupWithPath: " + logPath + "\n");
    std::string backupPath;
    // An empty path skips the core and is answered with an empty text.
    if (!logPath.empty()) {
        ProxyCore *core = &_runtime.core();
        QFuture<std::string> merge = _runtime.run([core, logPath]() -> std::string {
            // An unloaded library yields "" rather than being loaded here.
            if (!core->IsLibXrayLoaded())
                return {};
            // The path is passed base64-encoded, e.g. "a.log" becomes "YS5sb2c=".
            std::string encoded = Base64Encode(logPath);
            DebugLog("MergeNewLogToBackupWithPath: encoded path = " + encoded + "\n");
            std::optional<std::string> answer = core->MergeNewLogToBackupWithPath(encoded);
            if (!answer)
                return {};
            XrayCoreResponse response;
            if (!parseFromBase64(*answer, response)) {
                DebugLog("MergeNewLogToBackupWithPath: parseFromBase64 failed\n");
                return {};
            }
            // Only a successful answer with non-empty data gives the backup path, passed on with
            // any JSON escapes left as the reader kept them. Every other outcome gives "".
            if (response.success && !response.data.empty()) {
                DebugLog("MergeNewLogToBackupWithPath success: " + response.data + "\n");
                return response.data;
            }
            if (response.success) {
                DebugLog("MergeNewLogToBackupWithPath: nothing to merge (" + response.msg + ")\n");
                return {};
            }
            DebugLog("MergeNewLogToBackupWithPath failed: " + response.error + "\n");
            return {};
        });
        try {
            backupPath = co_await merge;
        } catch (...) {
            DebugLog("MergeNewLogToBackupWithPath failed: " + CurrentExceptionText() + "\n");
        }
    }
    // The answer is always a text, empty on every failure path, including a throw.
    result->success(EncodableValue(backupPath));
}

QCoro::Task<> ProxyPlugin::_clearBackupLog(std::string logPath, std::unique_ptr<MethodResult> result)
{
    DebugLog("ClearBackupLogWithPath: " + logPath + "\n");
    if (!logPath.empty()) {
        ProxyCore *core = &_runtime.core();
        QFuture<void> clear = _runtime.run([core, logPath] {
            if (!core->IsLibXrayLoaded())
                return;
            std::optional<std::string> answer = core->ClearBackupLogWithPath(Base64Encode(logPath));
            XrayCoreResponse response;
            // The core's answer is only logged; the call below is answered with null whatever
            // happened.
            if (!answer || !parseFromBase64(*answer, response))
                return;
            if (response.success)
                DebugLog("ClearBackupLogWithPath success\n");
            else
                DebugLog("ClearBackupLogWithPath failed: " + response.error + "\n");
        });
        try {
            co_await clear;
        } catch (...) {
            DebugLog("ClearBackupLogWithPath failed: " + CurrentExceptionText() + "\n");
        }
    }
    result->success();
}

void ProxyPlugin::SendProxyStatus(int status)
{
    const char *method = nullptr;
    switch (status) {
    case 1:
        DebugLog("----------断开连接-----\n");
        method = "proxyDisconnected";
        break;
    case 2:
        DebugLog("----------连接中......-----\n");
        method = "proxyConnecting";
        break;
    case 3:
        DebugLog("----------连接成功-----\n");
        method = "proxyConnected";
        break;
    default:
        return;
    }
    // A channel object is made per notification on the registrar's messenger, and the number also
    // goes along as the "status" argument.
    MethodChannel channel(_registrar->messenger(), kChannel);
    channel.invokeMethod(method, EncodableMap{{EncodableValue("status"), EncodableValue(int32_t(status))}});
}

} // namespace proxy_plugin

void ProxyPluginRegisterWithRegistrar(vrel::engine::PluginRegistrar *registrar)
{
    using namespace proxy_plugin;
    // The first registration creates the process runtime with this engine's asset folder. Later
    // engines reuse that runtime, and their asset folder is not used.
    ProxyRuntime &runtime = ProxyRuntime::process(registrar->engine()->project().assetFolder());
    // The engine owns the plug-in: it goes when the engine goes.
    auto *plugin = new ProxyPlugin(registrar, runtime);
    plugin->setParent(registrar->engine());
    DebugLog("[ProxyPlugin] Registered\n");
}

void ProxyGlobalCleanup()
{
    // Does nothing when no plug-in was ever registered, so such an exit neither creates the
    // runtime nor loads the library.
    if (proxy_plugin::ProxyRuntime *runtime = proxy_plugin::ProxyRuntime::processIfCreated())
        runtime->globalCleanup();
}

void ProxyRestoreStaleSystemProxy()
{
    std::string dataDir = vrel::platform::GetDataDirectory();
    // Without a data folder there is no marker to read.
    if (dataDir.empty())
        return;
    std::string marker = dataDir + "/" + proxy_plugin::kSystemProxyMarkerName;
    // Restores only when ReadSystemProxyMarker reports the marker. The backend is created just for
    // this and released on return.
    if (!proxy_plugin::ReadSystemProxyMarker(marker))
        return;
    std::unique_ptr<vrel::platform::SystemProxy> backend = vrel::platform::CreateSystemProxy();
    proxy_plugin::RestoreStaleSystemProxy(*backend, marker);
}

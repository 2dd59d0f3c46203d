/*
 * Owns the core, the system-proxy backend, the controller built over both, and a one-thread pool
 * that runs all core jobs one after another. A single process instance is created on first use and
 * never deleted, so the exit clean-up can still use it.
 */
#include "proxy_runtime.h"

#include "debug_log.h"
#include "lib_xray.h"

#include "platform/data_dir.h"

#include <QCoreApplication>

namespace proxy_plugin {

namespace {

ProxyRuntime *g_process = nullptr;

} // namespace

ProxyRuntime::ProxyRuntime(std::unique_ptr<ProxyCore> core, std::unique_ptr<vrel::platform::SystemProxy> systemProxy,
                           CorePaths paths, std::function<bool(int)> portTest)
    : _core(std::move(core)), _systemProxy(std::move(systemProxy))
{
    // The controller keeps references to the core and the backend. Because it is declared after
    // them, it is destroyed before them.
    _controller = std::make_unique<SystemProxyController>(*_core, *_systemProxy, std::move(paths), std::move(portTest));
    // With one thread, jobs run one at a time in the order they were queued.
    _worker.setMaxThreadCount(1);
}

ProxyRuntime::~ProxyRuntime()
{
    // Queued jobs that have not started are dropped and the running one is awaited, so no job uses
    // the controller or the core after they are destroyed.
    _worker.clear();
    _worker.waitForDone();
}

ProxyRuntime &ProxyRuntime::process(const QString &assetFolder)
{
    if (g_process == nullptr) {
        QString exeDir = QCoreApplication::applicationDirPath();
        CorePaths paths{&vrel::platform::GetDataDirectory, exeDir, assetFolder};
        // Lives until the process ends: the exit clean-up runs after the
        // window and the engine are gone.
        g_process =
            new ProxyRuntime(std::make_unique<LibXray>(exeDir), vrel::platform::CreateSystemProxy(), std::move(paths));
    }
    return *g_process;
}

ProxyRuntime *ProxyRuntime::processIfCreated()
{
    return g_process;
}

void ProxyRuntime::globalCleanup()
{
    // The same drain as the destructor, but the runtime stays alive for the stop below, which now
    // runs on the calling thread.
    _worker.clear();
    _worker.waitForDone();
    if (_proxyStarted) {
        DebugLog("[ProxyPlugin] 执行全局清理\n");
        _controller->StopProxyAndCleanup();
        _proxyStarted = false;
    }
    DebugLog("[ProxyPlugin] Unloading LibXray DLL...\n");
    _core->UnloadLibXray();
}

} // namespace proxy_plugin

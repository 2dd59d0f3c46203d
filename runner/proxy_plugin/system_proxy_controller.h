#pragma once

#include "proxy_core.h"
#include "system_proxy_session.h"

#include "platform/system_proxy.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace proxy_plugin {

// Where the start finds its files.
struct CorePaths {
    // The per-user data folder, created when missing; empty when unavailable.
    std::function<std::string()> dataDirectory;
    // The program's folder, which holds the core library; empty when unknown.
    QString executableDirectory;
    // The installed asset bundle; the geo rule files are in its "assets/geo".
    QString assetFolder;
};

// Starts the proxy core for a connect request and points the system proxy at
// it; stops both again. Every call runs on the plug-in's core thread or, at
// exit, after that thread has finished; only the running flag and the port are
// read from elsewhere.
class SystemProxyController {
public:
    SystemProxyController(ProxyCore &core, vrel::platform::SystemProxy &systemProxy, CorePaths paths,
                          std::function<bool(int)> portTest = {});

    // True when the core runs and the system proxy points at it. Whatever the
    // core throws fails the start, with nothing left running.
    bool StartV2RayAndSetProxy(int inboundsPort, const std::string &configJSON);
    // Stops the core when the library is loaded and puts the user's proxy
    // settings back, also when the stop fails or throws.
    void StopProxyAndCleanup();
    // After the core process `processId` ended on its own: when it is the
    // running core, lets the library take note of the end, puts the user's
    // proxy settings back and returns true. False for a core that was stopped
    // or replaced meanwhile.
    bool EndAfterCoreExit(int64_t processId);

    bool SetHttpProxy(const std::string &host, int port);
    void DisableSystemProxy();

    // The first port of start .. start+count-1 (never above 65535) that is free
    // on 127.0.0.1, or -1. A start outside 1..65535 finds nothing.
    int FindFreePort(int start, int count);
    bool IsPortFree(int port);

    std::string GetDataDirectory();
    QString GetExecutableDirectory() const;
    bool EnsureGeoAssets();
    bool InitializeLibXray();

    ProxyCore &core() { return _core; }
    int currentPort() const { return _currentPort.load(); }
    bool isCoreRunning() const { return _coreRunning.load(); }
    // The process id the core library gave for the running core; 0 when it gave none.
    int64_t corePid() const { return _corePid.load(); }

private:
    bool _start(int inboundsPort, const std::string &configJSON);
    void _endFailedStart();
    XrayCoreResponse _stopCore();

    ProxyCore &_core;
    SystemProxySession _session;
    CorePaths _paths;
    std::function<bool(int)> _portTest;
    std::atomic<int> _currentPort{-1};
    std::atomic<bool> _coreRunning{false};
    std::atomic<int64_t> _corePid{0};
};

} // namespace proxy_plugin

/*
 * Starts the proxy core for a connect request and points the desktop's HTTP proxy at it, then
 * undoes both on a stop, on a failed start, or when the core ends on its own.
 * StartV2RayAndSetProxy wraps _start so that anything thrown becomes a failed start. _start picks
 * a port, loads the library, seeds the geo files, runs the core with a config prepared for that
 * port, and then sets the system proxy through the SystemProxySession. Its failures, and the
 * catch, end in _endFailedStart, which stops a running core and restores the user's settings.
 * _coreRunning and _corePid tie EndAfterCoreExit to the core this controller started, and
 * _stopCore turns a throw from StopXray into a failed answer.
 */
#include "system_proxy_controller.h"

#include "core_config.h"
#include "debug_log.h"
#include "lib_xray.h"

#include "platform/free_port.h"

#include <QDir>
#include <QFile>

namespace proxy_plugin {

namespace {

// The geo rule files that EnsureGeoAssets copies into the data folder when they are not there yet.
constexpr const char *kGeoFiles[] = {"geoip.dat", "geosite.dat"};

std::string Native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

// The process id in the "data" of a start's answer: decimal digits only; 0 otherwise.
int64_t ProcessIdOf(const std::string &data)
{
    // At most 10 digits keeps std::stoll inside the int64 range, so it cannot throw. For example,
    // "12345" gives 12345, while "-5", "12a", an empty string and an 11-digit string all give 0.
    if (data.empty() || data.size() > 10 || data.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(data);
}

} // namespace

SystemProxyController::SystemProxyController(ProxyCore &core, vrel::platform::SystemProxy &systemProxy, CorePaths paths,
                                             std::function<bool(int)> portTest)
    : _core(core), _session(systemProxy, {}), _paths(std::move(paths)), _portTest(std::move(portTest))
{
    // An empty test falls back to the platform's loopback check, so IsPortFree always has
    // something to call.
    if (!_portTest)
        _portTest = vrel::platform::IsLoopbackTcpPortFree;
}

bool SystemProxyController::StartV2RayAndSetProxy(int inboundsPort, const std::string &configJSON)
{
    try {
        return _start(inboundsPort, configJSON);
    } catch (...) {
        DebugLog("[SystemProxy] Start failed: " + CurrentExceptionText() + "\n");
    }
    // The core may have got as far as running: stop it whatever the flag says.
    if (_core.IsLibXrayLoaded())
        _stopCore();
    // The flag is cleared first so that _endFailedStart does not try to stop the core a second
    // time.
    _coreRunning = false;
    _endFailedStart();
    return false;
}

bool SystemProxyController::_start(int inboundsPort, const std::string &configJSON)
{
    DebugLog("[SystemProxy] StartV2RayAndSetProxy called\n");
    // Tries at most 100 ports from the requested one; with 10808 busy and 10809 free, this gives
    // 10809. The port is stored even when it is -1, so currentPort shows that no port was found.
    int port = FindFreePort(inboundsPort, 100);
    _currentPort = port;
    if (port == -1) {
        _endFailedStart();
        return false;
    }
    // The library is loaded only when it is not loaded already, so a later start reuses it.
    if (!_core.IsLibXrayLoaded() && !InitializeLibXray()) {
        DebugLog("[SystemProxy] LibXray initialization failed!\n");
        _endFailedStart();
        return false;
    }
    // A failed geo check is only logged, and the start goes on.
    if (!EnsureGeoAssets())
        DebugLog("[SystemProxy] Geo assets check failed, continuing anyway...\n");
    std::string dataDir = GetDataDirectory();
    if (dataDir.empty()) {
        DebugLog("[SystemProxy] Failed to get data directory\n");
        _endFailedStart();
        return false;
    }
    DebugLog("[SystemProxy] Using datDir: " + dataDir + "\n");
    DebugLog("[SystemProxy] Config JSON length: " + std::to_string(configJSON.size()) + "\n");
    // An empty config fails here, after the library load but before anything runs.
    if (configJSON.empty()) {
        _endFailedStart();
        return false;
    }
    DebugLog("[SystemProxy] Calling LibXray::RunXrayFromJSON...\n");
    // The core's config gets the port found above, which may differ from inboundsPort.
    XrayCoreResponse started = _core.RunXrayFromJSON(dataDir, PrepareCoreConfig(configJSON, port));
    if (!started.success) {
        DebugLog("[SystemProxy] LibXray start failed: " + started.error + "\n");
        _endFailedStart();
        return false;
    }
    DebugLog("[SystemProxy] LibXray started successfully\n");
    _coreRunning = true;
    // A missing or non-numeric id leaves 0, which EndAfterCoreExit never matches.
    _corePid = ProcessIdOf(started.data);
    if (SetHttpProxy("127.0.0.1", port)) {
        DebugLog("[SystemProxy] System proxy set to 127.0.0.1:" + std::to_string(port) + "\n");
        return true;
    }
    // A core that nothing is pointed at is no boost: stop it and say so.
    DebugLog("[SystemProxy] SetHttpProxy failed\n");
    // _coreRunning is already true here, so this also stops the core that was just started.
    _endFailedStart();
    return false;
}

void SystemProxyController::_endFailedStart()
{
    // After a failed start nothing runs: a core of an earlier start was
    // replaced or is stopped here, and the user's proxy settings go back.
    if (_coreRunning) {
        XrayCoreResponse stopped = _stopCore();
        if (!stopped.success)
            DebugLog("[SystemProxy] LibXray stop failed: " + stopped.error + "\n");
        _coreRunning = false;
    }
    _corePid = 0;
    // This is harmless when nothing was set, because the session's restore does nothing without
    // saved settings.
    DisableSystemProxy();
}

XrayCoreResponse SystemProxyController::_stopCore()
{
    try {
        // A throw from StopXray becomes an unsuccessful answer that carries the exception text, so
        // callers still go on to restore the proxy.
        return _core.StopXray();
    } catch (...) {
        XrayCoreResponse failed;
        failed.error = CurrentExceptionText();
        return failed;
    }
}

void SystemProxyController::StopProxyAndCleanup()
{
    DebugLog("[SystemProxy] StopProxyAndCleanup called\n");
    if (_core.IsLibXrayLoaded()) {
        XrayCoreResponse stopped = _stopCore();
        if (stopped.success)
            DebugLog("[SystemProxy] LibXray stopped successfully\n");
        else
            DebugLog("[SystemProxy] LibXray stop failed: " + stopped.error + "\n");
    }
    // This runs even after a failed stop, so a core that will not stop does not keep the desktop
    // pointed at it.
    DisableSystemProxy();
    DebugLog("[SystemProxy] System proxy disabled\n");
    _coreRunning = false;
    _corePid = 0;
}

bool SystemProxyController::EndAfterCoreExit(int64_t processId)
{
    // A pid of 0 (none given), or the pid of a core that was stopped or replaced, returns false
    // and changes nothing. With _corePid 4120, only 4120 goes on.
    if (!_coreRunning || processId <= 0 || _corePid != processId)
        return false;
    DebugLog("[SystemProxy] The core ended on its own\n");
    // The core has already ended; the stop lets the library take note of that.
    XrayCoreResponse stopped = _stopCore();
    if (!stopped.success)
        DebugLog("[SystemProxy] LibXray stop failed: " + stopped.error + "\n");
    _coreRunning = false;
    _corePid = 0;
    DisableSystemProxy();
    return true;
}

bool SystemProxyController::SetHttpProxy(const std::string &host, int port)
{
    std::string dataDir = GetDataDirectory();
    // The marker path is set again on each apply from the current data folder. An empty folder
    // means that no marker is kept.
    _session.setMarkerPath(dataDir.empty() ? std::string() : dataDir + "/" + kSystemProxyMarkerName);
    vrel::platform::SystemProxyResult result = _session.apply(host, port);
    if (!result.ok)
        DebugLog("[SystemProxy] System proxy error: " + result.error + "\n");
    return result.ok;
}

void SystemProxyController::DisableSystemProxy()
{
    vrel::platform::SystemProxyResult result = _session.restore();
    if (!result.ok)
        DebugLog("[SystemProxy] Restoring the user's proxy settings failed: " + result.error + "\n");
}

int SystemProxyController::FindFreePort(int start, int count)
{
    if (start < 1 || start > 65535)
        return -1;
    // The scan stops at 65535, so a start near the top checks fewer ports: start 65500 with count
    // 100 checks 36.
    for (int port = start; port < start + count && port <= 65535; ++port) {
        if (IsPortFree(port))
            return port;
    }
    return -1;
}

bool SystemProxyController::IsPortFree(int port)
{
    return _portTest(port);
}

std::string SystemProxyController::GetDataDirectory()
{
    // An unset callable gives an empty string, which _start and EnsureGeoAssets treat as a
    // failure.
    return _paths.dataDirectory ? _paths.dataDirectory() : std::string();
}

QString SystemProxyController::GetExecutableDirectory() const
{
    return _paths.executableDirectory;
}

bool SystemProxyController::EnsureGeoAssets()
{
    std::string dataDir = GetDataDirectory();
    if (dataDir.empty()) {
        DebugLog("Failed to get AppData Roaming directory\n");
        return false;
    }
    QString exeDir = GetExecutableDirectory();
    // The core library must be in the program folder before any geo file is copied.
    if (!QFile::exists(QDir(exeDir).filePath(LibXray::LibraryFileName()))) {
        DebugLog(LibXray::LibraryFileName().toStdString() + " not found in executable directory\n");
        return false;
    }
    QDir target(QString::fromStdString(dataDir));
    QDir source(QDir(_paths.assetFolder).filePath(QStringLiteral("assets/geo")));
    for (const char *name : kGeoFiles) {
        QString targetPath = target.filePath(QString::fromLatin1(name));
        // A file that is already in the data folder is kept as it is, even if the bundle holds a
        // different one.
        if (QFile::exists(targetPath))
            continue;
        QString sourcePath = source.filePath(QString::fromLatin1(name));
        if (!QFile::exists(sourcePath)) {
            DebugLog(std::string(name) + " not found in source path\n");
            return false;
        }
        QFile::copy(sourcePath, targetPath);
        DebugLog("Copied " + std::string(name) + " from: " + Native(sourcePath) + " to: " + Native(targetPath));
    }
    return true;
}

bool SystemProxyController::InitializeLibXray()
{
    DebugLog("[SystemProxy] Initializing LibXray...\n");
    bool loaded = _core.LoadLibXray();
    if (loaded)
        DebugLog("[SystemProxy] LibXray loaded, version: " + _core.XrayVersion() + "\n");
    else
        DebugLog("[SystemProxy] Failed to load LibXray!\n");
    return loaded;
}

} // namespace proxy_plugin

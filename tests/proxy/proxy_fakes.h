#pragma once

#include "proxy_plugin/proxy_core.h"

#include "platform/system_proxy.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace proxy_test {

// A proxy core with scripted answers that records every call. Calls come from
// the plug-in's core thread; read the records once the request has been answered.
class FakeCore : public proxy_plugin::ProxyCore {
public:
    struct Run {
        std::string datDir;
        std::string config;
    };

    bool LoadLibXray() override;
    void UnloadLibXray() override;
    bool IsLibXrayLoaded() const override;
    proxy_plugin::XrayCoreResponse RunXrayFromJSON(const std::string &datDir, const std::string &configJSON) override;
    proxy_plugin::XrayCoreResponse StopXray() override;
    std::string XrayVersion() override;
    std::optional<std::string> MergeNewLogToBackupWithPath(const std::string &base64Path) override;
    std::optional<std::string> ClearBackupLogWithPath(const std::string &base64Path) override;

    // Makes the next runs wait until release() is called.
    void holdRuns();
    void release();
    // Whether a run is waiting in holdRuns().
    bool runWaiting() const;

    // Script.
    bool loadSucceeds = true;
    proxy_plugin::XrayCoreResponse runAnswer{true, {}, "started", {}};
    proxy_plugin::XrayCoreResponse stopAnswer{true, {}, "stopped", {}};
    std::optional<std::string> mergeAnswer;
    std::optional<std::string> clearAnswer;
    // The calls throw instead of answering.
    bool runThrows = false;
    bool stopThrows = false;

    // Records.
    int loads = 0;
    int unloads = 0;
    int stops = 0;
    std::vector<Run> runs;
    std::vector<std::string> merges;
    std::vector<std::string> clears;
    bool running = false;
    bool loaded = false;

private:
    mutable std::mutex _mutex;
    std::condition_variable _released;
    bool _hold = false;
    bool _waiting = false;
};

// The desktop's proxy settings in memory: a map of key to value, with
// failures to order.
class FakeSystemProxy : public vrel::platform::SystemProxy {
public:
    FakeSystemProxy();

    std::string backendName() const override { return "fake"; }
    vrel::platform::SystemProxyResult snapshot(vrel::platform::SystemProxySnapshot &out) override;
    // The mode and the "server" value read as host:port.
    vrel::platform::SystemProxyResult current(vrel::platform::SystemProxyTarget &out) override;
    vrel::platform::SystemProxyResult apply(const std::string &host, int port) override;
    vrel::platform::SystemProxyResult restore(const vrel::platform::SystemProxySnapshot &snapshot) override;

    // The user's own settings before any test step.
    static std::map<std::string, std::optional<std::string>> userSettings();

    std::map<std::string, std::optional<std::string>> settings() const;
    void setSettings(std::map<std::string, std::optional<std::string>> settings);

    bool failSnapshot = false;
    bool failCurrent = false;
    bool failApply = false;
    bool failRestore = false;
    int snapshots = 0;
    int applies = 0;
    int restores = 0;

private:
    mutable std::mutex _mutex;
    std::map<std::string, std::optional<std::string>> _settings;
};

} // namespace proxy_test

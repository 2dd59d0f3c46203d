/*
 * Implements the two test doubles: a core that answers from scripted fields and logs each call,
 * and a desktop proxy store kept in a map. The members that touch recorded or scripted state take
 * the object's mutex, so the plug-in's core thread can call in while a test thread changes the
 * script. RunXrayFromJSON can be parked by holdRuns until release is called, so a test can act
 * while a start is in progress. runWaiting tells the test when a run has reached that point.
 */
#include "proxy_fakes.h"

#include <cstdlib>
#include <stdexcept>

namespace proxy_test {

using proxy_plugin::XrayCoreResponse;
using vrel::platform::SystemProxyResult;
using vrel::platform::SystemProxySnapshot;

bool FakeCore::LoadLibXray()
{
    std::lock_guard lock(_mutex);
    ++loads;
    // Each call counts in loads, whether it fails or not. Once loaded, a later failing script does
    // not unload, so loadSucceeds = false only stops a first load.
    loaded = loaded || loadSucceeds;
    return loaded;
}

void FakeCore::UnloadLibXray()
{
    std::lock_guard lock(_mutex);
    // Only an actual unload counts, so unloading twice, or before loading, adds nothing.
    if (loaded)
        ++unloads;
    loaded = false;
}

bool FakeCore::IsLibXrayLoaded() const
{
    std::lock_guard lock(_mutex);
    return loaded;
}

XrayCoreResponse FakeCore::RunXrayFromJSON(const std::string &datDir, const std::string &configJSON)
{
    std::unique_lock lock(_mutex);
    // Recorded before any hold, so a test sees the run while the call is parked.
    runs.push_back({datDir, configJSON});
    if (_hold) {
        _waiting = true;
        // Waits with the lock released; release() clears _hold and wakes the run, and the
        // predicate guards against spurious wake-ups.
        _released.wait(lock, [this] { return !_hold; });
        _waiting = false;
    }
    // Throws only after the hold, so a test can hold a run and then have it fail.
    if (runThrows)
        throw std::runtime_error("core run blew up");
    // running follows the success of the scripted answer.
    running = runAnswer.success;
    return runAnswer;
}

XrayCoreResponse FakeCore::StopXray()
{
    std::lock_guard lock(_mutex);
    // The stop is counted and running is cleared before any throw, so a throwing stop still leaves
    // the fake stopped.
    ++stops;
    running = false;
    if (stopThrows)
        throw std::runtime_error("core stop blew up");
    return stopAnswer;
}

std::string FakeCore::XrayVersion()
{
    // A fixed text that reads no state, so it takes no lock.
    return "fake-core 1.0";
}

std::optional<std::string> FakeCore::MergeNewLogToBackupWithPath(const std::string &base64Path)
{
    std::lock_guard lock(_mutex);
    merges.push_back(base64Path);
    return mergeAnswer;
}

std::optional<std::string> FakeCore::ClearBackupLogWithPath(const std::string &base64Path)
{
    std::lock_guard lock(_mutex);
    clears.push_back(base64Path);
    return clearAnswer;
}

void FakeCore::holdRuns()
{
    std::lock_guard lock(_mutex);
    _hold = true;
}

void FakeCore::release()
{
    {
        std::lock_guard lock(_mutex);
        // The flag changes under the lock, and notify_all comes after unlocking so the woken run
        // can take the mutex at once.
        _hold = false;
    }
    _released.notify_all();
}

bool FakeCore::runWaiting() const
{
    std::lock_guard lock(_mutex);
    return _waiting;
}

FakeSystemProxy::FakeSystemProxy() : _settings(userSettings()) {}

std::map<std::string, std::optional<std::string>> FakeSystemProxy::userSettings()
{
    // A server key that is present but has no value lets a test tell a restored empty value from a
    // dropped key.
    return {{"mode", "auto"}, {"server", std::nullopt}, {"bypass", "*.corp.example"}};
}

SystemProxyResult FakeSystemProxy::snapshot(SystemProxySnapshot &out)
{
    std::lock_guard lock(_mutex);
    ++snapshots;
    if (failSnapshot)
        return SystemProxyResult::failure("snapshot refused");
    // The snapshot carries this backend's name, which restore checks; the pairs follow the map's
    // sorted key order.
    out = {backendName(), {}};
    for (const auto &[key, value] : _settings)
        out.values.emplace_back(key, value);
    return SystemProxyResult::success();
}

SystemProxyResult FakeSystemProxy::current(vrel::platform::SystemProxyTarget &out)
{
    std::lock_guard lock(_mutex);
    if (failCurrent)
        return SystemProxyResult::failure("current refused");
    auto text = [this](const char *key) {
        auto found = _settings.find(key);
        // A missing key, or one with no value, reads as an empty string.
        return found != _settings.end() && found->second ? *found->second : std::string();
    };
    out = {text("mode"), text("server"), 0};
    size_t colon = out.host.rfind(':');
    if (colon != std::string::npos) {
        out.port = std::atoi(out.host.c_str() + colon + 1);
        out.host.resize(colon);
    }
    return SystemProxyResult::success();
}

SystemProxyResult FakeSystemProxy::apply(const std::string &host, int port)
{
    std::lock_guard lock(_mutex);
    ++applies;
    if (failApply) {
        // Half written, as a real store may be when it fails.
        _settings["mode"] = "manual";
        return SystemProxyResult::failure("apply refused");
    }
    _settings["mode"] = "manual";
    _settings["server"] = host + ":" + std::to_string(port);
    return SystemProxyResult::success();
}

SystemProxyResult FakeSystemProxy::restore(const SystemProxySnapshot &snapshot)
{
    std::lock_guard lock(_mutex);
    ++restores;
    if (failRestore)
        return SystemProxyResult::failure("restore refused");
    // Checked after failRestore, so a scripted failure takes precedence and the attempt is still
    // counted.
    if (snapshot.backend != backendName())
        return SystemProxyResult::failure("wrong backend");
    // The whole map is replaced: keys not in the snapshot are removed, and a repeated key keeps
    // its last value.
    _settings.clear();
    for (const auto &[key, value] : snapshot.values)
        _settings[key] = value;
    return SystemProxyResult::success();
}

std::map<std::string, std::optional<std::string>> FakeSystemProxy::settings() const
{
    std::lock_guard lock(_mutex);
    return _settings;
}

void FakeSystemProxy::setSettings(std::map<std::string, std::optional<std::string>> settings)
{
    std::lock_guard lock(_mutex);
    _settings = std::move(settings);
}

} // namespace proxy_test

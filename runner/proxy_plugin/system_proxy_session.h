#pragma once

#include "platform/system_proxy.h"

#include <cstdint>
#include <optional>
#include <string>

namespace proxy_plugin {

// What the marker file holds while the program has the desktop's proxy
// pointed at the core: the user's own settings and the process that changed them.
struct SystemProxyMarker {
    int64_t processId = 0;
    vrel::platform::SystemProxySnapshot saved;
};

std::optional<SystemProxyMarker> ReadSystemProxyMarker(const std::string &path);
bool WriteSystemProxyMarker(const std::string &path, const SystemProxyMarker &marker);

// The desktop's proxy while a boost runs. Before its first change it saves the
// user's own settings, in memory and in the marker file, and puts them back on
// restore, which also removes the marker. Settings that an earlier run left in
// a marker (it ended without restoring them) count as the user's own.
class SystemProxySession {
public:
    // `markerPath` empty: no marker is kept.
    SystemProxySession(vrel::platform::SystemProxy &backend, std::string markerPath);

    vrel::platform::SystemProxyResult apply(const std::string &host, int port);
    // Puts the saved settings back; nothing to do when none are saved. A failed
    // restore keeps them (and the marker) for the next try.
    vrel::platform::SystemProxyResult restore();
    bool holdsSavedSettings() const { return _saved.has_value(); }

    void setMarkerPath(std::string markerPath) { _markerPath = std::move(markerPath); }

private:
    vrel::platform::SystemProxy &_backend;
    std::string _markerPath;
    std::optional<vrel::platform::SystemProxySnapshot> _saved;
};

// At start-up: puts back the settings that a run which ended without its
// clean-up left in the marker, unless that run is still going.
void RestoreStaleSystemProxy(vrel::platform::SystemProxy &backend, const std::string &markerPath);

// The marker's name in the per-user data folder.
inline constexpr const char *kSystemProxyMarkerName = "system_proxy_restore.json";

} // namespace proxy_plugin

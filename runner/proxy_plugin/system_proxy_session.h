#pragma once

#include "platform/system_proxy.h"

#include <cstdint>
#include <optional>
#include <string>

namespace proxy_plugin {

// What the marker file holds while the program has the desktop's proxy
// pointed at the core: the user's own settings, where the program pointed the
// proxy, and the process that did it.
struct SystemProxyMarker {
    int64_t processId = 0;
    vrel::platform::SystemProxySnapshot saved;
    vrel::platform::SystemProxyTarget set;
};

std::optional<SystemProxyMarker> ReadSystemProxyMarker(const std::string &path);
bool WriteSystemProxyMarker(const std::string &path, const SystemProxyMarker &marker);

// The desktop's proxy while a boost runs. Before its first change it saves the
// user's own settings, in memory and in the marker file with where it points
// the proxy, and puts them back on restore, which also removes its marker.
// Settings that the desktop holds exactly as a marker says they were set (by
// a run that ended without restoring them, or by another running instance)
// are that run's; the user's own are then the ones in the marker.
class SystemProxySession {
public:
    // `markerPath` empty: no marker is kept.
    SystemProxySession(vrel::platform::SystemProxy &backend, std::string markerPath);

    vrel::platform::SystemProxyResult apply(const std::string &host, int port);
    // Puts the saved settings back when the desktop still points where the
    // last apply set it; settings changed since then are left as they are and
    // the saved ones dropped. Nothing to do when none are saved. A failed read
    // or restore keeps them (and the marker) for the next try.
    vrel::platform::SystemProxyResult restore();
    bool holdsSavedSettings() const { return _saved.has_value(); }

    void setMarkerPath(std::string markerPath) { _markerPath = std::move(markerPath); }

private:
    vrel::platform::SystemProxyResult _putBack();
    void _removeOwnMarker();

    vrel::platform::SystemProxy &_backend;
    std::string _markerPath;
    std::optional<vrel::platform::SystemProxySnapshot> _saved;
    vrel::platform::SystemProxyTarget _set;
};

// At start-up: puts back the settings that a run which ended without its
// clean-up left in the marker, when the desktop still points where that run
// set it; a change made since then stays and the marker goes. A marker of a
// run that is still going is left alone.
void RestoreStaleSystemProxy(vrel::platform::SystemProxy &backend, const std::string &markerPath);

// The marker's name in the per-user data folder.
inline constexpr const char *kSystemProxyMarkerName = "system_proxy_restore.json";

} // namespace proxy_plugin

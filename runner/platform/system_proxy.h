#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vrel::platform {

// The desktop's proxy settings that an apply changes, as the backend's own
// key/value texts. A value of nullopt means "not set by the user" (the
// backend's default), which a restore puts back as such.
struct SystemProxySnapshot {
    std::string backend;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
};

// Where the desktop's proxy points, as far as an apply decides it: the mode
// ("manual" while every protocol goes to one host and port, else the
// backend's own word for it) and that host and port.
struct SystemProxyTarget {
    std::string mode;
    std::string host;
    int port = 0;

    bool operator==(const SystemProxyTarget &) const = default;
};

struct SystemProxyResult {
    bool ok = false;
    std::string error;

    static SystemProxyResult success() { return {true, {}}; }
    static SystemProxyResult failure(std::string error) { return {false, std::move(error)}; }
};

// The system-wide proxy of the current user: read what is set, point every
// protocol at host:port (the target {"manual", host, port}), put a snapshot back.
class SystemProxy {
public:
    virtual ~SystemProxy() = default;

    // Short name stored with snapshots ("gsettings", "kde", "wininet").
    virtual std::string backendName() const = 0;
    virtual SystemProxyResult snapshot(SystemProxySnapshot &out) = 0;
    // Where the proxy points now.
    virtual SystemProxyResult current(SystemProxyTarget &out) = 0;
    virtual SystemProxyResult apply(const std::string &host, int port) = 0;
    virtual SystemProxyResult restore(const SystemProxySnapshot &snapshot) = 0;
};

// The desktop's own settings store: WinINet per-connection options on
// Windows; on Linux GSettings `org.gnome.system.proxy` for the GNOME family,
// kioslaverc for KDE Plasma, and on other desktops a backend whose every call
// fails with the reason.
std::unique_ptr<SystemProxy> CreateSystemProxy();

} // namespace vrel::platform

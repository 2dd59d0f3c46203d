#pragma once

#include "platform/system_proxy.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vrel::platform {

// Which settings store holds the desktop's proxy.
enum class DesktopProxyStore {
    GSettings, // GNOME and the desktops built on its proxy schemas
    Kde,       // KDE Plasma's kioslaverc
    None,      // a desktop whose proxy settings the program cannot set
};

// What the session tells about its desktop.
struct DesktopSession {
    std::string currentDesktop; // XDG_CURRENT_DESKTOP: names separated by ':'
    std::string kdeFullSession; // KDE_FULL_SESSION
    bool gnomeProxySchemas = false;
};

// The first name in XDG_CURRENT_DESKTOP that is a known desktop decides: GNOME,
// Unity, Cinnamon, Budgie and MATE keep their proxy in the GNOME schemas (when
// those are installed), KDE in kioslaverc. A session that names no desktop
// there is KDE when KDE_FULL_SESSION is "true". Everything else is None.
DesktopProxyStore ChooseDesktopProxyStore(const DesktopSession &session);

// The session of this process, from its environment and the installed schemas.
DesktopSession CurrentDesktopSession();

// The backend for that session. On a desktop without one every call fails
// with "当前桌面不支持自动设置系统代理" and the desktop's names.
std::unique_ptr<SystemProxy> CreateSystemProxyFor(const DesktopSession &session);

// A backend made at its first use, from any thread, by `create`: learning
// which desktop the session runs (its GSettings schemas among it) stays off
// the program's start.
class DeferredSystemProxy : public SystemProxy {
public:
    explicit DeferredSystemProxy(std::function<std::unique_ptr<SystemProxy>()> create);

    std::string backendName() const override;
    SystemProxyResult snapshot(SystemProxySnapshot &out) override;
    SystemProxyResult current(SystemProxyTarget &out) override;
    SystemProxyResult apply(const std::string &host, int port) override;
    SystemProxyResult restore(const SystemProxySnapshot &snapshot) override;

private:
    SystemProxy &_backend() const;

    std::function<std::unique_ptr<SystemProxy>()> _create;
    mutable std::once_flag _made;
    mutable std::unique_ptr<SystemProxy> _madeBackend;
};

// The reason a system proxy cannot be set on this desktop.
inline constexpr const char *kUnsupportedDesktopText = "当前桌面不支持自动设置系统代理";

} // namespace vrel::platform

#pragma once

#include "platform/system_proxy.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vrel::platform {

// How the KDE backend reaches the desktop's settings.
struct KdeProxyOptions {
    // Variables set for the KConfig tools on top of the program's environment
    // (XDG_CONFIG_HOME picks the config folder, PATH where the tools are found).
    std::vector<std::pair<std::string, std::string>> environment;
    // The D-Bus address the change is announced on; empty: the session bus.
    std::string busAddress;
};

// The KDE Plasma proxy settings: `[Proxy Settings]` in the user's
// `kioslaverc`, read and written with kreadconfig6/kwriteconfig6 (or the
// KF5 tools); after a change running programs are told to re-read them with
// the KIO scheduler's `reparseSlaveConfiguration` signal.
std::unique_ptr<SystemProxy> CreateKdeSystemProxy(KdeProxyOptions options = {});

} // namespace vrel::platform

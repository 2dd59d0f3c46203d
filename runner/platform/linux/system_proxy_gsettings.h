#pragma once

#include "platform/system_proxy.h"

#include <memory>
#include <string>

namespace vrel::platform {

// The GNOME proxy settings (`org.gnome.system.proxy`) through GIO. With an
// empty path GIO's default settings backend is used (dconf on a desktop, or
// whatever GSETTINGS_BACKEND names); otherwise a key file at that path.
std::unique_ptr<SystemProxy> CreateGSettingsSystemProxy(const std::string &keyfilePath = {});

// Whether the GNOME proxy schemas (the main one and its children) are installed.
bool GnomeProxySchemasInstalled();

} // namespace vrel::platform

#pragma once

#include "platform/route_info.h"

#include <string>

namespace vrel::platform {

// The entry of the interface whose sysfs folder is interfaceDir (normally
// /sys/class/net/<name>): up when operstate reads "up", hardware when the
// interface has a device link, and the type from its link type, wireless
// markers and uevent DEVTYPE.
std::optional<InterfaceEntry> ReadInterfaceEntryFromSysfs(const std::string &interfaceDir);

} // namespace vrel::platform

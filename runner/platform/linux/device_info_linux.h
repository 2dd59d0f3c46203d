#pragma once

#include "platform/device_info.h"

namespace vrel::platform {

// ReadBiosValue over the DMI folder dmiDir (normally /sys/class/dmi/id):
// "SystemManufacturer" is sys_vendor, "SystemProductName" product_name. A
// placeholder left by the board's maker ("To Be Filled By O.E.M.", "Default
// string", ...) counts as no name.
std::string ReadBiosValueFrom(const std::string &dmiDir, const std::string &valueName);

// The battery-saver state for a power profile name: "power-saver" is on,
// another profile off, none unreadable.
int32_t PowerSaveModeFromProfile(std::string_view profile);

} // namespace vrel::platform

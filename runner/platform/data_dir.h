#pragma once

#include <string>

namespace vrel::platform {

// The per-user data folder "VrelPellora" (UTF-8), created with its parents
// when missing: under the roaming application-data folder on Windows, under
// $XDG_DATA_HOME (or ~/.local/share) elsewhere. Empty when it can't be had.
std::string GetDataDirectory();

} // namespace vrel::platform

#pragma once

#include <optional>

namespace vrel::platform {

// Whether the user prefers light app colours; nullopt when the setting can't be read.
std::optional<bool> ReadAppsUseLightTheme();

// Applies the preference to the title bar of a native top-level window. Does
// nothing where the window manager draws the title bar by its own rules.
void UpdateTitleBarTheme(void *nativeWindow);

} // namespace vrel::platform

#include "platform/theme.h"

#include <cstdlib>
#include <string>

namespace vrel::platform {

// The desktop's colour scheme as GTK_THEME names it ("Adwaita:dark"); the
// window manager draws the title bar itself, so this only informs.
std::optional<bool> ReadAppsUseLightTheme()
{
    const char *theme = std::getenv("GTK_THEME");
    if (theme == nullptr || *theme == '\0')
        return std::nullopt;
    return std::string(theme).find(":dark") == std::string::npos;
}

void UpdateTitleBarTheme(void *) {}

} // namespace vrel::platform

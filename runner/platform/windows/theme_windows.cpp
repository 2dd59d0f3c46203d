/*
 * Follows the user's app light/dark setting: reads the AppsUseLightTheme registry value and sets
 * the window attribute named by kImmersiveDarkModeAttribute to TRUE when that value is zero, and
 * to FALSE otherwise.
 */
#include "platform/theme.h"

#include <windows.h>
#include <dwmapi.h>

namespace vrel::platform {

namespace {
constexpr DWORD kImmersiveDarkModeAttribute = 20;
}

std::optional<bool> ReadAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value != 0;
}

void UpdateTitleBarTheme(void *nativeWindow)
{
    auto light = ReadAppsUseLightTheme();
    // A missing setting or a null window leaves the title bar as it is.
    if (!light || nativeWindow == nullptr)
        return;
    BOOL dark = *light ? FALSE : TRUE;
    ::DwmSetWindowAttribute(static_cast<HWND>(nativeWindow), kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

} // namespace vrel::platform

/*
 * Picks the base from XDG_DATA_HOME, then HOME, then the password database's home directory,
 * creates the folder there, and returns its path only when it then exists as a directory.
 */
#include "platform/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vrel::platform {

std::string GetDataDirectory()
{
    // The same folder as the generic data location of the application library.
    std::string base;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg != '\0') {
        base = xdg;
    } else {
        const char *home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            const passwd *pw = ::getpwuid(::getuid());
            home = pw != nullptr ? pw->pw_dir : nullptr;
        }
        // With no home at all the answer is empty rather than a path relative to the working
        // directory.
        if (home == nullptr || *home == '\0')
            return {};
        base = std::string(home) + "/.local/share";
    }
    std::filesystem::path dir = std::filesystem::path(base) / "VrelPellora";
    std::error_code ec;
    // The error from creating is left in ec; the directory check below decides, so a folder that
    // already exists still passes.
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec))
        return {};
    return dir.string();
}

} // namespace vrel::platform

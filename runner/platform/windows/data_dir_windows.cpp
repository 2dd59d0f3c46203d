/*
 * Returns the UTF-8 path of a fixed subfolder of the user's roaming application-data folder,
 * creating it if needed; any failure gives an empty string.
 */
#include "platform/data_dir.h"

#include <windows.h>
#include <shlobj.h>

namespace vrel::platform {

std::string GetDataDirectory()
{
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return {};
    std::wstring dir = std::wstring(appData) + L"\\VrelPellora";
    int created = ::SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS && created != ERROR_FILE_EXISTS)
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    // The -1 length makes size count the NUL, so the string drops one byte and its own terminator
    // slot takes the NUL.
    std::string out(static_cast<size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace vrel::platform

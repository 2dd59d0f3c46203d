/*
 * Reads device facts from Windows: a text value under the hardware BIOS registry key, the
 * battery-saver state passed to a callback, and a digits-only channel string from this
 * executable's version resource. Small UTF-8/UTF-16 helpers convert at the edges, and each reader
 * answers failure with an empty string, -1 or nullopt instead of an error.
 */
#include "platform/device_info.h"

#include <windows.h>

#include <cstddef>
#include <vector>

namespace vrel::platform {

namespace {

std::string utf8FromUtf16(const wchar_t *text, int length)
{
    if (text == nullptr || length <= 0)
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(size_t(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr, nullptr) !=
        size)
        return {};
    return result;
}

// Empty or invalid UTF-8 makes the size query return 0, so the result is then empty.
std::wstring wideFromUtf8(const std::string &text)
{
    int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring result(size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), result.data(), size);
    return result;
}

} // namespace

std::string ReadBiosValue(const std::string &valueName)
{
    std::wstring name = wideFromUtf8(valueName);
    if (name.empty())
        return {};
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\BIOS", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    DWORD size = 0;
    // The first query only learns the type and byte size; values that are not strings, or are
    // empty, stop here.
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size == 0) {
        ::RegCloseKey(key);
        return {};
    }
    // Size is in bytes, so size/2 wide characters plus one spare zero always leave a terminator
    // even if the stored text has none; e.g. 10 bytes gives 6 slots.
    std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
    LONG status =
        ::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(buffer.data()), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return {};
    // The length stops at the first NUL, so a stored terminator is not converted.
    int length = 0;
    while (size_t(length) < buffer.size() && buffer[size_t(length)] != L'\0')
        ++length;
    return utf8FromUtf16(buffer.data(), length);
}

void ReadPowerSaveMode(std::function<void(int32_t)> done)
{
    SYSTEM_POWER_STATUS status;
    if (!::GetSystemPowerStatus(&status)) {
        done(-1);
        return;
    }
    // The battery-saver flag is the byte after BatteryLifePercent
    // (SystemStatusFlag; older headers call it Reserved1).
    static_assert(offsetof(SYSTEM_POWER_STATUS, BatteryLifePercent) == 2);
    BYTE flag = reinterpret_cast<const BYTE *>(&status)[3];
    // Only 0 and 1 are passed on as they are; any other byte is reported as -1, like a failed
    // query.
    done(flag == 0 ? 0 : flag == 1 ? 1 : -1);
}

std::optional<std::string> ReadVersionChannel()
{
    wchar_t path[MAX_PATH];
    DWORD pathLength = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length equal to the buffer size means the path was truncated.
    if (pathLength == 0 || pathLength == MAX_PATH)
        return std::nullopt;
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
        return std::nullopt;
    std::vector<BYTE> info(size);
    if (!::GetFileVersionInfoW(path, 0, size, info.data()))
        return std::nullopt;
    void *value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904e4\\CURRENT_CHANNEL", &value, &length) ||
        value == nullptr || length < 2)
        return std::nullopt;
    // The length counts the terminating NUL.
    const auto *text = static_cast<const wchar_t *>(value);
    std::string digits;
    // Every character before the terminator must be an ASCII digit; a single other character
    // rejects the whole value.
    for (UINT i = 0; i + 1 < length; ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return std::nullopt;
        digits.push_back(char(text[i]));
    }
    if (digits.empty())
        return std::nullopt;
    return digits;
}

} // namespace vrel::platform

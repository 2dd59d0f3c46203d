#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace vrel::platform {

namespace {

// UTF-8 of a UTF-16 text; empty for null, empty or unconvertible input.
std::string Utf8FromUtf16(const wchar_t *utf16)
{
    if (utf16 == nullptr)
        return {};
    // With an explicit length the conversion writes no terminator: the text
    // fills the buffer exactly.
    int units = static_cast<int>(std::wcslen(utf16));
    if (units == 0)
        return {};
    int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, utf8.data(), length, nullptr, nullptr) !=
        length)
        return {};
    return utf8;
}

} // namespace

std::vector<std::string> GetCommandLineArguments(int, char **)
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(Utf8FromUtf16(argv[i]));
    ::LocalFree(argv);
    return arguments;
}

} // namespace vrel::platform

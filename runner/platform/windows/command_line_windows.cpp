#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace vrel::platform {

namespace {

// UTF-8 of a UTF-16 text; empty for null, empty or unconvertible input.
std::string Utf8FromUtf16(const wchar_t *utf16)
{
    if (utf16 == nullptr)
        return {};
    int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr) - 1;
    if (length <= 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, utf8.data(), length, nullptr, nullptr) == 0)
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

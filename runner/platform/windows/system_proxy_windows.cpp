#include "platform/system_proxy.h"

#include <windows.h>
#include <wininet.h>

#include <string>

namespace vrel::platform {

namespace {

std::wstring Widen(const std::string &text)
{
    if (text.empty())
        return {};
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string Narrow(const wchar_t *text)
{
    if (text == nullptr || *text == L'\0')
        return {};
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string LastError(const char *what)
{
    return std::string(what) + " failed, error " + std::to_string(::GetLastError());
}

// Sets options of the LAN connection (no connection name) and tells WinINet
// users that the settings changed.
bool SetLanOptions(INTERNET_PER_CONN_OPTIONW *options, DWORD count)
{
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = count;
    list.dwOptionError = 0;
    list.pOptions = options;
    if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list)))
        return false;
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return true;
}

// The LAN connection's per-connection flags and proxy server.
class WinInetSystemProxy : public SystemProxy {
public:
    std::string backendName() const override { return "wininet"; }

    SystemProxyResult snapshot(SystemProxySnapshot &out) override
    {
        INTERNET_PER_CONN_OPTIONW options[2] = {};
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        INTERNET_PER_CONN_OPTION_LISTW list = {};
        list.dwSize = sizeof(list);
        list.pszConnection = nullptr;
        list.dwOptionCount = 2;
        list.pOptions = options;
        DWORD size = sizeof(list);
        if (!::InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
            return SystemProxyResult::failure(LastError("InternetQueryOptionW"));
        out = {backendName(), {}};
        out.values.emplace_back("flags", std::to_string(options[0].Value.dwValue));
        if (options[1].Value.pszValue != nullptr) {
            out.values.emplace_back("server", Narrow(options[1].Value.pszValue));
            ::GlobalFree(options[1].Value.pszValue);
        } else {
            out.values.emplace_back("server", std::nullopt);
        }
        return SystemProxyResult::success();
    }

    SystemProxyResult apply(const std::string &host, int port) override
    {
        std::wstring server = Widen(host + ":" + std::to_string(port));
        INTERNET_PER_CONN_OPTIONW options[2] = {};
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        options[0].Value.dwValue = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        options[1].Value.pszValue = server.data();
        if (!SetLanOptions(options, 2))
            return SystemProxyResult::failure(LastError("InternetSetOptionW"));
        return SystemProxyResult::success();
    }

    SystemProxyResult restore(const SystemProxySnapshot &snapshot) override
    {
        if (snapshot.backend != backendName())
            return SystemProxyResult::failure("snapshot of another backend: " + snapshot.backend);
        DWORD flags = PROXY_TYPE_DIRECT;
        std::wstring server;
        bool hasServer = false;
        for (const auto &[key, value] : snapshot.values) {
            if (key == "flags" && value)
                flags = static_cast<DWORD>(std::stoul(*value));
            else if (key == "server" && value) {
                server = Widen(*value);
                hasServer = true;
            }
        }
        INTERNET_PER_CONN_OPTIONW options[2] = {};
        options[0].dwOption = INTERNET_PER_CONN_FLAGS;
        options[0].Value.dwValue = flags;
        options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
        options[1].Value.pszValue = hasServer ? server.data() : nullptr;
        if (!SetLanOptions(options, 2))
            return SystemProxyResult::failure(LastError("InternetSetOptionW"));
        return SystemProxyResult::success();
    }
};

} // namespace

std::unique_ptr<SystemProxy> CreateSystemProxy()
{
    return std::make_unique<WinInetSystemProxy>();
}

} // namespace vrel::platform

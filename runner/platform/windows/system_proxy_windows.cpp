/*
 * Reads, sets and restores the LAN connection's system proxy through WinINet per-connection
 * options. snapshot records the raw flags and server text as named values; apply switches to a
 * single host:port server; current parses the live settings into a mode, host and port; restore
 * writes a snapshot back. Each write notifies WinINet users so the change takes effect.
 */
#include "platform/system_proxy.h"

#include <windows.h>
#include <wininet.h>

#include <charconv>
#include <optional>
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
    // The -1 length makes size count the terminator, so the string holds one byte fewer and the
    // NUL goes into its own terminator slot.
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// A decimal DWORD text (the saved flags, a port); false for anything else.
bool ParseDword(const std::string &text, DWORD &out)
{
    unsigned long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits that fit in 32 bits; e.g. "8080" passes, while "80x" and
    // "4294967296" fail.
    if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFUL)
        return false;
    out = static_cast<DWORD>(value);
    return true;
}

// Builds a message such as "InternetQueryOptionW failed, error 5".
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
    // Only the option write decides success; the two notification calls are not checked.
    if (!::InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list)))
        return false;
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    ::InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return true;
}

// The LAN connection's per-connection flags and proxy server.
class WinInetSystemProxy : public SystemProxy {
public:
    // The name is stored in every snapshot, and restore checks it again.
    std::string backendName() const override { return "wininet"; }

    SystemProxyResult snapshot(SystemProxySnapshot &out) override
    {
        DWORD flags = 0;
        std::optional<std::string> server;
        SystemProxyResult read = _query(flags, server);
        if (!read.ok)
            return read;
        // Both names are always stored, with an absent server kept as an empty optional so restore
        // can tell it apart from an empty text.
        out = {backendName(), {}};
        out.values.emplace_back("flags", std::to_string(flags));
        out.values.emplace_back("server", server);
        return SystemProxyResult::success();
    }

    SystemProxyResult current(SystemProxyTarget &out) override
    {
        DWORD flags = 0;
        std::optional<std::string> server;
        SystemProxyResult read = _query(flags, server);
        if (!read.ok)
            return read;
        // An apply sets exactly "direct or proxy" with one "host:port".
        out = {};
        // Any other flag combination is reported as "flags " followed by the decimal value.
        out.mode = flags == (PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY) ? "manual" : "flags " + std::to_string(flags);
        out.host = server.value_or("");
        size_t colon = out.host.rfind(':');
        DWORD port = 0;
        // A port is split off only from a single host:port text; a per-protocol list containing
        // '=' or a suffix that is not a port from 1 to 65535 leaves the host whole and the port at
        // its reset value.
        if (colon != std::string::npos && out.host.find('=') == std::string::npos &&
            ParseDword(out.host.substr(colon + 1), port) && port > 0 && port <= 65535) {
            out.port = static_cast<int>(port);
            out.host.resize(colon);
        }
        return SystemProxyResult::success();
    }

    SystemProxyResult apply(const std::string &host, int port) override
    {
        // The wide string must outlive SetLanOptions because options[1] points into its buffer.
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
        // A snapshot taken by another backend is refused before anything is written.
        if (snapshot.backend != backendName())
            return SystemProxyResult::failure("snapshot of another backend: " + snapshot.backend);
        // Without a saved flags value, the connection goes back to direct only.
        DWORD flags = PROXY_TYPE_DIRECT;
        std::wstring server;
        bool hasServer = false;
        for (const auto &[key, value] : snapshot.values) {
            if (key == "flags" && value) {
                if (!ParseDword(*value, flags))
                    return SystemProxyResult::failure("saved flags are not a number: " + *value);
            } else if (key == "server" && value) {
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

private:
    // The LAN connection's flags and proxy server text (nullopt when none is set).
    static SystemProxyResult _query(DWORD &flags, std::optional<std::string> &server)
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
        flags = options[0].Value.dwValue;
        server.reset();
        // WinINet allocates the server text, so it is converted and then released with GlobalFree;
        // a null pointer leaves server empty.
        if (options[1].Value.pszValue != nullptr) {
            server = Narrow(options[1].Value.pszValue);
            ::GlobalFree(options[1].Value.pszValue);
        }
        return SystemProxyResult::success();
    }
};

} // namespace

std::unique_ptr<SystemProxy> CreateSystemProxy()
{
    return std::make_unique<WinInetSystemProxy>();
}

} // namespace vrel::platform

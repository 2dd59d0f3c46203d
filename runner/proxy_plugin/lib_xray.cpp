/*
 * Loads the core library from the executable's directory at run time, resolves its C entry points,
 * and wraps them in calls that return parsed or copied answers. Run and stop are required for a
 * load to count; version, log merge and log clear are optional, and a wrapper whose entry is
 * missing returns an empty or error result. Unloading and a failed load both clear every resolved
 * pointer.
 */
#include "lib_xray.h"

#include "debug_log.h"

#include <QDir>

namespace proxy_plugin {

namespace {

// Copies the library's answer into an owned string; a null answer becomes nullopt.
std::optional<std::string> Copy(const char *answer)
{
    if (answer == nullptr)
        return std::nullopt;
    return std::string(answer);
}

} // namespace

LibXray::LibXray(QString executableDirectory) : _executableDirectory(std::move(executableDirectory)) {}

LibXray::~LibXray() = default;

// This is the file name the load uses; only Windows builds use the .dll name.
QString LibXray::LibraryFileName()
{
#ifdef _WIN32
    return QStringLiteral("libXray.dll");
#else
    return QStringLiteral("libXray.so");
#endif
}

bool LibXray::LoadLibXray()
{
    // A second load is a no-op once loading has succeeded.
    if (_loaded)
        return true;
    if (_executableDirectory.isEmpty()) {
        DebugLog("[LibXray] Failed to get executable path\n");
        return false;
    }
    QString path = QDir(_executableDirectory).filePath(LibraryFileName());
    DebugLog("[LibXray] Loading DLL from: " + QDir::toNativeSeparators(path).toStdString() + "\n");
    _library.setFileName(path);
    if (!_library.load()) {
        DebugLog("[LibXray] Failed to load DLL, error: " + _library.errorString().toStdString() + "\n");
        return false;
    }
    _run = reinterpret_cast<ArgumentEntry>(_library.resolve("CGoRunXrayFromJSON"));
    _stop = reinterpret_cast<PlainEntry>(_library.resolve("CGoStopXray"));
    _version = reinterpret_cast<PlainEntry>(_library.resolve("CGoXrayVersion"));
    _merge = reinterpret_cast<ArgumentEntry>(_library.resolve("CGoMergeNewLogToBackupWithPath"));
    _clear = reinterpret_cast<ArgumentEntry>(_library.resolve("CGoClearBackupLogWithPath"));
    // Only run and stop are required; on failure the library is unloaded and all pointers are
    // cleared, so none is left pointing into unloaded code.
    if (_run == nullptr || _stop == nullptr) {
        DebugLog("[LibXray] Failed to get function addresses\n");
        _library.unload();
        _forget();
        return false;
    }
    _loaded = true;
    DebugLog("[LibXray] DLL loaded successfully\n");
    return true;
}

void LibXray::_forget()
{
    _loaded = false;
    _run = nullptr;
    _stop = nullptr;
    _version = nullptr;
    _merge = nullptr;
    _clear = nullptr;
}

void LibXray::UnloadLibXray()
{
    if (!_loaded)
        return;
    _library.unload();
    _forget();
    DebugLog("[LibXray] DLL unloaded\n");
}

bool LibXray::IsLibXrayLoaded() const
{
    return _loaded;
}

XrayCoreResponse LibXray::RunXrayFromJSON(const std::string &datDir, const std::string &configJSON)
{
    XrayCoreResponse response;
    DebugLog("[LibXray_wrapper] RunXrayFromJSON: checking if loaded...\n");
    // This guard covers calls made before a load or after an unload.
    if (!_loaded || _run == nullptr) {
        response.error = "LibXray DLL not loaded";
        DebugLog("[LibXray_wrapper] RunXrayFromJSON: DLL not loaded\n");
        return response;
    }
    DebugLog("[LibXray_wrapper] RunXrayFromJSON: preparing request...\n");
    // The request is built from the data directory and configuration, then base64-encoded before
    // it is passed to the library.
    std::string request = BuildStartRequest(datDir, configJSON);
    DebugLog("[LibXray_wrapper] Request JSON length: " + std::to_string(request.size()) + "\n");
    std::string encoded = Base64Encode(request);
    DebugLog("[LibXray_wrapper] Encoded length: " + std::to_string(encoded.size()) + "\n");
    DebugLog("[LibXray_wrapper] RunXrayFromJSON: calling g_CGoRunXrayFromJSON...\n");
    std::optional<std::string> answer = Copy(_run(encoded.c_str()));
    DebugLog("[LibXray_wrapper] RunXrayFromJSON: g_CGoRunXrayFromJSON returned\n");
    if (!answer) {
        response.error = "CGoRunXrayFromJSON returned null";
        DebugLog("[LibXray_wrapper] RunXrayFromJSON: result is null\n");
        return response;
    }
    DebugLog("[LibXray_wrapper] RunXrayFromJSON: parsing response...\n");
    DebugLog("[LibXray_wrapper] Result string length (incl null): " + std::to_string(answer->size() + 1) + "\n");
    // The encoded answer is decoded into the response's fields.
    parseFromBase64(*answer, response);
    DebugLog(std::string("[LibXray_wrapper] RunXrayFromJSON: parsed, success=") +
             (response.success ? "true" : "false") + "\n");
    return response;
}

XrayCoreResponse LibXray::StopXray()
{
    XrayCoreResponse response;
    if (!_loaded || _stop == nullptr) {
        response.error = "LibXray DLL not loaded";
        return response;
    }
    // A null answer returns the response untouched.
    if (std::optional<std::string> answer = Copy(_stop()))
        parseFromBase64(*answer, response);
    return response;
}

std::string LibXray::XrayVersion()
{
    if (!_loaded || _version == nullptr)
        return {};
    std::optional<std::string> answer = Copy(_version());
    if (!answer)
        return {};
    XrayCoreResponse response;
    parseFromBase64(*answer, response);
    // Only the data part of the decoded answer is kept; any failure gives an empty string.
    return response.data;
}

std::optional<std::string> LibXray::MergeNewLogToBackupWithPath(const std::string &base64Path)
{
    if (!_loaded || _merge == nullptr)
        return std::nullopt;
    // The argument is passed to the library unchanged; nullopt covers not loaded, a missing entry
    // and a null answer.
    return Copy(_merge(base64Path.c_str()));
}

std::optional<std::string> LibXray::ClearBackupLogWithPath(const std::string &base64Path)
{
    if (!_loaded || _clear == nullptr)
        return std::nullopt;
    // Same contract as the merge call.
    return Copy(_clear(base64Path.c_str()));
}

} // namespace proxy_plugin

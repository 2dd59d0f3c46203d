#pragma once

#include "lib_xray_text.h"

#include <optional>
#include <string>

namespace proxy_plugin {

// The proxy core as the start, the stop and the backup calls use it. The
// program's one implementation binds the core library (LibXray); tests put
// fakes in its place.
class ProxyCore {
public:
    virtual ~ProxyCore() = default;

    virtual bool LoadLibXray() = 0;
    virtual void UnloadLibXray() = 0;
    virtual bool IsLibXrayLoaded() const = 0;

    virtual XrayCoreResponse RunXrayFromJSON(const std::string &datDir, const std::string &configJSON) = 0;
    virtual XrayCoreResponse StopXray() = 0;
    virtual std::string XrayVersion() = 0;

    // The raw answer text of the backup entry points; nullopt when the library
    // is not loaded, the entry point is missing or it answered null.
    virtual std::optional<std::string> MergeNewLogToBackupWithPath(const std::string &base64Path) = 0;
    virtual std::optional<std::string> ClearBackupLogWithPath(const std::string &base64Path) = 0;
};

} // namespace proxy_plugin

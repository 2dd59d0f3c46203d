#pragma once

#include "proxy_core.h"

#include <QLibrary>
#include <QString>

namespace proxy_plugin {

// The binding to the proxy core library, loaded at run time by full path from
// the program's folder. CGoRunXrayFromJSON and CGoStopXray must be there; the
// version and backup entry points may be missing.
class LibXray : public ProxyCore {
public:
    // The library file in `executableDirectory`; an empty folder means the
    // program's own path could not be had.
    explicit LibXray(QString executableDirectory);
    ~LibXray() override;

    static QString LibraryFileName();

    bool LoadLibXray() override;
    void UnloadLibXray() override;
    bool IsLibXrayLoaded() const override;

    XrayCoreResponse RunXrayFromJSON(const std::string &datDir, const std::string &configJSON) override;
    XrayCoreResponse StopXray() override;
    std::string XrayVersion() override;

    std::optional<std::string> MergeNewLogToBackupWithPath(const std::string &base64Path) override;
    std::optional<std::string> ClearBackupLogWithPath(const std::string &base64Path) override;

private:
    using ArgumentEntry = char *(*)(const char *);
    using PlainEntry = char *(*)();

    void _forget();

    QString _executableDirectory;
    QLibrary _library;
    bool _loaded = false;
    ArgumentEntry _run = nullptr;
    PlainEntry _stop = nullptr;
    PlainEntry _version = nullptr;
    ArgumentEntry _merge = nullptr;
    ArgumentEntry _clear = nullptr;
};

} // namespace proxy_plugin

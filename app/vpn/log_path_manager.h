#pragma once

// LogPathManager: the proxy core's log folder and log files. The folder is
// "vrelLogs" in the per-user data folder, which the library shares with the
// program; the core writes its access log "h-access.log" there, and the
// developer tools offer "h-error.log" beside it.

#include <QString>

#include <optional>

class LogPathManager {
public:
    static constexpr const char *kFolderName = "vrelLogs";
    static constexpr const char *kAccessLogName = "h-access.log";
    static constexpr const char *kErrorLogName = "h-error.log";

    // The log folder, created with its missing parents; nullopt when it cannot
    // be made.
    static std::optional<QString> getLogDir();
    // The file in `dir` (nothing on disk is looked at or made), or in
    // getLogDir() when no folder is given; nullopt when that fails.
    static std::optional<QString> getXrayAccessLogPath(std::optional<QString> dir = std::nullopt);
    static std::optional<QString> getXrayErrorLogPath(std::optional<QString> dir = std::nullopt);
};

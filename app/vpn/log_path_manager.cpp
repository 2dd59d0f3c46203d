/*
 * Finds the proxy core's log folder in the per-user data folder, making it when missing, and
 * builds the access and error log paths in a given folder or in that one.
 */
#include "vpn/log_path_manager.h"

#include "utils/app_paths.h"
#include "utils/log.h"

#include <QDir>
#include <QFileInfo>

namespace {

std::optional<QString> fileIn(const std::optional<QString> &dir, const char *name)
{
    // A folder that is passed in is used as given. Only without one is getLogDir() called, and
    // that call may create the folder on disk.
    const std::optional<QString> folder = dir ? dir : LogPathManager::getLogDir();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

std::optional<QString> LogPathManager::getLogDir()
{
    const QString data = AppPaths::userDataFolder();
    if (data.isEmpty()) {
        Log::e(QStringLiteral("[LogPathManager] 数据目录不可用"));
        return std::nullopt;
    }
    const QString folder = data + QLatin1Char('/') + QLatin1String(kFolderName);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        Log::e(QStringLiteral("[LogPathManager] 无法创建日志目录: ") + folder);
        return std::nullopt;
    }
    return folder;
}

std::optional<QString> LogPathManager::getXrayAccessLogPath(std::optional<QString> dir)
{
    return fileIn(dir, kAccessLogName);
}

std::optional<QString> LogPathManager::getXrayErrorLogPath(std::optional<QString> dir)
{
    return fileIn(dir, kErrorLogName);
}

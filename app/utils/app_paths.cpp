/*
 * Resolves the program's data folders under the generic data location, creating the data folder
 * and returning empty when it cannot.
 */
#include "utils/app_paths.h"

#include <QDir>
#include <QStandardPaths>

QString AppPaths::userDataFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    QString folder = QDir(base).filePath(QStringLiteral("VrelPellora"));
    if (!QDir().mkpath(folder))
        return {};
    return folder;
}

QString AppPaths::preferencesFolder()
{
    QString data = userDataFolder();
    // Only the parent data folder is created; the preferences folder itself is not.
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("preferences"));
}

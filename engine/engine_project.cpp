/*
 * Builds the paths of the project's assets, engine data file and application library from one
 * folder.
 */
#include "engine_project.h"

#include <QDir>

namespace vrel::engine {

// cleanPath drops a trailing slash, so "data/" still joins as "data/app_assets".
EngineProject::EngineProject(const QString &folder) : _folder(QDir::cleanPath(folder)) {}

QString EngineProject::assetFolder() const
{
    return _folder + QStringLiteral("/app_assets");
}

QString EngineProject::icuDataPath() const
{
    return _folder + QStringLiteral("/icudtl.dat");
}

QString EngineProject::applicationLibraryPath() const
{
#ifdef _WIN32
    return _folder + QStringLiteral("/app.dll");
#else
    return _folder + QStringLiteral("/libapp.so");
#endif
}

} // namespace vrel::engine

#pragma once

// The environment a test starts the real program in: the offscreen platform,
// the build's libraries, and data, configuration, cache and runtime folders of
// its own under `home` (xdg-data, xdg-config, xdg-cache, runtime), with the
// test settings (support/test_settings.h) as the settings file of its data
// folder unless one is there already. The program runs once per user, so a
// shared runtime folder would hand the start over to another test's instance.

#include "support/test_settings.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

inline QProcessEnvironment programEnvironment(const QDir &home, const QString &libraryDir)
{
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString settings = home.filePath(QStringLiteral("xdg-data/VrelPellora/settings.json"));
    if (!QFile::exists(settings))
        writeTestSettings(settings);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("xdg-data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("xdg-config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("xdg-cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

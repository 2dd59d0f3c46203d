#pragma once

// The library finds its per-user data folder and settings file through
// XDG_DATA_HOME and its caches through XDG_CACHE_HOME: a program that must not
// touch the user's own folders points both at a private temporary folder,
// removed when it ends.

#include <QDir>
#include <QString>

#include <cstdlib>
#include <string>

class PrivateDataHome {
public:
    explicit PrivateDataHome(const char *prefix = "vrel-test")
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (char *dir = ::mkdtemp(pattern.data())) {
            _path = dir;
            ::setenv("XDG_DATA_HOME", (_path + "/data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (_path + "/cache").c_str(), 1);
        }
    }
    ~PrivateDataHome()
    {
        if (!_path.empty())
            QDir(QString::fromStdString(_path)).removeRecursively();
    }
    // The folder; empty when it could not be made.
    QString path() const { return QString::fromStdString(_path); }

    PrivateDataHome(const PrivateDataHome &) = delete;
    PrivateDataHome &operator=(const PrivateDataHome &) = delete;

private:
    std::string _path;
};

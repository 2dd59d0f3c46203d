// The library finds its per-user data folder and settings file through
// XDG_DATA_HOME: point it at a private temporary folder for the whole run and
// remove it at the end.

#include <QDir>

#include <cstdlib>
#include <string>

namespace {

struct PrivateDataHome {
    std::string path;

    PrivateDataHome()
    {
        char pattern[] = "/tmp/vrel-user-XXXXXX";
        if (char *dir = ::mkdtemp(pattern)) {
            path = dir;
            ::setenv("XDG_DATA_HOME", dir, 1);
        }
    }
    ~PrivateDataHome()
    {
        if (!path.empty())
            QDir(QString::fromStdString(path)).removeRecursively();
    }
} privateDataHome;

} // namespace

// The library finds its per-user data folder through XDG_DATA_HOME and its
// caches through XDG_CACHE_HOME: point both at a private temporary folder for
// the whole test run and remove it at the end.

#include <QDir>

#include <cstdlib>
#include <string>

namespace {

struct PrivateFolders {
    std::string path;

    PrivateFolders()
    {
        char pattern[] = "/tmp/vrel-desktop-XXXXXX";
        if (char *dir = ::mkdtemp(pattern)) {
            path = dir;
            ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
        }
    }
    ~PrivateFolders()
    {
        if (!path.empty())
            QDir(QString::fromStdString(path)).removeRecursively();
    }
} privateFolders;

} // namespace

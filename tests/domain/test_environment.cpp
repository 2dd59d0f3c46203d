// The library finds its per-user data folder through XDG_DATA_HOME: point it at
// a private temporary folder for the whole test run and remove it at the end.

#include <QDir>

#include <cstdlib>
#include <string>

namespace {

struct PrivateDataHome {
    std::string path;

    PrivateDataHome()
    {
        char pattern[] = "/tmp/vrel-domain-XXXXXX";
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

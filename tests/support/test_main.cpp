#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The library finds its per-user data folder and settings file through
// XDG_DATA_HOME and its caches through XDG_CACHE_HOME: every test program gets
// a private temporary folder for both, removed when the program ends.
class PrivateDataHome {
public:
    PrivateDataHome()
    {
        char pattern[] = "/tmp/vrel-test-XXXXXX";
        if (char *dir = ::mkdtemp(pattern)) {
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
    PrivateDataHome(const PrivateDataHome &) = delete;
    PrivateDataHome &operator=(const PrivateDataHome &) = delete;

private:
    std::string _path;
};

} // namespace

int main(int argc, char **argv)
{
    PrivateDataHome dataHome;
    // Tests never open a real window.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A QApplication, as the program has: Qt's test helpers treat the
    // application as one whenever a test links the widgets module.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "support/test_entry.h"

#include "support/private_data_home.h"
#include "support/test_settings.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int runTestProgram(int argc, char **argv, const std::function<void()> &beforeApplication)
{
    PrivateDataHome dataHome;
    if (dataHome.path().isEmpty()) {
        std::fputs("test entry: no private data folder could be made\n", stderr);
        return 1;
    }
    // The settings file of the private data folder: no public service or
    // host of the compiled defaults (support/test_settings.h). The library
    // reads it there, not in a file the environment names.
    ::unsetenv("VREL_SETTINGS_FILE");
    if (!writeTestSettings(dataHome.path() + QStringLiteral("/data/VrelPellora/settings.json"))) {
        std::fputs("test entry: the test settings could not be written\n", stderr);
        return 1;
    }
    // Tests never open a real window.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (beforeApplication)
        beforeApplication();
    // A QApplication, as the program has: Qt's test helpers treat the
    // application as one whenever a test links the widgets module.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

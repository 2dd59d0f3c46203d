#include "support/private_data_home.h"
#include "support/test_settings.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    PrivateDataHome dataHome;
    // The settings file of the private data folder: no public service or
    // host of the compiled defaults (support/test_settings.h).
    if (!writeTestSettings(dataHome.path() + QStringLiteral("/data/VrelPellora/settings.json")))
        return 1;
    // Tests never open a real window.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A QApplication, as the program has: Qt's test helpers treat the
    // application as one whenever a test links the widgets module.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

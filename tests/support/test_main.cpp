#include "support/private_data_home.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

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

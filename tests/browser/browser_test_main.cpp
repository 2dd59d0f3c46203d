#include "support/private_data_home.h"

#include <QApplication>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Under AddressSanitizer: the web engine's prebuilt code deletes some of its
// objects through a base of another size, which the sanitizer would report as
// a type mismatch; this program alone goes without that one check.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// The web engine is set up before the application object, as the program does.
int main(int argc, char **argv)
{
    PrivateDataHome dataHome;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

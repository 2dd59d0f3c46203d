#include "support/test_entry.h"

#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdlib>

// Under AddressSanitizer: the web engine's prebuilt code deletes some of its
// objects through a base of another size, which the sanitizer would report as
// a type mismatch; this program alone goes without that one check.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// The web engine is set up before the application object, as the program
// does; the test settings and the private data folder are every program's.
int main(int argc, char **argv)
{
    return runTestProgram(argc, argv, [] {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        QtWebEngineQuick::initialize();
    });
}

#pragma once

// The entry of every test program, whichever main() it has
// (support/test_main.cpp; browser/browser_test_main.cpp, which starts the web
// engine): a private data folder for the whole run holding the test settings
// (support/test_settings.h) where the library reads its settings, the
// offscreen platform, `beforeApplication`, then the application object and
// GoogleTest. `beforeApplication` runs what must come before the application
// object (the web engine's set-up). 1 when the data folder or its settings
// cannot be made.

#include <functional>

int runTestProgram(int argc, char **argv, const std::function<void()> &beforeApplication = {});

#pragma once

// Turns SIGINT, SIGTERM and SIGHUP (a desktop's logout or shutdown sends
// SIGTERM) into a quit request: QCoreApplication::quit(), which the
// application library may take to end its part first (a running boost ended
// on the service, as a quit from the tray does). The run ends with exit code 0
// at the latest kQuitLimit after the first signal, or at once at a second one.
// Call once, after the application object exists.

#include <chrono>

constexpr std::chrono::milliseconds kQuitLimit{10000};

void InstallQuitSignalHandlers();

#pragma once

// Turns SIGINT, SIGTERM and SIGHUP into a normal end of the event loop, so the
// program leaves through its usual exit path. Call once, after the application
// object exists.
void InstallQuitSignalHandlers();

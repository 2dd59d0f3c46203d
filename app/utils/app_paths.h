#pragma once

// Folders the library shares with the program.

#include <QString>

class AppPaths {
public:
    // The per-user data folder (the generic data location + "/VrelPellora"),
    // created when missing. Empty when it cannot be created.
    static QString userDataFolder();
    // The key-value store's folder inside it.
    static QString preferencesFolder();
};

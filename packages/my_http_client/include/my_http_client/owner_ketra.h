#pragma once

// OwnerKetra: the package's copy of the developer tools' request recorder
// switch. Recording by the package's clients happens only while it is on;
// nothing in this system turns it on, and the usage-event start-up turns it
// off explicitly.

class OwnerKetra {
public:
    static bool showOnRelease;
};

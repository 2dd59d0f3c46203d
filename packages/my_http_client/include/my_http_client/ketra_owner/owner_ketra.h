#pragma once

// ketra_owner::OwnerKetra: the request recorder's two switches. The recorder
// stores exchanges only while one is on; the client builds its inspector with
// both off and never turns them on (tests build one with a switch on).

namespace ketra_owner {

struct OwnerKetra {
    bool isDebugMode = false;
    bool showOnRelease = false;

    bool recording() const { return isDebugMode || showOnRelease; }
};

} // namespace ketra_owner

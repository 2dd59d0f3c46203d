#pragma once

// ketra_owner::OwnerKetra: the two switches of one copy of the request
// recorder (the application's, the in-house HTTP package's), held by that
// copy's storage. The recorder stores exchanges only while one is on; the
// client makes both copies with both off and never turns them on (the usage
// events' start-up turns the package's showOnRelease off once more); tests
// make one with a switch on.

namespace ketra_owner {

struct OwnerKetra {
    bool isDebugMode = false;
    bool showOnRelease = false;

    bool recording() const { return isDebugMode || showOnRelease; }
};

} // namespace ketra_owner

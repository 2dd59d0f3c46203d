#pragma once

// KetraUiHelper: the way into the request inspector. Opening it starts a read
// of the stored inspector settings (the caller's inspector storage, when it
// has one; without waiting for it) and pushes the
// inspector's list screen, unless that screen is already the current one. The
// list screen may therefore be built before the stored settings are read.

#include <QString>

namespace ketra_owner {
class SharedPreferencesManager;
} // namespace ketra_owner

namespace KetraUiHelper {

void showKetraScreen(ketra_owner::SharedPreferencesManager *inspector);

} // namespace KetraUiHelper

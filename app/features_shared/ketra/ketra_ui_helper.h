#pragma once

// KetraUiHelper: the way into the request inspector. Opening it starts a read
// of the stored inspector settings (without waiting for it) and pushes the
// inspector's list screen, unless that screen is already the current one. The
// list screen may therefore be built before the stored settings are read.

#include <QString>

namespace KetraUiHelper {

void showKetraScreen();

} // namespace KetraUiHelper

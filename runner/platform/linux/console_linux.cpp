#include "platform/console.h"

namespace vrel::platform {

// A Linux program inherits its terminal, or has none; there is nothing to attach.
void AttachOrCreateConsole() {}

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

} // namespace vrel::platform

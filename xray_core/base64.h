#pragma once

#include <string>
#include <string_view>

namespace xray_core {

// RFC 4648 base64, standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Decodes base64 text, ignoring space, tab, CR and LF. Padding may be left out
// or run long; unused low bits of a last group are ignored. False for
// characters outside the alphabet, data after padding or a dangling single
// character.
bool Base64Decode(std::string_view text, std::string &bytes);

} // namespace xray_core

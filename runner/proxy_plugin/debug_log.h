#pragma once

#include <string_view>

namespace proxy_plugin {

// Writes one text to the program's debug output. A newline that ends the text
// ends the record.
void DebugLog(std::string_view text);

} // namespace proxy_plugin

#pragma once

#include <string>
#include <string_view>

namespace proxy_plugin {

// Writes one text to the program's debug output. A newline that ends the text
// ends the record.
void DebugLog(std::string_view text);

// The text of the exception being handled, for a log line; call it inside a
// catch block.
std::string CurrentExceptionText();

} // namespace proxy_plugin

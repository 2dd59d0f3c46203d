#pragma once

#include <string>
#include <vector>

namespace vrel::platform {

// The process's arguments after its own name, as UTF-8. Windows splits its own
// command line; elsewhere argv is used as it is.
std::vector<std::string> GetCommandLineArguments(int argc, char **argv);

} // namespace vrel::platform

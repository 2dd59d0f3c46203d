/*
 * Copies argv[1] onward into strings, taking a null entry as an empty argument; an argc of 1 or
 * less gives an empty list.
 */
#include "platform/command_line.h"

namespace vrel::platform {

std::vector<std::string> GetCommandLineArguments(int argc, char **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

} // namespace vrel::platform

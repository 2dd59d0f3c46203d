#pragma once

#include <cstdint>

namespace vrel::platform {

// The id of this process.
int64_t CurrentProcessId();

// Whether another process with that id is alive and runs the same program
// file as this process. False for this process's own id.
bool IsAnotherInstanceRunning(int64_t processId);

} // namespace vrel::platform

#pragma once

#include <cstdint>

namespace vrel::platform {

// A wait on the end of a child process of this program: a descriptor that
// becomes readable (Linux) or a handle that becomes signalled (Windows) once
// the process has ended. -1 when the id names no child of this program;
// `ended` then says whether no process of that id exists any more.
intptr_t OpenChildExitHandle(int64_t processId, bool *ended);
void CloseChildExitHandle(intptr_t handle);

} // namespace vrel::platform

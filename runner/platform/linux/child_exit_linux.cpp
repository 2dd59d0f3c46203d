#include "platform/child_exit.h"

#include <cerrno>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vrel::platform {

namespace {

// The parent's id of a process, from /proc/<pid>/stat; -1 when unknown.
int64_t ParentOf(int64_t processId)
{
    std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size())
        return -1;
    size_t start = line.find(' ', close + 2);
    if (start == std::string::npos)
        return -1;
    return std::atoll(line.c_str() + start + 1);
}

} // namespace

intptr_t OpenChildExitHandle(int64_t processId, bool *ended)
{
    *ended = false;
    if (processId <= 0 || processId > 0x7fffffff)
        return -1;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (fd < 0) {
        *ended = errno == ESRCH;
        return -1;
    }
    // Checked after the open: a descriptor names one process, even should the
    // id be taken by another later.
    if (ParentOf(processId) != ::getpid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CloseChildExitHandle(intptr_t handle)
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

} // namespace vrel::platform

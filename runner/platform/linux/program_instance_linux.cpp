/*
 * Decides whether a process id belongs to another running copy of this program by comparing the
 * executables behind the /proc exe links.
 */
#include "platform/program_instance.h"

#include <unistd.h>

#include <string>

namespace vrel::platform {

namespace {

std::string ExecutableOf(const std::string &procEntry)
{
    char buffer[4096];
    ssize_t n = ::readlink(procEntry.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

} // namespace

int64_t CurrentProcessId()
{
    return ::getpid();
}

bool IsAnotherInstanceRunning(int64_t processId)
{
    if (processId <= 0 || processId == ::getpid())
        return false;
    std::string theirs = ExecutableOf("/proc/" + std::to_string(processId) + "/exe");
    // A vanished or unreadable process yields an empty path and answers false, as do non-positive
    // ids and this process itself.
    return !theirs.empty() && theirs == ExecutableOf("/proc/self/exe");
}

} // namespace vrel::platform

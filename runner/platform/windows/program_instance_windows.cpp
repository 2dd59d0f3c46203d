/*
 * Tells whether a saved process id still names a running copy of this same executable. The id must
 * fit a DWORD and differ from ours, the process must still be active, and its image path must
 * equal our module path in an ordinal, case-insensitive comparison.
 */
#include "platform/program_instance.h"

#include <windows.h>

#include <string>

namespace vrel::platform {

int64_t CurrentProcessId()
{
    return static_cast<int64_t>(::GetCurrentProcessId());
}

bool IsAnotherInstanceRunning(int64_t processId)
{
    if (processId <= 0 || processId > 0xFFFFFFFFLL || processId == CurrentProcessId())
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    if (process == nullptr)
        return false;
    DWORD exitCode = 0;
    wchar_t theirs[MAX_PATH * 4] = {};
    DWORD theirsSize = static_cast<DWORD>(std::size(theirs));
    bool alive = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    bool named = ::QueryFullProcessImageNameW(process, 0, theirs, &theirsSize) != 0;
    ::CloseHandle(process);
    if (!alive || !named)
        return false;
    wchar_t ours[MAX_PATH * 4] = {};
    DWORD oursSize = ::GetModuleFileNameW(nullptr, ours, static_cast<DWORD>(std::size(ours)));
    if (oursSize == 0)
        return false;
    // Both lengths exclude the terminator, so the full paths are compared character for character.
    return ::CompareStringOrdinal(theirs, static_cast<int>(theirsSize), ours, static_cast<int>(oursSize), TRUE) ==
           CSTR_EQUAL;
}

} // namespace vrel::platform

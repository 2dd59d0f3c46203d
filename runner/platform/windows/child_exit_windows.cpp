#include "platform/child_exit.h"

#include <windows.h>
#include <tlhelp32.h>

namespace vrel::platform {

namespace {

// Whether the process is a child of this one, from a snapshot of the process list.
bool IsChildOfThisProcess(DWORD processId)
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    bool child = false;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == processId) {
            child = entry.th32ParentProcessID == ::GetCurrentProcessId();
            break;
        }
    }
    ::CloseHandle(snapshot);
    return child;
}

} // namespace

intptr_t OpenChildExitHandle(int64_t processId, bool *ended)
{
    *ended = false;
    if (processId <= 0 || processId > 0xFFFFFFFFLL)
        return -1;
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    if (process == nullptr) {
        *ended = ::GetLastError() == ERROR_INVALID_PARAMETER;
        return -1;
    }
    // Checked after the open: the handle names one process, even should the
    // id be taken by another later.
    if (!IsChildOfThisProcess(static_cast<DWORD>(processId))) {
        ::CloseHandle(process);
        return -1;
    }
    return reinterpret_cast<intptr_t>(process);
}

void CloseChildExitHandle(intptr_t handle)
{
    if (handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace vrel::platform

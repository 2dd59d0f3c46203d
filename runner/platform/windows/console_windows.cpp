/*
 * Gives the process a console for its standard streams and ties a single-threaded COM apartment to
 * an object's lifetime. A parent's console is reused; a new one opens only when none can be
 * attached and a debugger is present.
 */
#include "platform/console.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace vrel::platform {

namespace {

// Opens a new console and points standard output and standard error at it.
void CreateAndAttachConsole()
{
    if (!::AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

void AttachOrCreateConsole()
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        CreateAndAttachConsole();
}

ComApartment::ComApartment()
{
    // S_FALSE also counts as success and is balanced by CoUninitialize in the destructor like
    // S_OK.
    _initialised = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment()
{
    if (_initialised)
        ::CoUninitialize();
}

} // namespace vrel::platform

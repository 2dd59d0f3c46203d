#pragma once

namespace vrel::platform {

// Attaches to the parent process's console; without one, opens a new console
// when a debugger is present. Nothing to do where programs inherit their
// terminal.
void AttachOrCreateConsole();

// Initialises the thread's COM apartment (single-threaded) for the lifetime of
// the object. A no-op where there is no COM.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    bool _initialised = false;
};

} // namespace vrel::platform

#pragma once

// Ending the client directly, for the fatal dialogs of the boost: ask the
// boost session's engine (the registry's BoostEngine) to stop and wait at most 3 s
// for it (failures and the time limit are ignored), then end the run 200 ms
// later with exit code 0. The run ends
// through the program's message loop, so that the program's own clean-up
// (proxy core stopped, system proxy set back) always follows. The tray icon
// and the window are left to the end of the process.

#include <QCoroTask>

#include <chrono>
#include <functional>

// Waits `delay` on the library clock, then runs `action`.
QCoro::Task<> delay(std::chrono::milliseconds delay, std::function<void()> action);

class AppTerminator {
public:
    static constexpr std::chrono::milliseconds kStopLimit{3000};
    static constexpr std::chrono::milliseconds kExitDelay{200};

    using ExitFunction = std::function<void(int code)>;

    static QCoro::Task<> terminateApp();

    // How the run ends (QCoreApplication::exit unless set); gives the previous one.
    static ExitFunction setExitFunction(ExitFunction exit);
};

#pragma once

#include "child_process.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace xray_core {

// What every entry point answers: {success, error, msg, data}.
struct CoreResult {
    bool success = false;
    std::string error;
    std::string msg;
    std::string data;

    static CoreResult ok(std::string msg, std::string data = {}) { return {true, {}, std::move(msg), std::move(data)}; }
    static CoreResult failed(std::string error) { return {false, std::move(error), {}, {}}; }
};

// Owns the one running core process; a start runs one process. The
// configuration reaches the core on its standard input, never through a file
// name or a shell. The core checks it as it starts and ends with its reason
// when it refuses it: that end is a failed start with the core's own message.
// A start counts as done once the core says it has started (its log line, once
// every inbound listens) and its inbound accepts a connect; a core that keeps
// its log from its output counts once it listens on its inbound port itself.
// A core that ends or does not open its inbound in time is a failed start.
// Every operation is serialised. Settings from the environment:
// VREL_V2RAY_PATH (the core program) and VREL_CORE_READY_TIMEOUT_MS (how long a
// start waits for the inbound, 10 s by default).
class CoreSupervisor {
public:
    enum class State { Stopped, Starting, Running, Stopping };

    struct Limits {
        // A version query.
        std::chrono::milliseconds query{15000};
        std::chrono::milliseconds ready{10000};
        std::chrono::milliseconds stopGrace{3000};
        // Without a port to watch, a core that stays up this long runs.
        std::chrono::milliseconds settle{300};
    };

    static CoreSupervisor &instance();

    CoreResult run(const std::string &assetDir, const std::string &config);
    CoreResult stop();
    CoreResult version();

    State state() const;

private:
    CoreResult _stopLocked();

    mutable std::mutex _mutex;
    State _state = State::Stopped;
    Limits _limits;
    std::unique_ptr<ChildProcess> _core;
    // The version of the program last asked; it does not change while we run.
    std::string _version;
    std::string _versionProgram;
};

// The core program: $VREL_V2RAY_PATH when set, else "v2ray" on PATH, else /usr/bin/v2ray.
std::string FindCoreProgram();

// The error a failed core run left in its output: its panic or start failure
// line, else its last line, with how it ended.
std::string ExtractCoreError(const std::string &output, int waitStatus);

} // namespace xray_core

#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace xray_core {

// One child process, started from an argument vector (never through a shell),
// with its standard input fed from memory and its standard output and error
// collected into one bounded buffer. A thread of its own starts the child,
// drains its output and reaps it; that thread lives exactly as long as the
// child, which is asked to end with SIGTERM should that thread (and so this
// process) die first.
//
// The child is started with a vfork-style clone (it shares our memory until
// its exec, so nothing of this process is copied) and its end is learnt from a
// process descriptor; where the kernel has none, from the end of its output
// and a blocking wait. Nothing here polls on a timer.
class ChildProcess {
public:
    struct Options {
        std::string program;
        std::vector<std::string> arguments;
        // Extra environment entries "NAME=value"; they replace inherited ones.
        std::vector<std::string> environment;
        std::string standardInput;
    };

    ChildProcess() = default;
    // Ends the child (SIGKILL) if it still runs and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // False with the reason when the child could not be started.
    bool start(const Options &options, std::string *error);

    pid_t pid() const;
    bool hasExited() const;
    // The wait status once the child has been reaped.
    std::optional<int> exitStatus() const;
    // Waits at most `limit` for the child to end; true when it has.
    bool waitForExit(std::chrono::milliseconds limit);
    // Waits at most `limit` until `seen` holds for what the child has written
    // so far, or the child has ended; true when `seen` held. `seen` runs under
    // the object's lock, each time output arrives.
    bool waitForOutput(const std::function<bool(const std::string &output)> &seen, std::chrono::milliseconds limit);

    void terminate();
    void kill();
    // SIGTERM, then SIGKILL when it has not ended within `grace`; always reaps.
    void stop(std::chrono::milliseconds grace);

    // The last part of what the child wrote to its standard output and error.
    std::string output() const;

private:
    void _run(std::vector<std::string> argv, std::vector<std::string> env, std::string input);
    void _reportStart(int error);
    void _signal(int sig);
    void _append(const char *data, size_t size);
    void _reap(pid_t pid);

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::thread _thread;
    pid_t _pid = -1;
    // Set once the start is decided: 0 when the child runs, else an errno value.
    std::optional<int> _startError;
    bool _started = false;
    bool _exited = false;
    int _status = 0;
    std::string _output;
};

// Decodes a wait status as text: "exit code N" or "signal N".
std::string DescribeWaitStatus(int status);

} // namespace xray_core

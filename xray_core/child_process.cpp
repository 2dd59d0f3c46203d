#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace xray_core {

namespace {

constexpr size_t kOutputLimit = 64 * 1024;

void CloseFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The inherited environment with `overrides` replacing entries of the same name.
std::vector<std::string> MergeEnvironment(const std::vector<std::string> &overrides)
{
    std::vector<std::string> env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string &o : overrides)
            replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(std::move(entry));
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

std::vector<char *> CStrings(std::vector<std::string> &texts)
{
    std::vector<char *> out;
    for (std::string &t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

std::string DescribeWaitStatus(int status)
{
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

ChildProcess::~ChildProcess()
{
    if (_thread.joinable()) {
        kill();
        _thread.join();
    }
}

bool ChildProcess::start(const Options &options, std::string *error)
{
    if (_thread.joinable()) {
        *error = "child already started";
        return false;
    }
    std::vector<std::string> argv{options.program};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env = MergeEnvironment(options.environment);

    // The thread reports the outcome of the start through this pipe: an
    // errno value, or 0 once the program runs.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    _thread = std::thread(&ChildProcess::_run, this, std::move(argv), std::move(env), options.standardInput, report[1]);
    int code = EIO;
    ssize_t got;
    do {
        got = ::read(report[0], &code, sizeof(code));
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof(code)) || code != 0) {
        _thread.join();
        *error = "cannot start " + options.program + ": " + std::strerror(got == sizeof(code) ? code : EIO);
        return false;
    }
    return true;
}

void ChildProcess::_run(std::vector<std::string> argv, std::vector<std::string> env, std::string input, int startPipe)
{
    auto fail = [startPipe](int code) {
        [[maybe_unused]] ssize_t w = ::write(startPipe, &code, sizeof(code));
        ::close(startPipe);
    };
    int in[2];
    int out[2];
    int exec[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        fail(errno);
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        fail(e);
        return;
    }
    if (::pipe2(exec, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        fail(e);
        return;
    }
    std::vector<char *> args = CStrings(argv);
    std::vector<char *> envp = CStrings(env);
    pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(args[0], args.data(), envp.data());
        int e = errno;
        [[maybe_unused]] ssize_t w = ::write(exec[1], &e, sizeof(e));
        ::_exit(127);
    }
    int forkError = errno;
    ::close(in[0]);
    ::close(out[1]);
    ::close(exec[1]);
    if (pid < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(exec[0]);
        fail(forkError);
        return;
    }
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(exec[0], &execError, sizeof(execError));
    } while (got < 0 && errno == EINTR);
    ::close(exec[0]);
    if (got == static_cast<ssize_t>(sizeof(execError))) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(in[1]);
        ::close(out[0]);
        fail(execError != 0 ? execError : EIO);
        return;
    }
    {
        std::lock_guard lock(_mutex);
        _pid = pid;
        _started = true;
    }
    fail(0);

    int inFd = in[1];
    int outFd = out[0];
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty())
        CloseFd(inFd);
    char buffer[4096];
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        if (outFd >= 0)
            fds[count++] = {outFd, POLLIN, 0};
        if (inFd >= 0)
            fds[count++] = {inFd, POLLOUT, 0};
        ::poll(fds, count, 50);
        if (outFd >= 0) {
            for (;;) {
                ssize_t n = ::read(outFd, buffer, sizeof(buffer));
                if (n > 0) {
                    _append(buffer, static_cast<size_t>(n));
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    CloseFd(outFd);
                break;
            }
        }
        if (inFd >= 0) {
            ssize_t n = ::send(inFd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
                CloseFd(inFd);
        }
        std::lock_guard lock(_mutex);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            _exited = true;
            _status = status;
            break;
        }
    }
    // Whatever the child wrote last.
    while (outFd >= 0) {
        ssize_t n = ::read(outFd, buffer, sizeof(buffer));
        if (n > 0)
            _append(buffer, static_cast<size_t>(n));
        else
            CloseFd(outFd);
    }
    CloseFd(inFd);
    _changed.notify_all();
}

void ChildProcess::_append(const char *data, size_t size)
{
    std::lock_guard lock(_mutex);
    _output.append(data, size);
    if (_output.size() > kOutputLimit)
        _output.erase(0, _output.size() - kOutputLimit);
}

pid_t ChildProcess::pid() const
{
    std::lock_guard lock(_mutex);
    return _pid;
}

bool ChildProcess::hasExited() const
{
    std::lock_guard lock(_mutex);
    return _exited;
}

std::optional<int> ChildProcess::exitStatus() const
{
    std::lock_guard lock(_mutex);
    if (!_exited)
        return std::nullopt;
    return _status;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds limit)
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, limit, [this] { return _exited || !_started; });
}

void ChildProcess::_signal(int sig)
{
    // Under the lock the child cannot be reaped meanwhile, so the pid is still ours.
    std::lock_guard lock(_mutex);
    if (_started && !_exited)
        ::kill(_pid, sig);
}

void ChildProcess::terminate()
{
    _signal(SIGTERM);
}

void ChildProcess::kill()
{
    _signal(SIGKILL);
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (!_thread.joinable())
        return;
    terminate();
    if (!waitForExit(grace))
        kill();
    _thread.join();
}

std::string ChildProcess::output() const
{
    std::lock_guard lock(_mutex);
    return _output;
}

} // namespace xray_core

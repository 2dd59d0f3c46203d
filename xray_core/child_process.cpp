#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace xray_core {

namespace {

constexpr size_t kOutputLimit = 64 * 1024;
// The stack the child runs on between its clone and its exec.
constexpr size_t kSpawnStack = 64 * 1024;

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

// Moves a descriptor the child takes over to 3 or above, so that putting it
// in place of a standard one never meets itself.
bool RaiseAboveStandard(int &fd)
{
    if (fd > STDERR_FILENO)
        return true;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    fd = moved;
    return moved >= 0;
}

// What the child needs between its clone and its exec. It lives in the
// parent thread's memory, which the child shares until its exec.
struct SpawnPlan {
    char *const *argv;
    char *const *envp;
    int input;  // becomes the child's standard input
    int output; // becomes its standard output and error
    pid_t parent;
    int error; // the errno value of a failed exec, set by the child
};

// The kernel's form of a signal action (rt_sigaction).
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};
constexpr int kLastSignal = 64;

// The child between clone and exec. It runs on a stack of its own, in our
// memory, while the thread that cloned it waits: raw system calls only (no
// allocation, no locks, no library state, no sanitizer hooks).
__attribute__((no_sanitize("address", "undefined"))) int SpawnedChild(void *arg)
{
    auto *plan = static_cast<SpawnPlan *>(arg);
    // SIGTERM once the thread that started us ends. Had this process died
    // before that was set, we would have another parent by now.
    if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) {
        plan->error = errno;
        return 127;
    }
    if (::syscall(SYS_getppid) != plan->parent) {
        plan->error = ESRCH;
        return 127;
    }
    if (::syscall(SYS_dup3, plan->input, STDIN_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, plan->output, STDOUT_FILENO, 0) < 0 ||
        ::syscall(SYS_dup3, plan->output, STDERR_FILENO, 0) < 0) {
        plan->error = errno;
        return 127;
    }
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    // Our handlers must not run here; the program starts with none blocked
    // and SIGPIPE at its default. Other ignored signals stay ignored.
    for (int sig = 1; sig <= kLastSignal; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        KernelSigaction current{};
        if (::syscall(SYS_rt_sigaction, sig, nullptr, &current, sizeof(uint64_t)) != 0)
            continue;
        if (current.handler == SIG_DFL || (current.handler == SIG_IGN && sig != SIGPIPE))
            continue;
        KernelSigaction byDefault{};
        byDefault.handler = SIG_DFL;
        ::syscall(SYS_rt_sigaction, sig, &byDefault, nullptr, sizeof(uint64_t));
    }
    uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof(uint64_t));
    ::syscall(SYS_execve, plan->argv[0], plan->argv, plan->envp);
    plan->error = errno;
    return 127;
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

    _thread = std::thread(&ChildProcess::_run, this, std::move(argv), std::move(env), options.standardInput);
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _startError.has_value(); });
    const int code = *_startError;
    lock.unlock();
    if (code != 0) {
        _thread.join();
        *error = "cannot start " + options.program + ": " + std::strerror(code);
        return false;
    }
    return true;
}

void ChildProcess::_reportStart(int error)
{
    std::lock_guard lock(_mutex);
    _startError = error;
    _changed.notify_all();
}

void ChildProcess::_run(std::vector<std::string> argv, std::vector<std::string> env, std::string input)
{
    int in[2];
    int out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        _reportStart(errno);
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        _reportStart(e);
        return;
    }
    if (!RaiseAboveStandard(in[0]) || !RaiseAboveStandard(out[1])) {
        int e = errno;
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0)
                ::close(fd);
        _reportStart(e);
        return;
    }
    std::vector<char *> args = CStrings(argv);
    std::vector<char *> envp = CStrings(env);
    SpawnPlan plan{args.data(), envp.data(), in[0], out[1], ::getpid(), 0};

    int cloneError = 0;
    pid_t pid = -1;
    void *stack = ::mmap(nullptr, kSpawnStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        cloneError = errno;
    } else {
        // No handler of ours may run in the child while it still shares our
        // memory: everything stays blocked until it has reset them.
        sigset_t all;
        sigset_t previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &previous);
        // The parent thread is suspended until the child has exec'd or ended.
        pid = ::clone(SpawnedChild, static_cast<char *>(stack) + kSpawnStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
        cloneError = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::munmap(stack, kSpawnStack);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (pid < 0 || plan.error != 0) {
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
        ::close(in[1]);
        ::close(out[0]);
        _reportStart(pid < 0 ? cloneError : plan.error);
        return;
    }
    // Not reaped by anyone yet, so the id still names our child. Kernels
    // before 5.3 have no process descriptors.
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard lock(_mutex);
        _pid = pid;
        _started = true;
        _startError = 0;
    }
    _changed.notify_all();

    int inFd = in[1];
    int outFd = out[0];
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (input.empty())
        CloseFd(inFd);
    char buffer[4096];
    bool ended = false;
    while (!ended) {
        pollfd fds[3];
        nfds_t count = 0;
        int outSlot = -1;
        int inSlot = -1;
        int pidSlot = -1;
        if (outFd >= 0) {
            outSlot = static_cast<int>(count);
            fds[count++] = {outFd, POLLIN, 0};
        }
        if (inFd >= 0) {
            inSlot = static_cast<int>(count);
            fds[count++] = {inFd, POLLOUT, 0};
        }
        if (pidFd >= 0) {
            pidSlot = static_cast<int>(count);
            fds[count++] = {pidFd, POLLIN, 0};
        }
        // Without a process descriptor, the end of the output and of the
        // input leaves only the wait below.
        if (count == 0)
            break;
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (outSlot >= 0 && fds[outSlot].revents != 0) {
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
        if (inSlot >= 0 && fds[inSlot].revents != 0) {
            ssize_t n = ::send(inFd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
                CloseFd(inFd);
        }
        if (pidSlot >= 0 && fds[pidSlot].revents != 0)
            ended = true;
    }
    if (!ended) {
        // Waits for the end without reaping: until it is reaped under the
        // lock, the id cannot be handed to another process.
        siginfo_t info;
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    }
    // Whatever the child wrote last, before its end is told.
    while (outFd >= 0) {
        ssize_t n = ::read(outFd, buffer, sizeof(buffer));
        if (n > 0)
            _append(buffer, static_cast<size_t>(n));
        else
            CloseFd(outFd);
    }
    CloseFd(inFd);
    CloseFd(pidFd);
    _reap(pid);
}

void ChildProcess::_reap(pid_t pid)
{
    // The child has ended, so this wait does not block; under the lock no
    // signal can go to its id once it is free again.
    std::lock_guard lock(_mutex);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // Someone else in this process reaped it (or ignores SIGCHLD): its status is lost.
    _status = reaped == pid ? status : -1;
    _exited = true;
    _changed.notify_all();
}

void ChildProcess::_append(const char *data, size_t size)
{
    std::lock_guard lock(_mutex);
    _output.append(data, size);
    if (_output.size() > kOutputLimit)
        _output.erase(0, _output.size() - kOutputLimit);
    _changed.notify_all();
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

bool ChildProcess::waitForOutput(const std::function<bool(const std::string &)> &seen, std::chrono::milliseconds limit)
{
    std::unique_lock lock(_mutex);
    bool held = false;
    _changed.wait_for(lock, limit, [&] {
        held = seen(_output);
        return held || _exited || !_started;
    });
    return held;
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

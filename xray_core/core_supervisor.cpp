/*
 * Starts the external core with its configuration fed on standard input, decides when it is ready,
 * and stops or replaces it; it also locates the core's program and queries its version. run parses
 * the configuration to choose the inbounds that prove readiness and to learn whether the core
 * prints its start line. It then either waits for that line and confirms it with TCP connects, or
 * polls /proc for the child's own listening sockets. The running child, its State and the cached
 * version are read and written under one mutex, which run holds throughout after stopping any
 * earlier core. Failures are turned into messages taken from the core's own output.
 */
#include "core_supervisor.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace xray_core {

namespace {

// Takes an integer, or a string of one to five decimal digits, in 1..65535: 8080 and "8080" give
// 8080, while "0", "65536", "+80" and 1.5 give nothing. The length check keeps stoi within range.
std::optional<int> PortOf(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        auto p = value.get<long long>();
        if (p > 0 && p <= 65535)
            return static_cast<int>(p);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        int p = std::stoi(text);
        if (p > 0 && p <= 65535)
            return p;
    }
    return std::nullopt;
}

// A text member of an object; "" when it is missing or of another type (the
// core takes null for an unset text).
std::string TextMember(const nlohmann::json &object, const char *key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// An inbound whose port shows the core is up, and the address that reaches it.
struct Inbound {
    std::string host;
    int port = 0;
};

// Where a connect reaches an inbound listening on `listen`: that address, or
// loopback for an unset or "any" address. Nothing for a local socket path.
std::optional<std::string> ConnectHost(const nlohmann::json &inbound)
{
    std::string listen = TextMember(inbound, "listen");
    if (!listen.empty() && (listen.front() == '/' || listen.front() == '@'))
        return std::nullopt;
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, listen.c_str(), &v6) == 1)
        return IN6_IS_ADDR_UNSPECIFIED(&v6) ? std::string("::1") : listen;
    if (::inet_pton(AF_INET, listen.c_str(), &v4) == 1 && v4.s_addr != htonl(INADDR_ANY))
        return listen;
    return std::string("127.0.0.1");
}

// The inbounds that show the core is up: the "socksIn" inbound when the
// configuration has one with a port, else every SOCKS and HTTP inbound with a port.
std::vector<Inbound> ReadinessInbounds(const nlohmann::json &doc)
{
    std::vector<Inbound> all;
    if (!doc.is_object() || !doc.contains("inbounds") || !doc["inbounds"].is_array())
        return all;
    for (const auto &inbound : doc["inbounds"]) {
        if (!inbound.is_object() || !inbound.contains("port"))
            continue;
        auto port = PortOf(inbound["port"]);
        auto host = ConnectHost(inbound);
        if (!port || !host)
            continue;
        // A "socksIn" inbound with a usable port wins outright and drops any SOCKS or HTTP
        // inbounds gathered before it; one without a usable port was already skipped above.
        if (TextMember(inbound, "tag") == "socksIn")
            return {{*host, *port}};
        std::string protocol = TextMember(inbound, "protocol");
        if (protocol == "socks" || protocol == "http")
            all.push_back({*host, *port});
    }
    return all;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether the core writes its "started" line to its output: its error log
// goes to the console (no file) at warning level or finer.
bool AnnouncesStart(const nlohmann::json &doc)
{
    // A document that is not an object (including one that failed to parse) and a missing log
    // section both count as announcing. Example: loglevel "Error" is lowercased and gives false,
    // as does any non-empty "error" file path.
    if (!doc.is_object())
        return true;
    auto log = doc.find("log");
    if (log == doc.end() || !log->is_object())
        return true;
    std::string level = Lower(TextMember(*log, "loglevel"));
    return level != "error" && level != "none" && TextMember(*log, "error").empty();
}

// The core's own line once all its inbounds listen:
// "... [Warning] <package>: V2Ray 4.34.0 started".
bool HasStartedLine(const std::string &output)
{
    size_t end = 0;
    // Only a " started" that ends its line or the output counts: "...: V2Ray 4.34.0 started\n"
    // passes, while "started server" is skipped. The 8 is the length of " started".
    for (size_t at = output.find(" started"); at != std::string::npos; at = output.find(" started", end)) {
        end = at + 8;
        if (end < output.size() && output[end] != '\n' && output[end] != '\r')
            continue;
        // The line runs from just after the previous newline, or from the start of the output, up
        // to the match.
        size_t begin = output.rfind('\n', at);
        std::string_view line(output.data() + (begin == std::string::npos ? 0 : begin + 1),
                              at - (begin == std::string::npos ? 0 : begin + 1));
        if (line.find("[Warning] ") != std::string_view::npos && line.find(": V2Ray ") != std::string_view::npos)
            return true;
    }
    return false;
}

// One connect to the inbound, bounded by `deadline`; true once it is accepted.
bool Accepts(const Inbound &inbound, std::chrono::steady_clock::time_point deadline)
{
    // The host must be a numeric IPv4 or IPv6 address, as ConnectHost yields; anything else counts
    // as not accepting.
    sockaddr_storage address{};
    socklen_t size = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
    if (::inet_pton(AF_INET, inbound.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(inbound.port));
        size = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, inbound.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(inbound.port));
        size = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool accepted = ::connect(fd, reinterpret_cast<sockaddr *>(&address), size) == 0;
    // A non-blocking connect normally reports EINPROGRESS; the wait for writability is bounded by
    // the time left until the shared deadline, and SO_ERROR tells whether the connection really
    // succeeded. A deadline already passed gives false without polling.
    if (!accepted && errno == EINPROGRESS) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof(error);
        accepted = left.count() > 0 && ::poll(&wait, 1, static_cast<int>(left.count())) == 1 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    ::close(fd);
    return accepted;
}

// The inodes of the TCP sockets listening on `port` seen from `pid`.
std::set<std::string> ListeningSocketInodes(pid_t pid, int port)
{
    std::set<std::string> inodes;
    for (const char *table : {"tcp", "tcp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The local field is "hex address:hex port" and state "0A" is LISTEN; for example,
            // local "00000000:1F90" gives port 8080.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            size_t colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos)
                continue;
            if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
                inodes.insert(inode);
        }
    }
    return inodes;
}

// Whether the process itself listens on the port (not merely someone else).
bool ListensOn(pid_t pid, int port)
{
    // The table also lists sockets of other processes in the same network namespace, so the inodes
    // are matched against the pid's own descriptors, whose links read "socket:[inode]".
    std::set<std::string> inodes = ListeningSocketInodes(pid, port);
    if (inodes.empty())
        return false;
    std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = ::opendir(fdDir.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent *entry = ::readdir(dir)) {
        char target[128];
        ssize_t n = ::readlink((fdDir + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        std::string link(target, static_cast<size_t>(n));
        // The substring drops the 8 characters of "socket:[" and the closing "]".
        if (link.rfind("socket:[", 0) == 0 && inodes.count(link.substr(8, link.size() - 9))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> AssetEnvironment(const std::string &assetDir)
{
    if (assetDir.empty())
        return {};
    return {"V2RAY_LOCATION_ASSET=" + assetDir};
}

// How long a start waits for the inbound: $VREL_CORE_READY_TIMEOUT_MS when set.
std::chrono::milliseconds ReadyLimit(std::chrono::milliseconds fallback)
{
    // Example: "2500" gives 2500 ms, while "", "0", "-5" or "2s" keep the fallback.
    const char *text = std::getenv("VREL_CORE_READY_TIMEOUT_MS");
    if (text == nullptr || *text == '\0')
        return fallback;
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0)
        return fallback;
    return std::chrono::milliseconds(value);
}

std::string Trim(const std::string &text)
{
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

} // namespace

std::string FindCoreProgram()
{
    // The order is VREL_V2RAY_PATH as given, then the first executable "v2ray" in an absolute PATH
    // directory (empty and relative entries are skipped), then a fixed path that is not checked.
    const char *configured = std::getenv("VREL_V2RAY_PATH");
    if (configured != nullptr && *configured != '\0')
        return configured;
    if (const char *path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (dir.empty() || dir.front() != '/')
                continue;
            std::string candidate = dir + "/v2ray";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    return "/usr/bin/v2ray";
}

// The text after the first "panic: " line wins even over an earlier "Failed to start" line;
// failing both, the last non-empty line is used. Example: "x\nFailed to start: bad\n" with exit
// code 23 gives "Failed to start: bad (core ended with exit code 23)".
std::string ExtractCoreError(const std::string &output, int waitStatus)
{
    std::vector<std::string> lines;
    std::stringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (!line.empty())
            lines.push_back(line);
    }
    std::string message;
    for (const std::string &l : lines) {
        if (l.rfind("panic: ", 0) == 0) {
            message = l.substr(7);
            break;
        }
        if (message.empty() && l.rfind("Failed to start", 0) == 0)
            message = l;
    }
    if (message.empty() && !lines.empty())
        message = lines.back();
    std::string how = "core ended with " + DescribeWaitStatus(waitStatus);
    return message.empty() ? how : message + " (" + how + ")";
}

CoreSupervisor &CoreSupervisor::instance()
{
    static CoreSupervisor supervisor;
    return supervisor;
}

CoreSupervisor::State CoreSupervisor::state() const
{
    std::lock_guard lock(_mutex);
    return _state;
}

CoreResult CoreSupervisor::run(const std::string &assetDir, const std::string &config)
{
    std::lock_guard lock(_mutex);
    // A new start replaces the running core.
    _stopLocked();
    // Checked only after the stop, so an empty configuration still leaves no core running.
    if (config.empty())
        return CoreResult::failed("empty configuration");
    std::string program = FindCoreProgram();
    std::vector<std::string> env = AssetEnvironment(assetDir);
    _state = State::Starting;

    // One process: the core refuses a configuration it cannot use by ending
    // with its reason, which is what its test mode would have said.
    auto core = std::make_unique<ChildProcess>();
    std::string error;
    // The configuration travels only through the child's standard input; the arguments go to the
    // program as they are, without a shell.
    if (!core->start({program, {"-config", "stdin:"}, env, config}, &error)) {
        _state = State::Stopped;
        return CoreResult::failed(error);
    }
    // failed stops the child, so no half-started core survives a failed run. ended first waits for
    // the exited child to be reaped, so its output and wait status are complete; -1 stands in when
    // no status was recorded.
    auto failed = [&](std::string reason) {
        core->stop(_limits.stopGrace);
        _state = State::Stopped;
        return CoreResult::failed(std::move(reason));
    };
    auto ended = [&] {
        core->waitForExit(_limits.stopGrace);
        return failed(ExtractCoreError(core->output(), core->exitStatus().value_or(-1)));
    };

    // Parsing does not throw and allows comments. Invalid JSON gives a discarded value, which has
    // no inbounds and counts as announcing, so readiness then rests on the start line alone.
    const nlohmann::json doc = nlohmann::json::parse(config, nullptr, false, true);
    const std::vector<Inbound> inbounds = ReadinessInbounds(doc);
    const bool announces = AnnouncesStart(doc);
    // Example: no readiness inbounds and a silent log wait only the settle time; every other case
    // gets the ready limit, which the environment may override.
    const std::chrono::milliseconds limit = inbounds.empty() && !announces ? _limits.settle : ReadyLimit(_limits.ready);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (announces) {
        // The core says when all its inbounds listen; one connect confirms it.
        if (!core->waitForOutput(HasStartedLine, limit)) {
            if (core->hasExited())
                return ended();
            return failed("core did not open its inbound in time");
        }
        // All connects share the one deadline computed above, not a fresh limit each.
        for (const Inbound &inbound : inbounds) {
            if (!Accepts(inbound, deadline))
                return core->hasExited() ? ended() : failed("core did not open its inbound in time");
        }
    } else {
        // A core that keeps its log to itself: its own listening sockets tell.
        for (;;) {
            if (core->hasExited())
                return ended();
            bool ready = true;
            for (const Inbound &inbound : inbounds)
                ready = ready && ListensOn(core->pid(), inbound.port);
            // With no inbounds, ready stays true and the loop simply waits out the settle time; in
            // that case only an exit of the core fails the start.
            if (ready && (!inbounds.empty() || std::chrono::steady_clock::now() >= deadline))
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                return failed("core did not open its inbound in time");
            // Serves as a 25 ms pause that returns early when the core ends.
            core->waitForExit(std::chrono::milliseconds(25));
        }
    }
    // The pid, as text, is the result's data.
    std::string pid = std::to_string(core->pid());
    _core = std::move(core);
    _state = State::Running;
    return CoreResult::ok("core running", pid);
}

// The caller holds _mutex. stop sends SIGTERM, then SIGKILL after stopGrace, and joins the child's
// thread, so the exit status is settled before it is described.
CoreResult CoreSupervisor::_stopLocked()
{
    if (!_core) {
        _state = State::Stopped;
        return CoreResult::ok("core not running");
    }
    _state = State::Stopping;
    _core->stop(_limits.stopGrace);
    std::string how = DescribeWaitStatus(_core->exitStatus().value_or(-1));
    _core.reset();
    _state = State::Stopped;
    return CoreResult::ok("core stopped (" + how + ")");
}

CoreResult CoreSupervisor::stop()
{
    std::lock_guard lock(_mutex);
    return _stopLocked();
}

// The cache is keyed by the program path, so a changed VREL_V2RAY_PATH or PATH starts a fresh
// query. The lock is released while the child runs, so run and stop are not held up by a slow
// query.
CoreResult CoreSupervisor::version()
{
    std::string program = FindCoreProgram();
    {
        std::lock_guard lock(_mutex);
        if (!_version.empty() && _versionProgram == program)
            return CoreResult::ok("version", _version);
    }
    ChildProcess child;
    std::string error;
    if (!child.start({program, {"-version"}, {}, {}}, &error))
        return CoreResult::failed(error);
    if (!child.waitForExit(_limits.query)) {
        child.stop(_limits.stopGrace);
        return CoreResult::failed("version query did not finish in time");
    }
    int status = child.exitStatus().value_or(-1);
    if (status != 0)
        return CoreResult::failed(ExtractCoreError(child.output(), status));
    // The version is the first line of the combined output, trimmed.
    std::string first = child.output().substr(0, child.output().find('\n'));
    first = Trim(first);
    if (first.empty())
        return CoreResult::failed("core printed no version");
    std::lock_guard lock(_mutex);
    _version = first;
    _versionProgram = program;
    return CoreResult::ok("version", first);
}

} // namespace xray_core

#include "core_supervisor.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace xray_core {

namespace {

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

// The inbound ports that show the core is up: the "socksIn" inbound when the
// configuration has one with a port, else every SOCKS and HTTP inbound with a port.
std::vector<int> ReadinessPorts(const std::string &config)
{
    nlohmann::json doc = nlohmann::json::parse(config, nullptr, false, true);
    std::vector<int> all;
    if (!doc.is_object() || !doc.contains("inbounds") || !doc["inbounds"].is_array())
        return all;
    for (const auto &inbound : doc["inbounds"]) {
        if (!inbound.is_object() || !inbound.contains("port"))
            continue;
        auto port = PortOf(inbound["port"]);
        if (!port)
            continue;
        if (TextMember(inbound, "tag") == "socksIn")
            return {*port};
        std::string protocol = TextMember(inbound, "protocol");
        if (protocol == "socks" || protocol == "http")
            all.push_back(*port);
    }
    return all;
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
    if (config.empty())
        return CoreResult::failed("empty configuration");
    std::string program = FindCoreProgram();
    std::vector<std::string> env = AssetEnvironment(assetDir);
    _state = State::Starting;

    std::string error;
    {
        ChildProcess check;
        if (!check.start({program, {"-test", "-config", "stdin:"}, env, config}, &error)) {
            _state = State::Stopped;
            return CoreResult::failed(error);
        }
        if (!check.waitForExit(_limits.test)) {
            check.stop(_limits.stopGrace);
            _state = State::Stopped;
            return CoreResult::failed("configuration test did not finish in time");
        }
        int status = check.exitStatus().value_or(-1);
        if (status != 0) {
            _state = State::Stopped;
            return CoreResult::failed(ExtractCoreError(check.output(), status));
        }
    }

    auto core = std::make_unique<ChildProcess>();
    if (!core->start({program, {"-config", "stdin:"}, env, config}, &error)) {
        _state = State::Stopped;
        return CoreResult::failed(error);
    }
    std::vector<int> ports = ReadinessPorts(config);
    auto deadline = std::chrono::steady_clock::now() + (ports.empty() ? _limits.settle : ReadyLimit(_limits.ready));
    for (;;) {
        if (core->hasExited()) {
            _state = State::Stopped;
            return CoreResult::failed(ExtractCoreError(core->output(), core->exitStatus().value_or(-1)));
        }
        bool ready = true;
        for (int port : ports)
            ready = ready && ListensOn(core->pid(), port);
        if (ready && (!ports.empty() || std::chrono::steady_clock::now() >= deadline))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            core->stop(_limits.stopGrace);
            _state = State::Stopped;
            return CoreResult::failed("core did not open its inbound in time");
        }
        core->waitForExit(std::chrono::milliseconds(25));
    }
    std::string pid = std::to_string(core->pid());
    _core = std::move(core);
    _state = State::Running;
    return CoreResult::ok("core running", pid);
}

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
    if (!child.waitForExit(_limits.test)) {
        child.stop(_limits.stopGrace);
        return CoreResult::failed("version query did not finish in time");
    }
    int status = child.exitStatus().value_or(-1);
    if (status != 0)
        return CoreResult::failed(ExtractCoreError(child.output(), status));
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

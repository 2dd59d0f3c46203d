#include "proxy_test_support.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace proxy_test {

namespace {

int ConnectLoopback(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Ten-second receive and send limits turn a stalled peer into a failed read or write.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ReadExactly(int fd, size_t count, std::string &out)
{
    out.clear();
    char buffer[256];
    while (out.size() < count) {
        // Never asks for more than is still missing, so no bytes of the next message are consumed.
        ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), count - out.size()), 0);
        if (n <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

} // namespace

// Binding to port 0 lets the kernel pick a free port, which is read back and released when the
// socket closes.
int FreeLoopbackPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool Accepts(int port)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::vector<ProcessInfo> ChildProcesses(pid_t parent)
{
    std::vector<ProcessInfo> children;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return children;
    while (dirent *entry = ::readdir(proc)) {
        // Only numeric /proc entries are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // The command name sits in parentheses and may itself contain spaces or ')'. The last ')'
        // ends it, and after ") " come the state and then the parent pid.
        size_t open = line.find('(');
        size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = '?';
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            children.push_back(
                {static_cast<pid_t>(std::atoi(entry->d_name)), line.substr(open + 1, close - open - 1), state});
    }
    ::closedir(proc);
    return children;
}

bool IsRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    size_t close = line.rfind(')');
    // A missing stat file (a reaped or unknown pid) and the states 'Z' and 'X' all count as not
    // running.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::string FetchThroughSocks(int socksPort, int httpPort, const std::string &path)
{
    int fd = ConnectLoopback(socksPort);
    if (fd < 0)
        return {};
    std::string reply;
    std::string connect("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    // The target port goes high byte first: 8080 (0x1F90) becomes 0x1F then 0x90.
    connect += static_cast<char>((httpPort >> 8) & 0xff);
    connect += static_cast<char>(httpPort & 0xff);
    // The chain stops at the first failed step, and the second reply's second byte must be 0
    // before the GET is sent.
    bool ok = SendAll(fd, std::string("\x05\x01\x00", 3)) && ReadExactly(fd, 2, reply) &&
              reply == std::string("\x05\x00", 2) && SendAll(fd, connect) && ReadExactly(fd, 10, reply) &&
              reply[1] == 0 && SendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // Read the head, then as much body as it announces (the server may keep
    // the connection open).
    std::string response;
    size_t wanted = std::string::npos;
    char buffer[4096];
    while (ok && response.size() < wanted) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        response.append(buffer, static_cast<size_t>(n));
        size_t headEnd = response.find("\r\n\r\n");
        // Header names are lowercased so Content-Length matches in any case. For example, a head
        // ending at offset 100 with length 12 gives wanted = 100 + 4 + 12 = 116. With no length
        // header, reading goes on until the peer closes.
        if (wanted == std::string::npos && headEnd != std::string::npos) {
            std::string head = response.substr(0, headEnd);
            for (char &c : head)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t length = head.find("content-length:");
            if (length != std::string::npos)
                wanted = headEnd + 4 + std::stoul(head.substr(length + 15));
        }
    }
    ::close(fd);
    return response;
}

// ordered_json keeps keys in insertion order in the dump. The access log entry is added only for a
// non-empty path.
std::string SocksConfig(int port, const std::string &accessLog)
{
    nlohmann::ordered_json config;
    config["log"] = {{"loglevel", "warning"}};
    if (!accessLog.empty())
        config["log"]["access"] = accessLog;
    config["inbounds"] = {{{"tag", "socksIn"},
                           {"port", port},
                           {"listen", "127.0.0.1"},
                           {"protocol", "socks"},
                           {"settings", {{"auth", "noauth"}, {"udp", false}}}}};
    config["outbounds"] = {{{"protocol", "freedom"}, {"tag", "direct"}}};
    return config.dump();
}

} // namespace proxy_test

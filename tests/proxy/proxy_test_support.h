#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace proxy_test {

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();
// Whether something accepts TCP connections on 127.0.0.1:port.
bool Accepts(int port);

struct ProcessInfo {
    pid_t pid = 0;
    std::string name;
    char state = '?';
};
// The processes whose parent is `parent`, zombies included.
std::vector<ProcessInfo> ChildProcesses(pid_t parent);
// Alive and not a zombie.
bool IsRunning(pid_t pid);

// GET http://127.0.0.1:<httpPort><path> through the SOCKS5 proxy at
// 127.0.0.1:<socksPort>, blocking with a 10 s limit; the whole response, or
// "" when the proxy refused or nothing came.
std::string FetchThroughSocks(int socksPort, int httpPort, const std::string &path);

// A v2ray (v4) configuration: a SOCKS inbound "socksIn" on 127.0.0.1:port and a
// direct outbound, with the access log at `accessLog` when given.
std::string SocksConfig(int port, const std::string &accessLog = {});

} // namespace proxy_test

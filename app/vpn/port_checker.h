#pragma once

// PortChecker: the choice of the local port of the proxy core's SOCKS inbound.
// A port is available when a TCP listener and then a UDP socket can be bound
// on it on the IPv4 any-address (the bind is closed at once). No state.
//  - findAvailablePort(preferred): `preferred` when it is a port number
//    (1 to 65535) and available; else the first available port from 11024 up
//    to 65535, skipping `preferred`. None available: throws
//    NoAvailablePortError.
// Each check logs its outcome. Main thread; the search from 11024 runs its
// binds on a worker thread and logs them once it ends.

#include <QCoroTask>

#include <stdexcept>

class NoAvailablePortError : public std::runtime_error {
public:
    NoAvailablePortError();
};

class PortChecker {
public:
    static constexpr int kSearchStart = 11024;
    static constexpr int kSearchEnd = 65535;

    PortChecker() = delete;

    static QCoro::Task<int> findAvailablePort(int preferred);
    static QCoro::Task<bool> isPortAvailable(int port);
    static QCoro::Task<bool> isTcpPortAvailable(int port);
    static QCoro::Task<bool> isUdpPortAvailable(int port);

    // The checks themselves, without waiting.
    static bool tcpPortAvailable(int port);
    static bool udpPortAvailable(int port);
};

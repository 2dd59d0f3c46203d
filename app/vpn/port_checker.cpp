/*
 * Decides whether a local port can be used by binding a TCP listener and then a UDP socket on the
 * IPv4 any-address, closing each bind at once. The plain checks do the binds, and the coroutine
 * wrappers add one log line per check. findAvailablePort tries the caller's port on the main
 * thread, then hands the scan from kSearchStart to kSearchEnd to a worker thread, which gets only
 * `preferred` by value. The main thread logs the worker's outcomes afterwards.
 */
#include "vpn/port_checker.h"

#include "utils/log.h"

#include <QCoroFuture>

#include <QFuture>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <vector>

namespace {

void logOutcome(const char *check, int port, bool available)
{
    Log::i(QString::fromLatin1(check) + QStringLiteral(" 端口 ") + QString::number(port) +
           (available ? QStringLiteral(" 可用") : QStringLiteral(" 已被占用")));
}

bool isPortNumber(int port)
{
    // Tested before any bind: 0 would let the system pick a port, and 65536 would become 0 in the
    // quint16 cast.
    return port > 0 && port <= 65535;
}

} // namespace

NoAvailablePortError::NoAvailablePortError() : std::runtime_error("未找到可用端口（11024-65535）") {}

bool PortChecker::tcpPortAvailable(int port)
{
    if (!isPortNumber(port))
        return false;
    QTcpServer server;
    // listen() fails when the port is held on this address; the server closes right after, so a
    // success only says the port was free at that moment.
    const bool available = server.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port));
    server.close();
    return available;
}

bool PortChecker::udpPortAvailable(int port)
{
    if (!isPortNumber(port))
        return false;
    QUdpSocket socket;
    // Without address sharing: a port another socket holds is taken, whatever
    // options that socket has set.
    const bool available =
        socket.bind(QHostAddress::AnyIPv4, static_cast<quint16>(port), QAbstractSocket::DontShareAddress);
    socket.close();
    return available;
}

QCoro::Task<bool> PortChecker::isTcpPortAvailable(int port)
{
    const bool available = tcpPortAvailable(port);
    logOutcome("isTcpPortAvailable", port, available);
    co_return available;
}

QCoro::Task<bool> PortChecker::isUdpPortAvailable(int port)
{
    const bool available = udpPortAvailable(port);
    logOutcome("isUdpPortAvailable", port, available);
    co_return available;
}

QCoro::Task<bool> PortChecker::isPortAvailable(int port)
{
    // UDP is checked only when TCP succeeded, so a port taken for TCP gives a single log line.
    const bool tcp = co_await isTcpPortAvailable(port);
    if (!tcp)
        co_return false;
    const bool udp = co_await isUdpPortAvailable(port);
    co_return udp;
}

QCoro::Task<int> PortChecker::findAvailablePort(int preferred)
{
    if (isPortNumber(preferred)) {
        // A preferred value outside 1-65535 skips this step and goes straight to the search.
        const bool available = co_await isPortAvailable(preferred);
        if (available)
            co_return preferred;
    }
    // The search (up to some 54,000 binds) runs on a worker; its outcomes are
    // logged here once it ends.
    struct Outcome {
        int port;
        bool tcp;
        std::optional<bool> udp;
    };
    // The lambda calls only the static checks and returns its outcomes, so it touches no state of
    // the main thread; it stops at the first port where both binds succeed.
    QFuture<std::vector<Outcome>> search = QtConcurrent::run([preferred] {
        std::vector<Outcome> outcomes;
        for (int port = kSearchStart; port <= kSearchEnd; ++port) {
            if (port == preferred)
                continue;
            // udp stays nullopt when TCP failed, which marks that no UDP check was made and keeps
            // that log line out.
            Outcome outcome{port, tcpPortAvailable(port), std::nullopt};
            if (outcome.tcp)
                outcome.udp = udpPortAvailable(port);
            outcomes.push_back(outcome);
            if (outcome.udp.value_or(false))
                break;
        }
        return outcomes;
    });
    const std::vector<Outcome> outcomes = co_await search;
    for (const Outcome &outcome : outcomes) {
        logOutcome("isTcpPortAvailable", outcome.port, outcome.tcp);
        if (outcome.udp)
            logOutcome("isUdpPortAvailable", outcome.port, *outcome.udp);
    }
    // The last outcome is the found port only when its UDP bind succeeded; otherwise every port in
    // the range failed.
    if (!outcomes.empty() && outcomes.back().udp.value_or(false))
        co_return outcomes.back().port;
    throw NoAvailablePortError();
}

#include "vpn/port_checker.h"

#include "utils/log.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

namespace {

void logOutcome(const char *check, int port, bool available)
{
    Log::i(QString::fromLatin1(check) + QStringLiteral(" 端口 ") + QString::number(port) +
           (available ? QStringLiteral(" 可用") : QStringLiteral(" 已被占用")));
}

bool isPortNumber(int port)
{
    return port > 0 && port <= 65535;
}

} // namespace

NoAvailablePortError::NoAvailablePortError() : std::runtime_error("未找到可用端口（11024-65535）") {}

bool PortChecker::tcpPortAvailable(int port)
{
    if (!isPortNumber(port))
        return false;
    QTcpServer server;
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
    const bool tcp = co_await isTcpPortAvailable(port);
    if (!tcp)
        co_return false;
    const bool udp = co_await isUdpPortAvailable(port);
    co_return udp;
}

QCoro::Task<int> PortChecker::findAvailablePort(int preferred)
{
    if (isPortNumber(preferred)) {
        const bool available = co_await isPortAvailable(preferred);
        if (available)
            co_return preferred;
    }
    for (int port = kSearchStart; port <= kSearchEnd; ++port) {
        if (port == preferred)
            continue;
        const bool available = co_await isPortAvailable(port);
        if (available)
            co_return port;
    }
    throw NoAvailablePortError();
}

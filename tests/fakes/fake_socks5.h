#pragma once

// FakeSocks5: the proxy core's SOCKS5 inbound on 127.0.0.1 with a free port:
// no authentication, CONNECT only. A connection to a target on this machine
// (a loopback address or "localhost") is relayed both ways; any other target
// is refused with "connection not allowed", so nothing leaves the machine.
// Every target asked for is noted, in order.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <vector>

class FakeSocks5 : public QObject {
public:
    struct Target {
        QString host;
        quint16 port = 0;
    };

    FakeSocks5();
    ~FakeSocks5() override;
    FakeSocks5(const FakeSocks5 &) = delete;
    FakeSocks5 &operator=(const FakeSocks5 &) = delete;

    bool start();
    quint16 port() const { return _server.serverPort(); }

    const std::vector<Target> &targets() const { return _targets; }

private:
    class Session;

    QTcpServer _server;
    std::vector<Target> _targets;
};

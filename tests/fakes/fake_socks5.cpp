/*
 * Listens on a loopback QTcpServer and gives each connection to a Session. The Session reads a
 * SOCKS5 greeting and connect request from a growing buffer and moves through its Stage values.
 * Once its own socket reaches the target, bytes pass both ways. Each requested target goes into
 * the owner's _targets before it is checked, so refused targets are listed too. Sessions are
 * QObject children of the FakeSocks5, which deletes any that remain when it is destroyed.
 */
#include "fakes/fake_socks5.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>

#include <utility>

namespace {

constexpr char kVersion = 0x05;
constexpr char kNoAuthentication = 0x00;
constexpr char kNoAcceptableMethod = static_cast<char>(0xFF);
constexpr char kConnect = 0x01;
constexpr char kIpv4 = 0x01;
constexpr char kDomainName = 0x03;
constexpr char kIpv6 = 0x04;
constexpr char kSucceeded = 0x00;
constexpr char kNotAllowed = 0x02;
constexpr char kRefused = 0x05;
constexpr char kCommandNotSupported = 0x07;
constexpr char kAddressTypeNotSupported = 0x08;

// A reply to the connect request, bound to 127.0.0.1 and `port`.
QByteArray reply(char code, quint16 port = 0)
{
    QByteArray out;
    out.append(kVersion).append(code).append('\0').append(kIpv4);
    out.append(QByteArray("\x7f\x00\x00\x01", 4));
    out.append(static_cast<char>(port >> 8)).append(static_cast<char>(port & 0xFF));
    return out;
}

bool onThisMachine(const QString &host)
{
    // A string that is not an address gives a null QHostAddress, which is not loopback, so any
    // name other than "localhost" is refused.
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace

// One client: the greeting, the connect request, then the relay.
class FakeSocks5::Session : public QObject {
public:
    Session(FakeSocks5 &owner, QTcpSocket *client) : QObject(&owner), _owner(owner), _client(client)
    {
        // With the session as its parent, the client socket is deleted along with the session.
        _client->setParent(this);
        connect(_client, &QTcpSocket::readyRead, this, [this] { _read(); });
        connect(_client, &QTcpSocket::disconnected, this, [this] { _end(); });
        // Bytes may have arrived before the session connected to readyRead, so the buffer is read
        // once straight away.
        _read();
    }

private:
    enum class Stage { greeting, request, connecting, relaying, closed };

    // The stage checks run one after another in one call, so a greeting and a request that arrive
    // in the same read are both handled. Bytes that come while connecting stay in the buffer until
    // the connected handler calls _read again.
    void _read()
    {
        _buffer += _client->readAll();
        if (_stage == Stage::greeting)
            _greet();
        if (_stage == Stage::request)
            _request();
        if (_stage == Stage::relaying && !_buffer.isEmpty())
            _upstream->write(std::exchange(_buffer, {}));
    }

    void _greet()
    {
        // Waits for the whole greeting. For 05 01 00, NMETHODS is 1, so three bytes are needed.
        if (_buffer.size() < 2)
            return;
        const int methods = static_cast<unsigned char>(_buffer.at(1));
        if (_buffer.size() < 2 + methods)
            return;
        const bool plain = _buffer.at(0) == kVersion && _buffer.mid(2, methods).contains(kNoAuthentication);
        // The greeting is taken from the buffer even when it is refused.
        _buffer.remove(0, 2 + methods);
        if (!plain) {
            _stage = Stage::closed;
            _client->write(QByteArray().append(kVersion).append(kNoAcceptableMethod));
            _client->disconnectFromHost();
            return;
        }
        _client->write(QByteArray().append(kVersion).append(kNoAuthentication));
        _stage = Stage::request;
    }

    void _request()
    {
        // Five bytes cover VER, CMD, RSV, ATYP and the first address byte, which is the length of
        // a domain name.
        if (_buffer.size() < 5)
            return;
        const char type = _buffer.at(3);
        qsizetype addressEnd = 0;
        QString host;
        if (type == kIpv4 || type == kIpv6) {
            const int length = type == kIpv4 ? 4 : 16;
            // For IPv4 the address ends at 4 + 4 = 8, so the port is at bytes 8 and 9 and the
            // request needs 10 bytes.
            addressEnd = 4 + length;
            if (_buffer.size() < addressEnd + 2)
                return;
            host = type == kIpv4 ? QHostAddress(qFromBigEndian<quint32>(_buffer.constData() + 4)).toString()
                                 : QHostAddress(reinterpret_cast<const quint8 *>(_buffer.constData() + 4)).toString();
        } else if (type == kDomainName) {
            const int length = static_cast<unsigned char>(_buffer.at(4));
            // For "localhost" (9 bytes) the address ends at 14, and the request needs 16 bytes
            // with the port.
            addressEnd = 5 + length;
            if (_buffer.size() < addressEnd + 2)
                return;
            host = QString::fromLatin1(_buffer.mid(5, length));
        } else {
            _refuse(kAddressTypeNotSupported);
            return;
        }
        const quint16 port = qFromBigEndian<quint16>(_buffer.constData() + addressEnd);
        const char command = _buffer.at(1);
        _buffer.remove(0, addressEnd + 2);
        // Recorded before the command and host checks, so refused requests are listed as well.
        _owner._targets.push_back({host, port});
        if (command != kConnect) {
            _refuse(kCommandNotSupported);
            return;
        }
        if (!onThisMachine(host)) {
            _refuse(kNotAllowed);
            return;
        }
        _stage = Stage::connecting;
        _upstream = new QTcpSocket(this);
        connect(_upstream, &QTcpSocket::connected, this, [this] {
            // The reply gives the upstream socket's local port as the bound port.
            _client->write(reply(kSucceeded, _upstream->localPort()));
            _stage = Stage::relaying;
            _read();
        });
        connect(_upstream, &QTcpSocket::readyRead, this, [this] { _client->write(_upstream->readAll()); });
        // An error after the connection is made does not refuse; the disconnected handler ends the
        // session.
        connect(_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (_stage == Stage::connecting)
                _refuse(kRefused);
        });
        connect(_upstream, &QTcpSocket::disconnected, this, [this] { _end(); });
        const QHostAddress address(host);
        // A domain name such as "localhost" makes a null QHostAddress, so the connection goes to
        // 127.0.0.1.
        _upstream->connectToHost(address.isNull() ? QHostAddress(QHostAddress::LocalHost) : address, port);
    }

    void _refuse(char code)
    {
        _stage = Stage::closed;
        _buffer.clear();
        _client->write(reply(code));
        _client->disconnectFromHost();
    }

    // Either side went: the other is closed once it has sent what it holds.
    void _end()
    {
        if (_upstream != nullptr && _upstream->state() != QAbstractSocket::UnconnectedState) {
            _client->write(_upstream->readAll());
            _upstream->disconnectFromHost();
        }
        if (_client->state() != QAbstractSocket::UnconnectedState)
            _client->disconnectFromHost();
        // The session is deleted only once both sockets are unconnected. Until then, a later
        // disconnected signal calls _end again.
        if (_client->state() == QAbstractSocket::UnconnectedState &&
            (_upstream == nullptr || _upstream->state() == QAbstractSocket::UnconnectedState))
            deleteLater();
    }

    FakeSocks5 &_owner;
    QTcpSocket *_client;
    QTcpSocket *_upstream = nullptr;
    Stage _stage = Stage::greeting;
    QByteArray _buffer;
};

FakeSocks5::FakeSocks5()
{
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal may cover several waiting connections, so all of them are
        // taken.
        while (QTcpSocket *client = _server.nextPendingConnection())
            new Session(*this, client);
    });
}

FakeSocks5::~FakeSocks5()
{
    // Closing first keeps new sessions from being created while the old ones are deleted.
    _server.close();
    // Its only children are the sessions: they go while the server is whole.
    const QObjectList sessions = children();
    qDeleteAll(sessions);
}

bool FakeSocks5::start()
{
    // Calling it again does nothing while the server listens. Port 0 lets the system choose a free
    // port.
    return _server.isListening() || _server.listen(QHostAddress::LocalHost, 0);
}

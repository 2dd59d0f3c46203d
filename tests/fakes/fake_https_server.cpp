/*
 * Runs a scripted HTTP or HTTPS server on the loopback address for tests. start() listens and
 * keeps the bound port, which origin() puts into the base URL. handleRequest turns each incoming
 * request into a FakeRequest, records it while recording is on, and takes its reply from the
 * path's handler, else the fallback, else an empty JSON 404. The reply goes out at once, after
 * delayMs, when its defer hook calls back, or never when held. Held responders stay in _held until
 * stop() clears them, and _answer writes the reply and then tells the observer.
 */
#include "fakes/fake_https_server.h"

#include "fakes/test_tls.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

FakeHttpsServer::FakeHttpsServer(Scheme scheme) : _scheme(scheme)
{
    // Only the Https scheme sets up TLS, using the shared test identity and making it trusted in
    // this process; the Http scheme listens in plain text.
    if (_scheme == Scheme::Https) {
        const TestTls &tls = TestTls::instance();
        sslSetup(tls.serverCertificate(), tls.serverKey());
        tls.trustInThisProcess();
    }
}

// Nothing is trusted here, so clients in this process refuse this server unless they add the
// identity themselves.
FakeHttpsServer::FakeHttpsServer(const TlsIdentity &identity) : _scheme(Scheme::Https)
{
    sslSetup(identity.server, identity.serverKey);
}

FakeHttpsServer::~FakeHttpsServer()
{
    stop();
}

bool FakeHttpsServer::start(quint16 port)
{
    // A second start while running keeps the current port and ignores `port`.
    if (_running)
        return true;
    // Port 0 asks for a free port; a result of 0 means listening failed, and _running stays false.
    quint16 bound = listen(QHostAddress::LocalHost, port);
    if (bound == 0)
        return false;
    _port = bound;
    _running = true;
    return true;
}

void FakeHttpsServer::stop()
{
    // deleteLater defers each listener's deletion to the event loop, and clearing _held releases
    // held responders, so their requests are never answered; _port is kept, so start(port()) can
    // reuse it.
    for (QTcpServer *server : servers()) {
        server->close();
        server->deleteLater();
    }
    _held.clear();
    _running = false;
}

QString FakeHttpsServer::origin() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(_port);
}

std::vector<FakeRequest> FakeHttpsServer::requestsTo(const QString &path) const
{
    std::vector<FakeRequest> out;
    for (const auto &r : _requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

bool FakeHttpsServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Only five methods get their own name; any other method is recorded as "OTHER".
    FakeRequest recorded;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        recorded.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        recorded.method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        recorded.method = "PUT";
        break;
    case QHttpServerRequest::Method::Head:
        recorded.method = "HEAD";
        break;
    case QHttpServerRequest::Method::Delete:
        recorded.method = "DELETE";
        break;
    default:
        recorded.method = "OTHER";
        break;
    }
    recorded.url = request.url();
    recorded.path = request.url().path();
    if (socket != nullptr) {
        bool isV4 = false;
        const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
        recorded.peerAddress = isV4 ? QHostAddress(v4).toString() : socket->peerAddress().toString();
    }
    // Names are lowercased so lookups like "content-type" work whatever case the client sent; for
    // a repeated name, QMap::insert keeps the last value.
    for (const auto &[name, value] : request.headers())
        recorded.headers.insert(name.toLower(), value);
    recorded.body = request.body();
    if (_recording)
        _requests.push_back(recorded);

    FakeReply reply;
    // The match is on the exact path, so a query string never changes which handler runs.
    auto it = _handlers.find(recorded.path);
    if (it != _handlers.end())
        reply = it.value()(recorded);
    else if (_fallback)
        reply = _fallback(recorded);
    else
        reply = FakeReply::json("{}", 404);

    // Shared ownership keeps the responder alive in _held and in the deferred and delayed lambdas
    // after this call returns.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // Returning true marks the request as handled, though nothing is written until stop() drops
    // the responder.
    if (reply.hold) {
        _held.push_back(responder);
        return true;
    }
    // An answer sent later finds the client gone when it gave up meanwhile
    // (its own time limit, an abort): the server has deleted that connection,
    // and the answer is dropped.
    const QPointer<QTcpSocket> connection(socket);
    // The copy without defer is what _answer receives; the server QPointer keeps a send that runs
    // after the server is destroyed from touching it.
    if (reply.defer) {
        QPointer<FakeHttpsServer> self(this);
        FakeReply later = reply;
        later.defer = nullptr;
        reply.defer([self, connection, responder, recorded, later] {
            if (!self.isNull() && !connection.isNull())
                self->_answer(*responder, recorded, later);
        });
        return true;
    }
    // The timer's context is this server, so the lambda does not run once the server is destroyed.
    if (reply.delayMs > 0) {
        QTimer::singleShot(reply.delayMs, this, [this, connection, responder, recorded, reply] {
            if (!connection.isNull())
                _answer(*responder, recorded, reply);
        });
        return true;
    }
    _answer(*responder, recorded, reply);
    return true;
}

// Writes a bare 404 with no body; the request is neither recorded nor shown to the observer.
void FakeHttpsServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

void FakeHttpsServer::_answer(QHttpServerResponder &responder, const FakeRequest &request, const FakeReply &reply)
{
    // The status is cast straight to the enum, so any number a handler sets goes out;
    // Content-Length is the body size, so a "{}" body sends 2.
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    for (auto it = reply.headers.begin(); it != reply.headers.end(); ++it)
        responder.writeHeader(it.key(), it.value());
    responder.writeBody(reply.body);
    if (_observer)
        _observer(request, reply);
}

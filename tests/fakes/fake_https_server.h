#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHttpServerResponder>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

struct TlsIdentity;

// What a fake received.
struct FakeRequest {
    QByteArray method;
    QString path;
    QUrl url;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    // The address the request came from ("127.0.0.1").
    QString peerAddress;
};

// What a fake answers. A held reply is never answered while the server lives,
// so clients run into their own time limits; a deferred one when the test
// sends it.
struct FakeReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QMap<QByteArray, QByteArray> headers;
    int delayMs = 0;
    bool hold = false;
    // Given the sending of this answer, to run when the test chooses (never
    // after the server is gone; nothing is sent when the client has gone).
    std::function<void(std::function<void()> send)> defer;

    static FakeReply json(const QByteArray &body, int status = 200)
    {
        FakeReply r;
        r.status = status;
        r.body = body;
        return r;
    }
};

using FakeHandler = std::function<FakeReply(const FakeRequest &)>;

// An HTTPS (or plain HTTP) server on 127.0.0.1 with a free port whose answers
// tests script per path. Paths without a script answer 404. Every request is
// recorded unless recording is switched off.
class FakeHttpsServer : public QAbstractHttpServer {
public:
    enum class Scheme { Https, Http };
    // HTTPS with the test processes' identity (trusted in this process), or
    // plain HTTP.
    explicit FakeHttpsServer(Scheme scheme = Scheme::Https);
    // HTTPS with `identity`; nothing is trusted in this process.
    explicit FakeHttpsServer(const TlsIdentity &identity);
    ~FakeHttpsServer() override;

    // Listens on 127.0.0.1 (a fresh port, or the given one after a stop).
    bool start(quint16 port = 0);
    void stop();
    bool isRunning() const { return _running; }

    quint16 port() const { return _port; }
    QString origin() const; // https://127.0.0.1:<port>

    void on(const QString &path, FakeHandler handler) { _handlers[path] = std::move(handler); }
    void setFallback(FakeHandler handler) { _fallback = std::move(handler); }

    const std::vector<FakeRequest> &requests() const { return _requests; }
    std::vector<FakeRequest> requestsTo(const QString &path) const;
    void clearRequests() { _requests.clear(); }
    // A server that runs for long keeps no requests.
    void setRecording(bool recording) { _recording = recording; }

    // Told of every answer as it goes out (a held answer never goes out).
    using AnswerObserver = std::function<void(const FakeRequest &, const FakeReply &)>;
    void setAnswerObserver(AnswerObserver observer) { _observer = std::move(observer); }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void _answer(QHttpServerResponder &responder, const FakeRequest &request, const FakeReply &reply);

    Scheme _scheme;
    quint16 _port = 0;
    bool _running = false;
    bool _recording = true;
    AnswerObserver _observer;
    QMap<QString, FakeHandler> _handlers;
    FakeHandler _fallback;
    std::vector<FakeRequest> _requests;
    std::vector<std::shared_ptr<QHttpServerResponder>> _held;
};

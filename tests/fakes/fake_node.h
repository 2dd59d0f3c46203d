#pragma once

// FakeNode: a proxy node's authentication endpoint on a FakeHttpsServer of its
// own (127.0.0.1, the test processes' authority or a given identity).
//  - GET /v2/auth (a direct line) or /v2/auth/<port> (any other node): checks
//    the signature with the node's salt and the "x-token" header, and answers
//    {"code": 0, "msg": "success", "id": "conn-<n>", "address": <the answer's
//    address, "127.0.0.1" unless set; left out when set to none>,
//    "port": <the node's port>, "config": <the core configuration>};
//  - GET /v2/clientclose or /v2/clientclose/<port>: checks the same way and
//    answers {"code": 0, "msg": "success"}.
// A bad signature answers {"code": 4100, "msg": "签名校验失败"}, a wrong token
// {"code": 4101, "msg": "token 无效"}; the path of the other kind of node 404.
// Every call to either endpoint is recorded with its query as sent.
//
// The core configuration is a document the proxy core accepts: a SOCKS inbound
// tagged "socksIn" on 127.0.0.1, a VMess outbound "proxy" to the node's proxy
// address and port, and the outbounds "direct" and "block".

#include "fakes/fake_https_server.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

class FakeNode {
public:
    using Json = nlohmann::ordered_json;
    using Query = std::vector<std::pair<QString, QString>>;

    struct Call {
        QString path;
        QString rawQuery; // as it came, percent-encoded
        Query query;      // decoded, in the order sent
        QByteArray token; // the "x-token" header
        bool signatureValid = false;

        QString value(const QString &name) const;
        bool has(const QString &name) const;
    };

    // Uses the test processes' authority (trusted in this process).
    FakeNode();
    // Uses `identity`; nothing is trusted in this process.
    explicit FakeNode(const TlsIdentity &identity);

    bool start(quint16 port = 0) { return _server.start(port); }
    void stop() { _server.stop(); }
    FakeHttpsServer &server() { return _server; }

    // The node as the service describes it.
    void setSalt(QString salt) { _salt = std::move(salt); }
    void setToken(QString token) { _token = std::move(token); }
    void setPort(QString port) { _port = std::move(port); }
    void setDirectLine(bool directLine) { _directLine = directLine; }
    QString salt() const { return _salt; }
    QString token() const { return _token; }
    QString port() const { return _port; }
    bool directLine() const { return _directLine; }

    // https://127.0.0.1:<request port>/v2
    QString baseUrl() const;
    // The node candidate of a business configuration: {"address", "port",
    // "requestPort", "requestToken", "requestSalt", "directLine"}.
    Json candidate() const;

    // A core configuration whose "proxy" outbound reaches a VMess inbound at
    // `address`:`port` with the user `userId` (a UUID).
    static Json coreConfig(const QString &address, int port, const QString &userId);
    void setCoreConfig(Json config) { _config = std::move(config); }
    const Json &coreConfig() const { return _config; }

    // The address the /auth answer names (none: the answer has no "address").
    void setAnswerAddress(std::optional<QString> address) { _answerAddress = std::move(address); }

    // A reply that replaces every /auth answer (a held one, an error status,
    // a body that is not an object); nullopt answers normally again.
    void setAuthReply(std::optional<FakeReply> reply) { _authReply = std::move(reply); }

    const std::vector<Call> &authCalls() const { return _authCalls; }
    const std::vector<Call> &closeCalls() const { return _closeCalls; }

    // The signature a client must send for `call`'s query with `salt`.
    static QString expectedSignature(const Call &call, bool isClose, const QString &salt);

private:
    void _install();
    FakeReply _handle(const FakeRequest &request);

    FakeHttpsServer _server;
    QString _salt = QStringLiteral("node-salt-0123456789");
    QString _token = QStringLiteral("node-token-0123456789");
    QString _port = QStringLiteral("20443");
    bool _directLine = false;
    Json _config;
    std::optional<FakeReply> _authReply;
    std::optional<QString> _answerAddress = QStringLiteral("127.0.0.1");
    int _connections = 0;
    std::vector<Call> _authCalls;
    std::vector<Call> _closeCalls;
};

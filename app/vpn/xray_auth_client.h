#pragma once

// XrayAuthClient: the client of a proxy node's own authentication endpoint.
// Before a boost it asks the node for this user's proxy-core configuration
// (GET <base>/auth, or <base>/auth/<port> unless the node is a direct line);
// when the boost stops it tells the node that the client closed
// (<base>/clientclose[/<port>]). The node base URL is
// "https://<address>:<requestPort>/v2", built by the caller.
//
// Both requests are signed GETs. Query, in this order: userid (uid + "_" +
// the device's unique id), os ("windows"), clientver, ts (seconds), expire
// (auth) or id (close), sign. Each value is percent-encoded on its own
// (QUrl::toPercentEncoding: everything but the unreserved characters), so
// "+", "&", "=" and blanks never change the query's meaning. The signature is
// the lower-case hex MD5 of
//   "clientver=<v>&expire=<e>&os=windows&ts=<t>&userid=<u>&salt=<salt>"
// ("&id=<id>" in place of "&expire=<e>" for the close), over the values as
// they are, not encoded. The salt is never sent; the header "x-token" carries
// the node token.
//
// The client does not go through the service API client: no envelope, no
// service token, no domain failover, no retry. Time limits: connect 10 s,
// send 5 s, receive 5 s. The node's certificate is validated like every other
// server's (the process's TLS trust).
//
// The client remembers the node of the last fetchConfig (also of one that
// then fails), so the stop path closes that node. Logs go through the network
// log gate with the node token and salt masked and the "config" member of an
// answer shown as "****".
//
// One process-wide instance (instance()); tests make their own. Main thread.

#include "network/http_client.h"
#include "vrel_async/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// A failed authentication request: a transport failure (time-outs, TLS,
// connection, an HTTP status outside 200 to 299, a cancel), or an answer that
// is not a JSON object (no transport failure).
class XrayAuthError : public std::runtime_error {
public:
    static constexpr const char *kNotAnObject = "Xray auth response is not a JSON object";

    explicit XrayAuthError(HttpFailure failure);
    XrayAuthError(); // the answer is not a JSON object

    const std::optional<HttpFailure> &failure() const { return _failure; }
    // A connect, send or receive time limit ended the request.
    bool isTimeout() const;
    bool isCancel() const;

private:
    std::optional<HttpFailure> _failure;
};

class XrayAuthClient {
public:
    using Json = nlohmann::ordered_json;
    using Params = std::vector<std::pair<QString, QString>>;

    static constexpr HttpLimits kLimits{std::chrono::milliseconds(10000), std::chrono::milliseconds(5000),
                                        std::chrono::milliseconds(5000)};

    explicit XrayAuthClient(HttpLimits limits = kLimits);
    XrayAuthClient(const XrayAuthClient &) = delete;
    XrayAuthClient &operator=(const XrayAuthClient &) = delete;

    // Asks the node at `baseUrl` for the configuration of user `uid`. The node
    // is a direct line when `directLine` is 1 (path "/auth"); otherwise the
    // path is "/auth/<port>". Remembers the node before sending. Gives the
    // node's answer object; throws XrayAuthError on a transport failure, a
    // status outside 200 to 299 or an answer that is not a JSON object (and
    // whatever the device facts throw).
    QCoro::Task<Json> fetchConfig(QString baseUrl, std::optional<qint64> directLine, QString expire, QString port,
                                  QString salt, QString uid, QString token,
                                  std::optional<vrel::async::CancelToken> cancelToken = std::nullopt);

    // Tells the remembered node that the client closed its connection
    // `nodeId` (sent as "id", empty when none). Sends nothing without a user
    // id or before any fetchConfig. Never fails.
    QCoro::Task<> closeClient(std::optional<QString> nodeId, std::optional<QString> userId);

    // The remembered node's close URL (empty before any fetchConfig).
    QString clientCloseUrlString() const;
    // The remembered node's token and salt (empty before any fetchConfig).
    QString rememberedToken() const { return _remembered ? _remembered->token : QString(); }
    QString rememberedSalt() const { return _remembered ? _remembered->salt : QString(); }

    // "/auth" or "/clientclose", plus "/<port>" unless the node is a direct line.
    static QString pathFor(const QString &endpoint, bool directLine, const QString &port);
    static bool isDirectLine(std::optional<qint64> directLine) { return directLine == 1; }

    // The request's parts, exposed for the known-value tests.
    static QString signingText(const Params &paramsWithoutSign, const QString &salt);
    static QString sign(const Params &paramsWithoutSign, const QString &salt);
    static QString encodeQuery(const Params &params);
    static QUrl requestUrl(const QString &baseUrl, const QString &path, const Params &params);

private:
    struct Context {
        QString baseUrl;
        QString token;
        QString salt;
        QString port;
        QString expire;
        bool directLine = false;
    };

    QCoro::Task<Json> _get(Context context, QString path, QString uid, std::optional<QString> nodeId,
                           std::optional<vrel::async::CancelToken> cancelToken);
    static QCoro::Task<Params> _requestParams(Context context, QString uid, std::optional<QString> nodeId);
    static void _logRequest(const QString &url, const QString &token, const Params &params);
    static void _logResponse(const HttpResponse &response, const QString &url);

    std::shared_ptr<HttpClient> _client;
    HttpLimits _limits;
    std::optional<Context> _remembered;
};

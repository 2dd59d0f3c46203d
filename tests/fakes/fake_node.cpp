/*
 * Stands in for a proxy node's auth and close endpoints over its own HTTPS server. Every request
 * goes to _handle, which accepts only GET on the path for the node's kind, records the call with
 * its raw and decoded query, and then checks the query's shape and signature before the x-token
 * header. Passing auth calls get either the replacement reply or a success body with a fresh
 * connection id, the port and the core configuration. The salt, token, port and direct-line flag
 * set on the node are used by both the signature check and candidate(), so a test and the client
 * see the same description.
 */
#include "fakes/fake_node.h"

#include <QCryptographicHash>
#include <QUrlQuery>

namespace {

const QString kAuth = QStringLiteral("/v2/auth");
const QString kClose = QStringLiteral("/v2/clientclose");

// Wraps an nlohmann document as a FakeReply JSON body.
FakeReply answer(const FakeNode::Json &body)
{
    return FakeReply::json(QByteArray::fromStdString(body.dump()));
}

} // namespace

// Returns the first value sent under `name`; a missing key gives a null QString, which adds
// nothing to the signature text.
QString FakeNode::Call::value(const QString &name) const
{
    for (const auto &[key, v] : query)
        if (key == name)
            return v;
    return QString();
}

bool FakeNode::Call::has(const QString &name) const
{
    for (const auto &entry : query)
        if (entry.first == name)
            return true;
    return false;
}

// Both constructors end in _install, so the default core configuration and the request handler are
// in place before start().
FakeNode::FakeNode() : _server(FakeHttpsServer::Scheme::Https)
{
    _install();
}

FakeNode::FakeNode(const TlsIdentity &identity) : _server(identity)
{
    _install();
}

void FakeNode::_install()
{
    _config = coreConfig(QStringLiteral("127.0.0.1"), 20443, QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
    // Requests with no route of their own on the server reach _handle.
    _server.setFallback([this](const FakeRequest &request) { return _handle(request); });
}

QString FakeNode::baseUrl() const
{
    return _server.origin() + QStringLiteral("/v2");
}

// The port and request port go out as text and directLine as 1 or 0. requestPort is the server's
// bound port, so it is only meaningful once start() has run.
FakeNode::Json FakeNode::candidate() const
{
    return Json{{"address", "127.0.0.1"},
                {"port", _port.toStdString()},
                {"requestPort", std::to_string(_server.port())},
                {"requestToken", _token.toStdString()},
                {"requestSalt", _salt.toStdString()},
                {"directLine", _directLine ? 1 : 0}};
}

FakeNode::Json FakeNode::coreConfig(const QString &address, int port, const QString &userId)
{
    const Json user = {{"id", userId.toStdString()}, {"alterId", 0}, {"security", "auto"}};
    return Json{
        {"inbounds", Json::array({{{"tag", "socksIn"},
                                   {"listen", "127.0.0.1"},
                                   {"port", 11024},
                                   {"protocol", "socks"},
                                   {"settings", {{"auth", "noauth"}, {"udp", true}}}}})},
        {"outbounds", Json::array({{{"tag", "proxy"},
                                    {"protocol", "vmess"},
                                    {"settings",
                                     {{"vnext", Json::array({{{"address", address.toStdString()},
                                                              {"port", port},
                                                              {"users", Json::array({user})}}})}}}},
                                   {{"tag", "direct"}, {"protocol", "freedom"}, {"settings", Json::object()}},
                                   {{"tag", "block"}, {"protocol", "blackhole"}, {"settings", Json::object()}}})},
        {"routing", {{"domainStrategy", "AsIs"}, {"rules", Json::array()}}}};
}

// Builds the text in a fixed key order, then takes its MD5 as lowercase hex. Auth puts
// "&expire=<v>" in the second place, close puts "&id=<v>". For example clientver=1, expire=9,
// os=w, ts=5, userid=u and salt s give the MD5 of
// "clientver=1&expire=9&os=w&ts=5&userid=u&salt=s".
QString FakeNode::expectedSignature(const Call &call, bool isClose, const QString &salt)
{
    const QString text = QStringLiteral("clientver=") + call.value(QStringLiteral("clientver")) +
                         (isClose ? QStringLiteral("&id=") + call.value(QStringLiteral("id"))
                                  : QStringLiteral("&expire=") + call.value(QStringLiteral("expire"))) +
                         QStringLiteral("&os=") + call.value(QStringLiteral("os")) + QStringLiteral("&ts=") +
                         call.value(QStringLiteral("ts")) + QStringLiteral("&userid=") +
                         call.value(QStringLiteral("userid")) + QStringLiteral("&salt=") + salt;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

FakeReply FakeNode::_handle(const FakeRequest &request)
{
    // A direct line answers on /v2/auth and /v2/clientclose. Any other node answers on those paths
    // plus "/<port>", so port 20443 uses /v2/auth/20443, and the bare path then gets a 404.
    const QString suffix = _directLine ? QString() : QLatin1Char('/') + _port;
    const bool isAuth = request.path == kAuth + suffix;
    const bool isClose = request.path == kClose + suffix;
    if (request.method != "GET" || (!isAuth && !isClose))
        return FakeReply::json("{}", 404);

    Call call;
    call.path = request.path;
    call.rawQuery = request.url.query(QUrl::FullyEncoded);
    // Keeps duplicates and the order sent; value() and has() read the first match.
    for (const auto &[key, value] : QUrlQuery(request.url).queryItems(QUrl::FullyDecoded))
        call.query.emplace_back(key, value);
    call.token = request.headers.value("x-token");
    // The auth query carries "expire" and no "id"; the close query the reverse.
    const bool shapeOk = isClose ? (call.has(QStringLiteral("id")) && !call.has(QStringLiteral("expire")))
                                 : (call.has(QStringLiteral("expire")) && !call.has(QStringLiteral("id")));
    // A query of the wrong shape fails here even when its sign would match the expected text.
    call.signatureValid = shapeOk && call.value(QStringLiteral("sign")) == expectedSignature(call, isClose, _salt);
    (isClose ? _closeCalls : _authCalls).push_back(call);

    // The call is already recorded, so failed attempts show up in authCalls and closeCalls too.
    // The signature is checked before the token, so a call with both wrong answers 4100.
    if (!call.signatureValid)
        return answer({{"code", 4100}, {"msg", "签名校验失败"}});
    if (call.token != _token.toUtf8())
        return answer({{"code", 4101}, {"msg", "token 无效"}});
    if (isClose)
        return answer({{"code", 0}, {"msg", "success"}});
    // The replacement applies only to auth calls that pass both checks, and it does not advance
    // the connection counter.
    if (_authReply)
        return *_authReply;
    // The counter starts at 0 and advances only here, so the first normal answer is "conn-1", the
    // second "conn-2".
    Json reply{{"code", 0}, {"msg", "success"}, {"id", "conn-" + std::to_string(++_connections)}};
    if (_answerAddress)
        reply["address"] = _answerAddress->toStdString();
    // The port is the text from setPort converted to a number; text that is not a number gives 0.
    reply["port"] = _port.toInt();
    reply["config"] = _config;
    return answer(reply);
}

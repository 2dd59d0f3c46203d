// Failure classification: client code and message, the diagnosis text and
// code for the domain manager, and whether a failure may switch the origin.

#include "network/http_client.h"
#include "network/http_utils.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Builds a failed exchange whose request carries a query, an Authorization header and a body, each
// with a marker the text test below looks for; only the status varies between callers, so the
// status rows differ in nothing else.
HttpResponse answerWithStatus(int status)
{
    HttpResponse response;
    response.request.url = QUrl(QStringLiteral("https://127.0.0.1:9/s/v1/demo?x=1"));
    response.request.headers = {{"Authorization", "secret-token-value"}};
    response.statusCode = status;
    response.rawBody = "secret-body";
    return response;
}

// One row of what classification must give for a failure: the client code and message from
// getErrorMessage, the diagnosis text and optional number for the domain manager, and whether the
// failure may switch the origin.
struct Expected {
    qint64 code;
    QString message;
    QString diagnosis;
    // Empty when the diagnosis has no number, as for a connect time-out; otherwise the HTTP status
    // or the socket code, as in the 503 and 111 rows.
    std::optional<qint64> diagnosisCode;
    bool switchable;
};

// All four classification functions are checked against the same row, so each case proves that the
// client message and the domain-switch diagnosis agree on one failure.
void expectClassified(const HttpFailure &failure, const Expected &e)
{
    const ApiErrorMessage error = HttpUtils::getErrorMessage(failure);
    EXPECT_EQ(error.code, e.code);
    EXPECT_EQ(error.message, e.message);
    EXPECT_EQ(HttpUtils::getDomainSwitchErrorMessage(failure), e.diagnosis);
    EXPECT_EQ(HttpUtils::getDomainSwitchErrorCode(failure), e.diagnosisCode);
    EXPECT_EQ(HttpUtils::_isSwitchableNetworkError(failure), e.switchable);
}

TEST(FailureClassification, EveryKindAndCause)
{
    using K = TransportKind;
    // Shared by many rows: every failure caused by a socket gets the network message, and status,
    // failed-stage and unknown-cause failures get the server message.
    const QString network = QStringLiteral("网络连接失败，请检查网络设置");
    const QString server = QStringLiteral("服务器异常，请稍后重试");
    struct Case {
        const char *name;
        HttpFailure failure;
        Expected expected;
    };
    // Status rows show that 503, 404 and 451 may switch the origin while 500 and 301 may not,
    // though all give -1005. A connectionError with a socket cause is reported as -1008 with the
    // socket's code instead of -1007, and an unknown kind takes its code from its cause: socket
    // gives -1008, time-out gives -1010 with type=timeout, anything else -1010 with type=unknown.
    const Case cases[] = {
        {"connect time-out",
         HttpFailure::transport(K::connectionTimeout, {}),
         {-1001, QStringLiteral("连接超时，请稍后重试"), QStringLiteral("type=connectionTimeout"), {}, true}},
        {"send time-out",
         HttpFailure::transport(K::sendTimeout, {}),
         {-1002, QStringLiteral("发送超时，请稍后重试"), QStringLiteral("type=sendTimeout"), {}, true}},
        {"receive time-out",
         HttpFailure::transport(K::receiveTimeout, {}),
         {-1003, QStringLiteral("接收超时，请稍后重试"), QStringLiteral("type=receiveTimeout"), {}, true}},
        {"bad certificate",
         HttpFailure::transport(K::badCertificate, {}),
         {-1004, QStringLiteral("证书错误，请检查网络设置"), QStringLiteral("type=badCertificate"), {}, true}},
        {"status 503",
         HttpFailure::transport(K::badResponse, {}, std::nullopt, answerWithStatus(503)),
         {-1005, server, QStringLiteral("type=http;code=503"), 503, true}},
        {"status 404",
         HttpFailure::transport(K::badResponse, {}, std::nullopt, answerWithStatus(404)),
         {-1005, server, QStringLiteral("type=http;code=404"), 404, true}},
        {"status 451",
         HttpFailure::transport(K::badResponse, {}, std::nullopt, answerWithStatus(451)),
         {-1005, server, QStringLiteral("type=http;code=451"), 451, true}},
        {"status 500",
         HttpFailure::transport(K::badResponse, {}, std::nullopt, answerWithStatus(500)),
         {-1005, server, QStringLiteral("type=http;code=500"), 500, false}},
        {"status 301",
         HttpFailure::transport(K::badResponse, {}, std::nullopt, answerWithStatus(301)),
         {-1005, server, QStringLiteral("type=http;code=301"), 301, false}},
        {"cancel",
         HttpFailure::transport(K::cancel, {}),
         {-1006, QStringLiteral("请求已取消"), QStringLiteral("type=cancel"), {}, false}},
        {"connection error",
         HttpFailure::transport(K::connectionError, {}),
         {-1007, QStringLiteral("连接错误，请检查网络设置"), QStringLiteral("type=connectionError"), {}, true}},
        {"connection error from a socket with a code",
         HttpFailure::transport(K::connectionError, {}, HttpFailure::socket(111, QStringLiteral("refused"))),
         {-1008, network, QStringLiteral("type=socket;code=111"), 111, true}},
        {"connection error from a socket without a code",
         HttpFailure::transport(K::connectionError, {}, HttpFailure::socket(std::nullopt, QStringLiteral("lookup"))),
         {-1008, network, QStringLiteral("type=socket"), {}, true}},
        {"unknown from a socket",
         HttpFailure::transport(K::unknown, {}, HttpFailure::socket(104, QStringLiteral("r"))),
         {-1008, network, QStringLiteral("type=socket;code=104"), 104, true}},
        {"unknown: a failed stage",
         HttpFailure::transport(K::unknown, QStringLiteral("Encrypt failed"), HttpFailure::other(QStringLiteral("x"))),
         {-1010, server, QStringLiteral("type=unknown"), {}, true}},
        {"unknown from a time-out",
         HttpFailure::transport(K::unknown, {}, HttpFailure::timeout(QStringLiteral("t"))),
         {-1010, server, QStringLiteral("type=timeout"), {}, true}},
        {"bare socket error",
         HttpFailure::socket(113, QStringLiteral("no route")),
         {-1008, network, QStringLiteral("type=socket;code=113"), 113, true}},
        {"time-out outside the client",
         HttpFailure::timeout(QStringLiteral("Future not completed")),
         {-1011, QStringLiteral("请求超时，请稍后重试"), QStringLiteral("type=timeout"), {}, true}},
        {"protocol error",
         HttpFailure::protocol(QStringLiteral("bad header")),
         {-1013, QStringLiteral("HTTP请求失败: bad header"), QStringLiteral("type=HttpException"), {}, false}},
        {"any other error",
         HttpFailure::other(QStringLiteral("boom")),
         {-1, QStringLiteral("请求失败: boom"), QStringLiteral("type=Exception"), {}, false}},
    };
    // All rows run in one test, so the trace names the row behind each failed expectation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectClassified(c.failure, c.expected);
    }
}

// Qt's reply errors go through failureForNetworkError and must classify like the matching
// transport failure in the table above.
TEST(FailureClassification, NetworkErrorsOfTheHttpStack)
{
    using E = QNetworkReply;
    struct Case {
        const char *name;
        QNetworkReply::NetworkError error;
        Expected expected;
    };
    const QString network = QStringLiteral("网络连接失败，请检查网络设置");
    // Refused and temporary network failure gain the platform's ECONNREFUSED and ENETUNREACH as
    // socket codes; closed and host-not-found become socket failures without a code; a refused
    // proxy is a plain connection error, and protocol failure joins the unknown row with any other
    // error.
    const Case cases[] = {
        {"refused",
         E::ConnectionRefusedError,
         {-1008, network, QStringLiteral("type=socket;code=") + QString::number(ECONNREFUSED), ECONNREFUSED, true}},
        {"closed", E::RemoteHostClosedError, {-1008, network, QStringLiteral("type=socket"), {}, true}},
        {"host not found", E::HostNotFoundError, {-1008, network, QStringLiteral("type=socket"), {}, true}},
        {"network down",
         E::TemporaryNetworkFailureError,
         {-1008, network, QStringLiteral("type=socket;code=") + QString::number(ENETUNREACH), ENETUNREACH, true}},
        {"stack time-out",
         E::TimeoutError,
         {-1001, QStringLiteral("连接超时，请稍后重试"), QStringLiteral("type=connectionTimeout"), {}, true}},
        {"handshake",
         E::SslHandshakeFailedError,
         {-1004, QStringLiteral("证书错误，请检查网络设置"), QStringLiteral("type=badCertificate"), {}, true}},
        {"cancelled",
         E::OperationCanceledError,
         {-1006, QStringLiteral("请求已取消"), QStringLiteral("type=cancel"), {}, false}},
        {"proxy refused",
         E::ProxyConnectionRefusedError,
         {-1007, QStringLiteral("连接错误，请检查网络设置"), QStringLiteral("type=connectionError"), {}, true}},
        {"protocol failure",
         E::ProtocolFailure,
         {-1010, QStringLiteral("服务器异常，请稍后重试"), QStringLiteral("type=unknown"), {}, true}},
        {"anything else",
         E::UnknownContentError,
         {-1010, QStringLiteral("服务器异常，请稍后重试"), QStringLiteral("type=unknown"), {}, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same error text is passed for every row and no expected message contains it, so the
        // result rests on the error value alone.
        expectClassified(HttpClient::failureForNetworkError(c.error, QStringLiteral("stack text")), c.expected);
    }
}

// The text of a failure must name the kind, the status and the request path while leaving out what
// answerWithStatus put in the header, body and query.
TEST(FailureClassification, FailureTextCarriesNoHeadersBodiesOrQuery)
{
    const HttpFailure failure = HttpFailure::transport(TransportKind::badResponse, QStringLiteral("HTTP status 503"),
                                                       std::nullopt, answerWithStatus(503));
    const QString text = failure.toString();
    EXPECT_TRUE(text.contains(QStringLiteral("badResponse")));
    EXPECT_TRUE(text.contains(QStringLiteral("503")));
    EXPECT_TRUE(text.contains(QStringLiteral("/s/v1/demo")));
    // Both the Authorization header value and the raw body contain this marker, so one check
    // covers both.
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    // The path check above passes with or without the query, so this one alone catches the query
    // being appended.
    EXPECT_FALSE(text.contains(QStringLiteral("x=1")));
}

} // namespace

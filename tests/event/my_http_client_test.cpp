// The in-house HTTP package: the envelope parse, the failure table, content
// types, and real requests on loopback (answers, statuses, refused
// connections, time limits on the injected clock).

#include "event_support.h"
#include "fakes/fake_https_server.h"
#include "my_http_client/my_http_client.h"
#include "my_http_client/request_utils.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs the coroutine to completion, so tests can read the response directly.
MYHttpResponse<Json> post(std::shared_ptr<MYHttpClient> client, MYHttpRequest request)
{
    return runSync(client->post<Json>(std::move(request)));
}

// Builds a request with `path` and raw `body`, which defaults to an empty JSON object.
MYHttpRequest requestTo(const QString &path, const QByteArray &body = "{}")
{
    MYHttpRequest request;
    request.path = path;
    request.data = body;
    return request;
}

} // namespace

// Any code other than 0 drops the timestamp but keeps data, and a missing message becomes
// "success". A missing code gives -1 and keeps the message. A body or field of the wrong JSON type
// gives -2 with the parse-failure message.
TEST(MYHttpClientParse, EnvelopeTable)
{
    struct Case {
        const char *name;
        Json body;
        qint64 code;
        QString message;
        bool hasData;
        std::optional<QString> timestamp;
    };
    const std::vector<Case> cases = {
        {"success with everything", Json{{"code", 0}, {"message", "ok"}, {"data", {{"a", 1}}}, {"timestamp", "17"}}, 0,
         QStringLiteral("ok"), true, QStringLiteral("17")},
        {"only a service code", Json{{"code", 4003}}, 4003, QStringLiteral("success"), false, std::nullopt},
        {"service code keeps data, drops timestamp", Json{{"code", 7}, {"data", 1}, {"timestamp", "9"}}, 7,
         QStringLiteral("success"), true, std::nullopt},
        {"no code at all", Json{{"message", "m"}}, -1, QStringLiteral("m"), false, std::nullopt},
        {"a list body", Json::array({1, 2}), -2, QStringLiteral("响应解析失败: "), false, std::nullopt},
        {"a text code", Json{{"code", "0"}}, -2, QStringLiteral("响应解析失败: "), false, std::nullopt},
        {"a number message", Json{{"code", 0}, {"message", 5}}, -2, QStringLiteral("响应解析失败: "), false,
         std::nullopt},
        {"a number timestamp", Json{{"code", 0}, {"timestamp", 5}}, -2, QStringLiteral("响应解析失败: "), false,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MYHttpResponse<Json> response = MYHttpInterface::_parseResponse<Json>(c.body);
        EXPECT_EQ(response.code, c.code);
        // `startsWith` is used because the parse-failure message carries more text after the fixed
        // prefix.
        EXPECT_TRUE(response.message.startsWith(c.message)) << response.message.toStdString();
        EXPECT_EQ(response.data.has_value(), c.hasData);
        EXPECT_EQ(response.timestamp, c.timestamp);
    }
}

TEST(MYHttpClientParse, DataOfTheWrongTypeIsUnreadable)
{
    // `data` is read as the requested type: a number read as `QString` gives -2, while read as
    // `qint64` it comes back as 12.
    EXPECT_EQ(MYHttpInterface::_parseResponse<QString>(Json{{"code", 0}, {"data", 1}}).code, -2);
    EXPECT_EQ(*MYHttpInterface::_parseResponse<qint64>(Json{{"code", 0}, {"data", 12}}).data, 12);
}

TEST(MYHttpClientParse, TextAndJsonForms)
{
    auto ok = MYHttpResponse<Json>::success(Json{{"k", "v"}}, QStringLiteral("好"), QStringLiteral("1"));
    // In the text form, data appears as its compact JSON dump inside quotes.
    EXPECT_EQ(ok.toString(),
              QStringLiteral(R"(MYHttpResponse:{code: 0, message: "好", data: "{"k":"v"}", timestamp:"1"})"));
    auto failed = MYHttpResponse<Json>::error(-1005, std::nullopt, QStringLiteral("服务繁忙，请稍后再试"));
    // `toJson` writes code, message, timestamp, then data. It leaves out `data` when there is none
    // and writes a missing timestamp as null.
    EXPECT_EQ(failed.toJson().dump(), R"({"code":-1005,"message":"服务繁忙，请稍后再试","timestamp":null})");
    EXPECT_EQ(ok.toJson().dump(), R"({"code":0,"message":"好","timestamp":"1","data":{"k":"v"}})");
}

// `connectionError` and `unknown` map to -1008 like a socket failure when the third argument is
// true, and to -1007 and -1010 otherwise. A bad response with status 503 maps to -1005, and
// `other` maps to -1.
TEST(MYHttpClientFailures, Table)
{
    using T = MYHttpFailure;
    using K = MYFailureKind;
    const QString busy = QStringLiteral("服务繁忙，请稍后再试");
    const QString network = QStringLiteral("网络连接失败，请检查网络设置");
    struct Case {
        MYHttpFailure failure;
        qint64 code;
        QString message;
    };
    const std::vector<Case> cases = {
        {T::transport(K::connectionTimeout, {}), -1001, QStringLiteral("连接超时，请稍后重试")},
        {T::transport(K::sendTimeout, {}), -1002, QStringLiteral("发送超时，请稍后重试")},
        {T::transport(K::receiveTimeout, {}), -1003, QStringLiteral("接收超时，请稍后重试")},
        {T::transport(K::badCertificate, {}), -1004, QStringLiteral("证书错误，请检查网络设置")},
        {T::transport(K::badResponse, {}, false, 503), -1005, busy},
        {T::transport(K::cancel, {}), -1006, QStringLiteral("请求已取消")},
        {T::transport(K::connectionError, {}, true), -1008, network},
        {T::transport(K::connectionError, {}), -1007, QStringLiteral("连接错误，请检查网络设置")},
        {T::transport(K::unknown, {}, true), -1008, network},
        {T::transport(K::unknown, {}), -1010, busy},
        {T::socket({}), -1008, network},
        {T::timeout({}), -1011, QStringLiteral("请求超时，请稍后重试")},
        {T::protocol({}), -1013, busy},
        {T::other({}), -1, busy},
    };
    for (const Case &c : cases) {
        const MYErrorMessage error = MYHttpInterface::_getErrorMessage(c.failure);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message) << c.code;
    }
}

TEST(MYHttpClientOptions, ContentTypes)
{
    // With no content type given, the default is JSON.
    EXPECT_EQ(getContentType(std::nullopt), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(getContentType(MYContentType::json), QStringLiteral("application/json; charset=utf-8"));
    EXPECT_EQ(getContentType(MYContentType::text), QStringLiteral("text/plain; charset=utf-8"));
    EXPECT_EQ(getContentType(MYContentType::binary), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(getContentType(MYContentType::html), QStringLiteral("text/html; charset=utf-8"));
    EXPECT_EQ(getContentType(MYContentType::xml), QStringLiteral("text/xml; charset=utf-8"));
    EXPECT_EQ(getContentType(MYContentType::formUrlEncodedContentType),
              QStringLiteral("application/x-www-form-urlencoded"));
}

TEST(MYHttpClientOptions, ARequestBaseUrlHoldsForThatRequestOnly)
{
    MYHttpConfig config;
    config.baseUrl = QStringLiteral("https://a.test");
    auto client = MYHttpClient::create(config);
    MYHttpOption option;
    option.baseUrl = QStringLiteral("https://b.test");
    // A per-request base URL wins for that call only, and the client's config keeps its own value.
    EXPECT_EQ(client->_getOptions(option).baseUrl, QStringLiteral("https://b.test"));
    EXPECT_EQ(client->_getOptions(MYHttpOption{}).baseUrl, QStringLiteral("https://a.test"));
    EXPECT_EQ(client->config().baseUrl, QStringLiteral("https://a.test"));
}

class MYHttpClientLive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // All three time limits are set to `limit`, so one argument controls connect, send and
    // receive.
    std::shared_ptr<MYHttpClient> client(std::chrono::milliseconds limit = 30s)
    {
        MYHttpConfig config;
        config.baseUrl = server.origin();
        config.connectTimeout = limit;
        config.sendTimeout = limit;
        config.receiveTimeout = limit;
        return MYHttpClient::create(config);
    }

    FakeHttpsServer server;
};

// Non-2xx statuses, including a 302 that is not followed, give -1005 even when the body says code
// 0. A body that is not JSON, nesting 100 000 deep, or data with 1001 keys gives -2 instead of a
// parsed result.
TEST_F(MYHttpClientLive, AnswersBecomeEnvelopesOrCodes)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    QByteArray manyKeys = "{";
    // Builds `{"k0":0,…,"k1000":0}`, which has 1001 keys.
    for (int i = 0; i < 1001; ++i)
        manyKeys += (i == 0 ? "\"k" : ",\"k") + QByteArray::number(i) + "\":0";
    manyKeys += "}";
    struct Case {
        const char *name;
        FakeReply reply;
        qint64 code;
        QString message;
    };
    const std::vector<Case> cases = {
        {"success", FakeReply::json(R"({"code":0,"message":"ok","data":{"n":1},"timestamp":"5"})"), 0,
         QStringLiteral("ok")},
        {"service code", FakeReply::json(R"({"code":4003})"), 4003, QStringLiteral("success")},
        {"status 503", FakeReply::json(R"({"code":0})", 503), -1005, QStringLiteral("服务繁忙，请稍后再试")},
        {"status 302 is not followed", FakeReply::json("", 302), -1005, QStringLiteral("服务繁忙，请稍后再试")},
        {"a body that is not JSON", FakeReply::json("<html>"), -2, QStringLiteral("响应解析失败: ")},
        {"an answer 100 000 deep", FakeReply::json(R"({"code":0,"data":)" + deep + "}"), -2,
         QStringLiteral("响应解析失败: ")},
        {"data with 1001 keys", FakeReply::json(R"({"code":0,"data":)" + manyKeys + "}"), -2,
         QStringLiteral("响应解析失败: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is captured by value, because `c` may go out of scope before the server
        // answers.
        server.on(QStringLiteral("/p"), [reply = c.reply](const FakeRequest &) { return reply; });
        MYHttpResponse<Json> response = post(client(), requestTo(QStringLiteral("/p")));
        EXPECT_EQ(response.code, c.code);
        EXPECT_TRUE(response.message.startsWith(c.message)) << response.message.toStdString();
    }
}

TEST_F(MYHttpClientLive, SendsTheBodyAsJsonWhateverTheHeadersSay)
{
    server.on(QStringLiteral("/p"), [](const FakeRequest &) { return FakeReply::json(R"({"code":0})"); });
    // The path has no leading slash but arrives as "/p". The content type set in the headers is
    // replaced by JSON, while other headers pass through.
    MYHttpRequest request = requestTo(QStringLiteral("p"), R"({"x":"节点"})");
    request.option.headers = MYHttpHeaders{{QStringLiteral("content-type"), QStringLiteral("text/plain")},
                                           {QStringLiteral("X-Extra"), QStringLiteral("1")}};
    EXPECT_EQ(post(client(), request).code, 0);
    ASSERT_EQ(server.requests().size(), 1u);
    const FakeRequest &received = server.requests().front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, QStringLiteral("/p"));
    EXPECT_EQ(received.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(received.headers.value("x-extra"), "1");
    EXPECT_EQ(received.body, QByteArray(R"({"x":"节点"})"));
}

TEST_F(MYHttpClientLive, ARefusedConnectionIsANetworkFailure)
{
    const QString origin = server.origin();
    // Stops the server and spins the loop so the port closes before the post, which is then
    // refused with -1008.
    server.stop();
    spin(20);
    MYHttpConfig config;
    config.baseUrl = origin;
    MYHttpResponse<Json> response = post(MYHttpClient::create(config), requestTo(QStringLiteral("/p")));
    EXPECT_EQ(response.code, -1008);
    EXPECT_EQ(response.message, QStringLiteral("网络连接失败，请检查网络设置"));
}

TEST_F(MYHttpClientLive, ASilentAnswerEndsAtTheReceiveLimit)
{
    // The clock is installed before the client is made, so the receive limit runs on it.
    ManualTime time;
    server.on(QStringLiteral("/p"), [](const FakeRequest &) {
        FakeReply reply;
        reply.hold = true;
        return reply;
    });
    // A held reply never answers: at 29 s the post is still pending, and at 30 s it ends with
    // -1003.
    auto pending = client(30s)->post<Json>(requestTo(QStringLiteral("/p")));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    time.advance(29s);
    spin(20);
    EXPECT_FALSE(pending.isReady());
    time.advance(1s);
    MYHttpResponse<Json> response = runSync(std::move(pending));
    EXPECT_EQ(response.code, -1003);
    EXPECT_EQ(response.message, QStringLiteral("接收超时，请稍后重试"));
}

TEST(MYHttpClientLimits, AHandshakeThatNeverCompletesEndsAtTheConnectLimit)
{
    ManualTime time;
    // Accepts connections and never answers, so TLS never completes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.push_back(silent.nextPendingConnection()); });
    MYHttpConfig config;
    config.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort());
    config.connectTimeout = 30s;
    auto pending = MYHttpClient::create(config)->post<Json>(requestTo(QStringLiteral("/p")));
    // Waits until the connection is accepted, so the 30 s advance falls inside the handshake and
    // ends it with the connect-limit code -1001.
    ASSERT_TRUE(waitUntil([&] { return !accepted.empty(); }));
    time.advance(30s);
    MYHttpResponse<Json> response = runSync(std::move(pending));
    EXPECT_EQ(response.code, -1001);
}

// The encrypted envelope: the key and cipher shared with the fake service, the
// request body kinds, the answer kinds, and the masked request and answer logs.

#include "api_test_support.h"
#include "network/encrypt_interceptor.h"
#include "network/log_masking.h"
#include "utils/encrypt_utils.h"

#include <gtest/gtest.h>

namespace {

// Sixteen digits; the key is taken from the first 16 characters of a timestamp, so a 15-digit one
// gives no key.
const QString kTimestamp = QStringLiteral("1700000000123456");

// The interceptor takes its key from the timestamp header set here; an empty timestamp leaves that
// header empty, which the no-timestamp case uses.
HttpRequest requestWith(std::optional<Json> body, const QString &timestamp = kTimestamp)
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:9/s/v1/demo"));
    request.headers = {{"Content-Type", "application/json"}, {"timestamp", timestamp.toLatin1()}};
    request.body = std::move(body);
    return request;
}

// The body is parsed JSON when the raw bytes parse, else the raw text as a JSON string; empty
// bytes leave the body absent, as the empty-body case needs.
HttpResponse answerWith(const QByteArray &raw)
{
    HttpResponse response;
    response.request = requestWith(std::nullopt);
    response.statusCode = 200;
    response.rawBody = raw;
    if (auto json = vrel::json::parse(raw))
        response.body = *json;
    else if (!raw.isEmpty())
        response.body = Json(raw.toStdString());
    return response;
}

// Device values replace the caller's on shared keys, giving the plain body expected for a map
// request.
Json merged(Json caller, const Json &device)
{
    for (const auto &[key, value] : device.items())
        caller[key] = value;
    return caller;
}

TEST(Envelope, KnownVectorIsSharedByTheClientAndTheFakeService)
{
    // openssl enc -aes-128-cbc -K/-iv <hex of the key "2050100406710300"> -base64
    const QString plain = QStringLiteral(R"({"code":0,"msg":"成功"})");
    const QByteArray cipher = "JOQIHTs754eTaWqIE+hs8z8odDDyNjKm53Xh4YHS04I=";
    // The fake service and the client derive the same key from the same timestamp.
    EXPECT_EQ(FakeService::keyFor(kTimestamp), QStringLiteral("2050100406710300"));
    EXPECT_EQ(EncryptUtils::creatEncryptKey(kTimestamp), FakeService::keyFor(kTimestamp));
    EXPECT_EQ(FakeService::encrypt(plain.toUtf8(), kTimestamp), cipher);
    EXPECT_EQ(EncryptUtils::tryEncryptData(plain, EncryptUtils::creatEncryptKey(kTimestamp)),
              QString::fromLatin1(cipher));
    EXPECT_EQ(FakeService::decrypt(cipher, kTimestamp), plain.toUtf8());
    // Only the first 16 characters of a longer timestamp count.
    EXPECT_EQ(FakeService::decrypt(cipher, kTimestamp + QStringLiteral("999")), plain.toUtf8());
    // One digit changed within the first 16 gives another key, so decryption yields nothing.
    EXPECT_FALSE(FakeService::decrypt(cipher, QStringLiteral("1700000000123457")).has_value());
}

TEST(Envelope, RequestBodyKinds)
{
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    // The device map merged into map bodies; os is required so the overlap case below really
    // collides on a key.
    const Json device = ScopedFixedIdentity::publicInfo();
    ASSERT_TRUE(device.contains("os"));
    ASSERT_TRUE(device.contains("deviceId"));

    struct Case {
        const char *name;
        std::optional<Json> body;
        // The plain JSON the service decrypts; absent: the body goes out as given.
        std::optional<Json> expectedPlain;
        bool expectTextLine;
    };
    const Json overlap = Json::parse(R"({"a":1,"os":"caller","b":[1,2]})");
    // An absent body, an empty string and an empty map all become the device map; lists, including
    // the empty one, are encrypted unchanged; a non-empty string is sent untouched, and both
    // string cases write the text line.
    const Case cases[] = {
        {"absent", std::nullopt, device, false},
        {"empty text", Json(""), device, true},
        {"map keeps its order, device values win in place", overlap, merged(overlap, device), false},
        {"empty map", Json::object(), device, false},
        {"list goes without the device map", Json::parse(R"([{"ip":"1.2.3.4"},2])"),
         Json::parse(R"([{"ip":"1.2.3.4"},2])"), false},
        {"empty list", Json::array(), Json::array(), false},
        {"non-empty text is sent as it is", Json("QUJDRA=="), std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EncryptInterceptor stage;
        RequestStep step = runSync(stage.onRequest(requestWith(c.body)));
        ASSERT_EQ(step.kind, RequestStep::Kind::next);
        // Whatever the kind, the body that goes on is a JSON string, either cipher text or the
        // text as given.
        ASSERT_TRUE(step.request.body && step.request.body->is_string());
        const QByteArray sent = QByteArray::fromStdString(step.request.body->get<std::string>());
        if (c.expectedPlain) {
            auto plain = FakeService::decrypt(sent, kTimestamp);
            ASSERT_TRUE(plain.has_value());
            // The dumps are compared, so key order matters as well as the values.
            EXPECT_EQ(plain->toStdString(), c.expectedPlain->dump());
        } else {
            EXPECT_EQ(sent, QByteArray("QUJDRA=="));
        }
        EXPECT_EQ(log.has(QStringLiteral("当前请求data为字符串，可能是已加密数据")), c.expectTextLine);
    }
}

TEST(Envelope, RequestsThatCannotBeEncryptedAreNeverSent)
{
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    struct Case {
        const char *name;
        std::optional<Json> body;
        QString timestamp;
        QString errorLine;
    };
    // A number body is refused by the interceptor itself; a 15-digit timestamp or none makes the
    // key step fail, logged first by EncryptUtils and then by the interceptor.
    const Case cases[] = {
        {"a number is no body kind", Json(42), kTimestamp,
         QStringLiteral("[EncryptInterceptor] 请求加密失败: EncryptInterceptor onRequest else 42")},
        {"a short timestamp gives no key", Json::object(), QStringLiteral("170000000012345"),
         QStringLiteral("[EncryptUtils] 加密失败: ")},
        {"no timestamp at all", std::nullopt, QString(), QStringLiteral("[EncryptUtils] 加密失败: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EncryptInterceptor stage;
        RequestStep step = runSync(stage.onRequest(requestWith(c.body, c.timestamp)));
        ASSERT_EQ(step.kind, RequestStep::Kind::reject);
        EXPECT_EQ(step.failure->kind, TransportKind::unknown);
        EXPECT_EQ(step.failure->message, QStringLiteral("Encrypt failed"));
        // The unknown-kind failure with this message is what the error mapping turns into code
        // -1010.
        EXPECT_EQ(HttpUtils::getErrorMessage(*step.failure).code, -1010);
        EXPECT_TRUE(log.hasStartingWith(c.errorLine)) << log.lines.join('\n').toStdString();
        EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[EncryptInterceptor] 请求加密失败: ")));
    }
}

TEST(Envelope, AnswerKinds)
{
    ScopedMemoryStore store;
    const QString answerTs = QStringLiteral("1700000000555555");
    // Encrypted under answerTs, so only a body that carries that exact timestamp can decrypt it.
    const QByteArray goodData = FakeService::encrypt(R"({"v":"值"})", answerTs);
    struct Case {
        const char *name;
        QByteArray raw;
        // Absent: the stage fails with -1010.
        std::optional<Json> expectedBody;
        QString errorLine;
    };
    auto envelope = [](const char *json) { return QByteArray(json); };
    // An answer without data passes untouched whatever its code or timestamp; a non-empty data
    // string is decrypted with the answer's own timestamp and replaced by the parsed JSON,
    // whatever the code; an empty data string is kept; every other form is rejected.
    const Case cases[] = {
        {"failure code without data passes, even without timestamp",
         envelope(R"({"code":4003,"message":"m"})"),
         Json::parse(R"({"code":4003,"message":"m"})"),
         {}},
        {"success without data passes",
         envelope(R"({"code":0,"message":"ok"})"),
         Json::parse(R"({"code":0,"message":"ok"})"),
         {}},
        {"data decrypted with the answer's own timestamp",
         R"({"code":0,"timestamp":"1700000000555555","data":")" + goodData + "\"}",
         Json::parse(R"({"code":0,"timestamp":"1700000000555555","data":{"v":"值"}})"),
         {}},
        {"failure code with data is decrypted too",
         R"({"code":4601,"timestamp":"1700000000555555","data":")" + goodData + "\"}",
         Json::parse(R"({"code":4601,"timestamp":"1700000000555555","data":{"v":"值"}})"),
         {}},
        {"empty data text is kept", envelope(R"({"code":0,"data":""})"), Json::parse(R"({"code":0,"data":""})"), {}},
        {"data without timestamp", R"({"code":0,"data":")" + goodData + "\"}", std::nullopt,
         QStringLiteral("[EncryptInterceptor] 响应解密失败: 响应缺少 timestamp 回传，无法解密！")},
        {"timestamp shorter than a key", R"({"code":0,"timestamp":"17","data":")" + goodData + "\"}", std::nullopt,
         QStringLiteral("[EncryptUtils] 解密失败: ")},
        {"data under another timestamp", R"({"code":0,"timestamp":"1700000000555556","data":")" + goodData + "\"}",
         std::nullopt, QStringLiteral("[EncryptUtils] 解密失败: ")},
        {"data that is not base64", envelope(R"({"code":0,"timestamp":"1700000000555555","data":"%%%"})"), std::nullopt,
         QStringLiteral("[EncryptUtils] 解密失败: ")},
        {"data that is not text", envelope(R"({"code":0,"timestamp":"1700000000555555","data":{"a":1}})"), std::nullopt,
         QStringLiteral("[EncryptInterceptor] 响应解密失败: ")},
        {"decrypts to something that is not JSON",
         R"({"code":0,"timestamp":"1700000000555555","data":")" + FakeService::encrypt("not json", answerTs) + "\"}",
         std::nullopt, QStringLiteral("[EncryptInterceptor] 响应解密失败: ")},
        {"body that is not JSON", "<html>bad gateway</html>", std::nullopt,
         QStringLiteral("[EncryptInterceptor] 响应解密失败: ")},
        {"body that is a list", "[1,2]", std::nullopt, QStringLiteral("[EncryptInterceptor] 响应解密失败: ")},
        {"empty body", "", std::nullopt, QStringLiteral("[EncryptInterceptor] 响应解密失败: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EncryptInterceptor stage;
        // answerWith attaches a request with kTimestamp in its header, yet the
        // data-without-timestamp case still fails, so only the answer's own timestamp field is
        // used.
        ResponseStep step = runSync(stage.onResponse(answerWith(c.raw)));
        if (c.expectedBody) {
            ASSERT_EQ(step.kind, ResponseStep::Kind::next);
            ASSERT_TRUE(step.response->body.has_value());
            EXPECT_EQ(step.response->body->dump(), c.expectedBody->dump());
        } else {
            ASSERT_EQ(step.kind, ResponseStep::Kind::reject);
            EXPECT_EQ(step.failure->message, QStringLiteral("Response Encrypt Failed"));
            EXPECT_EQ(HttpUtils::getErrorMessage(*step.failure).code, -1010);
            EXPECT_TRUE(log.hasStartingWith(c.errorLine)) << log.lines.join('\n').toStdString();
        }
    }
}

// Values are masked under keys that end in token or salt, in any case and at any depth; tokenType
// is left as it is. A string longer than eight characters keeps four at each end, so "123456789"
// becomes "1234****6789"; shorter strings and non-strings become "****". code is masked only in
// requests, and uploadUrl, headers and attachments are masked whole.
TEST(Envelope, LoggedBodiesAreMasked)
{
    struct Case {
        const char *name;
        const char *body;
        bool request;
        const char *expected;
    };
    const Case cases[] = {
        {"token and salt at any depth, any case",
         R"({"token":"abcdefghijkl","user":{"RefreshToken":"123456789","nodeSALT":"short"},"list":[{"xToken":7}]})",
         true,
         R"({"token":"abcd****ijkl","user":{"RefreshToken":"1234****6789","nodeSALT":"****"},"list":[{"xToken":"****"}]})"},
        {"eight characters are too short to show", R"({"token":"12345678"})", false, R"({"token":"****"})"},
        {"nine characters show both ends", R"({"token":"123456789"})", false, R"({"token":"1234****6789"})"},
        {"code only in requests", R"({"code":"654321","tokenType":"bearer"})", true,
         R"({"code":"****","tokenType":"bearer"})"},
        {"answers keep their code", R"({"code":0,"data":{"code":"654321"}})", false,
         R"({"code":0,"data":{"code":"654321"}})"},
        {"an object under a token key", R"({"token":{"a":1}})", false, R"({"token":"****"})"},
        {"an upload grant and the tokens of an application",
         R"({"uploadUrl":"https://up.example/a?sig=1","headers":{"x-sig":"abc"},"attachments":["t1"],"method":"PUT"})",
         false, R"({"uploadUrl":"****","headers":"****","attachments":"****","method":"PUT"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vrel::maskBodyForLog(Json::parse(c.body), c.request).dump(), c.expected);
    }
}

TEST(Envelope, FormatJsonReindentsOrCutsText)
{
    // Valid JSON is re-indented with two spaces; other text comes back as given.
    EXPECT_EQ(EncryptInterceptorTestAccess::formatJson(QStringLiteral(R"({"a":[1]})")),
              QStringLiteral("{\n  \"a\": [\n    1\n  ]\n}"));
    EXPECT_EQ(EncryptInterceptorTestAccess::formatJson(QStringLiteral("plain text")), QStringLiteral("plain text"));
    const QString exact(1000, QLatin1Char('x'));
    // Exactly 1000 characters pass whole; one more is cut back to 1000 and the marker is appended.
    EXPECT_EQ(EncryptInterceptorTestAccess::formatJson(exact), exact);
    EXPECT_EQ(EncryptInterceptorTestAccess::formatJson(exact + QLatin1Char('y')),
              exact + QStringLiteral("...[text truncated]"));
}

// Sends real requests through HttpUtils to the fake service, which is set as the active domain,
// with a user token registered.
class EnvelopeOnTheWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        domains.active = service.origin();
        user.token = QStringLiteral("user-token-abcdefgh");
    }

    FakeService service;
    ScopedFixedIdentity identity;
    TestDomains domains;
    TestUser user;
    ScopedRegistration<ServiceDomains> domainHook{&domains};
    ScopedRegistration<UserSession> userHook{&user.session};
};

TEST_F(EnvelopeOnTheWire, LogsAreMaskedWhileTheBytesSentAreNot)
{
    // The true argument turns the log switch on; the next test passes false for the off case.
    ScopedMemoryStore store(true);
    LogCapture log;
    service.script(QStringLiteral("/s/v1/user/login"),
                   {ServiceReply::ok(Json::parse(R"({"token":"server-token-123","salt":"pepper-pepper"})"))});
    const Json body = Json::parse(R"({"phone":"13800000000","code":"246810","inviteToken":"invite-token-xyz"})");
    ApiResponse<> answer = runSync(HttpUtils::instance().post(QStringLiteral("/s/v1/user/login"), body));
    ASSERT_EQ(answer.code, 0) << answer.message.toStdString();
    EXPECT_EQ((*answer.data)["token"], "server-token-123");

    auto received = service.received(QStringLiteral("/s/v1/user/login"));
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].plain.has_value());
    EXPECT_EQ((*received[0].plain)["code"], "246810");
    EXPECT_EQ((*received[0].plain)["inviteToken"], "invite-token-xyz");
    // The service receives the raw token in the Authorization header; only the log line masks it.
    EXPECT_EQ(received[0].authorization, QStringLiteral("user-token-abcdefgh"));

    // The 19-character token keeps "user" and "efgh" around the mask.
    EXPECT_TRUE(log.has(QStringLiteral("│   Authorization: user****efgh")));
    EXPECT_TRUE(log.anyContains(QStringLiteral(R"("code":"****")")));
    EXPECT_TRUE(log.anyContains(QStringLiteral(R"("inviteToken":"invi****-xyz")")));
    // The answer log is re-indented, hence the space after the colon; "server-token-123" keeps
    // "serv" and "-123".
    EXPECT_TRUE(log.anyContains(QStringLiteral(R"("token": "serv****-123")")));
    // No secret and not even the encrypted body appear in any log line; only the body's length is
    // logged.
    for (const QString &secret : {QStringLiteral("246810"), QStringLiteral("invite-token-xyz"),
                                  QStringLiteral("user-token-abcdefgh"), QStringLiteral("server-token-123"),
                                  QStringLiteral("pepper-pepper"), QString::fromLatin1(received[0].raw.body)})
        EXPECT_FALSE(log.anyContains(secret)) << secret.toStdString();
    EXPECT_TRUE(log.has(QStringLiteral("│ 加密后的包体长度: ") + QString::number(received[0].raw.body.size())));
    EXPECT_TRUE(log.has(QStringLiteral("│ 请求开始 [") + received[0].timestamp + QLatin1Char(']')));
    EXPECT_TRUE(log.has(QStringLiteral("│ 状态码: 200")));
}

TEST_F(EnvelopeOnTheWire, WithTheLogSwitchOffOnlyErrorLinesAreWritten)
{
    ScopedMemoryStore store(false);
    LogCapture log;
    // The data text has no timestamp beside it, so decryption fails and the call ends with -1010.
    service.script(QStringLiteral("/s/v1/demo"), {ServiceReply::raw(R"({"code":0,"data":"AAAA"})")});
    ApiResponse<> answer = runSync(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    EXPECT_EQ(answer.code, -1010);
    // With the switch off, neither the request-start nor the response-complete lines are written,
    // but the error lines below still are.
    EXPECT_FALSE(log.anyContains(QStringLiteral("请求开始")));
    EXPECT_FALSE(log.anyContains(QStringLiteral("响应完成")));
    EXPECT_TRUE(log.has(QStringLiteral("[EncryptInterceptor] 响应解密失败: 响应缺少 timestamp 回传，无法解密！")));
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[HttpUtils] 请求失败 [")));
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[HttpUtils] 错误详情: ")));
}

} // namespace

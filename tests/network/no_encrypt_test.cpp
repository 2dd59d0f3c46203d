// The plain JSON client.

#include "api_test_support.h"
#include "network/http_utils_no_encrypt.h"

#include <gtest/gtest.h>

namespace {

// Fixture giving each test a fresh fake service, memory store, domain list and user session; the
// scoped registrations expose the domains and session to the client only for the life of one test.
class PlainClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must be listening before its origin is read, and that origin becomes the
        // active domain, so every post in these tests reaches this fake service.
        ASSERT_TRUE(service.start());
        domains.active = service.origin();
        // A token is set so the first test can show that the plain client leaves it out even when
        // a session holds one.
        user.token = QStringLiteral("user-token-1234");
    }

    ScopedMemoryStore store{false};
    FakeService service;
    TestDomains domains;
    TestUser user;
    // Members are destroyed in reverse order, so these hooks, declared last, unregister before the
    // domains and the user they point to are destroyed.
    ScopedRegistration<ServiceDomains> domainHook{&domains};
    ScopedRegistration<UserSession> userHook{&user.session};
};

TEST_F(PlainClient, SendsPlainJsonWithoutTokenOrTimestamp)
{
    // One scripted reply for the path; its code, data and timestamp are compared with the parsed
    // answer below.
    service.script(QStringLiteral("/s/v1/network/fail/log"),
                   {ServiceReply::raw(R"({"code":0,"message":"ok","timestamp":"t","data":{"id":9}})")});
    const Json report = Json::parse(R"({"reason":"断网","ms":12})");
    auto answer = finishWithin(HttpUtilsNoEncrypt().post(QStringLiteral("/s/v1/network/fail/log"), report));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->data->dump(), R"({"id":9})");
    EXPECT_EQ(answer->timestamp, QStringLiteral("t"));

    ASSERT_EQ(service.received().size(), 1u);
    const FakeRequest &raw = service.received()[0].raw;
    // The body must equal the report byte for byte, non-ASCII text included, which shows it is
    // sent as plain JSON with no wrapping.
    EXPECT_EQ(raw.body, QByteArray(R"({"reason":"断网","ms":12})"));
    EXPECT_EQ(raw.headers.value("content-type"), "application/json");
    EXPECT_FALSE(raw.headers.contains("timestamp"));
    EXPECT_FALSE(raw.headers.contains("authorization"));
}

// Each row sets whether the active origin refuses connections, whether a switch to a backup origin
// is offered, what the service replies, and the expected code, data and diagnosis messages.
TEST_F(PlainClient, AnswersAndFailures)
{
    // A port with nobody listening.
    const QString refusing = FakeService::refusingOrigin();
    ASSERT_FALSE(refusing.isEmpty());
    struct Case {
        const char *name;
        bool refused; // the active origin refuses the connection
        ServiceReply reply;
        // Only whether this is set is read; the loop puts the backup's real origin in its place.
        std::optional<QString> switchTo;
        qint64 code;
        bool hasData;
        std::vector<QString> diagnoses;
    };
    const Case cases[] = {
        {"a failure drops its data",
         false,
         ServiceReply::raw(R"({"code":4001,"message":"bad","data":{"x":1}})"),
         std::nullopt,
         4001,
         false,
         {}},
        {"503 on a healthy origin",
         false,
         ServiceReply::httpError(503),
         std::nullopt,
         -1005,
         false,
         {QStringLiteral("source=no_encrypt;stage=request;type=http;code=503")}},
        {"503 and a switch: a server saw the report, it is not sent again",
         false,
         ServiceReply::httpError(503),
         QString(),
         -1005,
         false,
         {QStringLiteral("source=no_encrypt;stage=request;type=http;code=503")}},
        {"refused and a switch repeats once",
         true,
         ServiceReply::ok(),
         QString(),
         0,
         true,
         {QStringLiteral("source=no_encrypt;stage=request;type=socket;code=111")}},
        {"500 is not switched", false, ServiceReply::httpError(500), std::nullopt, -1005, false, {}},
    };
    // One backup serves every row; its received list is cleared per row so the count check sees
    // only that row's traffic.
    FakeService backup;
    ASSERT_TRUE(backup.start());
    backup.script(QStringLiteral("/s/v1/network/fail/log"), {ServiceReply::raw(R"({"code":0,"data":{"b":1}})")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        domains.active = c.refused ? refusing : service.origin();
        domains.diagnoses.clear();
        domains.switchTo = c.switchTo ? std::optional<QString>(backup.origin()) : std::nullopt;
        backup.clearReceived();
        service.script(QStringLiteral("/s/v1/network/fail/log"), {c.reply});
        auto answer = finishWithin(HttpUtilsNoEncrypt().post(QStringLiteral("/s/v1/network/fail/log"), Json::object()));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, c.code);
        EXPECT_EQ(answer->data.has_value(), c.hasData);
        // The backup should get a request only in rows that expect data, which here is just the
        // refused-then-switched row.
        EXPECT_EQ(backup.received().size(), c.hasData ? 1u : 0u);
        std::vector<QString> messages;
        for (const auto &d : domains.diagnoses)
            messages.push_back(d.message);
        EXPECT_EQ(messages, c.diagnoses);
    }
}

TEST_F(PlainClient, AnswersBeyondTheJsonBoundsAreUnreadableNeverACrash)
{
    // The envelope adds one level around data, so nested(255) gives 256 levels in all and
    // nested(256) gives 257.
    auto answerWithData = [](const QByteArray &data) { return ServiceReply::raw(R"({"code":0,"data":)" + data + "}"); };
    auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    QByteArray manyKeys = "{";
    // Builds keys k0 through k1000, one more than 1000.
    for (int i = 0; i < 1001; ++i)
        manyKeys += (i == 0 ? "\"k" : ",\"k") + QByteArray::number(i) + "\":0";
    manyKeys += "}";
    struct Case {
        const char *name;
        ServiceReply reply;
        bool read;
    };
    const Case cases[] = {
        {"an answer 256 deep", answerWithData(nested(255)), true},
        {"an answer 257 deep", answerWithData(nested(256)), false},
        {"an answer 100 000 deep", answerWithData(nested(100000)), false},
        {"data with 1001 keys", answerWithData(manyKeys), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.script(QStringLiteral("/s/v1/network/fail/log"), {c.reply});
        auto answer = finishWithin(HttpUtilsNoEncrypt().post(QStringLiteral("/s/v1/network/fail/log"), Json::object()));
        ASSERT_TRUE(answer.has_value());
        // An unreadable answer must come back as code -2 without data rather than crash; the
        // message is printed to help explain a mismatch.
        EXPECT_EQ(answer->code, c.read ? 0 : -2) << answer->message.toStdString();
        EXPECT_EQ(answer->data.has_value(), c.read);
    }
}

} // namespace

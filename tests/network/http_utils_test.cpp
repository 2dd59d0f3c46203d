// The API client against the fake service: headers, body and answer on the
// wire, every way a call can fail, the failover entry, URL rules and uploads.

#include "api_test_support.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

namespace {

using vrel::async::CancelToken;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

// Fixture for the client tests. Members are built in declaration order, so `domains` and `user`
// exist before the two registrations point the client at them, and the registrations are torn down
// first. Each test therefore talks to its own started `service` with the token set here, unless it
// changes `domains.active` or `user.token`.
class ApiClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test before any request if the service cannot start. `origin()`
        // would otherwise hand the client an address nobody serves.
        ASSERT_TRUE(service.start());
        // Every request resolves its base against `domains.active`. Tests that aim at another
        // origin overwrite this field before calling.
        domains.active = service.origin();
        user.token = QStringLiteral("user-token-1234");
    }

    ScopedMemoryStore store{false};
    ScopedFixedIdentity identity;
    FakeService service;
    TestDomains domains;
    TestUser user;
    // Declared after `domains` and `user` on purpose: a registration taken before its target was
    // constructed would point at an object not yet built.
    ScopedRegistration<ServiceDomains> domainHook{&domains};
    ScopedRegistration<UserSession> userHook{&user.session};
};

TEST_F(ApiClient, PostCarriesHeadersAndTheDeviceMapAndDecryptsTheAnswer)
{
    // The manual clock fixes the request timestamp. 1'700'000'000'000'000 written in decimal is
    // the 16-digit "1700000000000000" checked below.
    ManualClock clock(1'700'000'000'000'000);
    ScopedClock useClock(clock);
    // The scripted reply is sealed by the fake service, so the `data` compared below only matches
    // if the client decrypted it.
    service.script(QStringLiteral("/s/v1/line/list"),
                   {ServiceReply::ok(Json::parse(R"({"lit":[{"id":1,"name":"香港"}]})"))});

    auto answer =
        finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/line/list"), Json::parse(R"({"type":2})")));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->message, QStringLiteral("success"));
    EXPECT_EQ(answer->data->dump(), R"({"lit":[{"id":1,"name":"香港"}]})");
    ASSERT_TRUE(answer->timestamp.has_value());
    // The answer's timestamp has the same 16-character width as the one the client sends.
    EXPECT_EQ(answer->timestamp->size(), 16);

    auto received = service.received(QStringLiteral("/s/v1/line/list"));
    ASSERT_EQ(received.size(), 1u);
    const ServiceRequest &r = received[0];
    EXPECT_EQ(r.raw.method, "POST");
    EXPECT_EQ(r.raw.headers.value("content-type"), "application/json");
    // The timestamp header is the manual clock value in plain decimal, with no separators.
    EXPECT_EQ(r.timestamp, QStringLiteral("1700000000000000"));
    EXPECT_EQ(r.authorization, QStringLiteral("user-token-1234"));
    // `plain` is the request body after the service decrypted it. An empty optional here would
    // mean the body did not decrypt.
    ASSERT_TRUE(r.plain.has_value());
    Json expected = Json::parse(R"({"type":2})");
    const Json device = ScopedFixedIdentity::publicInfo();
    // The expected body is the caller's fields with every device field from `publicInfo()`
    // assigned on top. A device key equal to a caller key would replace the caller's value.
    // Comparing `dump()` text means the key order must also match.
    for (const auto &[key, value] : device.items())
        expected[key] = value;
    EXPECT_EQ(r.plain->dump(), expected.dump());
}

TEST_F(ApiClient, WithoutATokenNoAuthorizationIsSent)
{
    // With an empty token the header is left out entirely rather than sent empty. `has_value()` is
    // false, not an empty string.
    user.token.clear();
    service.script(QStringLiteral("/s/v1/demo"), {ServiceReply::ok()});
    auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 0);
    EXPECT_FALSE(service.received(QStringLiteral("/s/v1/demo"))[0].authorization.has_value());
}

// A GET still carries the device map as its body. A list body cannot take extra keys, so
// `postList` sends the array exactly as given.
TEST_F(ApiClient, GetSendsTheDeviceMapAndPostListSendsTheListAlone)
{
    service.script(QStringLiteral("/s/v1/network/nodes"), {ServiceReply::ok(Json::parse(R"([1,2])"))});
    service.script(QStringLiteral("/s/v1/network/probe"), {ServiceReply::ok()});
    auto nodes = finishWithin(HttpUtils::instance().get(QStringLiteral("/s/v1/network/nodes")));
    auto probe = finishWithin(HttpUtils::instance().postList(QStringLiteral("/s/v1/network/probe"),
                                                             Json::parse(R"([{"ip":"10.0.0.1","ms":12}])")));
    // Both optionals must be engaged before either is dereferenced below.
    ASSERT_TRUE(nodes && probe);
    EXPECT_EQ(nodes->data->dump(), "[1,2]");
    EXPECT_EQ(probe->code, 0);
    auto get = service.received(QStringLiteral("/s/v1/network/nodes"));
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0].raw.method, "GET");
    EXPECT_EQ(get[0].plain->dump(), ScopedFixedIdentity::publicInfo().dump());
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/network/probe"))[0].plain->dump(),
              R"([{"ip":"10.0.0.1","ms":12}])");
}

// Each row scripts one malformed reply. The client must turn each into a negative code with `data`
// left empty. In this table -1010 marks answers that do not parse or decrypt, -2 marks fields of
// the wrong type, and -1 marks a missing code.
TEST_F(ApiClient, MalformedAnswersBecomeCodesNeverACrash)
{
    struct Case {
        const char *name;
        ServiceReply reply;
        qint64 code;
    };
    // `omitTimestamp` drops the timestamp from an otherwise successful envelope, so the sealed
    // data arrives with no timestamp beside it.
    ServiceReply noTimestamp = ServiceReply::ok(Json::object());
    noTimestamp.omitTimestamp = true;
    // The data is sealed with the full 16-digit timestamp, but the envelope claims only "1700".
    // The four characters cannot stand in for the sixteen the sealing used.
    const QByteArray sealed = FakeService::encrypt("{}", QStringLiteral("1700000000000000"));
    ServiceReply shortTimestamp = ServiceReply::raw(R"({"code":0,"timestamp":"1700","data":")" + sealed + "\"}");
    // A default reply given only a raw body: the envelope has a message but no `code` at all.
    ServiceReply noCode;
    noCode.rawBody = R"({"message":"hi"})";
    const Case cases[] = {
        {"not JSON", ServiceReply::raw("<html>oops</html>"), -1010},
        {"a list", ServiceReply::raw("[]"), -1010},
        {"empty body", ServiceReply::raw(""), -1010},
        {"data that does not decrypt", ServiceReply::raw(R"({"code":0,"timestamp":"1700000000000000","data":"QUJD"})"),
         -1010},
        {"data without timestamp", noTimestamp, -1010},
        {"timestamp too short for a key", shortTimestamp, -1010},
        {"code as text", ServiceReply::raw(R"({"code":"0"})"), -2},
        {"message as number", ServiceReply::raw(R"({"code":0,"message":1})"), -2},
        {"no code", noCode, -1},
        {"truncated JSON", ServiceReply::raw(R"({"code":0,"da)"), -1010},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Re-scripting each round replaces the queue, so every case gets exactly its own single
        // reply.
        service.script(QStringLiteral("/s/v1/demo"), {c.reply});
        auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
        ASSERT_TRUE(answer.has_value());
        // The message is streamed so a failing row shows what the client said.
        EXPECT_EQ(answer->code, c.code) << answer->message.toStdString();
        EXPECT_FALSE(answer->data.has_value());
    }
}

// `nestedArrays(3)` gives "[[[]]]", which is 2 × depth bytes with `depth` levels of nesting.
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// `objectWithKeys(2)` gives {"k0":0,"k1":0}. Only the first key has no leading comma.
QByteArray objectWithKeys(int count)
{
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + QByteArray::number(i) + "\":0";
    return text + "}";
}

// With the log on, since the logged copy of an answer is walked once more.
TEST_F(ApiClient, AnswersBeyondTheJsonBoundsAreRefusedNeverACrash)
{
    // Set before any request, so every row also goes through the logging path.
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    const QString timestamp = QStringLiteral("1700000000000000");
    // Wraps plain JSON in a successful envelope whose timestamp is the one used to seal it. Only
    // the depth or key count of the data then decides the outcome.
    auto sealed = [&](const QByteArray &plain) {
        return ServiceReply::raw(R"({"code":0,"timestamp":"1700000000000000","data":")" +
                                 FakeService::encrypt(plain, timestamp) + "\"}");
    };
    struct Case {
        const char *name;
        ServiceReply reply;
        bool read;
    };
    // The limits are 256 levels and 1000 keys: each is read, and one more is refused. The last row
    // exceeds the depth in the envelope itself, outside any encrypted data.
    const Case cases[] = {
        {"data nested 256 deep", sealed(nestedArrays(256)), true},
        {"data nested 257 deep", sealed(nestedArrays(257)), false},
        {"data with 1000 keys", sealed(objectWithKeys(1000)), true},
        {"data with 1001 keys", sealed(objectWithKeys(1001)), false},
        {"an answer nested 100 000 deep", ServiceReply::raw(R"({"code":0,"data":)" + nestedArrays(100000) + "}"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per row, so the check below only sees this row's lines.
        LogCapture log;
        service.script(QStringLiteral("/s/v1/demo"), {c.reply});
        auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, c.read ? 0 : -1010) << answer->message.toStdString();
        EXPECT_EQ(answer->data.has_value(), c.read);
        // The decrypt-failure line appears exactly for the refused rows and never for the read
        // ones.
        EXPECT_EQ(log.hasStartingWith(QStringLiteral("[EncryptInterceptor] 响应解密失败: ")), !c.read);
    }
}

// A server certificate for 127.0.0.1 that no authority of this process signed.
std::pair<QSslCertificate, QSslKey> untrustedCertificate()
{
    // Builds a self-signed P-256 certificate with OpenSSL and hands it to Qt as PEM.
    EVP_PKEY *key = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    // X509 versions are zero-based, so 2 makes this a version 3 certificate, which the extension
    // below needs.
    X509 *cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    // Valid from an hour ago to an hour ahead. A rejection therefore cannot come from expiry, only
    // from the unknown issuer.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject, so the certificate signs itself and no trusted authority vouches for
    // it.
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // The IP subject-alternative name matches the address the client dials, so the name check
    // passes and trust is what fails.
    X509_EXTENSION *san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
    // Writes into a memory BIO and copies the bytes out before `BIO_free`. `data` points into BIO
    // memory, which is gone after the free.
    auto pem = [](auto write) {
        BIO *bio = BIO_new(BIO_s_mem());
        write(bio);
        char *data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        QByteArray out(data, static_cast<int>(size));
        BIO_free(bio);
        return out;
    };
    QSslCertificate certificate(pem([&](BIO *b) { PEM_write_bio_X509(b, cert); }), QSsl::Pem);
    // Written with no cipher, so the key PEM is unencrypted and loads without a passphrase.
    QSslKey privateKey(pem([&](BIO *b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); }),
                       QSsl::Ec, QSsl::Pem);
    // Freed only after Qt has its own PEM-built copies of both objects.
    X509_free(cert);
    EVP_PKEY_free(key);
    return {certificate, privateKey};
}

TEST_F(ApiClient, TransportFailuresEndToEnd)
{
    LogCapture log;
    // A port with nobody listening.
    const QString closedOrigin = FakeService::refusingOrigin();
    ASSERT_FALSE(closedOrigin.isEmpty());
    // A server whose certificate this process does not trust.
    FakeService impostor;
    auto [certificate, key] = untrustedCertificate();
    // The impostor serves TLS with the untrusted certificate.
    impostor.server().sslSetup(certificate, key);
    ASSERT_TRUE(impostor.start());
    // It is scripted to succeed, so only the handshake can stop the call. `received().empty()` at
    // the end shows no request got through.
    impostor.script(QStringLiteral("/s/v1/demo"), {ServiceReply::ok()});

    struct Case {
        const char *name;
        QString origin;
        ServiceReply reply;
        qint64 code;
    };
    // A 302 is treated like any error status (-1005) rather than followed. Refusal gives -1008 and
    // the untrusted certificate -1004.
    const Case cases[] = {
        {"status 503", service.origin(), ServiceReply::httpError(503), -1005},
        {"status 302 is not followed", service.origin(), ServiceReply::httpError(302), -1005},
        {"connection refused", closedOrigin, ServiceReply::ok(), -1008},
        {"untrusted certificate", impostor.origin(), ServiceReply::ok(), -1004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The capture spans all rows, so it is emptied per row to keep the counts at exactly one.
        log.lines.clear();
        service.script(QStringLiteral("/s/v1/demo"), {c.reply});
        // The row's origin replaces the fixture's active origin for this call only.
        domains.active = c.origin;
        auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, c.code) << answer->message.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("[HttpUtils] 请求失败 [")), 1);
        EXPECT_EQ(log.count(QStringLiteral("[HttpUtils] 错误详情: ")), 1);
        // No log line may contain the bearer token, whatever the failure.
        EXPECT_FALSE(log.anyContains(QStringLiteral("user-token-1234")));
    }
    EXPECT_TRUE(impostor.received().empty());
}

TEST_F(ApiClient, ReceiveTimeOutAndCancelAbortTheRequest)
{
    // The time limits follow this manual clock, so the test moves time itself instead of waiting
    // 10 seconds.
    ManualClock clock;
    ScopedClock useClock(clock);
    ServiceReply held = ServiceReply::ok();
    // `hold` makes the service accept the request and never answer.
    held.hold = true;
    service.script(QStringLiteral("/s/v1/slow"), {held});

    Pending slow(HttpUtils::instance().post(QStringLiteral("/s/v1/slow")));
    ASSERT_TRUE(waitUntil([&] { return service.received().size() == 1; }, 5000));
    // Let the client see its request written out: the receive phase starts.
    spin(100);
    // The receive limit is 10 000 ms. At 9 999 ms the call must still be pending, and the next 1
    // ms ends it with -1003.
    clock.advance(std::chrono::milliseconds(9999));
    spin(20);
    EXPECT_FALSE(slow.done());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return slow.done(); }, 5000));
    EXPECT_EQ(waitFor(slow).code, -1003);

    // A cancelled request costs no diagnosis even where failover is possible.
    domains.diagnoses.clear();
    // A switch target makes failover possible, so an empty `diagnoses` list below shows that
    // cancelling skipped the diagnosis itself.
    domains.switchTo = service.origin();
    CancelToken token;
    // The arguments are path, no body, then the token, which the call observes while under way.
    Pending cancelled(HttpUtils::instance().post(QStringLiteral("/s/v1/slow"), std::nullopt, token));
    ASSERT_TRUE(waitUntil([&] { return service.received().size() == 2; }, 5000));
    token.cancel(QStringLiteral("page closed"));
    ASSERT_TRUE(waitUntil([&] { return cancelled.done(); }, 5000));
    ApiResponse<> answer = waitFor(cancelled);
    EXPECT_EQ(answer.code, -1006);
    // The answer message is fixed and does not echo the reason given to `cancel`.
    EXPECT_EQ(answer.message, QStringLiteral("请求已取消"));
    EXPECT_TRUE(domains.diagnoses.empty());

    // Cancelled before it starts: nothing is sent.
    auto early = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/slow"), std::nullopt, token));
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->code, -1006);
    EXPECT_EQ(service.received().size(), 2u);
}

// Adds a second started service that answers the demo path with {"from":"backup"}. That data in an
// answer proves the request was repeated there.
class Failover : public ApiClient {
protected:
    void SetUp() override
    {
        // Runs first, so the primary service and the fixture's registrations are in place before
        // the backup starts.
        ApiClient::SetUp();
        ASSERT_TRUE(backup.start());
        backup.script(QStringLiteral("/s/v1/demo"), {ServiceReply::ok(Json::parse(R"({"from":"backup"})"))});
    }
    FakeService backup;
};

// The rule the table checks: a diagnosis is made for refused connections and for 503 or 404 from
// the active origin. A repeat happens only when no server saw the request. Bound clients, calls
// with failover off, undecryptable answers, 500s and unencryptable bodies get neither.
TEST_F(Failover, OneDiagnosisAndOneRepeatOnlyWhereItMayHelp)
{
    // A port with nobody listening.
    const QString refusing = FakeService::refusingOrigin();
    ASSERT_FALSE(refusing.isEmpty());
    const QString primary = service.origin();

    struct Case {
        const char *name;
        QString origin; // the active origin the request goes to
        ServiceReply primaryReply;
        bool healthySwitch; // the manager switches to the backup
        std::function<QCoro::Task<ApiResponse<>>()> call;
        bool switchMeanwhile; // another request moves the origin once this one has taken it
        int primaryRequests;
        int diagnoses;
        int backupRequests;
        qint64 code;
        QString message;
    };
    // The instance call with failover left at its default.
    auto shared = [] { return HttpUtils::instance().post(QStringLiteral("/s/v1/demo")); };
    // The fourth argument turns failover off for this call alone.
    auto noFailover = [] {
        return HttpUtils::instance().post(QStringLiteral("/s/v1/demo"), std::nullopt, std::nullopt, false);
    };
    // A client fixed to `primary`. Its failures never consult the domain manager.
    auto bound = [primary] { return HttpUtils::withBaseUrl(primary).post(QStringLiteral("/s/v1/demo")); };
    // A bare number as the body, which the client refuses to encrypt, so nothing leaves the
    // process.
    auto unencryptable = [] { return HttpUtils::instance().post(QStringLiteral("/s/v1/demo"), Json(42)); };
    const Case cases[] = {
        {"refused on the active origin: switched and repeated", refusing, ServiceReply::ok(), true, shared, false, 0, 1,
         1, 0, QStringLiteral("source=api;stage=request;type=socket;code=111")},
        {"503 on the active origin: switched, but the request reached a server", primary, ServiceReply::httpError(503),
         true, shared, false, 1, 1, 0, -1005, QStringLiteral("source=api;stage=request;type=http;code=503")},
        {"404 on a healthy origin is returned", primary, ServiceReply::httpError(404), false, shared, false, 1, 1, 0,
         -1005, QStringLiteral("source=api;stage=request;type=http;code=404")},
        {"an undecryptable answer says nothing about the origin",
         primary,
         ServiceReply::raw("garbage"),
         true,
         shared,
         false,
         1,
         0,
         0,
         -1010,
         {}},
        {"a body that cannot be encrypted is never sent anywhere",
         primary,
         ServiceReply::ok(),
         true,
         unencryptable,
         false,
         0,
         0,
         0,
         -1010,
         {}},
        {"500 is no reason to switch", primary, ServiceReply::httpError(500), true, shared, false, 1, 0, 0, -1005, {}},
        {"failover turned off", refusing, ServiceReply::ok(), true, noFailover, false, 0, 0, 0, -1008, {}},
        {"a bound client never fails over",
         primary,
         ServiceReply::httpError(503),
         true,
         bound,
         false,
         1,
         0,
         0,
         -1005,
         {}},
        {"switched meanwhile: a refused request is repeated there",
         refusing,
         ServiceReply::ok(),
         true,
         shared,
         true,
         0,
         0,
         1,
         0,
         {}},
        {"switched meanwhile: a request a server answered is not",
         primary,
         ServiceReply::httpError(503),
         true,
         shared,
         true,
         1,
         0,
         0,
         -1005,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixtures are shared across rows, so received requests, diagnoses and targets are
        // reset each time.
        service.clearReceived();
        backup.clearReceived();
        domains.active = c.origin;
        domains.diagnoses.clear();
        // Without a switch target the manager finds nothing healthier, as in the 404 row.
        domains.switchTo = c.healthySwitch ? std::optional<QString>(backup.origin()) : std::nullopt;
        service.script(QStringLiteral("/s/v1/demo"), {c.primaryReply});
        // Switched meanwhile: the origin moves to the backup right after the
        // request took it.
        domains.moveAfterTake = c.switchMeanwhile ? std::optional<QString>(backup.origin()) : std::nullopt;

        // `call` picks which client and arguments this row uses.
        auto answer = finishWithin(c.call());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, c.code) << answer->message.toStdString();
        // ASSERT so that `diagnoses[0]` below is only read when it exists.
        ASSERT_EQ(static_cast<int>(domains.diagnoses.size()), c.diagnoses);
        if (c.diagnoses > 0) {
            EXPECT_EQ(domains.diagnoses[0].message, c.message);
            // The diagnosis names the origin the request actually used, even when the manager has
            // moved on.
            EXPECT_EQ(domains.diagnoses[0].failedBaseUrl, c.origin);
            EXPECT_TRUE(domains.diagnoses[0].canShowBlocked); // a request of the app may lead to the event
        }
        auto repeated = backup.received(QStringLiteral("/s/v1/demo"));
        ASSERT_EQ(static_cast<int>(repeated.size()), c.backupRequests);
        EXPECT_EQ(static_cast<int>(service.received(QStringLiteral("/s/v1/demo")).size()), c.primaryRequests);
        if (c.backupRequests > 0) {
            // Backup data in the answer shows the repeat's answer is the one returned.
            EXPECT_EQ(answer->data->dump(), R"({"from":"backup"})");
            EXPECT_TRUE(repeated[0].plain.has_value());
        }
    }
}

TEST_F(Failover, AConnectTimeOutIsRepeatedElsewhereAReceiveTimeOutIsNot)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    // Accepts connections and never answers, so TLS never completes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> accepted;
    // Accepted sockets are kept open. Qt makes them children of the server, so they go with
    // `silent`.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.push_back(silent.nextPendingConnection()); });
    ServiceReply held = ServiceReply::ok();
    held.hold = true;
    // Held, so in the second row the request arrives and no answer ever follows.
    service.script(QStringLiteral("/s/v1/demo"), {held});

    struct Case {
        const char *name;
        QString origin;
        std::function<bool()> underWay; // the phase whose time limit ends the request has begun
        QString message;
        int backupRequests;
        qint64 code;
    };
    // A connect-phase timeout is diagnosed and repeated on the backup (code 0). A receive-phase
    // timeout is diagnosed but not repeated, since the server already had the request (-1003).
    const Case cases[] = {
        {"the handshake never completes", QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()),
         [&] { return !accepted.empty(); }, QStringLiteral("source=api;stage=request;type=connectionTimeout"), 1, 0},
        {"the answer never comes", service.origin(),
         [&] { return !service.received(QStringLiteral("/s/v1/demo")).empty(); },
         QStringLiteral("source=api;stage=request;type=receiveTimeout"), 0, -1003},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backup.clearReceived();
        domains.active = c.origin;
        domains.diagnoses.clear();
        domains.switchTo = backup.origin();
        Pending call(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
        // Waits for the phase whose limit should end the call to begin, before any time is moved.
        ASSERT_TRUE(waitUntil(c.underWay, 5000));
        // Let the client see how far its request got before the limit passes.
        spin(100);
        // One step covers the whole 10 000 ms, ending whichever phase is under way.
        clock.advance(std::chrono::milliseconds(10000));
        ASSERT_TRUE(waitUntil([&] { return call.done(); }, 5000));
        ApiResponse<> answer = waitFor(call);
        EXPECT_EQ(answer.code, c.code) << answer.message.toStdString();
        ASSERT_EQ(domains.diagnoses.size(), 1u);
        EXPECT_EQ(domains.diagnoses[0].message, c.message);
        EXPECT_EQ(static_cast<int>(backup.received(QStringLiteral("/s/v1/demo")).size()), c.backupRequests);
    }
}

TEST_F(Failover, DiagnosisCodeIsTheStatus)
{
    service.script(QStringLiteral("/s/v1/demo"), {ServiceReply::httpError(502)});
    auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(domains.diagnoses.size(), 1u);
    // The diagnosis code is the HTTP status itself, 502 here.
    EXPECT_EQ(domains.diagnoses[0].errorCode, 502);
}

TEST_F(ApiClient, PathsAndBases)
{
    FakeService elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.script(QStringLiteral("/s/v1/demo"), {ServiceReply::ok()});
    service.script(QStringLiteral("/s/v1/demo"), {ServiceReply::ok()});
    struct Case {
        const char *name;
        QString base;
        QString path;
        qint64 code;
        int serviceRequests;
    };
    // An absolute path drops the base's "/api/" path. A full URL is accepted only on the active
    // origin. A non-HTTPS base or an unparsable base fails with -1 before anything is sent.
    const Case cases[] = {
        {"absolute path replaces the base's path", service.origin() + QStringLiteral("/api/"),
         QStringLiteral("/s/v1/demo"), 0, 1},
        {"full URL on the service origin", service.origin(), service.origin() + QStringLiteral("/s/v1/demo"), 0, 1},
        {"full URL on another origin is refused", service.origin(), elsewhere.origin() + QStringLiteral("/s/v1/demo"),
         -1, 0},
        {"plain http base is refused", QStringLiteral("http://127.0.0.1:1"), QStringLiteral("/s/v1/demo"), -1, 0},
        {"base that is no URL", QStringLiteral("::not a url::"), QStringLiteral("/s/v1/demo"), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        domains.active = c.base;
        auto answer = finishWithin(HttpUtils::instance().post(c.path));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, c.code) << answer->message.toStdString();
        if (c.code == -1) {
            // Every local refusal carries this fixed message prefix.
            EXPECT_TRUE(answer->message.startsWith(QStringLiteral("请求失败: ")));
        }
        EXPECT_EQ(static_cast<int>(service.received().size()), c.serviceRequests);
    }
    // Over all rows, the foreign origin was never contacted.
    EXPECT_TRUE(elsewhere.received().empty());
}

TEST_F(ApiClient, WithoutADomainManagerTheOriginComesFromTheSettings)
{
    // With no manager registered, the origin comes from the `api.origin` setting written below.
    auto noManager = registerNone<ServiceDomains>();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(writeTestSettings(path, {{"api.origin", service.origin().toStdString()}}));
    ASSERT_TRUE(AppSettings::instance().load(path));
    service.script(QStringLiteral("/s/v1/demo"), {ServiceReply::httpError(503)});
    auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    // Reloads the normal settings before any ASSERT can return early, so later tests do not
    // inherit the temporary file.
    AppSettings::instance().load(AppSettings::settingsFilePath());
    ASSERT_TRUE(answer.has_value());
    // A single request with -1005: without a manager a 503 is neither diagnosed nor repeated.
    EXPECT_EQ(answer->code, -1005);
    EXPECT_EQ(service.received().size(), 1u);
}

// Fixture that writes test files into a temporary directory removed with the fixture.
class Upload : public ApiClient {
protected:
    QString fileAt(const QString &name, const QByteArray &content)
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        // EXPECT, not ASSERT: gtest's ASSERT macros only work in functions returning void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(Upload, SendsTheBareFileNameAndDecryptsTheAnswer)
{
    // A file whose name carries a Windows path: only "b.png" may reach the service.
    const QString path = fileAt(QStringLiteral("C:\\a\\b.png"), QByteArray("\x89PNG-bytes", 10));
    const QString answerTs = QStringLiteral("1700000000888888");
    ServiceReply ok = ServiceReply::ok(Json::parse(R"({"fileUrl":"https://cdn.example/b.png"})"));
    ok.timestamp = answerTs;
    // A copy of the success reply that differs only in carrying code 200.
    ServiceReply with200 = ok;
    with200.code = 200;
    struct Case {
        const char *name;
        ServiceReply reply;
        qint64 code;
        std::optional<QString> timestamp;
    };
    const Case cases[] = {
        {"code 0", ok, 0, answerTs},
        {"code 200 is a success with its data", with200, 200, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        service.script(QStringLiteral("/s/v1/file/upload"), {c.reply});
        auto answer = finishWithin(HttpUtils::instance().upload(path));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code, c.code) << answer->message.toStdString();
        ASSERT_TRUE(answer->data.has_value());
        EXPECT_EQ((*answer->data)["fileUrl"], "https://cdn.example/b.png");
        EXPECT_EQ(answer->timestamp, c.timestamp);

        auto received = service.received(QStringLiteral("/s/v1/file/upload"));
        ASSERT_EQ(received.size(), 1u);
        const FakeRequest &raw = received[0].raw;
        const QByteArray contentType = raw.headers.value("content-type");
        // The upload is multipart form data and has a generated boundary.
        ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.toStdString();
        EXPECT_EQ(received[0].authorization, QStringLiteral("user-token-1234"));
        EXPECT_EQ(received[0].timestamp.size(), 16);
        // The part carries only the last name segment, "b.png".
        EXPECT_TRUE(raw.body.contains("Content-Disposition: form-data; name=\"file\"; filename=\"b.png\"\r\n"));
        EXPECT_TRUE(raw.body.contains("Content-Type: image/png\r\n"));
        EXPECT_TRUE(raw.body.contains(QByteArray("\x89PNG-bytes", 10)));
        // No trace of the Windows drive appears anywhere in the body.
        EXPECT_FALSE(raw.body.contains("C:"));
    }
}

TEST_F(Upload, FailuresAndUnknownTypes)
{
    // An extension with no known type: the part is sent as application/octet-stream.
    const QString odd = fileAt(QStringLiteral("notes.zzqx"), "x");
    // The service's own code and message come back unchanged, with no data.
    service.script(QStringLiteral("/s/v1/file/upload"), {ServiceReply::withCode(4001, QStringLiteral("太大"))});
    auto refused = finishWithin(HttpUtils::instance().upload(odd));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, 4001);
    EXPECT_EQ(refused->message, QStringLiteral("太大"));
    EXPECT_FALSE(refused->data.has_value());
    EXPECT_TRUE(service.received()[0].raw.body.contains("Content-Type: application/octet-stream\r\n"));

    // A file that does not exist fails with -1 before any request. The service count stays 1.
    auto missing = finishWithin(HttpUtils::instance().upload(dir.filePath(QStringLiteral("gone.png"))));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, -1);
    EXPECT_EQ(service.received().size(), 1u);

    // A 503 came from a server that may have taken the file: it is not sent again.
    domains.switchTo = service.origin();
    // Two replies are queued. The 503 call uses only the first, and the second is left for the
    // repeated upload further down.
    service.script(QStringLiteral("/s/v1/file/upload"),
                   {ServiceReply::httpError(503), ServiceReply::ok(Json::object())});
    auto answered = finishWithin(HttpUtils::instance().upload(odd));
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->code, -1005);
    ASSERT_EQ(domains.diagnoses.size(), 1u);
    EXPECT_EQ(domains.diagnoses[0].message, QStringLiteral("source=upload;stage=request;type=http;code=503"));
    // One more request in total, so the 503 was not repeated.
    EXPECT_EQ(service.received().size(), 2u);

    // A refused connection: no server saw the file, so it goes to the new origin.
    domains.active = FakeService::refusingOrigin();
    ASSERT_FALSE(domains.active.isEmpty());
    domains.diagnoses.clear();
    auto repeated = finishWithin(HttpUtils::instance().upload(odd));
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->code, 0);
    ASSERT_EQ(domains.diagnoses.size(), 1u);
    EXPECT_EQ(domains.diagnoses[0].message, QStringLiteral("source=upload;stage=request;type=socket;code=111"));
    EXPECT_TRUE(domains.diagnoses[0].canShowBlocked);
    // The repeat reached the service and consumed the queued success reply, hence code 0 and a
    // third request.
    EXPECT_EQ(service.received().size(), 3u);
}

} // namespace

// The node authentication client against the fake node: the signature and the
// byte-exact query, the paths of direct and other lines, the close rules,
// answers that are not objects, masked log boxes, the node's certificate and
// the time limits; and the proxy core accepting the node's configuration.

#include "fakes/fake_node.h"
#include "fakes/tls_identity.h"
#include "network/api_test_support.h"
#include "vpn/xray_auth_client.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// Account part of the user id. The client sends it as kUid, then "_", then the device uuid that
// SetUp reads, as the "userid" checks below expect.
const QString kUid = QStringLiteral("u42");
// Passed to fetchConfig and expected back unchanged in the "expire" query value.
const QString kExpire = QStringLiteral("1735689600");
// ManualClock's start: 1 700 000 000 s after the epoch.
const QString kTs = QStringLiteral("1700000000");

// A finished fetch sets exactly one of the two fields: the answer if the task returned, the error
// if it threw XrayAuthError.
struct Outcome {
    std::optional<Json> answer;
    std::optional<XrayAuthError> error;
};

// Turns a throwing task into a value the tests can inspect. Only XrayAuthError is caught, so any
// other exception still leaves the task.
QCoro::Task<Outcome> attempt(QCoro::Task<Json> task)
{
    Outcome out;
    try {
        out.answer = co_await std::move(task);
    } catch (const XrayAuthError &e) {
        out.error = e;
    }
    co_return out;
}

// Keeps the query entries in wire order and keeps duplicates. Comparing the result to a list
// checks both the key set and the order the client sent.
QStringList keysOf(const FakeNode::Call &call)
{
    QStringList keys;
    for (const auto &entry : call.query)
        keys << entry.first;
    return keys;
}

// ManualClock is installed before the client exists. Because of this, "ts" is always kTs and time
// limits fire only when a test advances the clock.
class NodeAuth : public ::testing::Test {
protected:
    // The device uuid is read the same way the client reads it, so tests can build the expected
    // "userid" from it.
    void SetUp() override
    {
        ASSERT_TRUE(node.start());
        uuid = runSync(DeviceUtils::getUuid());
        ASSERT_FALSE(uuid.isEmpty());
    }

    // If the task does not end, finishWithin gives an empty optional. The test then fails here,
    // and an empty Outcome comes back, so the caller's ASSERT on answer or error fails instead of
    // dereferencing nothing.
    Outcome fetch(XrayAuthClient &with, FakeNode &at, std::optional<qint64> directLine, const QString &uid = kUid,
                  const QString &expire = kExpire)
    {
        auto out = finishWithin(
            attempt(with.fetchConfig(at.baseUrl(), directLine, expire, at.port(), at.salt(), uid, at.token())));
        EXPECT_TRUE(out.has_value()) << "fetchConfig did not end";
        return out.value_or(Outcome{});
    }
    Outcome fetch(std::optional<qint64> directLine) { return fetch(client, node, directLine); }

    // closeClient yields nothing, so it is wrapped in a task that returns true. finishWithin can
    // then be asserted. What the close did is read afterwards from the node's calls and from the
    // log.
    void close(const std::optional<QString> &nodeId, const std::optional<QString> &userId)
    {
        ASSERT_TRUE(finishWithin(
            [](XrayAuthClient &c, std::optional<QString> id, std::optional<QString> user) -> QCoro::Task<bool> {
                co_await c.closeClient(std::move(id), std::move(user));
                co_return true;
            }(client, nodeId, userId)));
    }

    ManualClock clock;
    ScopedClock clockScope{clock};
    ScopedMemoryStore store{true};
    ScopedFixedIdentity identity;
    FakeNode node;
    // Shared by a test's fetches and closes. The close URL it remembers comes from its latest
    // fetch.
    XrayAuthClient client;
    QString uuid;
};

// signingText sorts the pairs by key and then appends "&salt=" and the raw salt. The sorting holds
// whatever the order of `params`: "expire" and "id" both land between "clientver" and "os". sign
// must give the fixed 32-hex-digit string for that text.
TEST(NodeAuthSigning, KnownVectors)
{
    const QString salt = QStringLiteral("Salt+Ω/01234");
    const XrayAuthClient::Params head{{QStringLiteral("userid"), QStringLiteral("u42_dev-uuid-1")},
                                      {QStringLiteral("os"), QStringLiteral("windows")},
                                      {QStringLiteral("clientver"), QStringLiteral("1.12.1")},
                                      {QStringLiteral("ts"), QStringLiteral("1700000000")}};
    struct Case {
        const char *name;
        std::pair<QString, QString> last;
        QString text;
        QString md5;
    };
    const Case cases[] = {
        {"auth",
         {QStringLiteral("expire"), QStringLiteral("1735689600")},
         QStringLiteral(
             "clientver=1.12.1&expire=1735689600&os=windows&ts=1700000000&userid=u42_dev-uuid-1&salt=Salt+Ω/01234"),
         QStringLiteral("fd0cdfb20ce304c72123835eb9880df6")},
        {"clientclose",
         {QStringLiteral("id"), QStringLiteral("conn-7")},
         QStringLiteral("clientver=1.12.1&id=conn-7&os=windows&ts=1700000000&userid=u42_dev-uuid-1&salt=Salt+Ω/01234"),
         QStringLiteral("b4eb5210f3953f84dc4fb91008523d4d")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of the shared head, so each case adds only its own last pair.
        XrayAuthClient::Params params = head;
        params.push_back(c.last);
        EXPECT_EQ(XrayAuthClient::signingText(params, salt), c.text);
        EXPECT_EQ(XrayAuthClient::sign(params, salt), c.md5);
    }

    // Each value encoded on its own: "+", blanks, "&", "=", "/" and non-ASCII
    // never reach the wire as they are.
    const XrayAuthClient::Params odd{{QStringLiteral("userid"), QStringLiteral("a+b c&d=é/~_.-")},
                                     {QStringLiteral("os"), QStringLiteral("windows")}};
    // Unlike the signing text, the query keeps insertion order (userid before os). "~_.-" stay as
    // they are, and "é" becomes its UTF-8 bytes, %C3%A9.
    const QString query = QStringLiteral("userid=a%2Bb%20c%26d%3D%C3%A9%2F~_.-&os=windows");
    EXPECT_EQ(XrayAuthClient::encodeQuery(odd), query);
    // The path is joined to the base's "/v2". The escapes built by encodeQuery must come out of
    // toEncoded unchanged, not encoded a second time.
    EXPECT_EQ(XrayAuthClient::requestUrl(QStringLiteral("https://127.0.0.1:9/v2"), QStringLiteral("/auth/1"), odd)
                  .toEncoded(),
              ("https://127.0.0.1:9/v2/auth/1?" + query).toUtf8());
}

// Only a direct line of 1 uses the bare "/v2/auth" path. Any other value, and a missing one, adds
// "/20443". The close path takes the same suffix.
TEST_F(NodeAuth, PathsFollowTheDirectLineAndQueriesTheirEndpoint)
{
    struct Case {
        const char *name;
        std::optional<qint64> directLine;
        QString suffix;
    };
    const Case cases[] = {
        {"direct line 1", 1, QString()},
        {"0", 0, QStringLiteral("/20443")},
        {"2", 2, QStringLiteral("/20443")},
        {"missing", std::nullopt, QStringLiteral("/20443")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode at;
        ASSERT_TRUE(at.start());
        // The fake is told the case is direct exactly when no suffix is expected.
        at.setDirectLine(c.suffix.isEmpty());
        // A new client per case, so the close URL checked below can only come from this case's
        // fetch.
        XrayAuthClient fresh;
        const Outcome out = fetch(fresh, at, c.directLine);
        ASSERT_TRUE(out.answer.has_value()) << (out.error ? out.error->what() : "");
        EXPECT_EQ(out.answer->value("id", ""), "conn-1");
        EXPECT_TRUE(out.answer->contains("config"));

        ASSERT_EQ(at.authCalls().size(), 1u);
        const FakeNode::Call &auth = at.authCalls()[0];
        EXPECT_EQ(auth.path, QStringLiteral("/v2/auth") + c.suffix);
        // Wire order is insertion order with "sign" last. This differs from the sorted order used
        // for signing.
        EXPECT_EQ(keysOf(auth), QStringList({"userid", "os", "clientver", "ts", "expire", "sign"}));
        EXPECT_EQ(auth.value("userid"), kUid + QLatin1Char('_') + uuid);
        EXPECT_EQ(auth.value("os"), "windows");
        EXPECT_EQ(auth.value("clientver"), "1.12.1");
        EXPECT_EQ(auth.value("ts"), kTs);
        EXPECT_EQ(auth.value("expire"), kExpire);
        EXPECT_TRUE(auth.signatureValid);
        // The node's token must reach it unchanged, as raw bytes.
        EXPECT_EQ(auth.token, at.token().toUtf8());
        // The close URL comes from the latest fetch: that node's base, "/clientclose", and the
        // same suffix as the auth path.
        EXPECT_EQ(fresh.clientCloseUrlString(), at.baseUrl() + QStringLiteral("/clientclose") + c.suffix);

        ASSERT_TRUE(finishWithin([](XrayAuthClient &client) -> QCoro::Task<bool> {
            co_await client.closeClient(QStringLiteral("conn-1"), kUid);
            co_return true;
        }(fresh)));
        ASSERT_EQ(at.closeCalls().size(), 1u);
        const FakeNode::Call &closed = at.closeCalls()[0];
        EXPECT_EQ(closed.path, QStringLiteral("/v2/clientclose") + c.suffix);
        EXPECT_EQ(keysOf(closed), QStringList({"userid", "os", "clientver", "ts", "id", "sign"}));
        EXPECT_EQ(closed.value("id"), "conn-1");
        EXPECT_TRUE(closed.signatureValid);
        EXPECT_EQ(closed.token, at.token().toUtf8());
    }
}

// The user id and expire carry reserved characters. The raw query must encode a blank as %20,
// never "+", while the node still decodes the same values and accepts the signature.
TEST_F(NodeAuth, QueryIsByteExactOnTheWire)
{
    const QString uid = QStringLiteral("a+b c&d=é");
    const QString expire = QStringLiteral("1 2+3");
    const Outcome out = fetch(client, node, 0, uid, expire);
    ASSERT_TRUE(out.answer.has_value());
    ASSERT_EQ(node.authCalls().size(), 1u);
    const FakeNode::Call &call = node.authCalls()[0];
    EXPECT_TRUE(call.signatureValid);
    EXPECT_EQ(call.value("userid"), uid + QLatin1Char('_') + uuid);
    EXPECT_EQ(call.value("expire"), expire);
    // Worked: "a+b c&d=é" becomes "a%2Bb%20c%26d%3D%C3%A9". The joining "_" stays plain, the uuid
    // is encoded on its own, and "1 2+3" becomes "1%202%2B3". The sign is what the fake computes
    // from the decoded values.
    const QString expected =
        QStringLiteral("userid=a%2Bb%20c%26d%3D%C3%A9_") + QString::fromLatin1(QUrl::toPercentEncoding(uuid)) +
        QStringLiteral("&os=windows&clientver=1.12.1&ts=") + kTs + QStringLiteral("&expire=1%202%2B3&sign=") +
        FakeNode::expectedSignature(call, false, node.salt());
    EXPECT_EQ(call.rawQuery, expected);
}

// Before any fetch, no close URL is known, so nothing is sent. After a fetch, a null or empty user
// id still stops the close. Each skipped close logs one line.
TEST_F(NodeAuth, CloseSendsNothingWithoutUserOrBeforeAnyAuth)
{
    // Captures for the whole test, so both skipped closes are counted.
    LogCapture log;
    close(QStringLiteral("conn-1"), kUid);
    EXPECT_TRUE(node.server().requests().empty());
    EXPECT_EQ(client.clientCloseUrlString(), QString());

    ASSERT_TRUE(fetch(0).answer.has_value());
    close(QStringLiteral("conn-1"), std::nullopt);
    close(QStringLiteral("conn-1"), QString());
    EXPECT_TRUE(node.closeCalls().empty());
    EXPECT_EQ(log.count(QStringLiteral("closeClient: userId is null")), 2);

    // Without a node-side id the close still goes, with an empty "id".
    close(std::nullopt, kUid);
    ASSERT_EQ(node.closeCalls().size(), 1u);
    EXPECT_TRUE(node.closeCalls()[0].has("id"));
    EXPECT_EQ(node.closeCalls()[0].value("id"), QString());
    EXPECT_TRUE(node.closeCalls()[0].signatureValid);
}

// The close URL follows the latest fetch even if that fetch failed. Here it is the stopped node's
// base with no suffix, since its direct line is 1.
TEST_F(NodeAuth, RemembersTheLastNodeAlsoWhenItFails)
{
    ASSERT_TRUE(fetch(0).answer.has_value());
    FakeNode gone;
    ASSERT_TRUE(gone.start());
    gone.setDirectLine(true);
    const QString goneBase = gone.baseUrl();
    // Stopped after its base URL is read, so the address is known but nothing answers there.
    gone.stop();
    const Outcome out = fetch(client, gone, 1);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(client.clientCloseUrlString(), goneBase + QStringLiteral("/clientclose"));
}

// Bodies that are not a JSON object fail with one fixed message and no transport failure. A JSON
// string holding object text is not unwrapped. Non-2xx statuses fail as badResponse carrying the
// status and are logged. This includes 302, which is not followed.
TEST_F(NodeAuth, AnswersThatAreNotObjectsAndFailedStatuses)
{
    // Reuses the JSON reply but changes its content type, so the body goes out as plain text.
    auto text = [](const QByteArray &body) {
        FakeReply reply = FakeReply::json(body);
        reply.contentType = "text/plain";
        return reply;
    };
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<int> status; // a transport failure with this status
    };
    const Case cases[] = {
        {"a list", FakeReply::json("[]"), std::nullopt},
        {"plain text", text("not json"), std::nullopt},
        {"an empty body", text(""), std::nullopt},
        {"a JSON text holding an object", FakeReply::json(R"("{\"config\":{}}")"), std::nullopt},
        {"a number", FakeReply::json("42"), std::nullopt},
        {"status 500", FakeReply::json(R"({"code":1})", 500), 500},
        {"status 302", FakeReply::json("{}", 302), 302},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case, so the log checks see only this case's lines.
        LogCapture log;
        node.setAuthReply(c.reply);
        const Outcome out = fetch(0);
        ASSERT_TRUE(out.error.has_value());
        EXPECT_FALSE(out.answer.has_value());
        if (c.status) {
            ASSERT_TRUE(out.error->failure().has_value());
            EXPECT_EQ(out.error->failure()->kind, TransportKind::badResponse);
            EXPECT_EQ(out.error->failure()->httpStatus(), c.status);
            EXPECT_TRUE(log.has(QStringLiteral("│ Status: ") + QString::number(*c.status)));
            EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[XrayAuthClient] 请求异常: ")));
        } else {
            EXPECT_STREQ(out.error->what(), "Xray auth response is not a JSON object");
            EXPECT_FALSE(out.error->failure().has_value());
            EXPECT_FALSE(out.error->isTimeout());
        }
    }

    // A close that fails is logged and swallowed.
    LogCapture log;
    node.server().on(QStringLiteral("/v2/clientclose/20443"),
                     [](const FakeRequest &) { return FakeReply::json("{}", 503); });
    // close asserts that the task returned true, so the failed close must not throw.
    close(QStringLiteral("conn-1"), kUid);
    EXPECT_TRUE(log.has(QStringLiteral("│ Status: 503")));
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[XrayAuthClient] 请求异常: ")));
}

// A token of eight characters is hidden entirely. A longer one keeps its first and last four:
// "abcd0123456789ABwxyz" becomes "abcd****wxyz". The salt follows the same rule,
// "SALT-very-secret-9876" becomes "SALT****9876", and the whole config body shows as ****.
TEST_F(NodeAuth, LogBoxesMaskTokenSaltAndConfig)
{
    struct Case {
        const char *name;
        QString token;
        QString shown;
    };
    const Case cases[] = {
        {"eight characters", QStringLiteral("abcdefgh"), QStringLiteral("****")},
        {"twenty characters", QStringLiteral("abcd0123456789ABwxyz"), QStringLiteral("abcd****wxyz")},
    };
    const QString salt = QStringLiteral("SALT-very-secret-9876");
    node.setSalt(salt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        node.setToken(c.token);
        XrayAuthClient fresh;
        LogCapture log;
        const Outcome out = fetch(fresh, node, 0);
        ASSERT_TRUE(out.answer.has_value());
        const FakeNode::Call &call = node.authCalls().back();
        const QString url = node.baseUrl() + QStringLiteral("/auth/20443?") + call.rawQuery;

        QStringList request{
            QStringLiteral("┌──────────────── XrayAuth Request ────────────────"),
            QStringLiteral("│ Method: GET"),
            QStringLiteral("│ URL: ") + url,
            QStringLiteral("│ Headers:"),
            QStringLiteral("│   x-token: ") + c.shown,
            QStringLiteral("│ Query:"),
            QStringLiteral("│   {"),
        };
        // One line per query entry in wire order. "sign" comes last, so it is the only entry
        // without a trailing comma.
        for (const auto &[key, value] : call.query)
            request << QStringLiteral("│     \"%1\": \"%2\"").arg(key, value) +
                           (key == QStringLiteral("sign") ? QString() : QStringLiteral(","));
        request << QStringLiteral("│   }") << QStringLiteral("└──────────────────────────────────────────────────");
        // The node is shared across cases, so the id is "conn-" plus the number of auth calls so
        // far: 1, then 2.
        const QStringList response{
            QStringLiteral("┌──────────────── XrayAuth Response ───────────────"),
            QStringLiteral("│ Status: 200"),
            QStringLiteral("│ URL: ") + url,
            QStringLiteral("│ Body:"),
            QStringLiteral("│   {"),
            QStringLiteral("│     \"code\": 0,"),
            QStringLiteral("│     \"msg\": \"success\","),
            QStringLiteral("│     \"id\": \"conn-%1\",").arg(node.authCalls().size()),
            QStringLiteral("│     \"address\": \"127.0.0.1\","),
            QStringLiteral("│     \"port\": 20443,"),
            QStringLiteral("│     \"config\": ****"),
            QStringLiteral("│   }"),
            QStringLiteral("└──────────────────────────────────────────────────"),
        };
        // Each box is found by its header line and compared line by line from there. Other log
        // lines may come before or after it.
        const qsizetype top = log.lines.indexOf(request.first());
        ASSERT_GE(top, 0);
        EXPECT_EQ(log.lines.mid(top, request.size()), request);
        const qsizetype answerTop = log.lines.indexOf(response.first());
        ASSERT_GE(answerTop, 0);
        EXPECT_EQ(log.lines.mid(answerTop, response.size()), response);

        // The signing text is logged with the salt masked, in sorted key order.
        EXPECT_TRUE(log.has(QStringLiteral("buildSign ------ clientver=1.12.1&expire=") + kExpire +
                            QStringLiteral("&os=windows&ts=") + kTs + QStringLiteral("&userid=") + kUid +
                            QLatin1Char('_') + uuid + QStringLiteral("&salt=SALT****9876")));
        EXPECT_FALSE(log.anyContains(salt));
        EXPECT_FALSE(log.anyContains(QStringLiteral("very-secret")));
        EXPECT_FALSE(log.anyContains(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"))); // the config's user
        if (c.token.size() > 8) {
            EXPECT_FALSE(log.anyContains(c.token));
        }
    }
}

// The certificate comes from an authority the client does not trust. The fetch fails as
// badCertificate, and the fake records no auth call, so no request got through.
TEST_F(NodeAuth, UntrustedNodeCertificateFails)
{
    FakeNode stranger(TlsIdentity::make(QStringLiteral("Unknown Authority"), 30));
    ASSERT_TRUE(stranger.start());
    const Outcome out = fetch(client, stranger, 0);
    ASSERT_TRUE(out.error.has_value());
    ASSERT_TRUE(out.error->failure().has_value());
    EXPECT_EQ(out.error->failure()->kind, TransportKind::badCertificate);
    EXPECT_TRUE(stranger.authCalls().empty());
}

// The reply is held forever. After 4999 ms the fetch is still open, and one more millisecond ends
// it, so the limit is exactly 5000 ms of manual time.
TEST_F(NodeAuth, SilentNodeEndsAfterFiveSeconds)
{
    FakeReply held;
    held.hold = true;
    node.setAuthReply(held);
    Pending<Outcome> done(
        attempt(client.fetchConfig(node.baseUrl(), 0, kExpire, node.port(), node.salt(), kUid, node.token())));
    // Waiting until the request has reached the node makes the clock move only after the request
    // is out.
    ASSERT_TRUE(waitUntil([&] { return node.authCalls().size() == 1; }));
    spin(50);
    clock.advance(4999ms);
    spin(50);
    EXPECT_FALSE(done.done());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return done.done(); }));
    const Outcome out = waitFor(done);
    ASSERT_TRUE(out.error.has_value());
    EXPECT_TRUE(out.error->isTimeout());
    // A GET has no body whose end the client sees go out, so the silence
    // counts against the send or the receive limit: both are 5 s.
    const TransportKind kind = out.error->failure()->kind;
    EXPECT_TRUE(kind == TransportKind::sendTimeout || kind == TransportKind::receiveTimeout);
}

// The token is cancelled before the call. The fetch fails as a cancel and no request reaches the
// node.
TEST_F(NodeAuth, CancelledRequestFailsAsCancel)
{
    vrel::async::CancelToken token;
    token.cancel(QStringLiteral("用户取消"));
    auto out = finishWithin(
        attempt(client.fetchConfig(node.baseUrl(), 0, kExpire, node.port(), node.salt(), kUid, node.token(), token)));
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->error.has_value());
    EXPECT_TRUE(out->error->isCancel());
    EXPECT_TRUE(node.authCalls().empty());
}

// The configuration the node gives, as the client received it, is one the
// proxy core accepts.
TEST_F(NodeAuth, ProxyCoreAcceptsTheNodesConfiguration)
{
    // Needs the v2ray binary on the PATH. Without it the test is skipped, not failed.
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    const Outcome out = fetch(0);
    ASSERT_TRUE(out.answer.has_value());
    ASSERT_TRUE(out.answer->contains("config"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the config to a file, truncating any earlier one, and runs "v2ray -test -config". It
    // passes only on a normal exit with code 0 and "Configuration OK" on standard output.
    auto check = [&](const Json &config) {
        const QString path = dir.filePath(QStringLiteral("config.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(config.dump()));
        file.close();
        QProcess core;
        core.start(v2ray, {QStringLiteral("-test"), QStringLiteral("-config"), path});
        EXPECT_TRUE(core.waitForFinished(30000));
        return core.exitStatus() == QProcess::NormalExit && core.exitCode() == 0 &&
               core.readAllStandardOutput().contains("Configuration OK");
    };
    EXPECT_TRUE(check((*out.answer)["config"]));
    // The check itself tells a broken document.
    Json broken = (*out.answer)["config"];
    // Only the first inbound's port type changes, so a rejection can come only from that field.
    broken["inbounds"][0]["port"] = "not a port";
    EXPECT_FALSE(check(broken));
}

} // namespace

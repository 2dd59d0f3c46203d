// The demo service in this process: a restart keeps its authority, its port,
// its accounts and its orders; an unreadable state is set aside; one line per
// answer; the store's packages and its own payment page; refunds and their
// review page.

#include "demo_service.h"
#include "features_shared/message/message_models.h"
#include "models/vip_order_info.h"
#include "models/vip_pay_info.h"
#include "models/vip_sku_model.h"
#include "support/outside_hosts.h"
#include "utils/app_settings.h"
#include "vrel_async/clock.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using Json = nlohmann::ordered_json;

namespace {

// Gives the whole file, or an empty array when it cannot be opened, so a missing authority or
// state file shows up as an empty value in the comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one exchange produced. Status 0 means the reply never finished within the wait, and every
// other field then stays at its default; a body that is not JSON leaves envelope as a discarded
// value.
struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    Json envelope;
    // Null when the envelope has no data member or its text does not decrypt under the timestamp
    // the answer carries; discarded when the decrypted text is not JSON.
    Json data; // the envelope's data, decrypted
};

// The time of a request: the process's clock, which the service checks
// timestamps against (a test's manual clock moves both).
QString timestampNow()
{
    // Microseconds since the epoch, as decimal text; the free-trial tests rely on this following
    // their manual clock, so their requests fall inside the service's window.
    return QString::number(vrel::async::Clock::instance().epochMicros());
}

// A client that trusts nothing but the demo service's authority.
class DemoClient {
public:
    // Each test builds its client after start(), so the origin and the authority file read here
    // are those of the running service; only the CA list of the default TLS configuration is
    // replaced.
    explicit DemoClient(const DemoService &service) : _origin(service.origin())
    {
        _tls = QSslConfiguration::defaultConfiguration();
        _tls.setCaCertificates(QSslCertificate::fromPath(service.authorityFile()));
    }

    // Even a GET goes through _send, so it carries the JSON content type and a timestamp header,
    // with an empty body and no token.
    Answer get(const QString &path) { return _send("GET", path, {}, {}, timestampNow()); }

    // A POST of a form, as a browser sends one.
    Answer postForm(const QString &path, const QByteArray &form)
    {
        // The form is sent as given, under the same headers as every other _send request, the JSON
        // content type and a timestamp included.
        return _send("POST", path, form, {}, timestampNow());
    }

    // A plain JSON POST without a token.
    Answer post(const QString &path, const Json &plain)
    {
        // The JSON goes readable, not encrypted; the reports test expects code 0 for it on the
        // report paths.
        return _send("POST", path, QByteArray::fromStdString(plain.dump()), {}, timestampNow());
    }

    // A request over the encrypted envelope (POST unless told).
    Answer call(const QString &path, const Json &plain = Json::object(), const QByteArray &token = {},
                const QByteArray &method = "POST")
    {
        // The timestamp is read once and used both as the encryption key and in the header,
        // because the service decrypts under the header's timestamp; two reads of the clock could
        // differ and the body would no longer decrypt.
        const QString timestamp = timestampNow();
        const QByteArray body = FakeService::encrypt(QByteArray::fromStdString(plain.dump()), timestamp);
        return _send(method, path, body, token, timestamp);
    }

    // A POST of `body` as it is, under `timestamp`.
    Answer send(const QString &path, const QByteArray &body, const QByteArray &token, const QString &timestamp)
    {
        // Lets a test pair any body with any timestamp, which is how the strictness test builds
        // the requests it expects refused.
        return _send("POST", path, body, token, timestamp);
    }

    // A PUT of a file to an upload address, with the headers its grant names.
    Answer put(const QString &url, const Json &headers, const QByteArray &body)
    {
        // Unlike _send, no content type, timestamp or token is added: only the grant's own headers
        // go with the upload, and each of their values must be a JSON string or get<std::string>
        // throws.
        QNetworkRequest request{QUrl(url)};
        for (const auto &[name, value] : headers.items())
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>()));
        return _exchange(request, "PUT", body);
    }

private:
    Answer _send(const QByteArray &method, const QString &path, const QByteArray &body, const QByteArray &token,
                 const QString &timestamp)
    {
        // The origin carries no trailing slash and every path starts with one, so concatenation
        // gives the full URL; a path may bring its own query string.
        QNetworkRequest request(QUrl(_origin + path));
        request.setRawHeader("Content-Type", "application/json");
        // The header is set on every request, GETs and forms too; the clock test shows a plain
        // path still checks a timestamp it is sent.
        request.setRawHeader("timestamp", timestamp.toLatin1());
        // An empty token sends no Authorization header at all; the service answers 4003 on the
        // paths that need a login.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", token);
        return _exchange(request, method, body);
    }

    Answer _exchange(QNetworkRequest request, const QByteArray &method, const QByteArray &body)
    {
        // Applied here rather than in _send so that PUTs to an upload address trust the same
        // authority as the API calls.
        request.setSslConfiguration(_tls);
        // The reply is owned here and deleted on return; sendCustomRequest lets every verb, PUT
        // and a GET with a body included, share this one path.
        std::unique_ptr<QNetworkReply> reply(_network.sendCustomRequest(request, method, body));
        Answer answer;
        // qWaitFor runs the event loop, which the network manager needs to progress; after ten
        // seconds the reply is abandoned and the default Answer, status 0, is returned.
        if (!QTest::qWaitFor([&reply] { return reply->isFinished(); }, 10000))
            return answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        answer.body = reply->readAll();
        // Parsed without exceptions: an HTML page or empty body leaves a discarded value, which
        // codeOf reads as -1.
        answer.envelope = Json::parse(answer.body.toStdString(), nullptr, false);
        if (answer.envelope.is_object() && answer.envelope.contains("data")) {
            // The answer's data is decrypted under the timestamp the answer itself carries, not
            // under the one the request sent.
            const QString answerTs = QString::fromStdString(answer.envelope.value("timestamp", std::string()));
            // data must be a JSON string at this point; any other type would make get<std::string>
            // throw out of the test.
            const QByteArray data = QByteArray::fromStdString(answer.envelope["data"].get<std::string>());
            // When decryption gives nothing, data stays null.
            if (auto plain = FakeService::decrypt(data, answerTs))
                answer.data = Json::parse(plain->toStdString(), nullptr, false);
        }
        return answer;
    }

    // Scheme, host and port of the service, to which every path is appended.
    QString _origin;
    QSslConfiguration _tls;
    // One network manager per client; its replies are waited for one at a time in _exchange.
    QNetworkAccessManager _network;
};

// -1 stands for no JSON object at all, as with a timed-out reply or an HTML page, and also for an
// object without a code.
qint64 codeOf(const Answer &answer)
{
    return answer.envelope.is_object() ? answer.envelope.value("code", qint64(-1)) : -1;
}

// Two services run on one data folder in turn: the first is destroyed at the end of the block
// before the second starts, so the second knows the port, the authority and the guest only from
// what the first left in the folder.
TEST(DemoService, RestartKeepsAuthorityPortAndAccounts)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    const Json device = {{"deviceId", "device-1"}, {"os", 3}, {"model", "Demo Box"}};
    QByteArray token;
    std::string uid;
    QString origin;
    QByteArray authority;
    {
        DemoService service(folder);
        QString error;
        // Port 0 lets the first run pick a free port; the second run passes 0 as well and is
        // expected to take the saved one again.
        ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
        origin = service.origin();
        authority = readAll(service.authorityFile());
        ASSERT_FALSE(authority.isEmpty());
        DemoClient client(service);
        // An init with a device map and no token makes a guest; its uid is kept to check the
        // device record after the restart.
        const Answer init = client.call(QStringLiteral("/s/v1/init"), device);
        ASSERT_EQ(codeOf(init), 0) << init.body.toStdString();
        token = QByteArray::fromStdString(init.data.value("token", std::string()));
        uid = init.data["userInfo"].value("uid", std::string());
        ASSERT_FALSE(token.isEmpty());
        EXPECT_EQ(init.data["userInfo"].value("tourist", 0), 1);
    }

    DemoService service(folder);
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    EXPECT_EQ(service.origin(), origin) << "the port of the last run is taken again";
    EXPECT_EQ(readAll(service.authorityFile()), authority) << "the authority is kept";
    DemoClient client(service);

    // The first run's token alone must find the same uid after the restart.
    const Answer info = client.call(QStringLiteral("/s/v1/user/info"), Json::object(), token);
    ASSERT_EQ(codeOf(info), 0) << info.body.toStdString();
    EXPECT_EQ(info.data["userInfo"].value("uid", std::string()), uid);
    // An init under a known token answers that token instead of making a guest, so guestsCreated
    // stays at 1 across both runs.
    const Answer again = client.call(QStringLiteral("/s/v1/init"), device, token);
    EXPECT_EQ(again.data.value("token", std::string()), token.toStdString()) << "the same account, no new guest";
    EXPECT_EQ(service.bootstrap().guestsCreated(), 1);
    // The device is kept under its deviceId with exactly the owner's uid and the os and model of
    // the init body; deviceId itself is the key, not a field.
    EXPECT_EQ(service.bootstrap().device(QStringLiteral("device-1")),
              (Json{{"uid", uid}, {"os", 3}, {"model", "Demo Box"}}));
    // An unknown token gets 4003, the same code a missing token gets.
    EXPECT_EQ(codeOf(client.call(QStringLiteral("/s/v1/user/info"), Json::object(), "unknown-token")), 4003);
}

// One origin answers the health path, the domain list, the API and the 404; the request log is
// compared line by line at the end.
TEST(DemoService, ServesEverythingTheClientAsksOfTheServiceOnOneOrigin)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QStringList lines;
    // Lines keep their leading time here; the loop below checks it and strips it.
    service.setRequestLog([&lines](const QString &line) { lines.append(line); });
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);

    EXPECT_EQ(client.get(QStringLiteral("/heath")).status, 200);
    // The query is dropped from the logged path, as the expected lines show; the list names this
    // one origin for both api and h5.
    const Answer list = client.get(QStringLiteral("/domains/service-domains.txt?v=1"));
    EXPECT_EQ(list.envelope,
              (Json::array({{{"api", service.origin().toStdString()}, {"h5", service.origin().toStdString()}}})));
    // Without a known token only /s/v1/init answers; its guest token opens the rest.
    EXPECT_EQ(codeOf(client.call(QStringLiteral("/s/v1/startup"))), 4003);
    // init needs no token and answers with a guest token, which then opens startup and the domain
    // switch.
    const Answer init = client.call(QStringLiteral("/s/v1/init"));
    const QByteArray token = QByteArray::fromStdString(init.data.value("token", std::string()));
    const Answer startup = client.call(QStringLiteral("/s/v1/startup"), Json::object(), token);
    EXPECT_EQ(codeOf(startup), 0);
    // A default of true makes the check fail when reviewStatus is absent, not only when it is
    // true.
    EXPECT_EQ(startup.data.value("reviewStatus", true), false);
    EXPECT_EQ(codeOf(client.call(QStringLiteral("/s/v1/domain/switch"), Json::object(), token)), 0);
    // An unknown path is an HTTP 404 with no JSON code, so its log line ends at the status.
    EXPECT_EQ(client.get(QStringLiteral("/s/v1/nothing")).status, 404);

    // One line per answer: time, method, path, status and the JSON code.
    QStringList withoutTime;
    // Each line reads time, method, path, status and, for JSON answers, the code; section 0 is the
    // time, and section with only a start index runs to the end of the line.
    for (const QString &line : lines) {
        EXPECT_TRUE(QTime::fromString(line.section(QLatin1Char(' '), 0, 0), QStringLiteral("HH:mm:ss")).isValid())
            << line.toStdString();
        withoutTime.append(line.section(QLatin1Char(' '), 1));
    }
    // Lines come in the order of the answers; the refused startup before init shows a refusal is
    // logged like any other answer.
    EXPECT_EQ(withoutTime,
              (QStringList{"GET /heath 200", "GET /domains/service-domains.txt 200", "POST /s/v1/startup 200 code 4003",
                           "POST /s/v1/init 200 code 0", "POST /s/v1/startup 200 code 0",
                           "POST /s/v1/domain/switch 200 code 0", "GET /s/v1/nothing 404"}));

    // The client's settings name this origin everywhere and its authority.
    const Json settings = service.clientSettings();
    // Every origin the client knows, backups included, must be this one, so the client never
    // leaves the service.
    const std::string origin = service.origin().toStdString();
    for (const char *key : {"api.origin", "web.origin", "api.backupOrigin", "web.backupOrigin"})
        EXPECT_EQ(settings.value(key, std::string()), origin) << key;
    // The emergency list is the domain list this service serves, without the query the client
    // adds.
    EXPECT_EQ(settings.value("domains.emergencyListUrl", std::string()), origin + "/domains/service-domains.txt");
    // The client is told to add the very file DemoClient trusts as an extra CA.
    EXPECT_EQ(settings.value("tls.extraCaFile", std::string()), service.authorityFile().toStdString());
    // Both IP checks are answered by this service; the lookups test expects them to report
    // 127.0.0.1.
    EXPECT_EQ(settings.value("ipCheck.firstUrl", std::string()), origin + "/json");
    EXPECT_EQ(settings.value("ipCheck.secondUrl", std::string()), origin + "/geoip");
    // The diagnosis's resolvers: the machine's gateway, an IPv4 literal, or
    // the client's own when the machine has no default route.
    EXPECT_EQ(settings.contains("pathDiagnosis.globalResolver"), settings.contains("pathDiagnosis.mainlandResolver"));
    // The check just above makes the two resolvers both present or both absent; when present both
    // must be the same IPv4 literal.
    if (settings.contains("pathDiagnosis.globalResolver")) {
        const QString gateway = QString::fromStdString(settings["pathDiagnosis.globalResolver"].get<std::string>());
        // QHostAddress built from a hostname has no IPv4 protocol, so this also rejects a name in
        // place of an address.
        EXPECT_EQ(QHostAddress(gateway).protocol(), QAbstractSocket::IPv4Protocol) << gateway.toStdString();
        EXPECT_EQ(settings["pathDiagnosis.mainlandResolver"], settings["pathDiagnosis.globalResolver"]);
    }
    // The client network check connects to this service and looks up this
    // machine's names.
    const QUrl self(service.origin());
    // host and port joined by a colon; arg fills %1 with the host and then %2 with the port.
    EXPECT_EQ(settings.value("speedTest.localTarget", std::string()),
              QStringLiteral("%1:%2").arg(self.host()).arg(self.port()).toStdString());
    // rfind from position 0 only matches at the start, so the names must begin with localhost and
    // go on after the comma.
    EXPECT_EQ(settings.value("speedTest.dnsNames", std::string()).rfind("localhost,", 0), 0u);
    EXPECT_EQ(settings.value("netCheck.fallbackNode", std::string()), self.host().toStdString());
    // The internet check probes this service.
    EXPECT_EQ(settings.value("reachability.hostA", std::string()), self.host().toStdString());
    EXPECT_EQ(settings.value("reachability.hostB", std::string()), self.host().toStdString());
    // Compared against QUrl::port(), which would be -1 for an origin without an explicit port.
    EXPECT_EQ(settings.value("reachability.port", 0), self.port());

    // No public service or host of the client's defaults is reached through
    // the demo: each is replaced, or only named (the core's review block
    // list, the download page of a log line) or opened on the user's tap
    // (the national filing-query site).
    const std::set<std::string> leftAsTheyAre = {"boost.reviewBlockDomains", "webview.runtimeDownloadUrl",
                                                 "filing.queryUrl"};
    // Every setting that names a public service must be replaced in the demo's settings, except
    // the three named above and the pathDiagnosis keys checked earlier.
    for (const std::string &key : AppSettings::publicServiceKeys()) {
        if (leftAsTheyAre.count(key) != 0 || key.rfind("pathDiagnosis.", 0) == 0)
            continue;
        // The ASSERT stops before the lookup below reads a key missing from a const object.
        ASSERT_TRUE(settings.contains(key)) << key;
        const QString value = QString::fromStdString(settings[key].get<std::string>());
        EXPECT_TRUE(outsideHosts(value).isEmpty()) << key << ": " << value.toStdString();
    }
}

// A client of the demo service with the guest it starts as, and the SMS
// codes the service tells its request log.
class DemoSession {
public:
    // The callback captures this session, so its lines fill only while the session exists; the
    // guest is made in the constructor so every session has an account of its own.
    explicit DemoSession(DemoService &service) : client(service)
    {
        // Lines are kept without their time, so they compare with plain expected text.
        service.setRequestLog([this](const QString &line) { lines.append(line.section(QLatin1Char(' '), 1)); });
        guest = QByteArray::fromStdString(client.call(QStringLiteral("/s/v1/init")).data.value("token", std::string()));
    }

    // The code the service told for `phone` after a code request, or "".
    QString requestCode(const QString &phone)
    {
        // Only lines after this point are searched, so a code told for an earlier request of the
        // same number is never returned.
        const qsizetype before = lines.size();
        const Answer sent = client.call(FakeLogin::kSendPath, Json{{"phone", phone.toStdString()}, {"type", 1}}, guest);
        EXPECT_EQ(codeOf(sent), 0);
        // Matches the line the service writes for each code: its fixed prefix, eleven digits of
        // phone, then six digits of code; static, so it is compiled once for all calls.
        static const QRegularExpression told(QStringLiteral("^短信验证码 (\\d{11}): (\\d{6})$"));
        for (const QString &line : lines.mid(before)) {
            const QRegularExpressionMatch match = told.match(line);
            // A line for another number is passed over; when none matches, the empty string comes
            // back and verify sends it as no code.
            if (match.hasMatch() && match.captured(1) == phone)
                return match.captured(2);
        }
        return {};
    }

    // A login of `phone` with `code` from the device `deviceId`.
    Answer verify(const QString &phone, const QString &code, const std::string &deviceId)
    {
        // Sent under the guest token with the device fields added, so the account signed in is
        // tied to deviceId.
        return client.call(FakeLogin::kVerifyPath,
                           withDevice(Json{{"phone", phone.toStdString()}, {"code", code.toStdString()}}, deviceId),
                           guest);
    }

    // `body` with the device map of `deviceId`, as the client sends it.
    static Json withDevice(Json body, const std::string &deviceId)
    {
        // deviceId and uuid carry the same value; the device test reads uuid back as the deviceId
        // given here.
        body["deviceId"] = deviceId;
        body["uuid"] = deviceId;
        body["brand"] = "Linux";
        body["model"] = "Debian GNU/Linux 12";
        body["os"] = 4;
        return body;
    }

    // The brands of the account's devices as the list shows them to `deviceId`.
    std::vector<std::string> brands(const QByteArray &token, const std::string &deviceId)
    {
        // The brands come in the list's own order, which the device test compares exactly.
        const Answer list = client.call(FakeDevices::kListPath, withDevice(Json::object(), deviceId), token);
        EXPECT_EQ(codeOf(list), 0) << list.body.toStdString();
        std::vector<std::string> out;
        // A null data, as on a failed call, iterates as empty, so the result is then an empty
        // vector.
        for (const Json &device : list.data)
            out.push_back(device.value("brand", std::string()));
        return out;
    }

    // Shared by every call of the session; tests use it directly for the paths the session has no
    // helper for.
    DemoClient client;
    // Every line the service logged since the session began, time removed, the told codes among
    // them.
    QStringList lines;
    // The token of the guest made in the constructor; code requests and logins go under it.
    QByteArray guest;
};

// The data's token, or an empty array when there is none; value() needs data to be an object.
QByteArray tokenOf(const Answer &answer)
{
    return QByteArray::fromStdString(answer.data.value("token", std::string()));
}

// Each account lists its own devices; a kick signs out a device of the
// request's account only, and, after the device limit, signs the caller in.
TEST(DemoService, DevicesAreEachAccountsOwn)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoSession session(service);

    // A guest: only the device it asks from ("已登录 1/2").
    EXPECT_EQ(session.brands(session.guest, "desk-1"), std::vector<std::string>{"Linux"});

    // A new account by SMS: its own device alone, as the device map named it.
    const QString mine = QStringLiteral("13800000001");
    // requestCode comes first because verify needs the code it reads off the log.
    const Answer login = session.verify(mine, session.requestCode(mine), "desk-1");
    ASSERT_EQ(codeOf(login), 0) << login.body.toStdString();
    const QByteArray token = tokenOf(login);
    // Asked with the same device map as the login; the new account holds that one device, with the
    // uuid and model withDevice sent.
    const Answer list =
        session.client.call(FakeDevices::kListPath, DemoSession::withDevice(Json::object(), "desk-1"), token);
    ASSERT_EQ(list.data.size(), 1u) << list.data.dump();
    EXPECT_EQ(list.data[0].value("uuid", std::string()), "desk-1");
    EXPECT_EQ(list.data[0].value("model", std::string()), "Debian GNU/Linux 12");

    // The device-limit account: its two other devices refuse the login and
    // are listed with it; a kick with the refused login's token signs the
    // caller in instead.
    const QString busy = QString::fromLatin1(DemoService::kBusyPhone);
    // kBusyPhone's account already holds two devices, so a login from desk-2 is refused with
    // kDeviceLimitCode and the two are listed.
    const Answer refused = session.verify(busy, session.requestCode(busy), "desk-2");
    ASSERT_EQ(codeOf(refused), FakeLogin::kDeviceLimitCode) << refused.body.toStdString();
    // Guarding on data lets a refusal without data reach the size check below, where a null others
    // of size 0 stops the test.
    const Json others = refused.envelope.contains("data") ? refused.data["deviceList"] : Json();
    ASSERT_EQ(others.size(), 2u) << refused.data.dump();
    // The refused login still carries a token; the kick below uses it to sign this caller in.
    const QByteArray busyToken = tokenOf(refused);
    // The first listed device is kicked; the second stays and is checked again after the logout.
    const qint64 kicked = others[0].value("id", qint64(0));
    // Not a device of the other account.
    EXPECT_EQ(codeOf(session.client.call(FakeDevices::kKickPath, Json{{"userExtId", others[1].value("id", qint64(0))}},
                                         token)),
              4004);
    // Kicking with the refused token and desk-2's device map signs desk-2 in under that same token
    // and takes the kicked device off the account.
    const Answer kick = session.client.call(FakeDevices::kKickPath,
                                            DemoSession::withDevice(Json{{"userExtId", kicked}}, "desk-2"), busyToken);
    ASSERT_EQ(codeOf(kick), 0) << kick.body.toStdString();
    EXPECT_EQ(tokenOf(kick), busyToken);
    EXPECT_EQ(kick.data["userInfo"].value("phoneNum", std::string()), busy.toStdString());
    // The remaining old device comes first, then desk-2, which withDevice named Linux.
    EXPECT_EQ(session.brands(busyToken, "desk-2"),
              (std::vector<std::string>{others[1].value("brand", std::string()), "Linux"}));
    // The kicked device is gone, so kicking it again answers 4004, as a device of another account
    // does.
    EXPECT_EQ(codeOf(session.client.call(FakeDevices::kKickPath, Json{{"userExtId", kicked}}, busyToken)), 4004);
    // The first account is untouched.
    EXPECT_EQ(session.brands(token, "desk-1"), std::vector<std::string>{"Linux"});

    // A logout signs the device out of its account.
    const Answer logout =
        session.client.call(FakeSettings::kLogoutPath, DemoSession::withDevice(Json::object(), "desk-2"), busyToken);
    // After the logout only the device that was never kicked remains in the service's record of
    // the busy account.
    ASSERT_EQ(codeOf(logout), 0);
    ASSERT_EQ(service.login().devices(busy).size(), 1u);
    EXPECT_EQ(service.login().devices(busy)[0].value("id", qint64(0)), others[1].value("id", qint64(0)));
}

// Each code request makes a code for its number, told on the request log
// before the request's own line; a code signs in or binds that number only,
// once.
TEST(DemoService, SmsCodesAreToldAndHoldForTheirNumberOnly)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoSession session(service);
    const QString first = QStringLiteral("13800000001");
    const QString other = QStringLiteral("13800000003");

    // An empty code means no matching log line; the session's lines are printed to show what was
    // told instead.
    const QString code = session.requestCode(first);
    ASSERT_EQ(code.size(), 6) << session.lines.join('\n').toStdString();
    // The told line comes just before the request's own log line, so the last two lines are
    // compared in that order.
    EXPECT_EQ(session.lines.mid(session.lines.size() - 2),
              (QStringList{QStringLiteral("短信验证码 ") + first + QStringLiteral(": ") + code,
                           QStringLiteral("POST /s/v1/sms/send 200 code 0")}));
    // A second code, for another number, must stay valid through the first number's attempts; the
    // bind and the last login use it.
    const QString otherCode = session.requestCode(other);
    ASSERT_EQ(otherCode.size(), 6);

    struct Case {
        const char *name;
        QString phone;
        QString code;
        qint64 answer;
    };
    // The cases run in order and share the service's state: the failed tries must not use up the
    // code, the own code succeeds once, and the repeat after it must fail.
    const Case cases[] = {
        {"another number's code", other, code, FakeLogin::kWrongCode},
        {"no code", first, QString(), FakeLogin::kWrongCode},
        {"its own code", first, code, 0},
        {"the same code again", first, code, FakeLogin::kWrongCode},
    };
    QByteArray token;
    for (const Case &c : cases) {
        const Answer answer = session.verify(c.phone, c.code, "desk-1");
        EXPECT_EQ(codeOf(answer), c.answer) << c.name;
        // Only the successful case gives the token the bind below runs under.
        if (c.answer == 0)
            token = tokenOf(answer);
    }
    ASSERT_FALSE(token.isEmpty());

    // Binding a new number takes a code sent to that number.
    const QString fresh = QStringLiteral("13800000004");
    // Binds fresh to the account signed in above, under that account's token.
    const auto bind = [&](const QString &code) {
        return session.client.call(FakePhone::kBindPath,
                                   Json{{"type", 1}, {"phone", fresh.toStdString()}, {"code", code.toStdString()}},
                                   token);
    };
    // A code told for another number is refused for fresh with the same wrong-code answer a login
    // gets.
    EXPECT_EQ(codeOf(bind(otherCode)), FakeLogin::kWrongCode);
    // requestCode for fresh runs inside the argument, so its code exists before bind sends it.
    const Answer bound = bind(session.requestCode(fresh));
    ASSERT_EQ(codeOf(bound), 0) << bound.body.toStdString();
    EXPECT_EQ(bound.data["userInfo"].value("phoneNum", std::string()), fresh.toStdString());
    // The code sent to the other number still signs that one in.
    EXPECT_EQ(codeOf(session.verify(other, otherCode, "desk-1")), 0);
}

// What an account was granted stays with it: a later login finds its
// membership, a restart of the service keeps it and the WeChat user's
// account, and the business configuration answers the account's free trial.
TEST(DemoService, GrantsStayWithTheAccountAcrossLoginsAndRestarts)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    const QString phone = QStringLiteral("13800000001");
    QByteArray second;
    Json member;
    std::string wechatUid;
    {
        DemoService service(folder);
        QString error;
        ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
        DemoSession session(service);
        // The first login from desk-1 makes the account; redeeming kRedemptionCode gives the
        // membership seen as vip 2.
        const QByteArray first = tokenOf(session.verify(phone, session.requestCode(phone), "desk-1"));
        ASSERT_EQ(
            codeOf(session.client.call(FakeRedeem::kRedeemPath, Json{{"code", DemoService::kRedemptionCode}}, first)),
            0);
        member = session.client.call(QStringLiteral("/s/v1/user/info"), Json::object(), first).data["userInfo"];
        // member keeps the user info after the redemption; later logins and the restart must
        // repeat its vipTime.
        ASSERT_EQ(member.value("vip", 0), 2) << member.dump();
        // Logging desk-1 out makes the next login a fresh sign-in from desk-2, with a token of its
        // own.
        ASSERT_EQ(codeOf(session.client.call(FakeSettings::kLogoutPath,
                                             DemoSession::withDevice(Json::object(), "desk-1"), first)),
                  0);
        const Answer again = session.verify(phone, session.requestCode(phone), "desk-2");
        ASSERT_EQ(codeOf(again), 0);
        second = tokenOf(again);
        EXPECT_NE(second, first);
        EXPECT_EQ(again.data["userInfo"].value("vip", 0), 2);
        EXPECT_EQ(again.data["userInfo"]["vipTime"], member["vipTime"]);

        // A WeChat login needs the state of the login URL, so the URL is asked first and its state
        // query item sent back with the code.
        const Answer url = session.client.call(FakeAccount::kUrlPath, Json::object(), session.guest);
        const QString state = QUrlQuery(QUrl(QString::fromStdString(url.data.value("url", std::string()))))
                                  .queryItemValue(QStringLiteral("state"));
        wechatUid = session.client
                        .call(FakeAccount::kLoginPath,
                              Json{{"code", "demo-wechat-user"}, {"state", state.toStdString()}}, session.guest)
                        .data["userInfo"]
                        .value("uid", std::string());
        // The uid is kept to check that the same code signs the same user in after the restart.
        ASSERT_FALSE(wechatUid.empty());
    }

    // The second service reads the first's folder; its session makes a new guest, but the old
    // token second must still work.
    DemoService service(folder);
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoSession session(service);
    const Json user = session.client.call(QStringLiteral("/s/v1/user/info"), Json::object(), second).data["userInfo"];
    EXPECT_EQ(user.value("vip", 0), 2);
    EXPECT_EQ(user["vipTime"], member["vipTime"]);
    const Answer config = session.client.call(FakeBoost::kConfigPath, Json{{"id", 101}}, second);
    ASSERT_EQ(codeOf(config), 0) << config.body.toStdString();
    EXPECT_EQ(config.data["freeTrial"], user["freeTrial"]);

    // The same WeChat code after the restart must sign the same uid in, so that account was kept
    // in the folder.
    const Answer url = session.client.call(FakeAccount::kUrlPath, Json::object(), session.guest);
    const QString state = QUrlQuery(QUrl(QString::fromStdString(url.data.value("url", std::string()))))
                              .queryItemValue(QStringLiteral("state"));
    const Answer wechat = session.client.call(
        FakeAccount::kLoginPath, Json{{"code", "demo-wechat-user"}, {"state", state.toStdString()}}, session.guest);
    EXPECT_EQ(wechat.data["userInfo"].value("uid", std::string()), wechatUid);
}

TEST(DemoService, TakesPlainReportsAndAnswersIpLookups)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    QStringList lines;
    // Installed after start; only the requests made from here on are expected in lines.
    service.setRequestLog([&lines](const QString &line) { lines.append(line.section(QLatin1Char(' '), 1)); });
    DemoClient client(service);

    // The reports go without a login token.
    for (const char *path : {"/s/v1/boost/log", "/s/v1/network/fail/log"})
        EXPECT_EQ(codeOf(client.post(QString::fromLatin1(path), Json{{"uid", "u1"}})), 0) << path;
    // The lookups answer the address the request came from.
    for (const char *path : {"/json", "/geoip"}) {
        // The lookups answer the address the request came from; this client connects over
        // loopback.
        const Answer lookup = client.get(QString::fromLatin1(path));
        EXPECT_EQ(lookup.status, 200) << path;
        ASSERT_TRUE(lookup.envelope.is_object()) << path;
        EXPECT_EQ(lookup.envelope.value("ip", std::string()), "127.0.0.1") << path;
    }
    // Reports carry a JSON code in their lines, the lookups, like other plain GETs, only a status.
    EXPECT_EQ(lines, (QStringList{"POST /s/v1/boost/log 200 code 0", "POST /s/v1/network/fail/log 200 code 0",
                                  "GET /json 200", "GET /geoip 200"}));
}

TEST(DemoService, ListsALoopbackNodeToProbeAndTakesTheResults)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    QStringList lines;
    service.setRequestLog([&lines](const QString &line) { lines.append(line.section(QLatin1Char(' '), 1)); });
    DemoClient client(service);

    const Answer init = client.call(QStringLiteral("/s/v1/init"));
    const QByteArray token = QByteArray::fromStdString(init.data.value("token", std::string()));
    // The node list is asked with GET over the envelope; call still encrypts an empty object into
    // the body.
    const Answer nodes = client.call(QStringLiteral("/s/v1/network/nodes"), Json::object(), token, "GET");
    EXPECT_EQ(codeOf(nodes), 0) << nodes.body.toStdString();
    // The only node offered is loopback, so a probe reaches this machine.
    EXPECT_EQ(nodes.data, Json::array({"127.0.0.1"}));
    // A report is an array of objects with node_ip and protocol; the service takes it with code 0.
    const Json report = Json::array({{{"node_ip", "127.0.0.1"}, {"protocol", "icmp"}}});
    EXPECT_EQ(codeOf(client.call(QStringLiteral("/s/v1/network/probe"), report, token)), 0);
    EXPECT_EQ(lines, (QStringList{"POST /s/v1/init 200 code 0", "GET /s/v1/network/nodes 200 code 0",
                                  "POST /s/v1/network/probe 200 code 0"}));
}

// As strict as the service: on every endpoint a body it cannot decrypt and a
// timestamp far from its clock answer 4000, and the configuration of a line
// that is not in its list 4701. A client mistake (a wrongly keyed or empty
// body, a stale line id) shows there as it would against the service.
TEST(DemoService, RefusesWhatTheServiceCannotRead)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);
    const QByteArray token =
        QByteArray::fromStdString(client.call(QStringLiteral("/s/v1/init")).data.value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());

    struct Endpoint {
        QString path;
        Json plain;
    };
    // init is among the endpoints, so even the one path that needs no token applies the same body
    // and time checks.
    const std::vector<Endpoint> endpoints = {
        {QStringLiteral("/s/v1/init"), Json{{"deviceId", "strict-1"}}},
        {QStringLiteral("/s/v1/startup"), Json::object()},
        {FakeLogin::kSendPath, Json{{"phone", "13800000009"}, {"type", 1}}},
        {FakeBoost::kConfigPath, Json{{"id", 101}, {"boostMode", 2}}},
    };
    // One minute in microseconds, the unit of the timestamp header.
    constexpr qint64 kMinute = 60'000'000;
    // Microseconds of a timestamp `offset` from now (16 digits).
    const auto at = [](qint64 offset) { return QString::number(FakeService::freshTimestamp().toLongLong() + offset); };
    struct Body {
        const char *name;
        qint64 offset;
        // The body for `plain` under the timestamp `ts`.
        std::function<QByteArray(const Json &plain, const QString &ts)> make;
        // Whether every endpoint must answer 4000 to this body.
        bool refused;
    };
    // The right encryption, under the same timestamp the header will carry.
    const auto sealed = [](const Json &plain, const QString &ts) {
        return FakeService::encrypt(QByteArray::fromStdString(plain.dump()), ts);
    };
    // Nine minutes old passes while eleven minutes either way fails, so the window's edge lies
    // between nine and eleven minutes on both sides; the clock test below pins it at ten.
    const std::vector<Body> bodies = {
        {"readable and on time", 0, sealed, false},
        {"nine minutes old", -9 * kMinute, sealed, false},
        {"under another timestamp's key", 0,
         [&sealed](const Json &plain, const QString &ts) {
             // Changing the first digit changes the key while keeping a number: a timestamp
             // starting with 1 becomes one starting with 9, and one starting with 9 becomes one
             // starting with 8, so the two always differ.
             QString other = ts;
             other[0] = other[0] == QLatin1Char('9') ? QLatin1Char('8') : QLatin1Char('9');
             return sealed(plain, other);
         },
         true},
        {"not base64", 0, [](const Json &, const QString &) { return QByteArray("%%not base64%%"); }, true},
        {"empty", 0, [](const Json &, const QString &) { return QByteArray(); }, true},
        {"plain JSON", 0, [](const Json &plain, const QString &) { return QByteArray::fromStdString(plain.dump()); },
         true},
        {"base64 of text that is not JSON", 0,
         [](const Json &, const QString &ts) { return FakeService::encrypt("not json", ts); }, true},
        {"eleven minutes old", -11 * kMinute, sealed, true},
        {"eleven minutes ahead", 11 * kMinute, sealed, true},
    };
    for (const Endpoint &endpoint : endpoints) {
        for (const Body &body : bodies) {
            SCOPED_TRACE(endpoint.path.toStdString() + ": " + body.name);
            // at() reads the process clock, so each offset counts from the moment of sending.
            const QString ts = at(body.offset);
            // The header always carries ts, even when the body was made under another one, so only
            // the body's key or form is wrong in the refused cases.
            const Answer answer = client.send(endpoint.path, body.make(endpoint.plain, ts), token, ts);
            EXPECT_EQ(codeOf(answer), body.refused ? 4000 : 0) << answer.body.toStdString();
        }
    }
    // A timestamp that is no number is refused as well.
    const QString ts = at(0);
    // The body is sealed under a good timestamp but the header holds sixteen letters; a header
    // that is no number is refused as well.
    const Answer unnumbered = client.send(QStringLiteral("/s/v1/startup"), sealed(Json::object(), ts), token,
                                          QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(codeOf(unnumbered), 4000);

    // Lines: one of the list is configured, any other id is withdrawn.
    struct LineCase {
        const char *name;
        Json plain;
        qint64 code;
    };
    // 105 is a listed line and 999 is not; the text forms count as unlisted even though the number
    // 101 is accepted on the endpoints above.
    const std::vector<LineCase> lines = {
        {"a listed line", Json{{"id", 105}, {"boostMode", 1}}, 0},
        {"a line not in the list", Json{{"id", 999}, {"boostMode", 1}}, 4701},
        {"the id as text", Json{{"id", "101"}, {"boostMode", 1}}, 4701},
        {"no id (the empty text)", Json{{"id", ""}, {"boostMode", 1}}, 4701},
    };
    for (const LineCase &c : lines) {
        SCOPED_TRACE(c.name);
        const Answer answer = client.call(FakeBoost::kConfigPath, c.plain, token);
        EXPECT_EQ(codeOf(answer), c.code) << answer.body.toStdString();
    }
}

// The fake service's clock is the process's unless a test sets another: the
// window follows it, and a path outside the envelope reads its body as it is.
TEST(FakeServiceStrictness, TimestampWindowFollowsItsClock)
{
    // A bare FakeService with one envelope path and one plain path; refusal is called directly,
    // with no network.
    FakeService fake;
    // on registers a path whose body must decrypt; onPlain one whose body is read as it is.
    fake.on(QStringLiteral("/s/v1/sealed"), [](const ServiceRequest &) { return ServiceReply::ok(); });
    fake.onPlain(QStringLiteral("/s/v1/plain"), [](const ServiceRequest &) { return ServiceReply::ok(); });
    // The service's time in microseconds, far from the real clock, as the case with the real time
    // relies on.
    constexpr qint64 kServiceNow = 1'800'000'000'000'000;
    constexpr qint64 kMinute = 60'000'000;
    // The window is measured against this clock instead of the process's.
    fake.setClock([] { return kServiceNow; });
    struct Case {
        const char *name;
        QString path;
        qint64 sentAt;
        bool sealed;
        bool refused;
    };
    // Ten minutes behind passes and ten minutes plus one microsecond ahead fails, so ten minutes
    // is the edge: 1'800'000'000'000'000 - 600'000'000 is taken, 1'800'000'000'000'000 +
    // 600'000'001 is not.
    const std::vector<Case> cases = {
        {"at the service's time", QStringLiteral("/s/v1/sealed"), kServiceNow, true, false},
        {"ten minutes behind it", QStringLiteral("/s/v1/sealed"), kServiceNow - 10 * kMinute, true, false},
        {"just beyond ten minutes ahead", QStringLiteral("/s/v1/sealed"), kServiceNow + 10 * kMinute + 1, true, true},
        {"the real time, far from the service's", QStringLiteral("/s/v1/sealed"),
         FakeService::freshTimestamp().toLongLong(), true, true},
        {"a plain body on an envelope path", QStringLiteral("/s/v1/sealed"), kServiceNow, false, true},
        {"a plain body on a plain path", QStringLiteral("/s/v1/plain"), kServiceNow, false, false},
        {"a plain path checks a timestamp it is sent", QStringLiteral("/s/v1/plain"), kServiceNow - 11 * kMinute, false,
         true},
        {"the service's own plain report without one", QStringLiteral("/s/v1/network/fail/log"), 0, false, false},
        {"an envelope path without one", QStringLiteral("/s/v1/sealed"), 0, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRequest request;
        request.raw.path = c.path;
        // A sentAt of 0 sends no timestamp header, and request.timestamp stays empty.
        if (c.sentAt != 0) {
            request.timestamp = QString::number(c.sentAt);
            request.raw.headers.insert("timestamp", request.timestamp.toLatin1());
        }
        const QByteArray plain = "{\"a\":1}";
        // Sealed bodies are encrypted under the request's own timestamp, so in those cases only
        // the time can make them fail.
        request.raw.body = c.sealed ? FakeService::encrypt(plain, request.timestamp) : plain;
        // plain is filled as the service would fill it: decrypted and parsed, or left empty when
        // decryption fails.
        if (auto decrypted = FakeService::decrypt(request.raw.body, request.timestamp))
            request.plain = Json::parse(decrypted->toStdString(), nullptr, false);
        // A discarded parse is cleared, so plain is either a JSON value or absent.
        if (request.plain && request.plain->is_discarded())
            request.plain.reset();
        // A reply comes back only for a request that must be refused, and its code must then be
        // 4000.
        const std::optional<ServiceReply> refused = fake.refusal(request);
        EXPECT_EQ(refused.has_value(), c.refused);
        if (refused) {
            EXPECT_EQ(refused->code, 4000);
        }
    }
}

TEST(DemoService, ServesSampleLinesThatLeadToItsOwnNode)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);

    // line/list needs a login: without a token it answers 4003.
    EXPECT_EQ(codeOf(client.call(QStringLiteral("/s/v1/line/list"))), 4003);
    const Answer init = client.call(QStringLiteral("/s/v1/init"));
    const QByteArray token = QByteArray::fromStdString(init.data.value("token", std::string()));
    const Answer list = client.call(QStringLiteral("/s/v1/line/list"), Json::object(), token);
    ASSERT_EQ(codeOf(list), 0) << list.body.toStdString();
    ASSERT_TRUE(list.data.is_array());
    // The service's own node; every sample line must lead to its address and request port.
    const Json node = service.nodeCandidate();
    ASSERT_TRUE(node.is_object());
    // At least three lines, each with integer id and sortId; port is read as text, as the node's
    // requestPort is.
    EXPECT_GE(list.data.size(), 3u);
    for (const Json &line : list.data) {
        EXPECT_EQ(line.value("ip", std::string()), node.value("address", std::string()));
        EXPECT_EQ(line.value("port", std::string()), node.value("requestPort", std::string()));
        EXPECT_TRUE(line["id"].is_number_integer());
        EXPECT_TRUE(line["sortId"].is_number_integer());
    }
}

TEST(DemoService, UnreadableStateIsSetAsideAndTheServiceStartsAfresh)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile state(QDir(folder).filePath(QStringLiteral("state.json")));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        // A truncated object, which is not valid JSON.
        state.write("{not json");
    }
    DemoService service(folder);
    QString error;
    // start still succeeds on the unreadable state.
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    // The unreadable file is set aside under its name with .unreadable appended, its bytes
    // unchanged.
    EXPECT_EQ(readAll(QDir(folder).filePath(QStringLiteral("state.json.unreadable"))), QByteArray("{not json"));
    // Nothing of the old state is taken: no guest is counted.
    EXPECT_EQ(service.bootstrap().guestsCreated(), 0);
    const Json saved = Json::parse(readAll(service.stateFile()).toStdString(), nullptr, false);
    // A fresh state file is already written, holding the port in use; section with -1 takes the
    // text after the origin's last colon, which is that port.
    EXPECT_EQ(saved.value("port", 0u), service.origin().section(QLatin1Char(':'), -1).toUInt());
}

TEST(DemoService, OffersAnOptionalUpdateWhoseDownloadPageItServes)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);

    const Answer init = client.call(QStringLiteral("/s/v1/init"));
    const QByteArray token = QByteArray::fromStdString(init.data.value("token", std::string()));
    // Needs the guest token, like the other API paths.
    const Answer update = client.call(QStringLiteral("/s/v1/app/update/check"), Json::object(), token);
    ASSERT_EQ(codeOf(update), 0) << update.body.toStdString();
    EXPECT_EQ(update.data.value("type", 0), 1);
    EXPECT_FALSE(update.data.value("targetDesc", std::string()).empty());
    // Above the version of this tree's client (1.x).
    EXPECT_EQ(update.data.value("targetVersion", std::string()), "9.0.0");
    const QString target = QString::fromStdString(update.data.value("targetUrl", std::string()));
    // The download page is on the service's own origin.
    EXPECT_EQ(target, service.origin() + QStringLiteral("/download.html"));

    const Answer page = client.get(QStringLiteral("/download.html"));
    EXPECT_EQ(page.status, 200);
    // The page served there names the same target version.
    EXPECT_TRUE(page.body.contains("9.0.0"));
}

// The settings the demo writes for the client name its own download landing
// page as the shared link's, and the demo serves that page.
TEST(DemoService, NamesAndServesTheSharedLinksLandingPage)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    // The subfolder does not exist yet; the test expects writeClientSettings to succeed all the
    // same.
    const QString file = dir.filePath(QStringLiteral("client/client-settings.json"));
    ASSERT_TRUE(service.writeClientSettings(file, &error)) << error.toStdString();

    // As the client reads the file.
    AppSettings settings;
    ASSERT_TRUE(settings.load(file));
    const QUrl landing(settings.shareLandingUrl());
    EXPECT_EQ(landing, QUrl(service.origin() + QStringLiteral("/redirect/load.html")));
    EXPECT_EQ(landing.scheme(), QStringLiteral("https"));

    DemoClient client(service);
    // Only the path is requested, since DemoClient prefixes its own origin.
    const Answer page = client.get(landing.path());
    EXPECT_EQ(page.status, 200);
    // startsWith allows a charset parameter after text/html.
    EXPECT_TRUE(page.contentType.startsWith("text/html")) << page.contentType.toStdString();
    EXPECT_TRUE(page.body.contains("<title>Vrel加速器下载</title>"));
}

TEST(DemoService, ServesTheHostedPagesWithTheHelpPageCallingTheBridge)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);

    const Answer help = client.get(QStringLiteral("/file/about.html"));
    EXPECT_EQ(help.status, 200);
    EXPECT_TRUE(help.body.contains("<title>帮助与客服</title>"));
    // The help page must name each bridge method it calls.
    for (const char *method : {"getPublicInfo", "getUserInfo", "trackEvent"})
        EXPECT_TRUE(help.body.contains(method)) << method;
    for (const char *path : {"/file/terms.html", "/file/privacy.html", "/file/js_info.html"})
        EXPECT_EQ(client.get(QString::fromLatin1(path)).status, 200) << path;
}

TEST(DemoService, WechatLoginGoesThroughItsScanPageAndTheAccountCanBeDeleted)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);
    const QByteArray guest =
        QByteArray::fromStdString(client.call(QStringLiteral("/s/v1/init")).data.value("token", std::string()));

    // The login page is the demo's scan page on its own origin, with a state
    // and the callback on the same origin.
    const Answer url = client.call(FakeAccount::kUrlPath, Json::object(), guest);
    ASSERT_EQ(codeOf(url), 0);
    // The login URL's scheme and authority must be the service's origin.
    const QUrl page(QString::fromStdString(url.data.value("url", std::string())));
    EXPECT_EQ(page.scheme() + QStringLiteral("://") + page.authority(), service.origin());
    const QUrlQuery query(page);
    const QString state = query.queryItemValue(QStringLiteral("state"));
    EXPECT_FALSE(state.isEmpty());
    // Compared fully decoded, since redirect_uri travels percent-encoded inside the query.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              service.origin() + FakeAccount::kCallbackPath);
    // The scan page is fetched with its query as given, and must name the redirect_uri it sends
    // its code to.
    const Answer scan = client.get(page.path() + QLatin1Char('?') + page.query(QUrl::FullyEncoded));
    EXPECT_EQ(scan.status, 200);
    EXPECT_TRUE(scan.body.contains("模拟扫码"));
    EXPECT_TRUE(scan.body.contains("redirect_uri"));
    // The callback takes the demo code with the state just given.
    EXPECT_EQ(client.get(FakeAccount::kCallbackPath + QStringLiteral("?code=demo-wechat-user&state=") + state).status,
              200);

    // The callback's code and state sign the WeChat user in; the account has
    // WeChat alone, so unbinding it is refused; deletion gives a guest.
    const Answer login =
        client.call(FakeAccount::kLoginPath, Json{{"code", "demo-wechat-user"}, {"state", state.toStdString()}}, guest);
    ASSERT_EQ(codeOf(login), 0);
    // The WeChat user is signed in with wxBind 1.
    EXPECT_EQ(login.data["userInfo"].value("wxBind", 0), 1);
    const QByteArray token = QByteArray::fromStdString(login.data.value("token", std::string()));
    // WeChat being its only sign-in method, unbinding type 2 is refused with kLastMethod.
    EXPECT_EQ(codeOf(client.call(FakeAccount::kUnbindPath, Json{{"type", 2}}, token)), FakeAccount::kLastMethod);
    // Deleting the account answers a guest, tourist 1, with a token of its own.
    const Answer cancel = client.call(FakeAccount::kCancelPath, Json::object(), token);
    ASSERT_EQ(codeOf(cancel), 0);
    EXPECT_EQ(cancel.data["userInfo"].value("tourist", 0), 1);
    EXPECT_FALSE(cancel.data.value("token", std::string()).empty());
    // A forged state is refused with kBadState, even under a valid guest token.
    EXPECT_EQ(codeOf(client.call(FakeAccount::kLoginPath, Json{{"code", "x"}, {"state", "forged"}}, guest)),
              FakeAccount::kBadState);
}

// The store: packages the client reads, orders on the channels it pays with,
// paid only on the demo's own payment page, the membership bought added to
// the account, and the orders kept across a restart.
TEST(DemoService, SellsPackagesThatOnlyItsOwnPaymentPageCompletes)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    QString orderId;
    QByteArray token;
    {
        DemoService service(folder);
        QString error;
        ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
        DemoClient client(service);
        token = QByteArray::fromStdString(client.call(QStringLiteral("/s/v1/init")).data.value("token", std::string()));

        // The package list needs the guest token as well.
        const Answer skus = client.call(FakeStore::kSkuListPath, Json::object(), token);
        ASSERT_EQ(codeOf(skus), 0);
        ASSERT_TRUE(skus.data.is_array());
        std::vector<VipSkuModel> packages;
        for (const Json &element : skus.data) {
            // Each package must parse with the client's own VipSkuModel; a failure prints the
            // element.
            std::optional<VipSkuModel> package = VipSkuModel::fromJson(element);
            ASSERT_TRUE(package.has_value()) << element.dump();
            packages.push_back(*package);
        }
        ASSERT_GE(packages.size(), 3u);
        EXPECT_TRUE(
            std::any_of(packages.begin(), packages.end(), [](const VipSkuModel &p) { return p.isSubscription(); }));
        // At least one package must carry both a price cut and a timed promotion.
        const auto promoted = std::find_if(packages.begin(), packages.end(), [](const VipSkuModel &p) {
            return p.hasPriceCut() && p.hasTimedPromotion();
        });
        ASSERT_NE(promoted, packages.end());
        // value_or(0) makes an absent countdown fail the check below; the countdown is in seconds,
        // at most kPromotionHours * 3600.
        const qint64 left = promoted->activity->discountTimeCountdown.value_or(0);
        EXPECT_GT(left, 0);
        EXPECT_LE(left, qint64(DemoService::kPromotionHours) * 3600);
        // For the argument 0 the third package has no activity, which the message puts down to its
        // promotion having run out.
        EXPECT_TRUE(DemoService::samplePackages(0)[2].value("activity", Json()).is_null())
            << "the promotion is gone once it has run out";

        // A one-off order on Alipay; the wallet is not a channel of the month.
        EXPECT_EQ(
            codeOf(client.call(FakeStore::kPlacePath, Json{{"skuId", 2}, {"platformId", 4}, {"activityId", 0}}, token)),
            FakeStore::kUnsupportedPlatform);
        // The order on platform 2 succeeds and parses with the client's VipPayInfo; its
        // aliOrderStr holds the demo's payment page on its own origin.
        const Answer placed =
            client.call(FakeStore::kPlacePath, Json{{"skuId", 2}, {"platformId", 2}, {"activityId", 0}}, token);
        ASSERT_EQ(codeOf(placed), 0) << placed.body.toStdString();
        const std::optional<VipPayInfo> info = VipPayInfo::fromJson(placed.data);
        ASSERT_TRUE(info.has_value());
        orderId = info->orderId.value_or(QString());
        const QUrl payPage(info->aliOrderStr.value_or(QString()));
        EXPECT_EQ(payPage.scheme() + QStringLiteral("://") + payPage.authority(), service.origin());
        EXPECT_EQ(payPage.path(), FakeStore::kPayPagePath);

        // -1 when the order info is not an object; the order reads 0 before payment and 2 after,
        // as checked below.
        const auto status = [&](const QString &id) {
            const Json data = client.call(FakeStore::kInfoPath, Json{{"orderId", id.toStdString()}}, token).data;
            return data.is_object() ? data.value("status", -1) : -1;
        };
        EXPECT_EQ(status(orderId), 0);
        // The page, fetched with the query the order gave, shows the confirm text and the package
        // name.
        const Answer page = client.get(payPage.path() + QLatin1Char('?') + payPage.query(QUrl::FullyEncoded));
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains("确认支付"));
        EXPECT_TRUE(page.body.contains("月卡"));
        // The payment page without a query lists the waiting orders, this one among them.
        EXPECT_TRUE(client.get(FakeStore::kPayPagePath).body.contains(orderId.toUtf8()));
        // Paying is a form POST of the id; afterwards the order reads 2 and the account is vip 2
        // with a vipTime.
        const Answer paid = client.postForm(FakeStore::kConfirmPath, "id=" + orderId.toUtf8());
        EXPECT_EQ(paid.status, 200);
        EXPECT_TRUE(paid.body.contains("支付成功"));
        EXPECT_EQ(status(orderId), 2);
        const Answer user = client.call(QStringLiteral("/s/v1/user/info"), Json::object(), token);
        EXPECT_EQ(user.data["userInfo"].value("vip", 0), 2);
        EXPECT_FALSE(user.data["userInfo"].value("vipTime", std::string()).empty());

        // A subscription sign-up: waiting until its page confirms it.
        const Answer signUp =
            client.call(FakeStore::kPreparePath, Json{{"skuId", 1}, {"platformId", 1}, {"activityId", 0}}, token);
        // skuId 1 on platform 1 prepares a sign-up; skuId 2 is no subscription and is refused with
        // kNotSubscription.
        ASSERT_EQ(codeOf(signUp), 0) << signUp.body.toStdString();
        const std::string code = signUp.data.value("code", std::string());
        EXPECT_EQ(codeOf(client.call(FakeStore::kPreparePath, Json{{"skuId", 2}, {"platformId", 1}, {"activityId", 0}},
                                     token)),
                  FakeStore::kNotSubscription);
        const auto signState = [&] {
            const Json data = client.call(FakeStore::kSignCheckPath, Json{{"code", code}}, token).data;
            return data.is_object() ? data.value("status", -1) : -1;
        };
        // The sign-up waits at 1 until store().pay confirms it, after which its check answers 4.
        EXPECT_EQ(signState(), 1);
        EXPECT_TRUE(service.store().pay(QString::fromStdString(code)));
        EXPECT_EQ(signState(), 4);

        const Answer orders = client.call(FakeStore::kListPath, Json::object(), token);
        ASSERT_EQ(codeOf(orders), 0);
        // Both the order and the sign-up are listed, the sign-up's code serving as its orderId.
        ASSERT_EQ(orders.data.size(), 2u);
        EXPECT_EQ(orders.data[0].value("orderId", std::string()), code) << "newest first";
        for (const Json &order : orders.data)
            EXPECT_TRUE(VipOrderInfo::fromJson(order).has_value()) << order.dump();
    }

    // After the restart the paid order is still found under the guest token, with status 2.
    DemoService service(folder);
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);
    const Answer kept = client.call(FakeStore::kInfoPath, Json{{"orderId", orderId.toStdString()}}, token);
    ASSERT_TRUE(kept.data.is_object()) << kept.body.toStdString();
    EXPECT_EQ(kept.data.value("status", -1), 2);
}

// An order bought and paid on the demo can be refunded: the grant, the PUT of
// the evidence, the application, the review page that decides it (kept across
// a restart), and the order's status following the request.
TEST(DemoService, RefundsAPaidOrderDecidedOnItsReviewPage)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    QByteArray token;
    QString orderId;
    qint64 requestId = 0;
    // Places an order on platform 2, pays it at once through the confirm form and returns its id.
    const auto buy = [](DemoClient &client, const QByteArray &buyer, qint64 skuId) {
        const Answer placed =
            client.call(FakeStore::kPlacePath, Json{{"skuId", skuId}, {"platformId", 2}, {"activityId", 0}}, buyer);
        const QString id = QString::fromStdString(placed.data.value("orderId", std::string()));
        EXPECT_EQ(client.postForm(FakeStore::kConfirmPath, "id=" + id.toUtf8()).status, 200);
        return id;
    };
    const auto orderStatus = [](DemoClient &client, const QByteArray &buyer, const QString &id) {
        const Json data = client.call(FakeStore::kInfoPath, Json{{"orderId", id.toStdString()}}, buyer).data;
        return data.is_object() ? data.value("status", -1) : -1;
    };
    {
        DemoService service(folder);
        QStringList lines;
        // Full lines, time kept, since the refund lines are checked by their ending only.
        service.setRequestLog([&lines](const QString &line) { lines.append(line); });
        QString error;
        ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
        DemoClient client(service);
        token = QByteArray::fromStdString(client.call(QStringLiteral("/s/v1/init")).data.value("token", std::string()));

        const Answer none = client.call(FakeRefunds::kOrdersPath, Json::object(), token);
        ASSERT_EQ(codeOf(none), 0) << none.body.toStdString();
        // A default of true makes an absent canApply fail as well.
        EXPECT_EQ(none.data.value("canApply", true), false) << "nothing bought yet";
        EXPECT_EQ(none.data.value("unavailableReason", std::string()), "暂无可申请退款的订单");

        orderId = buy(client, token, 2);
        const Answer eligible = client.call(FakeRefunds::kOrdersPath, Json::object(), token);
        EXPECT_EQ(eligible.data.value("canApply", false), true);
        // The one paid order is offered with its display name, its amount and its pay time.
        ASSERT_EQ(eligible.data["list"].size(), 1u) << eligible.data.dump();
        const Json order = eligible.data["list"][0];
        EXPECT_EQ(order.value("orderId", std::string()), orderId.toStdString());
        EXPECT_EQ(order.value("skuShowName", std::string()), "月卡");
        EXPECT_EQ(order.value("payAmount", 0.0), 25.0);
        // payTime is ISO text to the second with a fixed +08:00 offset.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00$)"))
                        .match(QString::fromStdString(order.value("payTime", std::string())))
                        .hasMatch())
            << order.dump();

        // The filename holds a space and non-ASCII letters; the grant's log line must end with the
        // review page address in parentheses.
        const Answer grant = client.call(FakeRefunds::kImageGrantPath, Json{{"filename", "截图 1.png"}}, token);
        ASSERT_EQ(codeOf(grant), 0) << grant.body.toStdString();
        const QString review = service.origin() + DemoRefunds::kReviewPath;
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("  (审核页: ") + review + QLatin1Char(')')))
            << lines.last().toStdString();
        // The evidence goes to the grant's uploadUrl with the grant's headers; its 2048 bytes are
        // just content.
        const Answer stored = client.put(QString::fromStdString(grant.data.value("uploadUrl", std::string())),
                                         grant.data.value("headers", Json::object()), QByteArray(2048, 'x'));
        EXPECT_EQ(stored.status, 200);

        // The description holds markup and a newline for the escaping check on the review page;
        // the grant's uploadToken attaches the upload.
        const Answer created = client.call(FakeRefunds::kCreatePath,
                                           Json{{"orderId", orderId.toStdString()},
                                                {"reason", "产品故障"},
                                                {"desc", "<b>连不上</b>\n换线路也不行"},
                                                {"confirmed", true},
                                                {"attachments", Json::array({grant.data["uploadToken"]})}},
                                           token);
        ASSERT_EQ(codeOf(created), 0) << created.body.toStdString();
        // A new request is reviewing; the order moves to 3 and, while pendingRequestId names the
        // request, no other may be applied for.
        EXPECT_EQ(created.data.value("status", std::string()), "reviewing");
        requestId = created.data.value("id", qint64(0));
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("  (审核页: ") + review + QLatin1Char(')')));
        EXPECT_EQ(orderStatus(client, token, orderId), 3) << "in after-sales";
        const Answer pending = client.call(FakeRefunds::kOrdersPath, Json::object(), token);
        EXPECT_EQ(pending.data.value("canApply", true), false);
        EXPECT_EQ(pending.data.value("pendingRequestId", qint64(0)), requestId);

        // The review page shows the request number, the reason, one attachment and both decision
        // buttons, with the description's markup escaped.
        const Answer page = client.get(DemoRefunds::kReviewPath);
        EXPECT_EQ(page.status, 200);
        const QString html = QString::fromUtf8(page.body);
        EXPECT_TRUE(html.contains(QStringLiteral("退款申请 #%1").arg(requestId)));
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;连不上&lt;/b&gt;")));
        EXPECT_FALSE(html.contains(QStringLiteral("<b>连不上"))) << "the description is escaped";
        EXPECT_TRUE(html.contains(QStringLiteral("产品故障")));
        EXPECT_TRUE(html.contains(QStringLiteral("1 个")));
        EXPECT_TRUE(html.contains(QStringLiteral("value=\"approved\">通过</button>")));
        EXPECT_TRUE(html.contains(QStringLiteral("value=\"rejected\">驳回</button>")));
    }

    // The request and the order's status outlive a restart; the page decides.
    DemoService service(folder);
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);
    // The pending request is read back from the folder after the restart.
    EXPECT_TRUE(
        client.get(DemoRefunds::kReviewPath).body.contains(QByteArray("退款申请 #") + QByteArray::number(requestId)));
    // An unknown decision is 400, an unknown id 404 and a GET 405, before the real decision is
    // sent.
    EXPECT_EQ(
        client.postForm(DemoRefunds::kDecidePath, "id=" + QByteArray::number(requestId) + "&decision=maybe").status,
        400);
    EXPECT_EQ(client.postForm(DemoRefunds::kDecidePath, "id=999&decision=approved").status, 404);
    EXPECT_EQ(client.get(DemoRefunds::kDecidePath).status, 405);
    // toPercentEncoding leaves the space as %20, which becomes + as a form encodes spaces; the
    // service must decode the reply back to the text.
    QByteArray reply = QUrl::toPercentEncoding(QStringLiteral("已原路退回 3日内到账"));
    reply.replace("%20", "+");
    const Answer approved = client.postForm(DemoRefunds::kDecidePath, "id=" + QByteArray::number(requestId) +
                                                                          "&decision=approved&reply=" + reply);
    // Approval shows on the page, which then has no request left to review.
    EXPECT_EQ(approved.status, 200);
    EXPECT_TRUE(approved.body.contains("已通过"));
    EXPECT_TRUE(approved.body.contains("暂无审核中的退款申请"));
    const Answer detail = client.call(FakeRefunds::kInfoPath, Json{{"id", requestId}}, token);
    EXPECT_EQ(detail.data.value("status", std::string()), "approved");
    EXPECT_EQ(detail.data.value("reviewReply", std::string()), "已原路退回 3日内到账");
    // The request reads approved with the reply decoded, and the order moves from 3 to 4.
    EXPECT_EQ(orderStatus(client, token, orderId), 4) << "after-sales done";
    // A decided request is no longer found for a decision, so a second one answers 404.
    EXPECT_EQ(
        client.postForm(DemoRefunds::kDecidePath, "id=" + QByteArray::number(requestId) + "&decision=rejected").status,
        404)
        << "decided once";

    // A rejected request gives the order back its paid status.
    const QString second = buy(client, token, 4);
    // A second paid order, skuId 4, applied for without attachments.
    const Answer created = client.call(
        FakeRefunds::kCreatePath,
        Json{{"orderId", second.toStdString()}, {"reason", "其他原因"}, {"desc", "买错了"}, {"confirmed", true}},
        token);
    ASSERT_EQ(codeOf(created), 0) << created.body.toStdString();
    const qint64 secondId = created.data.value("id", qint64(0));
    EXPECT_EQ(orderStatus(client, token, second), 3);
    // Rejection gives the order back its status 2.
    EXPECT_EQ(
        client.postForm(DemoRefunds::kDecidePath, "id=" + QByteArray::number(secondId) + "&decision=rejected").status,
        200);
    EXPECT_EQ(orderStatus(client, token, second), 2);
    // Both requests are listed, the newest first.
    const Answer records = client.call(FakeRefunds::kListPath, Json{{"page", 1}, {"pageSize", 10}}, token);
    EXPECT_EQ(records.data.value("total", 0), 2);
    ASSERT_EQ(records.data["list"].size(), 2u);
    EXPECT_EQ(records.data["list"][0].value("status", std::string()), "rejected");
    EXPECT_EQ(records.data["list"][1].value("status", std::string()), "approved");
    const Answer after = client.call(FakeRefunds::kOrdersPath, Json::object(), token);
    EXPECT_EQ(after.data.value("canApply", true), false);
    // Even the rejected order, back at 2, is not offered again.
    EXPECT_EQ(after.data["list"].size(), 0u) << "neither order is offered again";
}

// The orders a refund may be asked for: paid orders (not a waiting one, not
// one in after-sales, not a redeemed code) of the last 90 days, newest first,
// their payment time as ISO text at UTC+8.
TEST(DemoRefundsOrders, PaidOrdersOfTheLastNinetyDays)
{
    // A fixed now makes the 90-day edge exact: 90 days back is kept, 91 is not.
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2025-06-01 12:00:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // payTime is text without an offset, daysAgo before now; a negative daysAgo gives a time after
    // now.
    const auto record = [&now](const char *id, qint64 status, qint64 recordType, double amount, qint64 daysAgo) {
        return Json{{"orderId", id},
                    {"status", status},
                    {"recordType", recordType},
                    {"skuName", "季卡"},
                    {"amount", amount},
                    {"payTime", now.addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
    };
    // Eligible by status and type, but without a pay time.
    Json unpaid = record("unpaid-time", 2, 1, 25, 1);
    unpaid["payTime"] = nullptr;
    // Only recent (10 days) and edge (90 days) pass: waiting is status 0, after-sales 3, redeemed
    // has recordType 3, unpaid no pay time, old is 91 days back and future lies after now.
    const std::vector<Json> records = {record("old", 2, 1, 25, 91),    record("edge", 2, 1, 25, 90),
                                       record("waiting", 0, 1, 25, 5), record("after-sales", 3, 1, 25, 5),
                                       record("redeemed", 2, 3, 0, 5), unpaid,
                                       record("recent", 2, 1, 48, 10), record("future", 2, 1, 25, -1)};
    const std::vector<FakeRefunds::Order> orders = DemoRefunds::eligibleOrders(records, now);
    std::vector<QString> ids;
    for (const FakeRefunds::Order &order : orders)
        ids.push_back(order.orderId);
    // Newest first: recent before edge.
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("recent"), QStringLiteral("edge")}));
    ASSERT_FALSE(orders.empty());
    EXPECT_EQ(orders[0].payAmount, 48.0);
    EXPECT_EQ(orders[0].skuShowName, QStringLiteral("季卡"));
    EXPECT_TRUE(orders[0].payTime.endsWith(QStringLiteral("+08:00"))) << orders[0].payTime.toStdString();
    // The text, read back as ISO, is the same instant as the record's time, only expressed at
    // +08:00.
    EXPECT_EQ(QDateTime::fromString(orders[0].payTime, Qt::ISODate), now.addDays(-10));
}

} // namespace

// The sample mailbox reads as the client reads it: more than one page of the
// account's own messages, one feedback reply whose feedback is there, and a
// few system messages.
TEST(DemoServiceMessages, SampleMessagesReadAsTheClientReadsThem)
{
    FakeService service;
    FakeMessages messages(service);
    // The messages are built through a bare FakeService, with no network.
    DemoService::addSampleMessages(messages);
    int mine = 0;
    int system = 0;
    std::optional<qint64> feedback;
    for (const nlohmann::ordered_json &json : messages.messages()) {
        QString reason;
        // Every message must parse with the client's MessageItem; each then counts as mine or
        // system.
        const std::optional<MessageItem> item = MessageItem::fromJson(json, &reason);
        ASSERT_TRUE(item) << json.dump() << " " << reason.toStdString();
        (item->category == MessageCategory::mine ? mine : system) += 1;
        // The last feedback id found is kept; its feedback must exist and carry a reply.
        if (item->feedbackId())
            feedback = item->feedbackId();
    }
    EXPECT_GT(mine, 20);
    EXPECT_GT(system, 0);
    ASSERT_TRUE(feedback);
    const std::optional<FeedbackDetail> detail = FeedbackDetail::fromJson(messages.feedbackFor(*feedback));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->hasReply());
    // The totals must hold a positive numberCount and parse with the client's MessageUnread.
    const nlohmann::ordered_json totals = messages.totals();
    EXPECT_GT(totals["numberCount"].get<qint64>(), 0);
    EXPECT_TRUE(MessageUnread::fromJson(totals));
}

namespace {

// A client's boosts on the demo service as the client runs them: the
// business configuration, then the start, heartbeats and the end under the
// configuration's serial. Time moves on `clock`.
class DemoBooster {
public:
    // Holds the client by reference, so it must not outlive it; the token is its own copy.
    DemoBooster(DemoClient &client, QByteArray token) : _client(client), _token(std::move(token)) {}

    // The configuration of line 101; its serial is the boost's from now on.
    Answer configure()
    {
        // A configuration without object data leaves serial as it was, so start and ping then send
        // the previous boost's serial.
        const Answer config = _client.call(FakeBoost::kConfigPath, Json{{"id", 101}, {"boostMode", 2}}, _token);
        if (config.data.is_object())
            serial = config.data.value("serial", std::string());
        return config;
    }
    // The status the start or a heartbeat answers (-1: no readable answer).
    qint64 start() { return _status(FakeBoost::kStartPath); }
    qint64 ping() { return _status(FakeBoost::kPingPath); }
    // The envelope code, not a status.
    qint64 end() { return codeOf(_client.call(FakeBoost::kEndPath, Json{{"serial", serial}}, _token)); }
    // The free trial the account has left, as the user and the bootstrap say.
    qint64 trialLeft()
    {
        // Both user/info and an init under the token must report the same freeTrial; -1 stands for
        // absent.
        const Answer info = _client.call(QStringLiteral("/s/v1/user/info"), Json::object(), _token);
        const Json init = _client.call(QStringLiteral("/s/v1/init"), Json::object(), _token).data["userInfo"];
        const qint64 left = info.data["userInfo"].value("freeTrial", qint64(-1));
        EXPECT_EQ(init.value("freeTrial", qint64(-1)), left) << "the init answer and the user agree";
        return left;
    }

    // Public so a test can resume a boost begun under an earlier service.
    std::string serial;

private:
    qint64 _status(const QString &path)
    {
        const Answer answer = _client.call(path, Json{{"serial", serial}}, _token);
        // -1 when the call fails or has no object data; otherwise the status, 0 while the boost
        // goes on and 1 when the service ends it.
        return codeOf(answer) == 0 && answer.data.is_object() ? answer.data.value("status", qint64(-1)) : -1;
    }

    DemoClient &_client;
    QByteArray _token;
};

// A manual clock that starts at the real time, so that requests stamped by
// it are on time for the service.
vrel::async::ManualClock clockAtNow()
{
    // Milliseconds times 1000: the manual clock counts microseconds, like the timestamp header.
    return vrel::async::ManualClock(QDateTime::currentMSecsSinceEpoch() * 1000);
}

} // namespace

// A guest's free trial runs down by the seconds it boosts, from the start to
// the end with the heartbeats on the way, and not while it does not boost; it
// stays with the account across restarts of the service (a boost begun before
// one counts from its next heartbeat); once it is gone the configuration
// answers 4601 and the start and the heartbeat end the boost (status 1).
TEST(DemoFreeTrial, RunsDownWhileAGuestBoostsAcrossRestartsUntilNoneIsLeft)
{
    vrel::async::ManualClock clock = clockAtNow();
    // From here the request timestamps and the service's time both follow advance().
    vrel::async::ScopedClock scoped{clock};
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    QByteArray token;
    std::string unfinished;
    {
        DemoService service(folder);
        QString error;
        ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
        DemoClient client(service);
        const Answer init = client.call(QStringLiteral("/s/v1/init"), Json{{"deviceId", "desk-1"}});
        token = tokenOf(init);
        // A new guest starts with kFreeTrialSeconds; the configuration below reports 600.
        EXPECT_EQ(init.data["userInfo"].value("freeTrial", 0), DemoService::kFreeTrialSeconds);
        DemoBooster boost(client, token);

        const Answer config = boost.configure();
        ASSERT_EQ(codeOf(config), 0) << config.body.toStdString();
        EXPECT_EQ(config.data.value("freeTrial", 0), 600);
        EXPECT_FALSE(boost.serial.empty());
        EXPECT_EQ(boost.start(), 0);
        // 60 s between start and heartbeat take 60 of 600: 540 left.
        clock.advance(std::chrono::seconds(60));
        EXPECT_EQ(boost.ping(), 0);
        EXPECT_EQ(boost.trialLeft(), 540);
        // 30.5 s more, then the end: 540 - 30.5 leaves 510, the half second dropped.
        clock.advance(std::chrono::milliseconds(30'500));
        EXPECT_EQ(boost.end(), 0);
        EXPECT_EQ(boost.trialLeft(), 510);
        // 100 s without a boost take nothing.
        clock.advance(std::chrono::seconds(100));
        EXPECT_EQ(boost.trialLeft(), 510) << "no boost, no time taken";

        // A second boost, still running when the service stops.
        const std::string first = boost.serial;
        ASSERT_EQ(codeOf(boost.configure()), 0);
        EXPECT_NE(boost.serial, first) << "each boost has a serial of its own";
        EXPECT_EQ(boost.start(), 0);
        // The service is destroyed 20 s into this boost; its serial is kept to resume it.
        clock.advance(std::chrono::seconds(20));
        unfinished = boost.serial;
    }
    // 40 s pass while no service runs.
    clock.advance(std::chrono::seconds(40));

    DemoService service(folder);
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);
    DemoBooster boost(client, token);
    // The 20 s of the unfinished boost are not counted yet: still 510.
    EXPECT_EQ(boost.trialLeft(), 510) << "the trial left is kept in the data folder";
    boost.serial = unfinished;
    // The first heartbeat after the restart counts from itself, not from the start or the 60 s
    // gap: 30 s later 510 - 30 leaves 480.
    EXPECT_EQ(boost.ping(), 0);
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(boost.ping(), 0);
    EXPECT_EQ(boost.trialLeft(), 480);
    EXPECT_EQ(boost.end(), 0);

    const Answer config = boost.configure();
    ASSERT_EQ(codeOf(config), 0);
    // The configuration reports the 480 left.
    EXPECT_EQ(config.data.value("freeTrial", 0), 480);
    EXPECT_EQ(boost.start(), 0);
    // 479 s of boosting leave 1 s.
    clock.advance(std::chrono::seconds(479));
    EXPECT_EQ(boost.ping(), 0);
    EXPECT_EQ(boost.trialLeft(), 1);
    // Gone: the client's own count-down ends the boost at the trial's end; a
    // heartbeat just after it leaves that to the client, a boost that goes on
    // longer is ended by the next one.
    clock.advance(std::chrono::seconds(DemoFreeTrial::kEndGraceSeconds)); // 1 s left, then past the end
    // kEndGraceSeconds later the trial is 0, past its end by the grace less one second, and the
    // heartbeat still answers 0.
    EXPECT_EQ(boost.ping(), 0);
    EXPECT_EQ(boost.trialLeft(), 0);
    // Past the end by exactly the grace: still 0.
    clock.advance(std::chrono::seconds(1)); // past the end by the grace
    EXPECT_EQ(boost.ping(), 0);
    // Past it by the grace plus one second: the heartbeat now answers 1.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(boost.ping(), 1) << "past the end by more than the grace: the boost ends now";
    EXPECT_EQ(boost.end(), 0);
    // trialLeft stays at 0 rather than going below it.
    EXPECT_EQ(boost.trialLeft(), 0) << "never below none";

    // With nothing left the configuration answers kNoTimeLeft with its message, and a start
    // answers 1.
    const Answer refused = boost.configure();
    EXPECT_EQ(codeOf(refused), DemoFreeTrial::kNoTimeLeft) << refused.body.toStdString();
    EXPECT_EQ(refused.envelope.value("message", std::string()), DemoFreeTrial::kNoTimeLeftMessage.toStdString());
    EXPECT_EQ(boost.start(), 1) << "a start without time left ends at once";
}

// The trial is the account's: a boost on one device runs it down on every
// device signed in to that account, and not another account's; a member
// boosts without a trial and takes nothing of it.
TEST(DemoFreeTrial, IsTheAccountsOnEveryDeviceAndAMemberBoostsWithoutIt)
{
    vrel::async::ManualClock clock = clockAtNow();
    vrel::async::ScopedClock scoped{clock};
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoSession session(service);
    const QString phone = QStringLiteral("13800000001");
    // Two logins of one phone from two devices give two tokens of one account.
    const QByteArray desk = tokenOf(session.verify(phone, session.requestCode(phone), "desk-1"));
    const QByteArray laptop = tokenOf(session.verify(phone, session.requestCode(phone), "laptop-1"));
    ASSERT_FALSE(desk.isEmpty());
    ASSERT_NE(desk, laptop);
    DemoBooster onDesk(session.client, desk);
    DemoBooster onLaptop(session.client, laptop);
    DemoBooster guest(session.client, session.guest);

    ASSERT_EQ(codeOf(onDesk.configure()), 0);
    EXPECT_EQ(onDesk.start(), 0);
    // 600 s on the desk use the whole trial: the laptop sees 0 and is refused its configuration,
    // while the guest's own account keeps 600.
    clock.advance(std::chrono::seconds(600));
    EXPECT_EQ(onDesk.ping(), 0);
    EXPECT_EQ(onLaptop.trialLeft(), 0);
    EXPECT_EQ(codeOf(onLaptop.configure()), DemoFreeTrial::kNoTimeLeft);
    EXPECT_EQ(guest.trialLeft(), 600) << "another account keeps its own";

    // The account becomes a member: it boosts, and the trial stays as it was.
    ASSERT_EQ(codeOf(session.client.call(FakeRedeem::kRedeemPath, Json{{"code", DemoService::kRedemptionCode}}, desk)),
              0);
    // After redeeming on the desk, the laptop's configuration succeeds with 0 trial left.
    const Answer config = onLaptop.configure();
    ASSERT_EQ(codeOf(config), 0) << config.body.toStdString();
    EXPECT_EQ(onLaptop.start(), 0);
    clock.advance(std::chrono::seconds(120));
    EXPECT_EQ(onLaptop.ping(), 0);
    // The desk's old serial still answers 0 to a heartbeat: a member's boost is not ended.
    EXPECT_EQ(onDesk.ping(), 0) << "a member's boost is not ended";
    EXPECT_EQ(onLaptop.end(), 0);
    // 120 s of a member's boost take nothing of the trial, which stays 0.
    EXPECT_EQ(onDesk.trialLeft(), 0);
}

// The trial of a new account is the one set, also for the accounts the SMS
// login and a logout make; a reset gives every account the whole trial again.
TEST(DemoFreeTrial, NewAccountsHaveTheSetTrialAndAResetGivesItBack)
{
    vrel::async::ManualClock clock = clockAtNow();
    vrel::async::ScopedClock scoped{clock};
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    // Set before start: every new account gets 90 s.
    service.setFreeTrialSeconds(90);
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoSession session(service);
    const QString phone = QStringLiteral("13800000001");
    const Answer login = session.verify(phone, session.requestCode(phone), "desk-1");
    // The logout answers with a token of its own, which also gets 90 s.
    const Answer logout = session.client.call(FakeSettings::kLogoutPath,
                                              DemoSession::withDevice(Json::object(), "desk-1"), tokenOf(login));
    struct Case {
        const char *name;
        QByteArray token;
    };
    const Case accounts[] = {
        {"a guest", session.guest}, {"an SMS login", tokenOf(login)}, {"a logout", tokenOf(logout)}};
    for (const Case &account : accounts)
        EXPECT_EQ(DemoBooster(session.client, account.token).trialLeft(), 90) << account.name;

    DemoBooster boost(session.client, session.guest);
    ASSERT_EQ(codeOf(boost.configure()), 0);
    EXPECT_EQ(boost.start(), 0);
    // 90 + 60 s exceed the 90 s trial by 60 s, and the test expects the heartbeat to end the
    // boost.
    clock.advance(std::chrono::seconds(90 + 60));
    EXPECT_EQ(boost.ping(), 1);
    EXPECT_EQ(boost.trialLeft(), 0);

    // resetFreeTrials gives the guest its 90 s back, and the configuration succeeds again.
    service.resetFreeTrials();
    EXPECT_EQ(boost.trialLeft(), 90);
    EXPECT_EQ(codeOf(boost.configure()), 0);
}

// The banner that invites to log in ("手机号登录", its code shown in the
// service's log) is a guest's only; the other banners are everyone's.
TEST(DemoService, InvitesOnlyGuestsToLogInOnItsBanners)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoSession session(service);
    const QString phone = QStringLiteral("13800000001");
    // Three accounts: the guest, an SMS login and a WeChat login reached through the login URL's
    // state.
    const QByteArray signedIn = tokenOf(session.verify(phone, session.requestCode(phone), "desk-1"));
    const Answer url = session.client.call(FakeAccount::kUrlPath, Json::object(), session.guest);
    const QString state = QUrlQuery(QUrl(QString::fromStdString(url.data.value("url", std::string()))))
                              .queryItemValue(QStringLiteral("state"));
    const QByteArray wechat = tokenOf(session.client.call(
        FakeAccount::kLoginPath, Json{{"code", "demo-wechat-user"}, {"state", state.toStdString()}}, session.guest));

    struct Case {
        const char *name;
        QByteArray token;
        bool invited;
    };
    const Case cases[] = {
        {"a guest", session.guest, true}, {"an SMS login", signedIn, false}, {"a WeChat login", wechat, false}};
    for (const Case &c : cases) {
        // Each account's banners must include the usage-guide banner; only the guest's also has
        // the login banner, four instead of three.
        const Answer banners = session.client.call(FakeActivity::kBannerPath, Json::object(), c.token);
        ASSERT_EQ(codeOf(banners), 0) << c.name;
        ASSERT_TRUE(banners.data.is_array()) << c.name;
        QStringList names;
        for (const Json &banner : banners.data)
            names << QString::fromStdString(banner.value("name", std::string()));
        EXPECT_EQ(names.contains(QStringLiteral("手机号登录")), c.invited) << c.name;
        EXPECT_TRUE(names.contains(QStringLiteral("使用指南"))) << c.name;
        EXPECT_EQ(names.size(), c.invited ? 4 : 3) << c.name;
    }
}

namespace {

// What lies directly inside a page's <body>: the names of its elements and
// the text between them (whitespace dropped).
struct BodyContent {
    // Names, lower-cased, of the elements opened at depth 0, in order.
    QStringList elements;
    // Text found at depth 0, each piece trimmed and joined.
    QString text;
};

// A tag scanner, not an HTML parser: depth rises on an opening tag and falls on a closing one, and
// text inside deeper elements is left out.
BodyContent bodyContent(const QByteArray &page)
{
    const QString html = QString::fromUtf8(page);
    // From just after the first <body...>'s > to the last </body>.
    const qsizetype open = html.indexOf(QStringLiteral("<body"));
    const qsizetype from = html.indexOf(QLatin1Char('>'), open) + 1;
    const qsizetype to = html.lastIndexOf(QStringLiteral("</body>"));
    BodyContent content;
    // open < 0 means no body tag; from <= 0 means no > after it (indexOf gives -1, plus one is 0);
    // to < from means no closing tag after the opening.
    if (open < 0 || from <= 0 || to < from)
        return content;
    // Group 1 is the slash of a closing tag, group 2 the name, group 3 the slash of a self-closing
    // tag.
    static const QRegularExpression tag(QStringLiteral("<(/?)([A-Za-z][A-Za-z0-9]*)[^>]*?(/?)>"));
    // These never take a closing tag, so they must not raise the depth.
    static const QStringList voidElements{"area", "br", "col", "hr", "img", "input", "link", "meta", "source", "wbr"};
    const QString inner = html.mid(from, to - from);
    int depth = 0;
    qsizetype last = 0;
    for (QRegularExpressionMatchIterator it = tag.globalMatch(inner); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Text between the last tag and this one counts only at depth 0.
        if (depth == 0)
            content.text += inner.mid(last, match.capturedStart() - last).trimmed();
        last = match.capturedEnd();
        const QString name = match.captured(2).toLower();
        if (match.captured(1) == QLatin1String("/")) {
            --depth;
            continue;
        }
        // An element is recorded when it opens at depth 0: for <div><p>x</p></div> only div is
        // recorded and x is left out.
        if (depth == 0)
            content.elements << name;
        // Self-closing and void tags leave the depth as it is.
        if (match.captured(3).isEmpty() && !voidElements.contains(name))
            ++depth;
    }
    // The tail after the last tag counts only when every opened element was closed.
    if (depth == 0)
        content.text += inner.mid(last).trimmed();
    return content;
}

} // namespace

// The payment page in the client's payment view (155 px square, its body laid
// out as a centred row by the view's script): each page of the demo's
// checkout holds one block, so that its lines keep the view's width instead of
// standing side by side a letter wide; the body's padding counts in its
// height, so a page that fits has no scrollbar.
TEST(DemoService, PaymentPagesHoldOneBlockForThePaymentView)
{
    QTemporaryDir dir;
    DemoService service(dir.filePath(QStringLiteral("demo")));
    QString error;
    ASSERT_TRUE(service.start(0, &error)) << error.toStdString();
    DemoClient client(service);
    const QByteArray token = tokenOf(client.call(QStringLiteral("/s/v1/init")));
    // Places an order on platform 2 and returns its id, or an empty string when the answer does
    // not parse.
    const auto order = [&](qint64 skuId) {
        const Answer placed =
            client.call(FakeStore::kPlacePath, Json{{"skuId", skuId}, {"platformId", 2}, {"activityId", 0}}, token);
        const std::optional<VipPayInfo> info = VipPayInfo::fromJson(placed.data);
        return info ? info->orderId.value_or(QString()) : QString();
    };
    // skuId 2 stays waiting; skuId 4 is paid through the confirm form.
    const QString waiting = order(2);
    const QString paid = order(4);
    ASSERT_FALSE(waiting.isEmpty());
    ASSERT_EQ(client.postForm(FakeStore::kConfirmPath, "id=" + paid.toUtf8()).status, 200);

    struct Case {
        const char *name;
        std::function<Answer()> page;
        const char *shows;
    };
    // Five checkout pages, a confirmation posted again for an order already paid among them.
    const Case cases[] = {
        {"an order to pay", [&] { return client.get(FakeStore::kPayPagePath + QStringLiteral("?id=") + waiting); },
         "确认支付"},
        {"a paid order", [&] { return client.get(FakeStore::kPayPagePath + QStringLiteral("?id=") + paid); },
         "该订单已支付"},
        {"an unknown order", [&] { return client.get(FakeStore::kPayPagePath + QStringLiteral("?id=VR0")); },
         "订单不存在"},
        {"the orders waiting", [&] { return client.get(FakeStore::kPayPagePath); }, "演示收银台"},
        {"the confirmation", [&] { return client.postForm(FakeStore::kConfirmPath, "id=" + paid.toUtf8()); },
         "支付成功"},
    };
    for (const Case &c : cases) {
        const Answer page = c.page();
        EXPECT_TRUE(page.body.contains(c.shows)) << c.name << "\n" << page.body.toStdString();
        const BodyContent body = bodyContent(page.body);
        // Whatever the page, its body must hold exactly one div and no loose text.
        EXPECT_EQ(body.elements, QStringList{QStringLiteral("div")}) << c.name << "\n" << page.body.toStdString();
        EXPECT_TRUE(body.text.isEmpty()) << c.name << ": " << body.text.toStdString();
        // box-sizing: border-box must appear somewhere on the page, so the padding counts inside
        // the height.
        static const QRegularExpression borderBox(QStringLiteral("box-sizing\\s*:\\s*border-box"));
        EXPECT_TRUE(QString::fromUtf8(page.body).contains(borderBox)) << c.name;
    }
}

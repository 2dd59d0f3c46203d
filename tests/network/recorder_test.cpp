// The request recorder stage: what it stores while its switch is on, and that
// it never changes an exchange, switch on or off, readable settings or not.

#include "api_test_support.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "my_http_client/my_http_client.h"
#include "network/ketra_owner/app_inspector.h"
#include "network/ketra_owner/localization.h"
#include "network/owner_ketra_interceptor.h"
#include "support/scoped_service.h"

#include <gtest/gtest.h>

namespace {

using namespace ketra_owner;
// The inspector's record, apart from the service API's answer of the same name.
using Record = ketra_owner::ApiResponse;

// Storage key under which the recorder keeps all its records as one text; the tests clear it with
// SPUtils::remove before each case so exactly one new record can be expected, and read it raw to
// look for unmasked values.
const QString kRecords = QStringLiteral("api_responses_owner");
// Storage key of the settings JSON that the stages read during an exchange; a test writes a
// settings object here and then looks at the inspector or the localization to see whether it was
// read.
const QString kSettings = QStringLiteral("ketra_settings_owner");

// Starts a fake service whose six paths answer from the replies map, so each test can compare a
// client with the recorder stage against one without it, and read back what the recorder stored.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion in SetUp stops the test at once, so no test runs against a service that did
        // not start.
        ASSERT_TRUE(service.start());
        // The lambda keeps the path as a pointer to a string literal, which stays valid for the
        // whole run, and replies.at finds every one of these six paths in the map.
        for (const char *path : {"/ok", "/second", "/teapot", "/broken", "/token", "/plain"}) {
            // The handler looks its reply up on each request instead of copying it here, so a test
            // that edits replies after SetUp (as the overlap test does with delayMs) changes the
            // answer.
            service.onPlain(QString::fromLatin1(path),
                            [this, path](const ServiceRequest &) { return replies.at(path); });
        }
    }

    // A client with the recorder as its only stage (or no stage at all).
    static std::shared_ptr<HttpClient> client(bool recorded, HttpLimits limits = {})
    {
        // With recorded false the vector stays empty and the client has no stage at all, which
        // gives the baseline that recorded exchanges are compared against.
        std::vector<std::shared_ptr<Interceptor>> stages;
        if (recorded)
            stages.push_back(std::make_shared<OwnerKetraInterceptor>(limits));
        // The same limits go to the client and to the recorder stage;
        // RecordsShowTheClientsTimeLimits shows the stage copying them into each record (3000,
        // 4000, 5000 ms in, the same out).
        return HttpClient::create(limits, std::move(stages));
    }
    // Every request carries a login token and the fixture's timestamp in its headers; the record
    // tests check that neither text reaches storage. The default body is {"a":1}, and passing
    // std::nullopt sends no body.
    HttpRequest request(const QString &pathAndQuery, std::optional<Json> body = Json::parse(R"({"a":1})")) const
    {
        HttpRequest r;
        r.method = "POST";
        r.url = QUrl(service.origin() + pathAndQuery);
        r.setHeader("Content-Type", "application/json");
        r.setHeader("Authorization", "Bearer secret-login-token");
        r.setHeader("timestamp", stamp.toUtf8());
        r.body = std::move(body);
        return r;
    }
    // runSync blocks until the client's asynchronous send has finished, so the caller gets the
    // finished outcome.
    static HttpOutcome send(const std::shared_ptr<HttpClient> &client, HttpRequest request)
    {
        return runSync(client->send(std::move(request)));
    }
    // Reads the records back through the registered inspector; the overlap test shows the list
    // comes back newest first.
    std::vector<Record> stored() { return runSync(inspector().getAllApiResponses()); }
    // What the caller sees of an outcome.
    static std::string seen(const HttpOutcome &outcome)
    {
        // An answer becomes its status and raw body; a failure becomes its text and, when it has
        // one, the body of its response, else "-". Equal strings therefore mean the caller could
        // not tell the two clients apart.
        if (const auto *response = std::get_if<HttpResponse>(&outcome))
            return "answer " + std::to_string(response->statusCode) + " " + response->rawBody.toStdString();
        const HttpFailure &failure = std::get<HttpFailure>(outcome);
        return "failure " + failure.toString().toStdString() + " " +
               (failure.response ? failure.response->rawBody.toStdString() : std::string("-"));
    }
    // Only RecorderOff and RecorderOn register an inspector through ScopedService; the plain
    // Recorder fixture registers none, so its test reads records through its own inspector objects
    // instead of stored().
    SharedPreferencesManager &inspector()
    {
        return DependencyRegistry::instance().required<SharedPreferencesManager>();
    }

    // Base-class members are built before the derived fixtures' inspector and destroyed after it,
    // so the memory store outlives the inspector that reads and writes it.
    ScopedMemoryStore store{false};
    FakeService service;
    // A fresh timestamp per fixture, sent as a header and later searched for in the stored text,
    // where it must not appear.
    const QString stamp = FakeService::freshTimestamp();
    // Canned replies per path: /ok holds a token the record must mask, /teapot, /broken and /token
    // give error statuses with a JSON object, non-JSON text and a JSON list, and /plain gives a
    // 200 that is no JSON.
    std::map<std::string, ServiceReply> replies{
        {"/ok", ServiceReply::raw(R"({"code":0,"data":{"token":"answer-token-123456","n":2.5}})")},
        {"/second", ServiceReply::raw(R"({"code":0})")},
        {"/teapot", ServiceReply::raw(R"({"code":418,"message":"short and stout"})", 418)},
        {"/broken", ServiceReply::raw("<html>bad gateway</html>", 502)},
        {"/token", ServiceReply::raw(R"([1,2])", 500)},
        {"/plain", ServiceReply::raw("plain words\nsecond line")},
    };
    // The inspectors get a pointer to this localization; it is built before any derived fixture
    // member that takes its address, and tests read rightToLeft to learn whether stored settings
    // reached it.
    Localization texts;
};

class RecorderOff : public Recorder {
protected:
    // An inspector with its default switches, under which recording is off, as the test asserts
    // before doing anything else.
    ScopedService<SharedPreferencesManager> registered{makeAppInspector(&texts)};
};

class RecorderOn : public Recorder {
protected:
    // The OwnerKetra value given here turns recording on, as the records stored by every
    // RecorderOn test show; its first field is left false.
    ScopedService<SharedPreferencesManager> registered{makeAppInspector(&texts, OwnerKetra{false, true})};
};

TEST_F(RecorderOff, ExchangesPassUnchangedAndNothingIsStoredButSettingsAreRead)
{
    ASSERT_FALSE(registered->switches().recording());
    // The fourth copyWith argument sets the language; Urdu makes texts.rightToLeft() true once
    // these settings have been read.
    const Settings urdu = Settings::defaultObject().copyWith({}, {}, {}, Language::urdu);
    ASSERT_TRUE(runSync(SPUtils::setString(kSettings, QString::fromStdString(urdu.toJson().dump()))));

    // Each path is sent once without the stage and once with it, and both the caller's view and
    // what the service received must match, so the stage changes nothing in either direction.
    for (const char *path : {"/ok", "/teapot", "/broken"}) {
        // The language is set back to English on every pass, so rightToLeft can be true only if
        // this pass's recorded exchange read the stored settings again.
        texts.updateLocalization(Language::english);
        // Clearing the service's log makes received().at(0) and at(1) this pass's two requests, in
        // the order they were sent.
        service.clearReceived();
        const std::string plain = seen(send(client(false), request(QString::fromLatin1(path))));
        const FakeRequest sentPlain = service.received().at(0).raw;
        const std::string recorded = seen(send(client(true), request(QString::fromLatin1(path))));
        const FakeRequest sentRecorded = service.received().at(1).raw;
        EXPECT_EQ(recorded, plain) << path;
        EXPECT_EQ(sentRecorded.body, sentPlain.body) << path;
        EXPECT_EQ(sentRecorded.headers, sentPlain.headers) << path;
        // The answer or failure stage read the stored settings: their language is current.
        EXPECT_TRUE(texts.rightToLeft()) << path;
    }
    // A failure without an answer.
    const QString refusingOrigin = FakeService::refusingOrigin();
    // An empty origin means no refusing address could be had; the test stops rather than send to a
    // malformed URL.
    ASSERT_FALSE(refusingOrigin.isEmpty());
    HttpRequest refused = request(QStringLiteral("/ok"));
    refused.url = QUrl(refusingOrigin + QStringLiteral("/ok"));
    texts.updateLocalization(Language::english);
    // A connection that is refused yields an HttpFailure with no response, and the settings are
    // still read on that path.
    EXPECT_TRUE(std::holds_alternative<HttpFailure>(send(client(true), refused)));
    EXPECT_TRUE(texts.rightToLeft());

    // With recording off, no record text was written under the records key for any of the four
    // exchanges.
    EXPECT_EQ(SPUtils::getString(kRecords), QString());
}

TEST_F(RecorderOn, EachExchangeIsStoredAsOneRecordWithoutSecrets)
{
    const QString refusedOrigin = FakeService::refusingOrigin();
    ASSERT_FALSE(refusedOrigin.isEmpty());

    struct Case {
        const char *name;
        QString url;
        int status;
        const char *body;
    };
    // Only the two 200 answers give an HttpResponse; every other case is a failure but is still
    // recorded. A body that is a JSON object is kept, with its token masked, a 200 that is no JSON
    // is kept as a JSON string of its text, and every other body becomes {}; a refused connection
    // records status -1.
    const Case cases[] = {
        {"answer", service.origin() + QStringLiteral("/ok?page=2&q=a%20b"), 200,
         R"({"code":0,"data":{"token":"answ****3456","n":2.5}})"},
        {"status with a JSON object", service.origin() + QStringLiteral("/teapot"), 418,
         R"({"code":418,"message":"short and stout"})"},
        {"status with a body that is no JSON", service.origin() + QStringLiteral("/broken"), 502, "{}"},
        {"status with a JSON list", service.origin() + QStringLiteral("/token"), 500, "{}"},
        {"no answer at all", refusedOrigin + QStringLiteral("/ok"), -1, "{}"},
        {"answer that is no JSON: its text", service.origin() + QStringLiteral("/plain"), 200,
         R"("plain words\nsecond line")"},
    };
    // Lower bound for each record's requestTime, taken before the first exchange.
    const auto before = KetraTime::now();
    for (const Case &c : cases) {
        runSync(SPUtils::remove(kRecords));
        HttpRequest r = request(QString());
        r.url = QUrl(c.url);
        // Fields are masked by length as the expectation below shows: the 12-character refresh
        // token keeps its first and last four ("abcd****ijkl"), the 6-character code becomes
        // "****", and the phone number is kept whole.
        r.body = Json::parse(R"({"phone":"13800000000","refreshToken":"abcdefghijkl","code":"123456"})");
        const HttpOutcome outcome = send(client(true), r);
        EXPECT_EQ(std::holds_alternative<HttpResponse>(outcome), c.status == 200) << c.name;

        const std::vector<Record> records = stored();
        ASSERT_EQ(records.size(), 1u) << c.name;
        const Record &record = records[0];
        EXPECT_EQ(record.statusCode, c.status) << c.name;
        EXPECT_EQ(record.body.dump(), c.body) << c.name;
        EXPECT_EQ(record.request.dump(), R"({"phone":"13800000000","refreshToken":"abcd****ijkl","code":"****"})")
            << c.name;
        EXPECT_EQ(record.method, QStringLiteral("POST")) << c.name;
        // baseUrl keeps only scheme, host and port, and path holds the path alone, without the
        // query.
        EXPECT_EQ(record.baseUrl, QUrl(c.url).adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString()) << c.name;
        EXPECT_EQ(record.path, QUrl(c.url).path()) << c.name;
        // Headers are listed in the order they were set, with the Authorization and timestamp
        // values replaced by ***.
        EXPECT_EQ(record.headers,
                  QStringLiteral("{Content-Type: application/json, Authorization: ***, timestamp: ***}"))
            << c.name;
        EXPECT_EQ(record.contentType, QStringLiteral("application/json")) << c.name;
        // A client built with default HttpLimits reports 10000 ms for each of the three limits.
        EXPECT_EQ(record.connectionTimeout, 10000) << c.name;
        EXPECT_EQ(record.sendTimeout, 10000) << c.name;
        EXPECT_EQ(record.receiveTimeout, 10000) << c.name;
        EXPECT_EQ(record.requestSize, 2.0) << c.name;
        EXPECT_EQ(record.responseSize, 2.0) << c.name;
        // The response type is "json" in every case, including /plain, whose text is no JSON.
        EXPECT_EQ(record.responseType, QStringLiteral("json")) << c.name;
        EXPECT_FALSE(record.checked) << c.name;
        EXPECT_EQ(record.clientLibrary, QStringLiteral("QtNetwork")) << c.name;
        EXPECT_LE(before, record.requestTime) << c.name;
        EXPECT_LE(record.requestTime, record.responseTime) << c.name;
        // The raw stored text is searched as well as the parsed record, so an unmasked value in
        // any other field would also be caught.
        const QString text = SPUtils::getString(kRecords);
        EXPECT_FALSE(text.contains(QStringLiteral("secret-login-token"))) << c.name;
        EXPECT_FALSE(text.contains(QStringLiteral("answer-token-123456"))) << c.name;
        EXPECT_FALSE(text.contains(QStringLiteral("abcdefghijkl"))) << c.name;
        EXPECT_FALSE(text.contains(stamp)) << c.name;
    }
    // Records were cleared before each case, so one record is left at the end, the last case's.
    const std::vector<Record> last = stored();
    ASSERT_EQ(last.size(), 1u);

    runSync(SPUtils::remove(kRecords));
    send(client(true), request(QStringLiteral("/ok?page=2&q=a%20b")));
    // Query parameters are stored decoded: "q=a%20b" becomes "q: a b".
    EXPECT_EQ(stored().at(0).queryParameters, QStringLiteral("{page: 2, q: a b}"));
    runSync(SPUtils::remove(kRecords));
    // Without a body the request is recorded as JSON null, and a path without a query gives "{}".
    send(client(true), request(QStringLiteral("/ok"), std::nullopt));
    EXPECT_EQ(stored().at(0).queryParameters, QStringLiteral("{}"));
    EXPECT_TRUE(stored().at(0).request.is_null());
}

// A multipart form is recorded as one single-entry object per field, then
// per file with its file name (never its contents).
TEST_F(RecorderOn, AMultipartFormIsRecordedAsItsFieldsThenItsFiles)
{
    // The stage is driven by hand, without a client: onRequest, then onResponse with an answer
    // built here; it still stores through the registered inspector.
    OwnerKetraInterceptor stage;
    HttpRequest r = request(QStringLiteral("/s/v1/file/upload"), std::nullopt);
    r.setHeader("Content-Type", "multipart/form-data; boundary=b");
    // The first list holds form fields and the second holds files as field name and file name; the
    // record lists the fields in order and then the files.
    r.form = HttpFormParts{
        {{QStringLiteral("kind"), QStringLiteral("refund")}, {QStringLiteral("note"), QStringLiteral("两张")}},
        {{QStringLiteral("file"), QStringLiteral("photo.png")}}};
    RequestStep started = runSync(stage.onRequest(std::move(r)));
    HttpResponse answer;
    // The answer carries the request as onRequest returned it, so onResponse sees whatever
    // onRequest attached to it.
    answer.request = std::move(started.request);
    answer.statusCode = 200;
    answer.body = Json::parse(R"({"code":0})");
    // The stage passes the answer on as next rather than turning it into a failure.
    EXPECT_EQ(runSync(stage.onResponse(answer)).kind, ResponseStep::Kind::next);

    const std::vector<Record> records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].request.dump(), R"([{"kind":"refund"},{"note":"两张"},{"file":"photo.png"}])");
    EXPECT_EQ(records[0].contentType, QStringLiteral("multipart/form-data; boundary=b"));
}

TEST_F(RecorderOn, RecordsShowTheClientsTimeLimits)
{
    // The three limits are given in the order connect, send, receive, and they come back as
    // connectionTimeout, sendTimeout and receiveTimeout.
    send(client(true, HttpLimits{std::chrono::milliseconds(3000), std::chrono::milliseconds(4000),
                                 std::chrono::milliseconds(5000)}),
         request(QStringLiteral("/ok")));
    const Record record = stored().at(0);
    EXPECT_EQ(record.connectionTimeout, 3000);
    EXPECT_EQ(record.sendTimeout, 4000);
    EXPECT_EQ(record.receiveTimeout, 5000);
}

TEST_F(RecorderOn, OverlappingExchangesKeepTheirOwnStartAndAreAllStored)
{
    auto shared = client(true);
    // The handler reads replies on each request, so this 150 ms delay applies to the /ok sent
    // next.
    replies["/ok"].delayMs = 150;
    // The slow exchange starts first; spin(20) lets it get under way before the fast one is sent.
    Pending<HttpOutcome> slow(shared->send(request(QStringLiteral("/ok"))));
    spin(20);
    Pending<HttpOutcome> fast(shared->send(request(QStringLiteral("/second"))));
    std::vector<Pending<HttpOutcome>> more;
    // Four more requests on the same client, each after a short spin, so all six overlap the slow
    // one and start at different moments.
    for (int i = 0; i < 4; ++i) {
        spin(1);
        more.emplace_back(shared->send(request(QStringLiteral("/second"))));
    }
    waitFor(slow);
    waitFor(fast);
    for (const auto &p : more)
        waitFor(p);

    const std::vector<Record> records = stored();
    // All six records are kept even though they were written while others were in flight.
    ASSERT_EQ(records.size(), 6u);
    // Newest first: the slow one started first, so it is last.
    EXPECT_EQ(records.back().path, QStringLiteral("/ok"));
    // The slow record's span covers its own 150 ms delay, so its requestTime was not replaced by a
    // later exchange's start.
    EXPECT_GE(records.back().responseTime - records.back().requestTime, std::chrono::milliseconds(150));
    // Neighbouring records must differ, so no exchange was stored twice.
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_FALSE(records[i] == records[i - 1]) << i;
}

TEST_F(RecorderOn, UnreadableSettingsOrRecordsNeverFailAnExchange)
{
    // Baselines from a client without the stage: one answer and one failure.
    const std::string expected = seen(send(client(false), request(QStringLiteral("/ok"))));
    const std::string failed = seen(send(client(false), request(QStringLiteral("/broken"))));

    // Settings that are no JSON: the exchange passes and is recorded under the
    // settings that were current.
    ASSERT_TRUE(runSync(SPUtils::setString(kSettings, QStringLiteral("{not json"))));
    // The exchange still matches the baseline although the stored settings cannot be parsed.
    EXPECT_EQ(seen(send(client(true), request(QStringLiteral("/ok")))), expected);
    EXPECT_EQ(seen(send(client(true), request(QStringLiteral("/broken")))), failed);
    EXPECT_EQ(stored().size(), 2u);
    // The settings in use stay those that were current before, with apiThresholds at 100, the
    // default that the package test also shows.
    EXPECT_EQ(registered->settings().apiThresholds, 100);

    // Records that cannot be read: nothing is written, the exchange passes.
    ASSERT_TRUE(runSync(SPUtils::setString(kRecords, QStringLiteral("[{\"broken\":true}]"))));
    EXPECT_EQ(seen(send(client(true), request(QStringLiteral("/ok")))), expected);
    EXPECT_EQ(seen(send(client(true), request(QStringLiteral("/broken")))), failed);
    // The unreadable text is left exactly as written, and both exchanges still matched their
    // baselines.
    EXPECT_EQ(SPUtils::getString(kRecords), QStringLiteral("[{\"broken\":true}]"));
}

TEST_F(RecorderOn, TheNotificationLineShowsWhileTheSettingIsOff)
{
    // The seventh copyWith argument is the setting that the test name calls the notification
    // setting; it is off for the first exchange only.
    runSync(registered->setSettings(Settings::defaultObject().copyWith({}, {}, {}, {}, {}, {}, false)));
    // The capture starts after the first settings write, so it sees only the two exchanges.
    LogCapture log;
    send(client(true), request(QStringLiteral("/ok")));
    runSync(registered->setSettings(Settings::defaultObject()));
    send(client(true), request(QStringLiteral("/ok")));
    // Exactly one line, from the exchange made while the setting was off; the text, with its
    // trailing newline and eight spaces, must match exactly.
    EXPECT_EQ(log.lines.count(QStringLiteral("OwnerKetra: Your notification setting is off. You can turn it on by "
                                             "visiting the settings page from Ketra screen.\n        ")),
              1);
    // Both exchanges are recorded, whatever that setting says.
    EXPECT_EQ(stored().size(), 2u);
}

// The in-house HTTP package records through its own copy: its own storage
// and switches over the same keys, which the application's inspector lists.
TEST_F(Recorder, ThePackagesClientsRecordThroughThePackagesOwnCopy)
{
    using namespace std::chrono_literals;
    // The package's inspector has recording on and the application's has default switches; both
    // work over the same storage keys, so the application lists what the package stores.
    std::shared_ptr<SharedPreferencesManager> package = makePackageInspector(OwnerKetra{false, true});
    std::shared_ptr<SharedPreferencesManager> application = makeAppInspector(&texts);
    const QString refusedOrigin = FakeService::refusingOrigin();
    ASSERT_FALSE(refusedOrigin.isEmpty());

    struct Case {
        const char *name;
        QString origin;
        const char *path;
        std::optional<MYResponseType> responseType;
        int status;
        const char *responseTypeName;
        const char *body;
    };
    // A response type left empty is recorded as "json", plain keeps the text as a JSON string, and
    // bytes on the 502 records {}.
    const Case cases[] = {
        {"answer", service.origin(), "/ok?page=2", std::nullopt, 200, "json",
         R"({"code":0,"data":{"token":"answ****3456","n":2.5}})"},
        {"answer read as text", service.origin(), "/second", MYResponseType::plain, 200, "plain", R"("{\"code\":0}")"},
        {"answer that is no JSON: its text", service.origin(), "/plain", std::nullopt, 200, "json",
         R"("plain words\nsecond line")"},
        {"status with a JSON object", service.origin(), "/teapot", std::nullopt, 418, "json",
         R"({"code":418,"message":"short and stout"})"},
        {"status with a body that is no JSON", service.origin(), "/broken", MYResponseType::bytes, 502, "bytes", "{}"},
        {"no answer at all", refusedOrigin, "/ok", std::nullopt, -1, "json", "{}"},
    };
    for (const Case &c : cases) {
        runSync(SPUtils::remove(kRecords));
        // This client sets connect and receive limits but no send limit, so records show 4000,
        // 5000 and 0, unlike the 10000 ms defaults of HttpClient.
        MYHttpConfig config;
        config.baseUrl = c.origin;
        config.connectTimeout = 4000ms;
        config.receiveTimeout = 5000ms;
        config.responseType = c.responseType;
        MYHttpRequest r;
        r.path = QString::fromLatin1(c.path);
        // The data is given as JSON text; the record holds it parsed and masked, the refresh token
        // again as "abcd****ijkl".
        r.data = R"({"phone":"13800000000","refreshToken":"abcdefghijkl"})";
        r.option.headers =
            MYHttpHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer secret-login-token")}};
        r.option.responseType = c.responseType;
        // The result is not checked; failing cases are judged only by the record they leave.
        runSync(MYHttpClient::create(config, package)->post<Json>(std::move(r)));

        // Records are read through the application's inspector, not the package's that wrote them.
        const std::vector<Record> records = runSync(application->getAllApiResponses());
        ASSERT_EQ(records.size(), 1u) << c.name;
        const Record &record = records[0];
        EXPECT_EQ(record.statusCode, c.status) << c.name;
        EXPECT_EQ(record.body.dump(), c.body) << c.name;
        EXPECT_EQ(record.responseType, QString::fromLatin1(c.responseTypeName)) << c.name;
        EXPECT_EQ(record.baseUrl, c.origin) << c.name;
        // The path is recorded as the caller gave it, so "/ok?page=2" keeps its query here, unlike
        // the HttpClient records.
        EXPECT_EQ(record.path, QString::fromLatin1(c.path)) << c.name;
        EXPECT_EQ(record.method, QStringLiteral("POST")) << c.name;
        EXPECT_EQ(record.request.dump(), R"({"phone":"13800000000","refreshToken":"abcd****ijkl"})") << c.name;
        // The package client adds its own lower-case content-type header after the caller's
        // Authorization, and that value is also recorded as contentType.
        EXPECT_EQ(record.headers, QStringLiteral("{Authorization: ***, content-type: application/json; charset=utf-8}"))
            << c.name;
        EXPECT_EQ(record.contentType, QStringLiteral("application/json; charset=utf-8")) << c.name;
        EXPECT_EQ(record.connectionTimeout, 4000) << c.name;
        EXPECT_EQ(record.receiveTimeout, 5000) << c.name;
        EXPECT_EQ(record.sendTimeout, 0) << c.name;
        EXPECT_EQ(record.clientLibrary, QStringLiteral("QtNetwork")) << c.name;
        EXPECT_FALSE(record.checked) << c.name;
        // Only the "/ok?page=2" case has a query, which is recorded as "{page: 2}"; all the others
        // give "{}".
        EXPECT_EQ(record.queryParameters, QString::fromLatin1(c.path).contains(QLatin1Char('?'))
                                              ? QStringLiteral("{page: 2}")
                                              : QStringLiteral("{}"))
            << c.name;
        const QString text = SPUtils::getString(kRecords);
        EXPECT_FALSE(text.contains(QStringLiteral("secret-login-token"))) << c.name;
        EXPECT_FALSE(text.contains(QStringLiteral("abcdefghijkl"))) << c.name;
    }

    // Switched off, as the client has it: nothing is stored, and the stored
    // settings are still read into the package's copy alone (no texts switch).
    package->setSwitches({});
    runSync(SPUtils::remove(kRecords));
    // The first copyWith argument sets apiThresholds to 300, the fourth sets Urdu, so each copy's
    // settings show whether it read this write.
    const Settings urdu = Settings::defaultObject().copyWith(300, {}, {}, Language::urdu);
    ASSERT_TRUE(runSync(SPUtils::setString(kSettings, QString::fromStdString(urdu.toJson().dump()))));
    MYHttpConfig config;
    config.baseUrl = service.origin();
    MYHttpRequest r;
    r.path = QStringLiteral("/ok");
    // Code 0 comes from the /ok reply's body, so the exchange went through with recording off.
    EXPECT_EQ(runSync(MYHttpClient::create(config, package)->post<Json>(std::move(r))).code, 0);
    EXPECT_EQ(SPUtils::getString(kRecords), QString());
    // Only the package's copy read the stored settings; the application's keeps 100, and because
    // the package inspector was given no localization, texts stays left-to-right.
    EXPECT_EQ(package->settings().apiThresholds, 300);
    EXPECT_EQ(application->settings().apiThresholds, 100);
    EXPECT_FALSE(texts.rightToLeft());
}

} // namespace

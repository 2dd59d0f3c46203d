// The user's network data sent with node probe reports: the two lookup
// services' answers read into one model (one table), the model's JSON, and
// the lookup itself against loopback services: the geo service answering, and
// both services refusing twice.

#include "fakes/fake_https_server.h"
#include "report_support.h"
#include "support/log_capture.h"
#include "utils/utils_support.h"
#include "vpn/node_probe_user_data.h"

#include <gtest/gtest.h>

#include <optional>

using Json = nlohmann::ordered_json;

namespace {

// Picks the parser under test: geo runs _parseIpSb and info runs _parseIpInfo.
enum class Provider { geo, info };

// A store whose log switch is on, for the scope.
struct LoggingStore {
    // Lives as long as the holder, so the setting below applies only within one test.
    ScopedStore store{memoryStore()};
    // Set in the constructor, so it is already on before the test's LogCapture starts and before
    // any parser or resolver call whose log lines the test counts.
    LoggingStore() { runSync(SPUtils::setBool(QStringLiteral("record_log"), true)); }
};

TEST(NodeProbeUserData, ProviderAnswersReadIntoTheModel)
{
    LoggingStore store;
    struct Case {
        const char *name;
        Provider provider;
        Json raw;
        NodeProbeUserData expected;
        QString logged; // a log line starting so, or none
    };
    // Holds both "organization" and "org" so the case shows that a non-null organization wins and
    // org is not used. The number 4134 comes back as the text "AS4134", and 22.5 comes back as
    // "22.5".
    const Json geoNumbers = {{"ip", "198.51.100.7"}, {"country_code", "CN"},       {"region", "Guangdong"},
                             {"city", "Shenzhen"},   {"latitude", 22.5},           {"longitude", 114.1},
                             {"asn", 4134},          {"organization", "Chinanet"}, {"org", "ignored"}};
    // Each expected model is written in the order ip, country, region, city, latitude, longitude,
    // asn, org, which is the key order toJson gives. An empty `logged` means no resolver line may
    // appear for that case.
    const std::vector<Case> cases = {
        {"geo: numbers as decimal texts, numeric asn",
         Provider::geo,
         geoNumbers,
         {"198.51.100.7", "CN", "Guangdong", "Shenzhen", "22.5", "114.1", "AS4134", "Chinanet"},
         {}},
        {"geo: lower-case asn with a blank",
         Provider::geo,
         Json{{"asn", " as 4134 "}},
         {{}, {}, {}, {}, {}, {}, "AS4134", {}},
         {}},
        {"geo: asn with a letter is emptied and logged",
         Provider::geo,
         Json{{"asn", "AS12a"}},
         {},
         "[NodeProbeUserDataResolver] ASN 格式异常，已置空：AS12a"},
        {"geo: empty asn without a log line", Provider::geo, Json{{"asn", ""}}, {}, {}},
        {"geo: null organization falls back to org",
         Provider::geo,
         Json{{"organization", nullptr}, {"org", " Example Org "}},
         {{}, {}, {}, {}, {}, {}, {}, "Example Org"},
         {}},
        {"geo: whole-number float stays without a fraction",
         Provider::geo,
         Json{{"latitude", 30.0}, {"longitude", -0.5}},
         {{}, {}, {}, {}, "30", "-0.5", {}, {}},
         {}},
        {"info: loc and AS org",
         Provider::info,
         Json{{"ip", "203.0.113.9"},
              {"country", "CN"},
              {"region", "GD"},
              {"city", "SZ"},
              {"loc", "22.5431,114.0579"},
              {"org", "AS4134 CHINANET-BACKBONE"}},
         {"203.0.113.9", "CN", "GD", "SZ", "22.5431", "114.0579", "AS4134", "CHINANET-BACKBONE"},
         {}},
        {"info: org without an AS part",
         Provider::info,
         Json{{"org", "Some Carrier"}, {"loc", " 1.5 , 2.5 "}},
         {{}, {}, {}, {}, "1.5", "2.5", {}, "Some Carrier"},
         {}},
        {"info: loc with one piece is emptied",
         Provider::info,
         Json{{"loc", "22.5431"}},
         {},
         "[NodeProbeUserDataResolver] loc 格式异常"},
        {"info: loc that is no number is emptied",
         Provider::info,
         Json{{"loc", "north,east"}},
         {},
         "[NodeProbeUserDataResolver] loc 格式异常"},
        {"info: lower-case as is no AS part",
         Provider::info,
         Json{{"org", "as4134 x"}, {"loc", "1,2"}},
         {{}, {}, {}, {}, "1", "2", {}, "as4134 x"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Both parsers are static, so each case is a pure read of `raw` with no network and no
        // resolver object.
        const NodeProbeUserData data = c.provider == Provider::geo ? NodeProbeUserDataResolver::_parseIpSb(c.raw)
                                                                   : NodeProbeUserDataResolver::_parseIpInfo(c.raw);
        // Compares the JSON forms, so all eight fields are checked. The coordinates are compared
        // as the numbers or nulls that toJson makes of the stored texts.
        EXPECT_EQ(data.toJson(), c.expected.toJson());
        // With nothing expected, any line carrying the resolver prefix fails the case, so a
        // warning logged by mistake for valid input is caught.
        if (c.logged.isEmpty()) {
            EXPECT_EQ(log.count(QStringLiteral("[NodeProbeUserDataResolver]")), 0)
                << log.lines.join('\n').toStdString();
        } else {
            // Checks only the start of the line, because a line may continue past the expected
            // text.
            EXPECT_TRUE(log.hasStartingWith(c.logged)) << log.lines.join('\n').toStdString();
        }
    }
}

TEST(NodeProbeUserData, JsonKeysInOrderWithCoordinatesAsNumbersOrNull)
{
    // Coordinates go in as texts; the dump below shows them as the JSON numbers 22.5 and 114.0579,
    // not as strings.
    const NodeProbeUserData data{"198.51.100.7", "CN", "GD", "SZ", "22.5", "114.0579", "AS4134", "Org"};
    const Json json = data.toJson();
    // ordered_json keeps insertion order, so this exact text also checks the key order of toJson.
    EXPECT_EQ(json.dump(), R"({"ip":"198.51.100.7","country":"CN","region":"GD","city":"SZ","latitude":22.5,)"
                           R"("longitude":114.0579,"asn":"AS4134","org":"Org"})");
    // With a default model, the coordinates become null while the text fields become empty
    // strings.
    const Json empty = NodeProbeUserData{}.toJson();
    EXPECT_TRUE(empty["latitude"].is_null());
    EXPECT_TRUE(empty["longitude"].is_null());
    EXPECT_EQ(empty["ip"], "");
}

TEST(NodeProbeUserData, ResolveReadsTheGeoServiceFirst)
{
    LoggingStore store;
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    // The client reaches the fake server by name on its real port, so the request goes out as
    // HTTPS to loopback.
    const QString origin = QStringLiteral("https://localhost:") + QString::number(server.port());
    server.on(QStringLiteral("/geoip"), [](const FakeRequest &) {
        const Json answer = {{"ip", "127.0.0.1"}, {"country_code", "CN"}, {"asn", 4134},
                             {"latitude", 22.5},  {"longitude", 114.1},   {"organization", "Loopback Org"}};
        return FakeReply::json(QByteArray::fromStdString(answer.dump()));
    });
    // Gives a valid info answer that the resolver is not expected to fetch. A request here would
    // show up as a second entry in requests().
    server.on(QStringLiteral("/json"), [](const FakeRequest &) {
        return FakeReply::json(QByteArray::fromStdString(Json{{"ip", "127.0.0.1"}, {"org", "AS1 info"}}.dump()));
    });
    // The info URL comes first and the geo URL second, so the resolver is aimed at this server's
    // two paths for the scope.
    ScopedLookupSettings settings(origin + QStringLiteral("/json"), origin + QStringLiteral("/geoip"));

    // runSync drives the resolve task to its end, so everything below sees the final model.
    const NodeProbeUserData data = runSync(NodeProbeUserDataResolver::resolve(NetworkDiagnosis()));
    // Region and city are empty because the geo answer has neither. The numeric asn comes back as
    // "AS4134".
    EXPECT_EQ(data, (NodeProbeUserData{"127.0.0.1", "CN", {}, {}, "22.5", "114.1", "AS4134", "Loopback Org"}));
    // Exactly one request, to /geoip: once the geo answer is read, the info service is not asked.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/geoip"));
}

TEST(NodeProbeUserData, BothServicesFailingTwiceGiveTheEmptyModel)
{
    // A free port that nothing binds, so every connection to it is refused. Zero means no port was
    // found.
    const quint16 closed = freeLoopbackPort();
    ASSERT_NE(closed, 0);
    const QString origin = QStringLiteral("https://127.0.0.1:") + QString::number(closed);
    ScopedLookupSettings settings(origin + QStringLiteral("/json"), origin + QStringLiteral("/geoip"));
    // Built after the settings and before the capture, so the switch is on while the failures are
    // logged.
    LoggingStore store;
    LogCapture log;

    const NodeProbeUserData data = runSync(NodeProbeUserDataResolver::resolve(NetworkDiagnosis()));
    EXPECT_EQ(data, NodeProbeUserData{});
    EXPECT_TRUE(data.toJson()["latitude"].is_null());
    // Each attempt logs one failure line. The count of two, with attempt numbers 1 and 2, shows
    // the resolver tries twice and then gives up with the empty model.
    EXPECT_EQ(log.count(QStringLiteral("[NodeProbeUserDataResolver] 本地网络信息查询失败，attempt=")), 2);
    EXPECT_TRUE(log.has(QStringLiteral("[NodeProbeUserDataResolver] 本地网络信息查询失败，attempt=1")));
    EXPECT_TRUE(log.has(QStringLiteral("[NodeProbeUserDataResolver] 本地网络信息查询失败，attempt=2")));
}

} // namespace

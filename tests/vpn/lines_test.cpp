// The line catalogue against the fake service: the selection by the stored
// choice (the fetch and the line picker alike), the strict reading of lines,
// the retries of a refused fetch (also of two fetches side by side), the
// report of an unreadable answer, staleness on the manual clock, the stored
// choice across a restart, the mode picker, and the boost's lines as the
// LineCatalogue seam.

#include "common/dialog/overlay_service.h"
#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "fakes/fake_service.h"
#include "pages/home/route_pickers.h"
#include "support/seam_fakes.h"
#include "support/switchable_network.h"
#include "support/test_boost.h"
#include "utils/utils_support.h"
#include "vpn/line_list_model.h"
#include "vpn/route_catalogue.h"
#include "vpn/route_info.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// A complete line in the answer's form. id, sortId and inLine are integers while port is text,
// matching the types the strict reader accepts.
Json line(qint64 id, qint64 sortId, const char *name = "线路", qint64 inLine = 0)
{
    return Json{{"id", id},         {"name", name},         {"ip", "127.0.0.1"},
                {"port", "10443"},  {"vpnRegionEndId", 11}, {"vpnRegionEnd", "中国香港"},
                {"inLine", inLine}, {"sortId", sortId}};
}

// A line without an id shows as -1, so a missing id still takes a place in the compared list.
std::vector<qint64> idsOf(const std::vector<RouteInfo> &lines)
{
    std::vector<qint64> ids;
    for (const RouteInfo &route : lines)
        ids.push_back(route.id.value_or(-1));
    return ids;
}

class LinesTest : public ::testing::Test {
protected:
    // The record_log switch is turned on before each test. The log-switch test elsewhere shows
    // that log lines are gated on it.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    }

    // OverlayService is one instance for the whole process. A dialog left open would be counted by
    // a later test's openDialogs check.
    void TearDown() override
    {
        while (OverlayService::instance().closeNewest()) {}
    }

    RouteList fetch(RouteCatalogue &catalogue) { return runSync(catalogue.getCanUseRoute()); }
    // The choice is stored as the line's sortId in text. An empty QString stands for no stored
    // choice.
    void storeChoice(const QString &sortId) { runSync(SPUtils::setString(RouteCatalogue::kCurrentNodeKey, sortId)); }

    // The catalogue is declared last, so it is built after the store, clock and registrations it
    // may use, and it is destroyed before them.
    ScopedStore store{memoryStore()};
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scopedClock{clock};
    FakeService service;
    FakeLineList lines{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    SwitchableNetwork network;
    ScopedRegistration<NetworkStatus> networkScope{&network};
    LogCapture log;
    RouteCatalogue catalogue;
};

// A null member counts as absent, but any member of the wrong JSON type makes the whole line
// unreadable. For example, "7" as an id or 2.0 as a sortId. Anything other than an object is
// unreadable as well.
TEST(RouteInfoTest, StrictMembers)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"empty object", Json::object(), true},
        {"nulls leave members absent", Json{{"id", nullptr}, {"name", nullptr}, {"sortId", nullptr}}, true},
        {"a full line", line(1, 2), true},
        {"id as text", Json{{"id", "7"}}, false},
        {"sortId as a decimal", Json{{"sortId", 2.0}}, false},
        {"port as a number", Json{{"port", 10443}}, false},
        {"name as a list", Json{{"name", Json::array()}}, false},
        {"inLine as a boolean", Json{{"inLine", true}}, false},
        {"not an object", Json::array({1}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RouteInfo::fromJson(c.json).has_value(), c.readable);
    }

    // All seventeen members in their order, null where absent; read back the same.
    const RouteInfo named{.name = QStringLiteral("东京"),
                          .ip = QStringLiteral("127.0.0.1"),
                          .vpnRegionEndId = 12,
                          .vpnRegionEnd = QStringLiteral("日本")};
    const Json written = named.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "protocolType", "ip", "port", "targetUser",
                                              "vpnRegionStartId", "vpnRegionStart", "vpnRegionStartImg",
                                              "vpnRegionEndId", "vpnRegionEnd", "vpnRegionEndImg", "delay", "inLine",
                                              "inLineAvailable", "inLineAvailableMsg", "sortId"}));
    EXPECT_TRUE(written["id"].is_null());
    EXPECT_EQ(RouteInfo::fromJson(written), named);
    EXPECT_TRUE(named.isEmpty()) << "a line without an id stands for no line";
    EXPECT_TRUE(RouteInfo{}.isEmpty());

    // A list keeps the answer's order and skips what is not a line.
    const RouteList list = RouteList::fromList(Json::array({line(1, 1), 5, Json{{"id", "x"}}, line(2, 2)}));
    EXPECT_EQ(idsOf(list.lines()), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(list.toJson()["lit"].size(), 2u);
    EXPECT_TRUE(RouteList{}.toJson()["lit"].is_null());
}

TEST_F(LinesTest, StoredChoiceSelectsTheFirstMatchingLineElseTheRecommended)
{
    struct Case {
        const char *name;
        QString stored;
        Json lines;
        qint64 selected;
    };
    const std::vector<Case> cases = {
        {"a stored sortId", QStringLiteral("12"), Json::array({line(1, 3), line(2, 12), line(3, 7)}), 2},
        {"an unknown sortId", QStringLiteral("99"), Json::array({line(1, 3), line(2, 12), line(3, 7)}), 1},
        {"nothing stored", QString(), Json::array({line(1, 3), line(2, 12), line(3, 7)}), 1},
        {"a sortId twice", QStringLiteral("12"), Json::array({line(1, 3), line(2, 12), line(3, 12)}), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeChoice(c.stored);
        lines.setLines(c.lines);
        const RouteList fetched = fetch(catalogue);
        EXPECT_EQ(fetched.lines().size(), c.lines.size());
        EXPECT_EQ(catalogue.recommendRoute().id, 1);
        EXPECT_EQ(catalogue.selectedRoute().id, c.selected);

        // The line picker, on the home's lines or on a fetch of its own (into
        // the lines it shares with the home), picks the same line.
        for (bool homeHasLines : {true, false}) {
            // The selection is cleared before each picker run, so the picker's answer cannot
            // simply echo the previous selection.
            catalogue.updateSelectedRoute(RouteInfo{});
            LineListModel shared;
            if (homeHasLines)
                shared.setLines(fetched.lines());
            // When the home already has lines, the picker uses the shared model. Otherwise it
            // fetches and fills that model itself. Either way it must give the same lines and the
            // same selection.
            const LinePickerContent picker = runSync(LinePickerLoader::load(catalogue, shared, &network));
            EXPECT_EQ(picker.state, LoadingState::success);
            EXPECT_EQ(idsOf(shared.lines()), idsOf(fetched.lines()));
            EXPECT_EQ(picker.selected.id, c.selected) << "home has lines: " << homeHasLines;
            if (homeHasLines) {
                // With the home's lines, the picker works out its selection without writing it
                // back into the catalogue.
                EXPECT_TRUE(catalogue.selectedRoute().isEmpty()) << "opening the picker selects nothing";
            }
        }
    }
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 获取用户可用线路成功")));
    // The count in this log line is the number of lines read from the answer, here 3.
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 成功解析 3 条共享线路")));
}

TEST_F(LinesTest, EmptyListLeavesTheSelectionAndTheLinePickerFails)
{
    lines.setLines(Json::array({line(1, 3), line(2, 12)}));
    storeChoice(QStringLiteral("12"));
    fetch(catalogue);
    ASSERT_EQ(catalogue.selectedRoute().id, 2);

    // An empty answer returns an empty list but keeps both the earlier selection (id 2) and the
    // recommended line (id 1). The picker, with an empty shared model, ends in the failed state.
    lines.setLines(Json::array());
    EXPECT_TRUE(fetch(catalogue).isEmpty());
    EXPECT_EQ(catalogue.selectedRoute().id, 2);
    EXPECT_EQ(catalogue.recommendRoute().id, 1);
    LineListModel shared;
    EXPECT_EQ(runSync(LinePickerLoader::load(catalogue, shared, &network)).state, LoadingState::failed);

    // Offline, the picker stops in the no-network state before making any request.
    network.offline = true;
    const int requests = lines.requests();
    EXPECT_EQ(runSync(LinePickerLoader::load(catalogue, shared, &network)).state, LoadingState::noNetWork);
    EXPECT_EQ(lines.requests(), requests) << "nothing is fetched without a network";
}

TEST_F(LinesTest, AnUnreadableLineIsDroppedAlone)
{
    // Only the line whose id is text is lost; its neighbours survive, and the logged count drops
    // to 2.
    lines.setLines(Json::array({line(1, 1), Json{{"id", "2"}, {"sortId", 2}}, line(3, 3)}));
    EXPECT_EQ(idsOf(fetch(catalogue).lines()), (std::vector<qint64>{1, 3}));
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 成功解析 2 条共享线路")));
}

TEST_F(LinesTest, RefusalsAreRetriedThreeTimesPerFetch)
{
    lines.setLines(Json::array({line(1, 1), line(2, 2)}));
    // Three refusals, then the lines; the next fetch has three retries again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Three refusals followed by success take four requests. The retry log lines count 0, 1
        // and 2, and each appears once per round, since every fetch counts its retries from zero.
        lines.failNext(3);
        const int before = lines.requests();
        EXPECT_EQ(fetch(catalogue).lines().size(), 2u);
        EXPECT_EQ(lines.requests() - before, 4);
    }
    for (int count = 0; count < 3; ++count)
        EXPECT_EQ(log.lines.count(QStringLiteral("[VpnService] 获取用户可用线路接口失败，重试次数: ") +
                                  QString::number(count)),
                  2);

    // Four refusals: the fetch gives up after its fourth request with no lines.
    lines.failNext(4);
    const int before = lines.requests();
    EXPECT_TRUE(fetch(catalogue).isEmpty());
    EXPECT_EQ(lines.requests() - before, 4);
    EXPECT_EQ(catalogue.selectedRoute().id, 1) << "a failed fetch leaves the selection";
    // failNext(0) clears the refusals so the next answer is the lines again.
    lines.failNext(0);
    EXPECT_EQ(fetch(catalogue).lines().size(), 2u) << "and the fetch after it starts afresh";
    EXPECT_EQ(OverlayService::instance().openDialogs(), 0) << "refusals show no prompt";
}

TEST_F(LinesTest, FetchesSideBySideCountTheirOwnRetries)
{
    lines.setLines(Json::array({line(1, 1)}));
    // The 30 ms delay makes the two fetches overlap, so their requests alternate. The six refusals
    // therefore split three to each. Each fetch then succeeds on its fourth request, 2 × 4 = 8
    // requests in all, which only works if every fetch keeps its own retry count.
    lines.setDelayMs(30);
    // Both fetches ask in step, so the six refusals fall three to each.
    lines.failNext(6);
    Pending<RouteList> first(catalogue.getCanUseRoute());
    Pending<RouteList> second(catalogue.getCanUseRoute());
    const RouteList a = waitFor(first);
    const RouteList b = waitFor(second);
    EXPECT_EQ(a.lines().size(), 1u);
    EXPECT_EQ(b.lines().size(), 1u);
    EXPECT_EQ(lines.requests(), 8);
}

// An answer that cannot be read gives no lines at once and is reported (the
// prompt is the presenter's, tests/pages/home/boost_presenter_test.cpp).
TEST_F(LinesTest, AnUnreadableAnswerIsReportedAndGivesNoLines)
{
    QStringList reported;
    QObject::connect(&catalogue, &RouteCatalogue::lineListUnreadable, &catalogue,
                     [&reported](const QString &reason) { reported << reason; });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // An object wrapping the lines in "lit" is not the list the fetch reads, so each fetch
        // returns empty at once. It emits lineListUnreadable once per fetch and is not retried:
        // two rounds make two requests.
        lines.setLines(Json{{"lit", Json::array({line(1, 1)})}});
        EXPECT_TRUE(fetch(catalogue).isEmpty());
        EXPECT_EQ(reported.size(), round + 1);
        EXPECT_GT(log.count(QStringLiteral("[VpnService] 获取用户可用线路异常：")), 0);
    }
    EXPECT_FALSE(reported.first().isEmpty());
    EXPECT_EQ(OverlayService::instance().openDialogs(), 0);
    EXPECT_TRUE(catalogue.selectedRoute().isEmpty());
    EXPECT_EQ(lines.requests(), 2) << "an unreadable answer is not asked again";
}

TEST_F(LinesTest, StalenessOnTheInjectedClock)
{
    // The first check of a process: the last fetch time is taken now.
    EXPECT_FALSE(catalogue.shouldUpdateRouteList());
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 距上次请求线路更新是否已满1小时：false")));
    clock.advance(3'600'000ms);
    EXPECT_TRUE(catalogue.shouldUpdateRouteList());

    lines.setLines(Json::array({line(1, 1)}));
    fetch(catalogue);
    // A fetch stamps lastTime with the clock's epoch time in milliseconds.
    EXPECT_EQ(catalogue.lastTime(), clock.epochMs());
    EXPECT_FALSE(catalogue.shouldUpdateRouteList());
    // The limit is inclusive: 3,599,999 ms after the fetch is still fresh, and exactly 3,600,000
    // ms is stale.
    clock.advance(3'599'999ms);
    EXPECT_FALSE(catalogue.shouldUpdateRouteList());
    clock.advance(1ms);
    EXPECT_TRUE(catalogue.shouldUpdateRouteList());
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 距上次请求线路更新是否已满1小时：true")));

    // A fetch that fails still counts as the last request.
    lines.failNext(4);
    fetch(catalogue);
    EXPECT_FALSE(catalogue.shouldUpdateRouteList());
}

TEST_F(LinesTest, TheStoredChoiceSurvivesARestart)
{
    // Nothing is stored yet, so the first fetch selects the recommended line, id 1.
    lines.setLines(Json::array({line(1, 3), line(2, 12), line(3, 7)}));
    fetch(catalogue);
    ASSERT_EQ(catalogue.selectedRoute().id, 1);
    // Selecting a line stores its sortId as text ("7"), which is what a later catalogue reads
    // back.
    runSync(catalogue.setSelectedRoute(*RouteInfo::fromJson(line(3, 7))));
    EXPECT_EQ(catalogue.selectedRoute().id, 3);
    EXPECT_EQ(SPUtils::getString(RouteCatalogue::kCurrentNodeKey), QStringLiteral("7"));

    // A line without a sortId is selected but leaves the stored choice.
    runSync(catalogue.setSelectedRoute(RouteInfo{.id = 9}));
    EXPECT_EQ(catalogue.selectedRoute().id, 9);
    EXPECT_EQ(SPUtils::getString(RouteCatalogue::kCurrentNodeKey), QStringLiteral("7"));

    RouteCatalogue restarted;
    EXPECT_TRUE(restarted.selectedRoute().isEmpty());
    fetch(restarted);
    EXPECT_EQ(restarted.selectedRoute().id, 3);
    EXPECT_EQ(restarted.recommendRoute().id, 1);
}

TEST_F(LinesTest, ModePickerTakesTheSelectedLineOrFetchesOne)
{
    // Offline, the loader stops in the no-network state.
    network.offline = true;
    ModePickerLoader offline(catalogue, &network);
    runSync(offline.load());
    EXPECT_EQ(offline.state(), LoadingState::noNetWork);
    network.offline = false;

    // No line yet: the picker fetches the list, which selects a line; an empty
    // list ends in the failed state, never in an endless loading one, and its
    // retry loads again.
    lines.setLines(Json::array());
    // With an empty list, the load ends in the failed state. A second load on the same loader
    // fetches again: the answer's first line (id 2, inLine 1) becomes both recommended and
    // selected, and its flag sets inLine.
    ModePickerLoader picker(catalogue, &network);
    runSync(picker.load());
    EXPECT_EQ(picker.state(), LoadingState::failed);
    lines.setLines(Json::array({line(2, 2, "专线", 1), line(1, 1)}));
    runSync(picker.load());
    EXPECT_EQ(picker.state(), LoadingState::success);
    EXPECT_TRUE(picker.inLine());
    EXPECT_EQ(catalogue.selectedRoute().id, 2);

    // A line selected already: its flag at once.
    catalogue.updateSelectedRoute(*RouteInfo::fromJson(line(2, 2, "专线", 1)));
    ModePickerLoader opened(catalogue, &network);
    runSync(opened.load());
    EXPECT_EQ(opened.state(), LoadingState::success);
    EXPECT_TRUE(opened.inLine());
}

TEST_F(LinesTest, TheBoostsLinesServeTheLineCatalogueSeam)
{
    // Building a TestBoost registers its session as the LineCatalogue found in the registry.
    TestBoost boost;
    LineCatalogue *seam = DependencyRegistry::instance().find<LineCatalogue>();
    ASSERT_EQ(seam, static_cast<LineCatalogue *>(&boost.session));
    EXPECT_FALSE(seam->selectedLine().has_value());
    lines.setLines(Json::array({line(1, 1, "智能线路"), line(2, 2)}));
    // Updating through the seam fills the session's shown lines in the answer's order. It also
    // selects a line whose ip and port the seam reports as a ReportNode. Right after this fetch,
    // the list is not stale.
    runSync(seam->updateLineList());
    const LineListModel &shown = boost.session.lines();
    ASSERT_EQ(shown.count(), 2);
    EXPECT_EQ(shown.lines()[0].name, QStringLiteral("智能线路"));
    EXPECT_EQ(shown.lines()[1].sortId, 2);
    const std::optional<ReportNode> node = seam->selectedLine();
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(node->port, QStringLiteral("10443"));
    EXPECT_FALSE(seam->shouldUpdateRouteList());
}

} // namespace

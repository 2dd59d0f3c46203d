// The composition root's boost as the parts that watch it see it: the
// network path diagnosis measures the node that the node authentication
// named (not the line's candidate), and the proxy test page follows the
// proxy's statuses beside the boost engine; a connect asked again with no
// home screen goes through the connect gates. The boost runs against the fake
// service and a fake node, the program is scripted on the engine's messenger.

#include "network/api_test_support.h"

#include "app_routes.h"
#include "common/dialog/overlay_service.h"
#include "common/dialog/widget/dialog_base_controller.h"
#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/network_path_probe.h"
#include "engine/engine.h"
#include "fakes/fake_boost.h"
#include "fakes/fake_node.h"
#include "fakes/fake_service.h"
#include "pages/developer_tools/test_win_proxy_page_controller.h"
#include "pages/home/home_controller.h"
#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"
#include "pages/network_path_support.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/home_parts.h"
#include "vpn/boost_session.h"
#include "wiring/app_services.h"
#include "wiring/wired_boost_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The program's network path probe: every target answers ten echoes of
// 20 ms. The targets are kept in their order.
struct RecordingPathProbe final : NetworkPathProbe {
    QStringList targets;

    QCoro::Task<std::optional<QVariantMap>> probeNetworkPathIcmp(QString targetIp, Progress, QString requestId) override
    {
        targets << targetIp;
        co_return path_replies::reply(requestId, targetIp, path_replies::uniform(20));
    }
};

// The home screen's controller, registered for the scope as "/main"
// registers it.
class ScopedHome {
public:
    explicit ScopedHome(BoostSession &session)
    {
        DependencyRegistry::instance().put<HomeController>(
            [&session] { return new HomeController(homeParts(session)); });
    }
    ~ScopedHome()
    {
        DependencyRegistry::instance().remove<HomeController>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;
};

// The newest open agreement-style dialog's card, or null.
DialogBaseController *systemCard()
{
    DialogBaseController *card = nullptr;
    for (OverlayEntry *entry : OverlayService::instance().openEntries()) {
        if (entry->kind() == OverlayEntry::System)
            card = entry->properties().value(QStringLiteral("controller")).value<DialogBaseController *>();
    }
    return card;
}

std::unique_ptr<AppServices> attachedServices(vrel::engine::Engine &engine)
{
    auto services = std::make_unique<AppServices>();
    services->attach(&engine);
    return services;
}

class WiredBoostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(service.start() && node.start());
        boost.setConfig(FakeBoost::businessConfig(Json::array({node.candidate()})));
        lines.setLines(
            Json::array({Json{{"id", 7}, {"name", "东京 01"}, {"ip", "127.0.0.1"}, {"port", "10443"}, {"sortId", 1}}}));
        domains.active = service.origin();
    }

    BoostSession &session() { return services->boost(); }

    void connectBoost()
    {
        Pending<void> connecting(session().connect());
        ASSERT_TRUE(waitUntil([&] { return connecting.done(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return session().isConnected(); }));
    }

    void stopBoost()
    {
        Pending<void> stopping(session().stop());
        ASSERT_TRUE(waitUntil([&] { return stopping.done(); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return session().state() == BoostState::idle; }));
    }

    QTemporaryDir temp;
    vrel::engine::Engine engine{vrel::engine::EngineProject(temp.path()), nullptr};
    ScriptedProgram program{engine.messenger()};
    // As the entry point has it: the composition root on the engine.
    std::unique_ptr<AppServices> services = attachedServices(engine);
    // The test's store and identity over the app's own.
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    FakeService service;
    FakeNode node;
    FakeBoost boost{service};
    FakeLineList lines{service};
    TestDomains domains;
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};
    MemberUser user;
    ScopedRegistration<UserSession> userScope{static_cast<UserSession *>(&user)};
};

} // namespace

TEST_F(WiredBoostTest, ThePathDiagnosisMeasuresTheNodeTheAuthenticationNamed)
{
    ScopedHome home{session()};
    RecordingPathProbe probe;
    ScopedRegistration<NetworkPathProbe> probeScope{static_cast<NetworkPathProbe *>(&probe)};

    struct Case {
        const char *name;
        // What the node's answer names; the line's candidate is 127.0.0.1.
        std::optional<QString> answered;
        QString reason;
    };
    const Case cases[] = {
        {"another address", QStringLiteral("10.20.30.40"), QString()},
        {"no address", std::nullopt, QStringLiteral("未取得当前 VPN 的实际节点 IP，请重新连接后再检测。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        node.setAnswerAddress(c.answered);
        connectBoost();
        NetworkPathDiagnosisController diagnosis(
            NetworkPathDiagnosisController::Parts::fromRegistry(DependencyRegistry::instance()));
        EXPECT_EQ(diagnosis.routeUnavailableReason(), c.reason);
        EXPECT_EQ(diagnosis.canStartDetection(), c.reason.isEmpty());
        probe.targets.clear();
        runSync(diagnosis.startDetection());
        if (c.answered) {
            // The "公网 → 线路" stretch goes to the answered node.
            ASSERT_EQ(probe.targets.size(), 2);
            EXPECT_EQ(probe.targets.at(1), *c.answered);
            ASSERT_TRUE(diagnosis.routeSnapshot().has_value());
            EXPECT_EQ(diagnosis.routeSnapshot()->ip, c.answered);
            EXPECT_EQ(diagnosis.nodeStageStatus(), NetworkPathStageStatus::complete);
        } else {
            EXPECT_TRUE(probe.targets.isEmpty());
        }
        stopBoost();
        // Not connected: the selected line's own address.
        EXPECT_EQ(diagnosis.routeUnavailableReason(), QString());
    }
}

TEST_F(WiredBoostTest, TheProxyTestPageFollowsTheProxyBesideTheBoostEngine)
{
    // The page over another one, as the debug page would have it.
    AppRoutes::install(services->navigator());
    RouteDefinition below;
    below.name = QStringLiteral("/below");
    below.page = QUrl(QStringLiteral("qrc:/test/Below.qml"));
    services->navigator().addRoute(std::move(below));
    services->navigator().jump2Page(QStringLiteral("/below"));
    services->navigator().jump2Page(RouteNames::testWinProxy);
    settle();
    auto *page = DependencyRegistry::instance().find<TestWinProxyPageController>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->status(), QStringLiteral("未连接"));

    // The boost's own connect and stop: the engine and the page both hear them.
    connectBoost();
    EXPECT_EQ(page->status(), QStringLiteral("已连接"));
    stopBoost();
    EXPECT_EQ(page->status(), QStringLiteral("已断开"));
    EXPECT_EQ(page->shareHost()->messages(), (QStringList{QStringLiteral("连接成功"), QStringLiteral("已断开")}));

    // Leaving the page ends only its own listening: the engine goes on.
    QPointer<TestWinProxyPageController> gone(page);
    services->navigator().navBack();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    connectBoost();
    stopBoost();
}

// A retry with no home screen (a failure prompt's "重试" over another page,
// the line switch) takes the one way in with its gates: with no consent
// stored the agreement is asked first, and declined (the agreement and its
// retention dialog) nothing starts.
TEST_F(WiredBoostTest, ARetryWithNoHomeScreenRunsTheConnectGates)
{
    ASSERT_EQ(DependencyRegistry::instance().find<HomeController>(), nullptr);
    Pending<void> retry(session().retry());
    for (int dialog = 0; dialog < 2; ++dialog) {
        SCOPED_TRACE(dialog);
        ASSERT_TRUE(waitUntil([&] { return systemCard() != nullptr || retry.done(); }));
        ASSERT_NE(systemCard(), nullptr) << "no agreement asked";
        EXPECT_EQ(boost.requests(FakeBoost::kStartPath), 0);
        EXPECT_EQ(session().state(), BoostState::idle);
        systemCard()->cancel();
        settle();
    }
    ASSERT_TRUE(waitUntil([&] { return retry.done(); }));
    EXPECT_EQ(session().state(), BoostState::idle);
    EXPECT_EQ(boost.requests(FakeBoost::kStartPath), 0);
    EXPECT_EQ(boost.requests(FakeBoost::kConfigPath), 0);
}

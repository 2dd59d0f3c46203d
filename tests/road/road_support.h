#pragma once

// The connect road through the home on loopback, for the road's tests and its
// benchmark: the home (HomeController) with a member whose consent is stored
// and one line, over a boost session with the real engine and connection
// creation against the fake service (line list, business configuration, boost
// start, heartbeat and end) and the presenter of its failures, a node endpoint whose client configuration sends the
// proxy outbound to a real v2ray "node", a local HTTP target behind it, the program's real proxy plug-in with the real
// core library and the desktop's proxy settings in memory. The library's clock is the caller's (a manual one in tests).

#include "pages/home_support.h"
#include "pages/user_support.h"
#include "vpn/core_road_support.h"
#include "vpn/engine_support.h"

#include "fakes/fake_boost.h"
#include "features_shared/boost/boost_entry.h"
#include "features_shared/boost/boost_presenter.h"
#include "network/api_test_support.h"
#include "support/home_parts.h"
#include "vpn/boost_session.h"
#include "vpn/vpn_connect_handle.h"

#include <QTemporaryDir>

#include <memory>

namespace road {

class HomeRoad {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kAgreementKey = QStringLiteral("is_agree_agreement");

    static Json memberUser()
    {
        return Json{{"status", 1},
                    {"uid", "u-1"},
                    {"tourist", 0},
                    {"vip", 2},
                    {"freeTrial", 0},
                    {"vipNum", 0},
                    {"phoneNum", "13800000000"}};
    }
    static Json lineJson()
    {
        return Json{{"id", 7},     {"name", "本机"}, {"ip", "127.0.0.1"}, {"port", "10443"}, {"vpnRegionEnd", "本机"},
                    {"inLine", 0}, {"sortId", 1}};
    }

    // Starts everything; false (with `failure` set) when a part did not start.
    bool start(const QString &coreLibraryDir)
    {
        if (!temp.isValid())
            return fail("no temporary folder");
        node = std::make_unique<core_road::LoopbackNode>(temp.path());
        if (!node->start([](auto accepts) { return waitUntil(accepts, 10000); }))
            return fail("the node's core did not start");
        if (!web.start() || !service.start())
            return fail("a loopback server did not start");
        service.on(QStringLiteral("/s/v1/init"), [](const ServiceRequest &) {
            return ServiceReply::ok(Json{{"token", "token-1"}});
        });
        Json config = FakeBoost::businessConfig(Json::array({node->endpoint.candidate()}));
        // Every destination goes through the node.
        config["router"] = Json{{"domainStrategy", "AsIs"}, {"rules", Json::array()}}.dump();
        boost.setConfig(config);
        lines.setLines(Json::array({lineJson()}));

        program = std::make_unique<core_road::RealProgram>(temp.path(), coreLibraryDir);

        events.attach(*shell);
        const QString origin = service.origin();
        shell->apiOrigin = [origin] { return origin; };
        shell->isNotReviewing = [] { return true; };
        shell->isNoNetwork = []() -> QCoro::Task<bool> { co_return false; };

        runSync(users->updateAppInfo(InitInfo::fromJson(Json{{"token", "token-1"}, {"userInfo", memberUser()}})));
        runSync(SPUtils::setBool(kAgreementKey, true));

        // The boost as the composition root makes it: the shell's bootstrap
        // and network checks, the user store, the entry once it is built.
        DependencyRegistry &registry = DependencyRegistry::instance();
        UserSession *user = users.get();
        parts = std::make_unique<engine_test::EngineParts>(
            *program->client,
            engine_test::EngineSeams{user, registry.find<ServiceInit>(), &logReport, registry.find<NetworkStatus>()});
        _engine = parts->make(nullptr).release();
        session = std::make_unique<BoostSession>(
            parts->lines, std::unique_ptr<BoostConnector>(_engine),
            BoostSession::Parts{Lookup<UserSession>::fixed(user),
                                Lookup<PowerButton>([this]() -> PowerButton * { return entry.get(); }), nullptr});
        presenter = std::make_unique<BoostPresenter>(
            *session, BoostPresenter::Parts::fromRegistry(DependencyRegistry::instance()));
        registrations.emplace_back(ScopedRegistration<BoostSession>(session.get()));
        registrations.emplace_back(ScopedRegistration<BoostControl>(static_cast<BoostControl *>(session.get())));
        entry = std::make_unique<BoostEntry>(*session, *presenter,
                                             BoostEntry::Parts::fromRegistry(DependencyRegistry::instance()));
        registrations.emplace_back(ScopedRegistration<PowerButton>(static_cast<PowerButton *>(entry.get())));
        home = std::make_unique<HomeController>(homeParts(*session));
        session->lines().setLines({*RouteInfo::fromJson(lineJson())});
        parts->lines.updateSelectedRoute(*RouteInfo::fromJson(lineJson()));
        QObject::connect(home.get(), &HomeController::statusChanged, home.get(),
                         [this] { statuses << home->status(); });
        return true;
    }

    ~HomeRoad()
    {
        registrations.clear();
        home.reset();
        entry.reset();
        presenter.reset();
        session.reset();
        parts.reset();
        program.reset();
        RootReset::clean();
    }

    VpnConnectHandle &engine() const { return *_engine; }

    QString failure;
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    RootReset reset;
    QTemporaryDir temp;
    std::unique_ptr<core_road::LoopbackNode> node;
    core_road::HelloTarget web;
    FakeService service;
    FakeBoost boost{service};
    FakeLineList lines{service};
    std::unique_ptr<core_road::RealProgram> program;
    ShellParts shell;
    EventRecorder events;
    FixedConnectivity connectivity;
    ScopedRegistration<ConnectivitySource> connectivityScope{&connectivity};
    ScopedUserManager users;
    engine_test::CountedLogReport logReport;
    ScopedRegistration<AccessLogReport> logReportScope{static_cast<AccessLogReport *>(&logReport)};
    std::unique_ptr<engine_test::EngineParts> parts;
    std::unique_ptr<BoostSession> session;
    std::unique_ptr<BoostPresenter> presenter;
    std::unique_ptr<BoostEntry> entry;
    std::unique_ptr<HomeController> home;
    std::vector<SeamRegistration> registrations;
    // The home's statuses, from idle on.
    QList<int> statuses{StatusCode::idle};

private:
    VpnConnectHandle *_engine = nullptr;

    bool fail(const char *what)
    {
        failure = QString::fromLatin1(what);
        return false;
    }
};

} // namespace road

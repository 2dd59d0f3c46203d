#pragma once

// The client's boost for tests that do not run the engine: a boost session
// over a recording engine (FakeConnector) and a line catalogue of its own,
// registered for the scope as the client's boost (BoostSession, BoostControl,
// LineCatalogue). The session is handed its parts; by default the user and the
// way in with the connect gates are found in the registry at each use, and no
// geo rule files are checked.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/user_session.h"
#include "vpn/boost_session.h"
#include "vpn/route_catalogue.h"
#include "vrel_async/shared_task.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The engine as the session sees it. Each call is recorded by name; a connect
// runs `onConnect` when set (a test holds it or throws from it).
struct FakeConnector final : BoostConnector {
    QStringList calls;
    std::vector<RouteInfo> routes;
    std::function<QCoro::Task<>(RouteInfo)> onConnect;
    std::function<QCoro::Task<>()> onDisconnect;
    std::optional<QDateTime> startTime;
    QString successTime;
    BoostEngineEvents *host = nullptr;

    void setEvents(BoostEngineEvents *session) override { host = session; }
    QCoro::Task<> connectVpn(RouteInfo route) override
    {
        calls << QStringLiteral("connectVpn");
        routes.push_back(route);
        if (onConnect) {
            QCoro::Task<> run = onConnect(route);
            co_await std::move(run);
        }
    }
    QCoro::Task<> disConnectVpn() override
    {
        calls << QStringLiteral("disConnectVpn");
        if (onDisconnect) {
            QCoro::Task<> run = onDisconnect();
            co_await std::move(run);
        }
    }
    void cancelCurrentConnect() override { calls << QStringLiteral("cancel"); }
    void abandonAttempt() override { calls << QStringLiteral("abandon"); }
    QCoro::Task<> takeProxyDown() override
    {
        calls << QStringLiteral("proxyDown");
        co_return;
    }
    void markUserRequestedDisconnect() override { calls << QStringLiteral("markUserRequested"); }
    void setupVpnChannelListener() override { calls << QStringLiteral("listener"); }
    void shutdown() override {}
    void setConnectStartTime(std::optional<QDateTime> time) override { startTime = time; }
    std::optional<QDateTime> connectStartTime() const override { return startTime; }
    QString connectSuccessTime() const override { return successTime; }

    int count(const QString &call) const { return int(calls.count(call)); }

    // The engine's reports: the boost up (the session shows connected and
    // starts its clocks), the core down (idle, then the pending reconnect).
    void reportConnected() { host->boostConnected(); }
    void reportIdle() { vrel::async::startDetached(host->coreDown()); }
};

// The session's parts as a test's registry has them: asked at each use.
inline BoostSession::Parts registryBoostParts()
{
    DependencyRegistry &registry = DependencyRegistry::instance();
    return BoostSession::Parts{Lookup<UserSession>::in(registry), Lookup<PowerButton>::in(registry), nullptr};
}

class TestBoost {
public:
    explicit TestBoost(BoostSession::Parts parts = registryBoostParts())
        : session{catalogue, std::unique_ptr<BoostConnector>(_engine), std::move(parts)}
    {
    }
    TestBoost(const TestBoost &) = delete;
    TestBoost &operator=(const TestBoost &) = delete;

    RouteCatalogue catalogue;

private:
    FakeConnector *_engine = new FakeConnector;

public:
    FakeConnector &engine = *_engine;
    BoostSession session;

private:
    ScopedRegistration<BoostSession> _session{&session};
    ScopedRegistration<BoostControl> _control{static_cast<BoostControl *>(&session)};
    ScopedRegistration<LineCatalogue> _lines{static_cast<LineCatalogue *>(&session)};
};

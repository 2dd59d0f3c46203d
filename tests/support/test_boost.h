#pragma once

// The client's boost for tests that do not run the engine: a boost session
// over a recording engine (FakeConnector) and a line catalogue of its own,
// registered for the scope as the client's boost (BoostSession, BoostControl,
// LineCatalogue).

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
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
    BoostEngineHost *host = nullptr;

    void setHost(BoostEngineHost *session) override { host = session; }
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
    void startStopTimeoutTimer() override { calls << QStringLiteral("startStopTimeout"); }
    void stopStopTimeoutTimer() override { calls << QStringLiteral("stopStopTimeout"); }
    void markUserRequestedDisconnect() override { calls << QStringLiteral("markUserRequested"); }
    void setupVpnChannelListener() override { calls << QStringLiteral("listener"); }
    void shutdown() override {}
    void setConnectStartTime(std::optional<QDateTime> time) override { startTime = time; }
    std::optional<QDateTime> connectStartTime() const override { return startTime; }
    QString connectSuccessTime() const override { return successTime; }

    int count(const QString &call) const { return int(calls.count(call)); }

    // The engine's connect success: connected, the count-up started, and the
    // free-trial count-down for a non-member.
    void reportConnected(bool startTrial = false)
    {
        host->setBoostState(BoostState::connected);
        host->connectedStopWatch().start();
        if (startTrial)
            host->freeTrialCountDown().start();
    }
    // The engine's idle report: idle, the count-up reset, then the pending
    // reconnect.
    void reportIdle()
    {
        host->setBoostState(BoostState::idle);
        host->connectedStopWatch().stop();
        host->connectedStopWatch().reset();
        if (host->freeTrialCountDown().isRunning())
            host->freeTrialCountDown().stop();
        vrel::async::startDetached(host->handlePendingReconnect());
    }
};

class TestBoost {
public:
    TestBoost() = default;
    TestBoost(const TestBoost &) = delete;
    TestBoost &operator=(const TestBoost &) = delete;

    RouteCatalogue catalogue;

private:
    FakeConnector *_engine = new FakeConnector;

public:
    FakeConnector &engine = *_engine;
    BoostSession session{catalogue, std::unique_ptr<BoostConnector>(_engine)};

private:
    ScopedRegistration<BoostSession> _session{&session};
    ScopedRegistration<BoostControl> _control{static_cast<BoostControl *>(&session)};
    ScopedRegistration<LineCatalogue> _lines{static_cast<LineCatalogue *>(&session)};
};

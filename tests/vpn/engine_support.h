#pragma once

// Helpers of the boost engine tests: a host (the session's side of the
// engine) that writes what happens to it into a journal, the program's side
// of "proxy_channel" that writes its disconnects into the same journal, the
// user, the bootstrap and the access-log report as stand-ins, the engine made
// over its parts, and the newest open dialog card.

#include "common/dialog/overlay_service.h"
#include "common/dialog/widget/dialog_card_controller.h"
#include "core/seams/boost.h"
#include "core/seams/service_init.h"
#include "core/seams/user_session.h"
#include "engine/messenger_hub.h"
#include "engine/method_channel.h"
#include "models/init_info.h"
#include "models/startup_config_model.h"
#include "utils/native/channel_value.h"
#include "vpn/boost_roles.h"
#include "vpn/connection_factory.h"
#include "vpn/global_network_service.h"
#include "vpn/proxy_channel_client.h"
#include "vpn/route_catalogue.h"
#include "vpn/vpn_connect_handle.h"
#include "vpn/xray_auth_client.h"
#include "vrel_async/cancel_token.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VpnConnectHandleTestAccess {
public:
    using Completed = VpnConnectHandle::CompletedConnection;
    // The completion as `handle` runs it (under review as its bootstrap says).
    static QCoro::Task<Completed> checkInboundsPort(const VpnConnectHandle &handle, ConnectionInfoModel connection)
    {
        return VpnConnectHandle::_checkInboundsPort(std::move(connection), handle._underReview());
    }
    static QCoro::Task<> connectFailed(VpnConnectHandle &handle, CreateConnectResult result)
    {
        return handle._connectFailed(std::move(result));
    }
};

namespace engine_test {

// What happened, in order: "home <status> <connected>", "proxy connect",
// "proxy down", ...
struct Journal {
    QStringList lines;
    void add(const QString &line) { lines << line; }
    int indexOf(const QString &line) const { return static_cast<int>(lines.indexOf(line)); }
    int count(const QString &line) const { return static_cast<int>(lines.count(line)); }
};

// The session as the engine reports to it: each report moves the state as
// the session would (its clocks and watchdogs are the session's own and are
// not here) and is counted; failures are kept. A stop the service orders runs
// `engine`'s stop.
class FakeHome final : public BoostEngineEvents {
public:
    explicit FakeHome(Journal &journal) : _journal(journal) {}

    BoostState status() const { return _state; }
    bool isConnected() const { return _state == BoostState::connected; }
    void setBoostState(BoostState state)
    {
        _state = state;
        _journal.add(QStringLiteral("home %1 %2").arg(boostStatusCode(state)).arg(isConnected() ? "on" : "off"));
    }

    BoostState boostState() const override { return _state; }
    void connectionCreated() override { ++created; }
    void creationFailed() override { setBoostState(BoostState::idle); }
    void coreStarting() override { setBoostState(BoostState::starting); }
    void coreUp() override { ++coreUps; }
    void boostConnected() override
    {
        ++connectedReports;
        setBoostState(BoostState::connected);
    }
    QCoro::Task<> coreDown() override
    {
        setBoostState(BoostState::idle);
        ++coreDowns;
        co_return;
    }
    QCoro::Task<> stopOrdered() override
    {
        ++stopOrders;
        setBoostState(BoostState::stopping);
        if (engine != nullptr)
            co_await engine->disConnectVpn();
    }
    void connectFailed(ConnectFailure failure) override { failures.push_back(std::move(failure)); }

    BoostConnector *engine = nullptr;
    int created = 0;
    int coreUps = 0;
    int connectedReports = 0;
    int coreDowns = 0;
    int stopOrders = 0;
    std::vector<ConnectFailure> failures;

private:
    Journal &_journal;
    BoostState _state = BoostState::idle;
};

struct EngineUser final : UserSession {
    QString tokenText = QStringLiteral("user-token-abcdefgh");
    std::optional<QString> uid = QStringLiteral("u42");
    qint64 mode = 1;
    bool member = false;
    qint64 trial = 0;
    QList<qint64> storedTrials;

    QString token() const override { return tokenText; }
    bool isLogin() const override { return true; }
    std::optional<QString> currentUid() const override { return uid; }
    qint64 selectModel() const override { return mode; }
    QCoro::Task<> applyInitData(std::optional<nlohmann::ordered_json>) override { co_return; }
    QCoro::Task<> clearAllUserData() override { co_return; }
    bool isMember() const override { return member; }
    qint64 freeTrial() const override { return trial; }
    QCoro::Task<> updateFreeTrial(qint64 seconds) override
    {
        storedTrials << seconds;
        trial = seconds;
        co_return;
    }
};

struct EngineInit final : ServiceInit {
    bool reviewing = false;
    int userUpdates = 0;
    QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken) override { co_return true; }
    bool isNotReviewing() const override { return !reviewing; }
    bool hasCachedInitInfo() const override { return true; }
    QCoro::Task<bool> updateUserInfo() override
    {
        ++userUpdates;
        co_return true;
    }
    QCoro::Task<bool> refreshInitInfo() override { co_return true; }
    const StartupConfigModel &startupConfig() const override { return config; }
    QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool, int) override { co_return std::nullopt; }
    StartupConfigModel config = StartupConfigModel::defConfig();
};

struct CountedLogReport final : AccessLogReport {
    int runs = 0;
    QCoro::Task<> checkXrayAccessLogUpload() override
    {
        ++runs;
        co_return;
    }
};

// The program's side of "proxy_channel": connectProxy runs `onConnect` (which
// may report statuses) and answers; disconnectProxy writes "proxy down" and
// reports status 1 unless `reportIdle` is off. `client` is the library's end.
class FakeProgram {
public:
    using Script = std::function<void(FakeProgram &)>;

    explicit FakeProgram(Journal &journal) : _journal(journal)
    {
        channel.setMethodCallHandler([this](const vrel::engine::MethodCall &call,
                                            std::unique_ptr<vrel::engine::MethodResult> result) {
            if (call.method == "connectProxy") {
                connects.push_back(ChannelValue::toVariant(call.arguments).toMap());
                _journal.add(QStringLiteral("proxy connect"));
                if (onConnect)
                    onConnect(*this);
                if (answerPort) {
                    result->success(vrel::engine::EncodableMap{
                        {vrel::engine::EncodableValue("port"), vrel::engine::EncodableValue(int32_t(*answerPort))}});
                    return;
                }
            } else if (call.method == "disconnectProxy") {
                ++disconnects;
                _journal.add(QStringLiteral("proxy down"));
                if (reportIdle)
                    report(1);
            }
            result->success();
        });
        // Statuses are heard before any connect.
        client.initialize();
    }
    ~FakeProgram() { client.end(); }

    void report(int status)
    {
        const char *method = status == 2 ? "proxyConnecting" : status == 3 ? "proxyConnected" : "proxyDisconnected";
        vrel::engine::EncodableMap arguments{
            {vrel::engine::EncodableValue("status"), vrel::engine::EncodableValue(int32_t(status))}};
        channel.invokeMethod(method, arguments, [](const vrel::engine::MethodResponse &) {});
    }

    static Script reporting(std::vector<int> statuses)
    {
        return [statuses](FakeProgram &program) {
            for (int status : statuses)
                program.report(status);
        };
    }

    vrel::engine::MessengerHub hub;
    vrel::engine::MethodChannel channel{hub.programSide(), ProxyChannelClient::kChannel};
    ProxyChannelClient client{hub.appSide()};
    Script onConnect;
    // The port a connect answers (the core's); none: a null answer.
    std::optional<int> answerPort;
    bool reportIdle = true;
    std::vector<QVariantMap> connects;
    int disconnects = 0;

private:
    Journal &_journal;
};

// What the engine and its connection factory ask besides their own parts, as
// the composition root hands them: the user, the bootstrap, the access-log
// report and the network checks; each may be none.
struct EngineSeams {
    UserSession *user = nullptr;
    ServiceInit *init = nullptr;
    AccessLogReport *accessLog = nullptr;
    NetworkStatus *network = nullptr;
};

// The engine over parts of its own on `proxy`, handed `seams`.
struct EngineParts {
    explicit EngineParts(ProxyChannelClient &proxy, EngineSeams seams = {}) : seams(seams), proxy(proxy) {}

    EngineSeams seams;
    XrayAuthClient auth;
    RouteCatalogue lines;
    ConnectionFactory connections{auth, {Lookup<UserSession>::fixed(seams.user), seams.network}};
    ProxyChannelClient &proxy;
    GlobalNetworkService network;

    // An engine reporting to `home`; none: to the session that takes it.
    std::unique_ptr<VpnConnectHandle> make(FakeHome *home)
    {
        auto engine = std::make_unique<VpnConnectHandle>(
            VpnConnectHandle::Parts{connections, lines, auth, proxy, network, Lookup<UserSession>::fixed(seams.user),
                                    seams.init, seams.accessLog, seams.network});
        if (home != nullptr) {
            engine->setEvents(home);
            home->engine = engine.get();
        }
        return engine;
    }
};

inline DialogCardController *cardOf(OverlayEntry *entry)
{
    return qobject_cast<DialogCardController *>(
        entry->properties().value(QStringLiteral("controller")).value<QObject *>());
}

// The newest open dialog card, or null.
inline DialogCardController *newestCard()
{
    const std::vector<OverlayEntry *> open = OverlayService::instance().openEntries();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (DialogCardController *card = cardOf(*it))
            return card;
    }
    return nullptr;
}

inline int openCards()
{
    int n = 0;
    for (OverlayEntry *entry : OverlayService::instance().openEntries())
        n += cardOf(entry) != nullptr ? 1 : 0;
    return n;
}

// No dialog before or after the test.
struct DialogReset {
    DialogReset() { clean(); }
    ~DialogReset() { clean(); }
    static void clean()
    {
        OverlayService::instance().clear();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

} // namespace engine_test

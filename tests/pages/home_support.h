#pragma once

// Helpers of the home screen's tests: a boost engine that records what the
// home asks of it and moves the home's state the way the engine does, the
// feature dialogs' bodies for every kind (recorded in the order they open),
// the tab switches, the banners' click targets, the connectivity, and access
// to the home's own steps.

#include "pages_support.h"
#include "support/seam_fakes.h"
#include "common/dialog/widget/dialog_card_controller.h"
#include "core/seams/login_entry.h"
#include "core/seams/support_pages.h"
#include "pages/home/home_controller.h"
#include "service/init_service.h"
#include "vpn/vpn_service.h"
#include "vpn/connectivity_source.h"
#include "vrel_async/completion.h"
#include "vrel_async/shared_task.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class HomeControllerTestAccess {
public:
    static QCoro::Task<std::optional<InitInfo>> init(HomeController &home, bool isForce,
                                                     std::optional<NewVersionModel> update = std::nullopt)
    {
        return home._init(std::move(update), isForce);
    }
    static QCoro::Task<> memberNotice(HomeController &home, InitInfo info)
    {
        return home._showMemberEndOrExpiredTipsDialog(std::move(info));
    }
    static QCoro::Task<> giftMember(HomeController &home, InitInfo info)
    {
        return home._handleGiftMember(std::move(info));
    }
    static QCoro::Task<> memberStatus(HomeController &home, InitInfo info)
    {
        return home._checkMemberStatus(std::move(info));
    }
};

// The boost engine as the home sees it. Each call is recorded by name; a
// connect runs `onConnect` when set (a test holds it or throws from it).
struct FakeConnector final : BoostConnector {
    QStringList calls;
    std::vector<RouteInfo> routes;
    std::function<QCoro::Task<>(RouteInfo)> onConnect;
    std::function<QCoro::Task<>()> onDisconnect;
    std::optional<QDateTime> startTime;
    QString successTime;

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
    void startStopTimeoutTimer() override { calls << QStringLiteral("startStopTimeout"); }
    void stopStopTimeoutTimer() override { calls << QStringLiteral("stopStopTimeout"); }
    void markUserRequestedDisconnect() override { calls << QStringLiteral("markUserRequested"); }
    void setupVpnChannelListener() override { calls << QStringLiteral("listener"); }
    void setConnectStartTime(std::optional<QDateTime> time) override { startTime = time; }
    std::optional<QDateTime> connectStartTime() const override { return startTime; }
    QString connectSuccessTime() const override { return successTime; }

    int count(const QString &call) const { return int(calls.count(call)); }

    // The engine's connect success: connected, the count-up started, and the
    // free-trial count-down for a non-member.
    static void reportConnected(HomeController &home, bool startTrial = false)
    {
        home.setBoostState(VpnStatus::connected, true);
        home.connectedStopWatch().start();
        if (startTrial)
            home.freeTrialCountDown().start();
    }
    // The engine's idle report: idle, the count-up reset, then the pending
    // reconnect.
    static void reportIdle(HomeController &home)
    {
        home.setBoostState(VpnStatus::idle, false);
        home.connectedStopWatch().stop();
        home.connectedStopWatch().reset();
        if (home.freeTrialCountDown().isRunning())
            home.freeTrialCountDown().stop();
        vrel::async::startDetached(home.handlePendingReconnect());
    }
};

// A body for every feature dialog; the kinds and arguments in the order the
// dialogs opened.
struct AllBodies final : DialogBodies {
    struct Opened {
        FeatureDialog kind;
        QVariantMap arguments;
    };
    std::vector<Opened> opened;

    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override
    {
        opened.push_back({kind, arguments});
        return DialogBody{QUrl(QStringLiteral("qrc:/test/Body.qml")), {}, {}};
    }
    std::vector<FeatureDialog> kinds() const
    {
        std::vector<FeatureDialog> out;
        for (const Opened &o : opened)
            out.push_back(o.kind);
        return out;
    }
};

struct RecordingTabs final : TabSwitcher {
    QStringList switches;
    QCoro::Task<> switchToTab(int index, std::optional<QString> from) override
    {
        switches << QString::number(index) + QLatin1Char(':') + from.value_or(QStringLiteral("-"));
        co_return;
    }
};

struct RecordingClicks final : ClickTargets {
    QStringList followed;
    void followClickTarget(int clickType, std::optional<QString> clickUrl, int clickPage) override
    {
        followed << QStringLiteral("%1|%2|%3").arg(clickType).arg(clickUrl.value_or(QStringLiteral("-"))).arg(clickPage);
    }
};

// The bootstrap and the line catalogue made afresh for a test, the process's
// own restored after it.
class ScopedInitService : public ScopedService<InitSerVice> {
public:
    ScopedInitService() : ScopedService(HttpUtils::instance()) {}
};

class ScopedCatalogue {
public:
    ScopedCatalogue() : _previous(VpnService::use(nullptr)) {}
    ~ScopedCatalogue() { VpnService::use(std::move(_previous)); }

private:
    std::shared_ptr<VpnService> _previous;
};

struct FixedConnectivity final : ConnectivitySource {
    QStringList kinds{ConnectivitySource::kWifi};
    QCoro::Task<QStringList> connectivity() override { co_return kinds; }
};

// The open cards (awaited or not), newest last.
inline std::vector<DialogCardController *> openCards()
{
    std::vector<DialogCardController *> cards;
    for (OverlayEntry *entry : openOf(OverlayEntry::Dialog)) {
        if (auto *card = controllerOf<DialogCardController>(entry))
            cards.push_back(card);
    }
    return cards;
}

inline QStringList openCardTitles()
{
    QStringList titles;
    for (DialogCardController *card : openCards())
        titles << card->title();
    return titles;
}

inline DialogCardController *cardTitled(const QString &title)
{
    for (DialogCardController *card : openCards()) {
        if (card->title() == title)
            return card;
    }
    return nullptr;
}

// The newest open feature dialog (one that is no card), or null.
inline OverlayEntry *newestFeature()
{
    const auto open = openOf(OverlayEntry::Dialog);
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (controllerOf<DialogCardController>(*it) == nullptr)
            return *it;
    }
    return nullptr;
}

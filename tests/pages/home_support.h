#pragma once

// Helpers of the home screen's tests: the client's boost over an engine that
// records what the session asks of it and moves the session's state the way
// the engine does (support/test_boost.h), the status codes of the home's
// `status`, the feature dialogs' bodies for every kind (recorded in the order
// they open), the tab switches, the banners' click targets, the connectivity,
// and access to the home's own steps.

#include "common/dialog/widget/dialog_card_controller.h"
#include "core/seams/login_entry.h"
#include "core/seams/support_pages.h"
#include "pages/home/home_controller.h"
#include "pages_support.h"
#include "routes/navigation_stack_observer.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "service/init_service.h"
#include "support/seam_fakes.h"
#include "support/test_boost.h"
#include "vpn/connectivity_source.h"
#include "vrel_async/completion.h"
#include "vrel_async/shared_task.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The store's page as the user would see it open: where the route table has
// no store yet, a placeholder route stands in for it (where it has one, that
// one opens). Every page pushed while the object lives is recorded.
class StorePages final : public NavigatorObserver {
public:
    StorePages()
    {
        Navigator &navigator = Navigator::instance();
        if (!navigator.hasRoute(RouteNames::membership))
            navigator.addRoute(RouteDefinition{RouteNames::membership, QUrl(), {}, {}});
        navigator.addObserver(this);
    }
    ~StorePages() override { Navigator::instance().removeObserver(this); }
    StorePages(const StorePages &) = delete;
    StorePages &operator=(const StorePages &) = delete;

    // How often the store was opened since `clear()`.
    int opened() const { return int(_pushed.count(RouteNames::membership)); }
    void clear() { _pushed.clear(); }

    void didPush(const RouteRef &route, const std::optional<RouteRef> &) override { _pushed << route.name; }
    void didPop(const RouteRef &, const std::optional<RouteRef> &) override {}
    void didRemove(const RouteRef &, const std::optional<RouteRef> &) override {}
    void didReplace(const std::optional<RouteRef> &newRoute, const std::optional<RouteRef> &) override
    {
        if (newRoute)
            _pushed << newRoute->name;
    }

private:
    QStringList _pushed;
};

class HomeControllerTestAccess {
public:
    static QCoro::Task<std::optional<InitInfo>> init(HomeController &home, bool isForce,
                                                     std::optional<NewVersionModel> update = std::nullopt)
    {
        return home._bootstrap._init(std::move(update), isForce);
    }
    static QCoro::Task<> memberNotice(HomeController &home, InitInfo info)
    {
        return home._bootstrap._showMemberEndOrExpiredTipsDialog(std::move(info));
    }
    static QCoro::Task<> giftMember(HomeController &home, InitInfo info)
    {
        return home._bootstrap._handleGiftMember(std::move(info));
    }
    static QCoro::Task<> memberStatus(HomeController &home, InitInfo info)
    {
        return home._bootstrap._checkMemberStatus(std::move(info));
    }
};

// The codes of the home's `status` property.
struct StatusCode {
    static constexpr int idle = boostStatusCode(BoostState::idle);
    static constexpr int starting = boostStatusCode(BoostState::starting);
    static constexpr int connected = boostStatusCode(BoostState::connected);
    static constexpr int stopping = boostStatusCode(BoostState::stopping);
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
        followed
            << QStringLiteral("%1|%2|%3").arg(clickType).arg(clickUrl.value_or(QStringLiteral("-"))).arg(clickPage);
    }
};

// The bootstrap made afresh for a test, the process's own restored after it.
class ScopedInitService : public ScopedService<InitSerVice> {
public:
    ScopedInitService() : ScopedService(HttpUtils::instance()) {}
};

struct FixedConnectivity final : ConnectivitySource {
    QStringList kinds{ConnectivitySource::kWifi};
    QCoro::Task<QStringList> connectivity() override { co_return QStringList(kinds); }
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

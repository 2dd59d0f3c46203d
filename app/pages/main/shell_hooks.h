#pragma once

// ShellHooks: what the splash screen, the main tab shell and the dialog
// catalogue use of parts of the library that other subsystems own, in one
// place that tests can replace (install() gives back the hooks it replaced).
//
// defaults() holds the parts that are there: usage events (EventSdk), the
// start-up configuration and the user refresh (InitSerVice), the device
// information preload (TrackCommonEvent), the active web origin and the
// primary recovery check (ServiceDomainManager), the help and customer-service
// jumps (JumpUtils). The other entries are installed by
// their owners when they land (a controller's entries while that controller is
// registered, so that an entry being there means "registered"); until then an
// entry is empty and the shell does without it, as its comment says. Nothing
// here stands in for a missing part.
//
// Main thread only.

#include "utils/async/cancel_token.h"
#include "utils/pair.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// The page one tab of the main tab shell shows: a QML component and its
// initial properties.
struct TabContent {
    QUrl source;
    QVariantMap properties;
};

struct ShellHooks {
    using Json = nlohmann::ordered_json;
    using Event = Pair<QString, QString>;

    // ---- Usage events ----
    // EventSdk::report (immediate: isImmediateReport true, else not given).
    std::function<void(const Event &event, std::optional<Json> params, bool immediate)> reportEvent;

    // ---- Start-up (splash) ----
    // NodeProbeService::markColdStart. Empty: nothing to mark.
    std::function<void()> markColdStart;
    // NetworkDetectorUtils::isNoNetwork without a prompt. Empty: a network is
    // taken to be there.
    std::function<QCoro::Task<bool>()> isNoNetwork;
    // InitSerVice::getStartupConfig with a cancel token: true when a
    // configuration is loaded.
    std::function<QCoro::Task<bool>(vrel::async::CancelToken token)> getStartupConfig;
    // InitSerVice::startConfig's isNotReviewing.
    std::function<bool()> isNotReviewing;

    // ---- Dialogs ----
    // TrackCommonEvent::preload with force.
    std::function<QCoro::Task<>()> preloadTrackDevice;
    // ServiceDomainManager::h5BaseUrl. Empty: the setting "web.origin".
    std::function<QString()> h5BaseUrl;
    // JumpUtils::jumpToWechatService and JumpUtils::jumpToHelp. Empty:
    // nothing opens (an error line says so).
    std::function<QCoro::Task<>()> jumpToWechatService;
    std::function<QCoro::Task<>()> jumpToHelp;
    // PopHandlerMixin::handlePop with a page key. Empty: no popups.
    std::function<void(const QString &pageKey)> handlePop;

    // ---- Main tab shell ----
    // The content of each tab. Empty: the shell's empty page.
    std::function<TabContent()> homeTab;
    std::function<TabContent()> membershipTab;
    std::function<TabContent()> profileTab;

    // HomeController, while registered. initAppInfo empty: only the
    // post-consent start-up runs (the part of the home bootstrap that consent
    // starts).
    std::function<QCoro::Task<>()> initAppInfo;
    std::function<void()> homePageVisible;
    std::function<void(QVariantList lines)> setHomeLineList;

    // MembershipController, while registered (setMembershipPageSource finds it
    // and so creates it through its lazy registration).
    std::function<void(std::optional<QString> source)> setMembershipPageSource;
    std::function<void()> membershipPageVisible;
    std::function<void()> membershipPageHidden;
    std::function<void()> resetMembershipAfterNavigation;

    // MessageState::refreshOnProfileVisible.
    std::function<QCoro::Task<>()> refreshOnProfileVisible;
    // InitSerVice: whether an init answer is cached, and updateUserInfo.
    std::function<bool()> hasCachedInitInfo;
    std::function<QCoro::Task<bool>()> updateUserInfo;

    // VpnService::shouldUpdateRouteList and getCanUseRoute (the answer's list,
    // empty when it has none).
    std::function<bool()> shouldUpdateRouteList;
    std::function<QCoro::Task<QVariantList>()> getCanUseRoute;

    // The pending-payment check (its steps belong to the membership services).
    std::function<QCoro::Task<>()> checkPaymentStatus;
    // ServiceDomainManager::checkPrimaryRecovery.
    std::function<QCoro::Task<>()> checkPrimaryRecovery;
    // GlobalNetworkService::initNetworkObserver.
    std::function<void()> initNetworkObserver;

    // The entries of the parts that are there; the others empty.
    static ShellHooks defaults();
    static ShellHooks &current();
    static ShellHooks install(ShellHooks hooks);

    // Reports through reportEvent when there is one.
    static void report(const Event &event, std::optional<Json> params = std::nullopt, bool immediate = false);
};

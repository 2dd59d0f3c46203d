/*
 * Makes the root screens' dependencies answerable from a test. One object implements every seam
 * interface the splash screen, tab shell and dialog catalogue ask the dependency registry for, and
 * each answer comes from a function slot the test sets. Each interface is registered through a
 * provider that returns that object only while one of the seam's slots is set, so a test controls
 * both which seams exist and what they do. Smaller helpers record reported events as text,
 * override one dialog body, reset the process-wide singletons around a test and read the overlay's
 * open cards back.
 */
#pragma once

// Helpers of the app-root tests: a recorder of usage events, stand-ins of the
// other parts the root screens use, the clean-up of the process-wide
// navigator, overlay and lifecycle between tests, and the bodies of the open
// dialogs, and access to the home screen's own steps.

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/overlay_service.h"
#include "common/dialog/widget/dialog_base_controller.h"
#include "common/dialog/widget/dialog_sync_base_controller.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/dialog_bodies.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "core/seams/network_status.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_domains.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "models/init_info.h"
#include "models/startup_config_model.h"
#include "pages/main/main_controller.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/scoped_sequence.h"
#include "utils/app_settings.h"
#include "utils/utils_support.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/clock.h"
#include "wiring/main_route.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

// Gives tests a way to run MainController's private line-list update step on its own.
class MainControllerTestAccess {
public:
    // Returns the coroutine's task unchanged, so the test decides how to await or drive it.
    static QCoro::Task<> updateLineList(MainController &controller) { return controller._updateLineList(); }
};

// The other parts the splash screen, the tab shell and the dialog catalogue
// use, as slots a test fills (`parts->initAppInfo = ...`). Each seam is
// registered for the scope and answers while one of its slots is set (so a
// seam without any is "not there"); an empty slot of a seam that is there
// does nothing (answers false, no lines, the empty page).
struct ShellSlots {
    using Json = nlohmann::ordered_json;

    // The parameters are moved into this slot, so a recorder may keep them.
    std::function<void(const EventPair &event, std::optional<Json> params, bool immediate)> reportEvent;
    std::function<void()> markColdStart;
    std::function<QCoro::Task<bool>()> isNoNetwork;
    std::function<QCoro::Task<bool>(vrel::async::CancelToken token)> getStartupConfig;
    std::function<bool()> isNotReviewing;
    std::function<QCoro::Task<>()> preloadTrackDevice;
    std::function<QString()> h5BaseUrl;
    std::function<QCoro::Task<>()> jumpToWechatService;
    std::function<QCoro::Task<>()> jumpToHelp;
    std::function<void(const QString &pageKey)> handlePop;
    // tabContent maps index 0 here, 1 to membershipTab and every other index to profileTab; an
    // empty slot yields a default TabContent.
    std::function<TabContent()> homeTab;
    std::function<TabContent()> membershipTab;
    std::function<TabContent()> profileTab;
    std::function<QCoro::Task<>()> initAppInfo;
    std::function<void()> homePageVisible;
    std::function<void(std::optional<QString> source)> setMembershipPageSource;
    std::function<void()> membershipPageVisible;
    std::function<void()> membershipPageHidden;
    std::function<void()> resetMembershipAfterNavigation;
    std::function<QCoro::Task<>()> refreshOnProfileVisible;
    std::function<bool()> hasCachedInitInfo;
    std::function<QCoro::Task<bool>()> updateUserInfo;
    std::function<QCoro::Task<bool>()> refreshInitInfo;
    // Only consulted when updateLineList is set too; otherwise the seam answers false.
    std::function<bool()> shouldUpdateRouteList;
    std::function<QCoro::Task<>()> updateLineList;
    std::function<QCoro::Task<>()> checkPaymentStatus;
    std::function<QCoro::Task<>()> checkPrimaryRecovery;
    std::function<void()> initNetworkObserver;
    // The service API's origin (the settings' one when empty).
    std::function<QString()> apiOrigin;
};

// Owns the seam object and its registrations; tests reach the slots through * and ->, e.g.
// `parts->isNoNetwork = ...`.
class ShellParts {
public:
    ShellParts()
    {
        // Each call pairs an interface with the slots whose presence makes it answer; a seam with
        // several slots is there if any one of them is set.
        registerWhile<EventReporter>([](const ShellSlots &s) { return bool(s.reportEvent); });
        registerWhile<NodeProbes>([](const ShellSlots &s) { return bool(s.markColdStart); });
        // NetworkStatus is there for either of its two slots, so a test setting only
        // initNetworkObserver still makes isNoNetwork answer, with false.
        registerWhile<NetworkStatus>([](const ShellSlots &s) { return s.isNoNetwork || s.initNetworkObserver; });
        registerWhile<ServiceInit>([](const ShellSlots &s) {
            return s.getStartupConfig || s.isNotReviewing || s.hasCachedInitInfo || s.updateUserInfo ||
                   s.refreshInitInfo;
        });
        registerWhile<DeviceTracking>([](const ShellSlots &s) { return bool(s.preloadTrackDevice); });
        registerWhile<WebOrigins>([](const ShellSlots &s) { return bool(s.h5BaseUrl); });
        registerWhile<SupportPages>([](const ShellSlots &s) { return s.jumpToWechatService || s.jumpToHelp; });
        registerWhile<PopupScheduler>([](const ShellSlots &s) { return bool(s.handlePop); });
        // The tabs' pages live for the whole process: always there, a tab
        // without its slot shows the empty page.
        registerWhile<MainTabPages>([](const ShellSlots &) { return true; });
        // Home screen, store tab and the following seams work the same way: only the slots named
        // in each predicate make it present.
        registerWhile<HomeScreen>([](const ShellSlots &s) { return s.initAppInfo || s.homePageVisible; });
        registerWhile<StoreTab>([](const ShellSlots &s) {
            return s.setMembershipPageSource || s.membershipPageVisible || s.membershipPageHidden ||
                   s.resetMembershipAfterNavigation;
        });
        registerWhile<UnreadMessages>([](const ShellSlots &s) { return bool(s.refreshOnProfileVisible); });
        registerWhile<LineCatalogue>([](const ShellSlots &s) { return s.shouldUpdateRouteList || s.updateLineList; });
        registerWhile<Purchases>([](const ShellSlots &s) { return bool(s.checkPaymentStatus); });
        // Setting apiOrigin alone is enough to register ServiceDomains, which then reports the
        // slot's origin from apiBaseUrl.
        registerWhile<ServiceDomains>([](const ShellSlots &s) { return s.checkPrimaryRecovery || s.apiOrigin; });
    }
    // Not copyable because every provider captures the address of this object's _seams; a copy
    // would hand out the original's seams.
    ShellParts(const ShellParts &) = delete;
    ShellParts &operator=(const ShellParts &) = delete;

    // Both operators reach the same ShellSlots, so slots set after construction take effect on the
    // next registry lookup without re-registering.
    ShellSlots &operator*() { return _seams.steps; }
    ShellSlots *operator->() { return &_seams.steps; }

private:
    using Json = nlohmann::ordered_json;

    // Ready-made results for an empty slot: a task that finishes at once, and one that yields
    // false.
    static QCoro::Task<> nothing() { co_return; }
    static QCoro::Task<bool> no() { co_return false; }

    // One object behind every registered interface; each registration exposes it through a
    // different base class.
    struct Seams final : EventReporter,
                         NodeProbes,
                         NetworkStatus,
                         ServiceInit,
                         DeviceTracking,
                         WebOrigins,
                         SupportPages,
                         PopupScheduler,
                         MainTabPages,
                         HomeScreen,
                         StoreTab,
                         UnreadMessages,
                         LineCatalogue,
                         Purchases,
                         ServiceDomains {
        // Read on each call, so a slot can be replaced mid-test.
        ShellSlots steps;

        void report(const EventPair &event, std::optional<Json> params, bool immediate) override
        {
            if (steps.reportEvent)
                steps.reportEvent(event, std::move(params), immediate);
        }
        void markColdStart() override
        {
            if (steps.markColdStart)
                steps.markColdStart();
        }
        // Scheduling and pop filtering are accepted and ignored regardless of slots.
        void schedule(const StartupConfigModel &) override {}
        QCoro::Task<bool> isNoNetwork() override { return steps.isNoNetwork ? steps.isNoNetwork() : no(); }
        void initNetworkObserver() override
        {
            if (steps.initNetworkObserver)
                steps.initNetworkObserver();
        }
        // Always completes without doing anything; no slot controls it.
        QCoro::Task<> checkNetStatusAndUploadLog(QString) override { return nothing(); }
        QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken token) override
        {
            return steps.getStartupConfig ? steps.getStartupConfig(std::move(token)) : no();
        }
        // An empty slot makes these answer false rather than calling a missing function.
        bool isNotReviewing() const override { return steps.isNotReviewing && steps.isNotReviewing(); }
        bool hasCachedInitInfo() const override { return steps.hasCachedInitInfo && steps.hasCachedInitInfo(); }
        QCoro::Task<bool> updateUserInfo() override { return steps.updateUserInfo ? steps.updateUserInfo() : no(); }
        QCoro::Task<bool> refreshInitInfo() override { return steps.refreshInitInfo ? steps.refreshInitInfo() : no(); }
        const StartupConfigModel &startupConfig() const override { return config; }
        // Always yields no cached init info, whatever the arguments.
        QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool, int) override { co_return std::nullopt; }
        // The default configuration, which startupConfig hands out by reference for as long as the
        // seams live.
        StartupConfigModel config = StartupConfigModel::defConfig();
        QCoro::Task<> preload(bool) override
        {
            return steps.preloadTrackDevice ? steps.preloadTrackDevice() : nothing();
        }
        // Called without a check: the WebOrigins seam is only registered while h5BaseUrl is set.
        QString h5BaseUrl() const override { return steps.h5BaseUrl(); }
        // Treats every URL as unmanaged.
        bool isManagedH5Uri(const QUrl &) const override { return false; }
        QCoro::Task<> openHelp() override { return steps.jumpToHelp ? steps.jumpToHelp() : nothing(); }
        QCoro::Task<> openCustomerService() override
        {
            return steps.jumpToWechatService ? steps.jumpToWechatService() : nothing();
        }
        QCoro::Task<bool> openVpnSettings() override { return no(); }
        void handlePop(const QString &pageKey) override
        {
            if (steps.handlePop)
                steps.handlePop(pageKey);
        }
        void filterPop(const std::vector<Json> &) override {}
        // Index 0 is home, 1 is membership, anything else (2, or an out-of-range 7) is profile.
        TabContent tabContent(int index) const override
        {
            const std::function<TabContent()> &tab =
                index == 0 ? steps.homeTab : (index == 1 ? steps.membershipTab : steps.profileTab);
            return tab ? tab() : TabContent{};
        }
        QCoro::Task<> initAppInfo() override { return steps.initAppInfo ? steps.initAppInfo() : nothing(); }
        void homePageVisible() override
        {
            if (steps.homePageVisible)
                steps.homePageVisible();
        }
        void setMembershipPageSource(std::optional<QString> source) override
        {
            if (steps.setMembershipPageSource)
                steps.setMembershipPageSource(std::move(source));
        }
        void membershipPageVisible() override
        {
            if (steps.membershipPageVisible)
                steps.membershipPageVisible();
        }
        void membershipPageHidden() override
        {
            if (steps.membershipPageHidden)
                steps.membershipPageHidden();
        }
        void resetAfterNavigation() override
        {
            if (steps.resetMembershipAfterNavigation)
                steps.resetMembershipAfterNavigation();
        }
        QCoro::Task<> refreshOnProfileVisible() override
        {
            return steps.refreshOnProfileVisible ? steps.refreshOnProfileVisible() : nothing();
        }
        // Requiring updateLineList as well means a true answer is only given when the following
        // updateLineList call has a slot to run.
        bool shouldUpdateRouteList() const override
        {
            return steps.shouldUpdateRouteList && steps.updateLineList && steps.shouldUpdateRouteList();
        }
        QCoro::Task<> updateLineList() override { return steps.updateLineList(); }
        std::optional<ReportNode> selectedLine() const override { return std::nullopt; }
        QCoro::Task<> initPurchaseService() override { return nothing(); }
        QCoro::Task<> checkPaymentStatus() override
        {
            return steps.checkPaymentStatus ? steps.checkPaymentStatus() : nothing();
        }
        // Without the slot, the origin comes from the stored setting "api.origin".
        QString apiBaseUrl() const override
        {
            return steps.apiOrigin ? steps.apiOrigin() : AppSettings::instance().text("api.origin");
        }
        // Diagnosis never switches: it always yields false.
        QCoro::Task<bool> diagnoseAndSwitch(QString, QString, std::optional<qint64>, bool) override { return no(); }
        QCoro::Task<> initialize() override { return nothing(); }
        QCoro::Task<> checkPrimaryRecovery() override
        {
            return steps.checkPrimaryRecovery ? steps.checkPrimaryRecovery() : nothing();
        }
    };

    // `there` is a plain function pointer, so only captureless lambdas fit, and they judge the
    // slots passed in rather than captured state.
    template<typename I>
    void registerWhile(bool (*there)(const ShellSlots &))
    {
        // Captures the address once; the provider re-reads the slots on every lookup, so presence
        // follows the current slots.
        Seams *seams = &_seams;
        // Returning the Seams pointer as I* converts it to that interface's base, and null means
        // the seam is absent.
        _registrations.push_back(ScopedRegistration<I>(
            std::function<I *()>([seams, there]() -> I * { return there(seams->steps) ? seams : nullptr; })));
    }

    // Declared before _registrations, so it is built first and destroyed last, outliving every
    // provider that points at it.
    Seams _seams;
    std::vector<SeamRegistration> _registrations;
};

// The body of one feature dialog for the scope: `source`, and the launcher's
// arguments kept. Other kinds are left to the bodies registered before.
class ScopedBody final : public DialogBodies {
public:
    // Member order matters: _before is read from the registry before _registration puts this
    // object in, so it holds the previously registered bodies, not this one.
    explicit ScopedBody(FeatureDialog kind, QUrl source = QUrl(QStringLiteral("qrc:/test/Body.qml")))
        : _kind(kind), _source(std::move(source)), _before(DependencyRegistry::instance().find<DialogBodies>()),
          _registration(static_cast<DialogBodies *>(this))
    {
    }
    const QVariantMap &arguments() const { return _arguments; }

    // For the matching kind, records the arguments and returns the configured source with empty
    // remaining fields; a later call overwrites the recorded arguments.
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override
    {
        // Other kinds go to the earlier bodies, or get no body when there were none.
        if (kind != _kind)
            return _before != nullptr ? _before->dialogBody(kind, arguments) : std::nullopt;
        _arguments = arguments;
        return DialogBody{_source, {}, {}};
    }

private:
    FeatureDialog _kind;
    QUrl _source;
    DialogBodies *_before;
    QVariantMap _arguments;
    ScopedRegistration<DialogBodies> _registration;
};

// Usage events as "key params" lines, "!" marking an immediate one.
struct EventRecorder {
    // Shared so the lambda placed in the slot and every copy of the recorder append to and read
    // the same list, even after the recorder goes.
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();

    // const because it only copies the shared pointer; attaching twice to different slots feeds
    // both into one list.
    void attach(ShellSlots &steps) const
    {
        auto out = lines;
        steps.reportEvent = [out](const EventPair &event, std::optional<nlohmann::ordered_json> params,
                                  bool immediate) {
            // An immediate "open" event with params {"a":1} becomes the line `!open {"a":1}`;
            // without params it is just `!open`.
            QString line = (immediate ? QStringLiteral("!") : QString()) + event.first;
            if (params)
                line += QLatin1Char(' ') + QString::fromStdString(params->dump());
            out->append(line);
        };
    }

    // The events of one name, with their parameters, in order.
    QStringList named(const QString &name) const
    {
        QStringList out;
        for (const QString &line : *lines) {
            // Matching the whole name or the name plus a space keeps "open" from matching "openAll
            // ..."; immediate events start with "!", so they are only found by passing "!open".
            if (line == name || line.startsWith(name + QLatin1Char(' ')))
                out << line;
        }
        return out;
    }
};

// Leaves the navigator, the overlay, the toast, the lifecycle state and the
// membership flag as a new process has them.
struct RootReset {
    // Cleaning on both ends means a test starts from a fresh state even if an earlier one left
    // dialogs or pages open, and leaves none behind.
    RootReset() { clean(); }
    ~RootReset() { clean(); }
    static void clean()
    {
        // The overlay is cleared before the navigator is reset, and pump() runs after both and
        // again at the end so that what these steps set off is handled before the test continues.
        OverlayService::instance().clear();
        Navigator::instance().reset();
        pump();
        ToastUtils::instance().dismiss();
        CommonDialog::setMembershipPageActive(false);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        pump();
    }
};

// The open overlay entries of `kind`, newest last.
inline std::vector<OverlayEntry *> openOf(OverlayEntry::Kind kind)
{
    // Keeps the order of openEntries, filtering by kind only.
    std::vector<OverlayEntry *> found;
    for (OverlayEntry *entry : OverlayService::instance().openEntries()) {
        if (entry->kind() == kind)
            found.push_back(entry);
    }
    return found;
}

// Reads the entry's "controller" property as a Controller pointer; a null entry gives null.
template<typename Controller>
Controller *controllerOf(OverlayEntry *entry)
{
    // Both accessors below rely on this returning null when the property is not of the asked type.
    return entry == nullptr ? nullptr : entry->properties().value(QStringLiteral("controller")).value<Controller *>();
}

// The newest agreement-style dialog's card, or null.
inline DialogBaseController *systemCard()
{
    // Only the newest System entry is looked at; if it has no controller the result is null even
    // when an older one has.
    const auto open = openOf(OverlayEntry::System);
    return open.empty() ? nullptr : controllerOf<DialogBaseController>(open.back());
}

// The newest awaited card, or null.
inline DialogSyncBaseController *syncCard()
{
    // Unlike systemCard, walks from the newest Dialog entry backwards and returns the first whose
    // controller is a DialogSyncBaseController.
    const auto open = openOf(OverlayEntry::Dialog);
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (auto *card = controllerOf<DialogSyncBaseController>(*it))
            return card;
    }
    return nullptr;
}

// "/main" as a bare page while a test runs (the real one starts the home
// screen); the real route is back afterwards.
class StandInMain {
public:
    // Registers a route under RouteNames::main whose page is qrc:/test/Main.qml, so a jump to main
    // builds that page.
    StandInMain()
    {
        RouteDefinition route;
        route.name = RouteNames::main;
        route.page = QUrl(QStringLiteral("qrc:/test/Main.qml"));
        Navigator::instance().addRoute(std::move(route));
    }
    ~StandInMain()
    {
        // The navigator is reset before the real main route is added back, so no entry on the
        // stack still refers to the test route.
        Navigator::instance().reset();
        Navigator::instance().addRoute(mainRoute());
    }
};

#include "wiring/app_services.h"

#include "core/seams/boost.h"
#include "core/seams/device_limit.h"
#include "core/seams/hosted_pages.h"
#include "core/seams/link_sharing.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "core/seams/network_status.h"
#include "core/seams/platform.h"
#include "core/seams/service_domains.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "desktop/app_window_listener.h"
#include "desktop/desktop_exit_remind.h"
#include "desktop/desktop_window_setup.h"
#include "desktop/tray_service.h"
#include "desktop/window_facility.h"
#include "engine/engine.h"
#include "event/event_sdk.h"
#include "jump/app_config.h"
#include "jump/jump_utils.h"
#include "network/api_notices.h"
#include "network/http_utils.h"
#include "network/service_domain_access.h"
#include "network/service_domain_manager.h"
#include "pages/activity/activity_dialogs.h"
#include "pages/home/boost_presenter.h"
#include "pages/home/home_controller.h"
#include "pages/home/home_tab_pages.h"
#include "pages/home/route_picker_controllers.h"
#include "pages/login/login_manager.h"
#include "pages/main/app_lifecycle.h"
#include "pages/main/main_controller.h"
#include "pages/membership/membership_services.h"
#include "pages/message/message_state.h"
#include "pages/popup/app_pop_service.h"
#include "pages/popup/pop_handler_mixin.h"
#include "pages/popup/popup_dialog_bodies.h"
#include "pages/qr_code/qr_code_dialog_controller.h"
#include "pages/share/share_sheet_controller.h"
#include "pages/share/tencent_share_utils.h"
#include "pages/update/update_dialog_controller.h"
#include "pages/user/user_manager.h"
#include "service/init_service.h"
#include "track/track_common_event.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/native/native_channel.h"
#include "utils/sp_utils.h"
#include "vpn/access_log_service.h"
#include "vpn/boost_session.h"
#include "vpn/connection_factory.h"
#include "vpn/domain_reachability.h"
#include "vpn/geo_manager_v2.h"
#include "vpn/global_network_service.h"
#include "vpn/network_status_service.h"
#include "vpn/node_probe_service.h"
#include "vpn/route_catalogue.h"
#include "vpn/vpn_connect_handle.h"
#include "vpn/windows_log_handler.h"
#include "vpn/windows_proxy_controller.h"
#include "vpn/xray_auth_client.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "widgets/media/media_support.h"
#include "wiring/device_limit_listener.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The hosted pages of AppConfig, for the embedded browser and the in-app web
// page.
class AppConfigPages final : public HostedPages {
public:
    QString helpPageUrl() const override { return AppConfig::aboutAgreement(); }
    bool isStaticPage(const QString &address) const override { return AppConfig::isStaticH5Url(address); }
};

// The engine's frames: work queued here runs once the window has drawn.
class EngineFrames final : public FrameSchedule {
public:
    explicit EngineFrames(vrel::engine::Engine *engine) : _engine(engine) {}
    void afterNextFrame(std::function<void()> work) override
    {
        if (!_engine.isNull())
            _engine->addPostFrameCallback(std::move(work));
    }

private:
    QPointer<vrel::engine::Engine> _engine;
};

// The boost session's engine stop, for ending the client.
class SessionEnd final : public BoostEngine {
public:
    explicit SessionEnd(BoostSession &session) : _session(session) {}
    QCoro::Task<> disconnectVpn() override { return _session.endForExit(); }

private:
    BoostSession &_session;
};

} // namespace

// Seams with no owner in this library: Purchases; UrlOpener (the
// system's handler serves). A feature dialog whose feature registers no body
// in the DialogBodyChain shows nothing.
// Their callers take their documented fallbacks.
AppServices::AppServices()
{
    // Usage events: the event gate reports them and runs its part of the
    // start-up; the device information goes with every upload.
    auto events = std::make_shared<EventSdkService>();
    provide<EventReporter>(events);
    provide<EventQueue>(events);
    provide<DeviceTracking>(std::make_shared<DeviceTrackingService>());

    // The service's origins: one manager for the API clients, the start-up
    // health check, the recovery check and the hosted pages.
    auto domains = std::make_shared<ServiceDomainAccess>(ServiceDomainManager::instance().shared_from_this());
    provide<ServiceDomains>(domains);
    provide<WebOrigins>(domains);

    // The program's channels: made now, given the engine's messenger in
    // attach(), closed in end().
    _proxyChannel = std::make_unique<ProxyChannelClient>();
    _nativeChannel = std::make_unique<NativeChannelClient>();

    // The network checks: whether there is a network at all, the network
    // observer with the exit checks' report, and the public reachability that
    // a failed domain diagnosis is recorded with.
    _network = std::make_unique<GlobalNetworkService>();
    provide<NetworkStatus>(std::make_shared<NetworkStatusService>(*_network));
    ServiceDomainManager::instance().setReachabilityCheck(domainDiagnosisReachability);

    // The user state store: opened at start-up stage 1 and found by type from
    // then on.
    provide<UserStoreOpener>(std::make_shared<UserStoreRegistration>());
    provide<UserSession>(
        std::function<UserSession *()>([] { return DependencyRegistry::instance().find<UserManager>(); }));
    // The one entry to a login: the pre-login screen.
    provide<LoginEntry>(std::make_shared<LoginManagerEntry>());

    // The bootstrap with the service, as the screens use it.
    provide<ServiceInit>(std::function<ServiceInit *()>([] { return &InitSerVice::instance(); }));

    // Background node probing over the program's ICMP probe: the splash's
    // cold-start mark, the home's scheduling.
    NativeChannelClient *native = _nativeChannel.get();
    _probes = std::make_unique<NodeProbeService>(
        [native](QString nodeIp) { return native->probeNodeIcmp(std::move(nodeIp)); });
    provide<NodeProbes>(std::make_shared<NodeProbeSeam>(*_probes));

    // The proxy core's access-log report, from the program's backup.
    _accessLogBackup = std::make_unique<ProxyChannelBackup>(*_proxyChannel);
    provide<AccessLogReport>(std::make_shared<AccessLogService>(*_accessLogBackup));

    // The geo rule files: the built-in check at start-up and before a connect,
    // the update to a new start-up configuration's list.
    provide<GeoFiles>(std::make_shared<GeoManagerV2>());

    // The boost: node authentication, the lines, connection creation, and the
    // session with its engine on the proxy channel. The session is the
    // client's boost for everything that watches, stops or ends it, and its
    // lines' catalogue; its failures are shown by the presenter, with or
    // without a home screen.
    _auth = std::make_unique<XrayAuthClient>();
    _lines = std::make_unique<RouteCatalogue>();
    _connections = std::make_unique<ConnectionFactory>(*_auth);
    _boost = std::make_unique<BoostSession>(*_lines, std::make_unique<VpnConnectHandle>(VpnConnectHandle::Parts{
                                                         *_connections, *_lines, *_auth, *_proxyChannel, *_network}));
    _presenter = std::make_unique<BoostPresenter>(*_boost);
    provide<BoostSession>(_boost.get());
    provide<BoostControl>(static_cast<BoostControl *>(_boost.get()));
    provide<LineCatalogue>(static_cast<LineCatalogue *>(_boost.get()));
    provide<BoostEngine>(std::make_shared<SessionEnd>(*_boost));

    // The device limit: the boost stops and the user is cleared before the
    // token stage and the bootstrap go on as a guest; the shell shows the
    // logout notice.
    _deviceLimit = std::make_unique<DeviceLimitListener>(*_boost);
    provide<DeviceLimitSignOut>(static_cast<DeviceLimitSignOut *>(_deviceLimit.get()));
    _deviceLimit->listen(&_context);

    // The tab shell, for the click targets, while "/main" is up.
    provide<TabSwitcher>(
        std::function<TabSwitcher *()>([] { return DependencyRegistry::instance().find<MainController>(); }));

    // The home screen, while "/main" is up: its tab, its bootstrap for the
    // shell, and its power button for a connect asked again.
    provide<MainTabPages>(std::make_shared<HomeTabPages>());
    const std::function<HomeController *()> home = [] {
        return DependencyRegistry::instance().find<HomeController>();
    };
    provide<HomeScreen>(std::function<HomeScreen *()>([home] { return home(); }));
    provide<PowerButton>(std::function<PowerButton *()>([home] { return home(); }));
    // The message store, while "/main" is up: the profile tab's refresh of
    // the unread totals.
    provide<UnreadMessages>(std::function<UnreadMessages *()>([] { return MessageState::registered(); }));
    // The feature dialogs' bodies, each from its feature: the home screen's
    // line and mode pickers, the new-version dialog, the rating prompts, the
    // server popup and the first-run guide, the share sheet and the QR dialog.
    auto bodies = std::make_shared<DialogBodyChain>();
    bodies->add(std::make_shared<PickerDialogBodies>(*_boost));
    bodies->add(std::make_shared<UpdateDialogBodies>());
    bodies->add(std::make_shared<ActivityDialogBodies>());
    bodies->add(std::make_shared<PopupDialogBodies>());
    bodies->add(std::make_shared<ShareDialogBodies>());
    bodies->add(std::make_shared<QrCodeDialogBodies>());
    provide<DialogBodies>(bodies);

    // Sharing a hosted page's link: the share sheet and the desktop's share
    // sheet for "更多".
    provide<LinkSharing>(std::make_shared<TencentShareUtils>());

    // The membership store: the package catalogue and the order service on
    // the API client, the store page for the other screens, and the store's
    // controller for the tab shell while "/main" is up.
    auto membership = std::make_shared<MembershipServices>(MembershipServices::Collaborators{
        HttpUtils::instance(), events, &SPUtils::current(), &vrel::async::Clock::instance(), &AppPopService::instance(),
        &AppLifecycle::instance(), &DependencyRegistry::instance()});
    provide<MembershipServices>(membership);
    provide<MembershipStore>(std::static_pointer_cast<MembershipStore>(membership));
    provide<StoreTab>(std::function<StoreTab *()>(
        [] { return static_cast<StoreTab *>(DependencyRegistry::instance().find<MembershipController>()); }));

    // The server popups: queued from every init answer, shown per page.
    provide<PopupScheduler>(std::function<PopupScheduler *()>(
        [] { return static_cast<PopupScheduler *>(&PopHandlerMixin::instance()); }));

    // The help page and the customer service, for the dialogs; the banners'
    // click targets.
    provide<SupportPages>(static_cast<SupportPages *>(&JumpUtils::instance()));
    provide<ClickTargets>(static_cast<ClickTargets *>(&JumpUtils::instance()));
    // The hosted pages' addresses, for the embedded browser.
    provide<HostedPages>(std::make_shared<AppConfigPages>());
}

AppServices::~AppServices()
{
    ServiceDomainManager::instance().setReachabilityCheck({});
    _registrations.clear();
    end();
}

void AppServices::end()
{
    if (_ended)
        return;
    _ended = true;
    // Nothing of the boost runs on once the program is gone.
    _boost->shutdown();
    _proxyChannel->end();
    DeviceUtils::setNativeSource(nullptr);
    _nativeChannel->end();
}

void AppServices::attach(vrel::engine::Engine *engine)
{
    // The program's platform services over the native channel, started after
    // consent; the program's proxy core and its status reports. Both channels
    // close when the application is about to quit, before the engine goes.
    _nativeChannel->attach(engine->appMessenger());
    DeviceUtils::setNativeSource(std::make_shared<NativeChannelDeviceSource>(*_nativeChannel));
    provide<FrameSchedule>(std::make_shared<EngineFrames>(engine));
    provide<PlatformSdk>(std::make_shared<NativeChannelPlatform>(*_nativeChannel));
    _proxyChannel->attach(engine->appMessenger());
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, &_context, [this] { end(); });

    // The window: its facility on the engine's window, its set-up before the
    // first screen and its resize after the first frame, and the close dialog
    // with the tray as its listener.
    if (auto *facility = dynamic_cast<QuickWindowFacility *>(&WindowFacility::instance()))
        facility->attach(engine->window());
    const std::function<WindowFacility &()> window = []() -> WindowFacility & { return WindowFacility::instance(); };
    const AppWindowListener::ChoiceSource choice = [] { return DesktopExitRemind::show(); };
    auto listener = std::make_shared<AppWindowListener>(TrayService::instance(), window, choice);
    provide<WindowSetup>(std::make_shared<DesktopWindowSetup>(
        DisplaySource::system(), window, [listener]() -> std::shared_ptr<WindowListener> { return listener; }));

    // The media views' network cache and thumbnails.
    MediaSupport::install(engine->qmlEngine());
}

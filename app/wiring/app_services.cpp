#include "wiring/app_services.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/overlay_service.h"
#include "common/toast_utils.h"
#include "core/seams/boost.h"
#include "core/seams/device_limit.h"
#include "core/seams/hosted_pages.h"
#include "core/seams/link_sharing.h"
#include "core/seams/live_node.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "core/seams/network_path_probe.h"
#include "core/seams/network_status.h"
#include "core/seams/platform.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_domains.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "desktop/app_window_listener.h"
#include "desktop/desktop_exit_remind.h"
#include "desktop/desktop_window_setup.h"
#include "desktop/quit_request_listener.h"
#include "desktop/tray_manager.h"
#include "desktop/tray_service.h"
#include "desktop/window_controller.h"
#include "desktop/window_facility.h"
#include "engine/engine.h"
#include "event/event_sdk.h"
#include "features_shared/activity/app_activity_service.h"
#include "features_shared/boost/boost_entry.h"
#include "features_shared/boost/boost_presenter.h"
#include "features_shared/browser/browser_profile.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/membership/membership_services.h"
#include "features_shared/message/message_state.h"
#include "features_shared/popup/app_pop_service.h"
#include "features_shared/popup/pop_handler_mixin.h"
#include "features_shared/share/desktop_share_service.h"
#include "features_shared/update/app_update_server.h"
#include "features_shared/user/user_manager.h"
#include "jump/app_config.h"
#include "jump/jump_utils.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/api_notices.h"
#include "network/http_utils.h"
#include "network/http_utils_no_encrypt.h"
#include "network/ketra_owner/app_inspector.h"
#include "network/ketra_owner/localization.h"
#include "network/service_domain_access.h"
#include "network/service_domain_manager.h"
#include "pages/activity/activity_dialogs.h"
#include "pages/developer_tools/developer_tools_sources.h"
#include "pages/home/home_controller.h"
#include "pages/home/route_picker_controllers.h"
#include "pages/main/main_controller.h"
#include "pages/membership/membership_controller.h"
#include "pages/membership/membership_dialog_bodies.h"
#include "pages/membership/membership_dialog_launchers.h"
#include "pages/popup/popup_dialog_bodies.h"
#include "pages/qr_code/qr_code_dialog_controller.h"
#include "pages/refund_apply/refund_reason_sheet.h"
#include "pages/share/desktop_share_sheet.h"
#include "pages/share/share_sheet_controller.h"
#include "pages/share/tencent_share_utils.h"
#include "pages/update/update_dialog_controller.h"
#include "routes/navigation_stack_observer.h"
#include "routes/navigator.h"
#include "service/init_service.h"
#include "track/track_common_event.h"
#include "utils/app_settings.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/native/native_channel.h"
#include "utils/native/native_channel_path_probe.h"
#include "utils/sp_utils.h"
#include "utils/tls_trust.h"
#include "utils/ui_adapter.h"
#include "vpn/access_log_report.h"
#include "vpn/access_log_service.h"
#include "vpn/boost_session.h"
#include "vpn/connection_factory.h"
#include "vpn/domain_reachability.h"
#include "vpn/geo_manager_v2.h"
#include "vpn/global_network_service.h"
#include "vpn/network_diagnosis.h"
#include "vpn/network_status_service.h"
#include "vpn/node_probe_service.h"
#include "vpn/node_probe_user_data.h"
#include "vpn/proxy_channel_client.h"
#include "vpn/route_catalogue.h"
#include "vpn/vpn_connect_handle.h"
#include "vpn/xray_auth_client.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "widgets/chrome/app_font.h"
#include "widgets/media/common_picker.h"
#include "widgets/media/desktop_file_picker.h"
#include "widgets/media/media_support.h"
#include "wiring/device_limit_listener.h"
#include "wiring/home_tab_pages.h"
#include "wiring/membership_lookups.h"
#include "wiring/startup_sequence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QRandomGenerator>

#include <algorithm>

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

// The node of the boost engine's live connection record.
class ConnectionNode final : public LiveNode {
public:
    ConnectionNode(const VpnConnectHandle &engine, const GlobalNetworkService &network)
        : _engine(engine), _network(network)
    {
    }
    // The address the node authentication answered, not the candidate's.
    QString liveNodeAddress() const override
    {
        const std::optional<ConnectionInfoModel> &connection = _engine.connectionInfo();
        return connection ? connection->authAddress.value_or(QString()) : QString();
    }
    std::optional<Record> liveNodeRecord() const override
    {
        const std::optional<ConnectionInfoModel> &connection = _engine.connectionInfo();
        if (!connection)
            return std::nullopt;
        return Record{connection->authId.value_or(QString()), connection->authAddress.value_or(QString()),
                      connection->authPort.value_or(0), _network.socksPort()};
    }

private:
    const VpnConnectHandle &_engine;
    const GlobalNetworkService &_network;
};

// The tab the main shell shows; registered as a lookup that answers while the
// shell's controller exists.
class ShellShownTab final : public ShownTab {
public:
    int shownTab() const override { return DependencyRegistry::instance().find<MainController>()->selectedIndex(); }
};

} // namespace

// Seams with no owner in this library: UrlOpener (the system's handler
// serves). A feature dialog whose feature registers no body
// in the DialogBodyChain shows nothing.
// Their callers take their documented fallbacks.
AppServices::AppServices()
{
    // The settings of this installation, the key-value store (opened at
    // start-up stage 1) and who the device is.
    _settings.set(std::make_shared<AppSettings>()).load(AppSettings::settingsFilePath());
    _store.set(std::make_shared<SPStore>(SPStore::defaultOpener(), _settings->tokenKey()));
    // Before the first connection: every TLS connection starts from this trust.
    _tlsTrust.set(std::make_shared<TlsTrust>()).install(*_settings);
    _identity.set(std::make_shared<DeviceIdentity>(DevicePlatform::system(_settings->deviceIdKey())));

    // Usage events: the event gate reports them and runs its part of the
    // start-up; the device information goes with every upload.
    // The in-house HTTP package's copy of the request inspector's storage
    // goes with them to the tracker's upload clients (its switches off).
    _events = std::make_shared<EventSdkService>(ketra_owner::makePackageInspector());
    _tracking = std::make_shared<DeviceTrackingService>();
    provide<EventReporter>(std::static_pointer_cast<EventReporter>(_events));
    provide<DeviceTracking>(std::static_pointer_cast<DeviceTracking>(_tracking));

    // The service's origins: one manager for the API clients, the start-up
    // health check, the recovery check and the hosted pages. The API clients:
    // the service API's, the plain one of the network-failure report, and what
    // they report to the shell.
    _domainManager.set(ServiceDomainManager::create(ServiceDomainOrigins::fromSettings(*_settings)));
    _domains = std::make_shared<ServiceDomainAccess>(_domainManager.shared());
    provide<ServiceDomains>(std::static_pointer_cast<ServiceDomains>(_domains));
    provide<WebOrigins>(std::static_pointer_cast<WebOrigins>(_domains));
    _inspectorTexts.set(std::make_shared<ketra_owner::Localization>());
    _inspector.set(ketra_owner::makeAppInspector(_inspectorTexts.get()));
    _api.set(std::make_shared<HttpUtils>(HttpUtils::create()));
    _plainApi.set(std::make_shared<HttpUtilsNoEncrypt>());
    _notices.set(std::make_shared<ApiNotices>());

    // The program's channels: made now, given the engine's messenger in
    // attach(), closed in end().
    _proxyChannel = std::make_unique<ProxyChannelClient>();
    _nativeChannel = std::make_unique<NativeChannelClient>();

    // The network checks: the exit checks (the public address directly and
    // through the boost), whether there is a network at all, the network
    // observer with the exit checks' report, and the public reachability that
    // a failed domain diagnosis is recorded with.
    _diagnosis.set(std::make_shared<NetworkDiagnosis>());
    const NetworkDiagnosis diagnosis = *_diagnosis;
    _network = std::make_unique<GlobalNetworkService>(
        nullptr, [diagnosis](quint16 port) { return diagnosis.startDiagnose(port); });
    _networkStatus = std::make_shared<NetworkStatusService>(*_network);
    provide<NetworkStatus>(std::static_pointer_cast<NetworkStatus>(_networkStatus));
    _domainManager->setReachabilityCheck(domainDiagnosisReachability);

    // The user state store, found by type and as the parts' UserSession (a
    // lookup: the store ends with the pages, before the seams); the stored
    // user is loaded at start-up stage 1.
    DependencyRegistry &registry = DependencyRegistry::instance();
    _users.set(std::make_shared<UserManager>(UserManager::Collaborators{
        Lookup<PopupScheduler>::in(registry), Lookup<BoostSession>::in(registry), Lookup<ServiceInit>::in(registry)}));
    provide<UserSession>(std::function<UserSession *()>([users = &_users] { return users->get(); }));
    _usersLoad = std::make_shared<UserStoreLoad>(*_users);
    // The one entry to a login: the pre-login screen.
    _login = std::make_shared<LoginManagerEntry>(
        std::function<LoginParts()>([from = &registry] { return LoginParts::fromRegistry(*from); }));
    provide<LoginEntry>(std::static_pointer_cast<LoginEntry>(_login));

    // The bootstrap with the service, as the screens use it.
    _init.set(std::make_shared<InitSerVice>(*_api));
    provide<ServiceInit>(static_cast<ServiceInit *>(_init.get()));

    // Background node probing over the program's ICMP probe, with the user's
    // side from the exit checks: the splash's cold-start mark, the home's
    // scheduling.
    NativeChannelClient *native = _nativeChannel.get();
    _probes = std::make_unique<NodeProbeService>(
        [native](QString nodeIp) { return native->probeNodeIcmp(std::move(nodeIp)); },
        [diagnosis] { return NodeProbeUserDataResolver::resolve(diagnosis); });
    provide<NodeProbes>(std::make_shared<NodeProbeSeam>(*_probes));
    // The network path diagnosis's probe, answered by the program.
    provide<NetworkPathProbe>(std::make_shared<NativeChannelPathProbe>(*native));

    // The proxy core's access-log report, from the program's backup.
    _accessLogBackup = std::make_unique<ProxyChannelBackup>(*_proxyChannel);
    _accessLog = std::make_shared<AccessLogService>(*_accessLogBackup);
    provide<AccessLogReport>(std::static_pointer_cast<AccessLogReport>(_accessLog));

    // The geo rule files: the built-in check at start-up and before a connect,
    // the update to a new start-up configuration's list.
    _geo = std::make_shared<GeoManagerV2>();
    provide<GeoFiles>(std::static_pointer_cast<GeoFiles>(_geo));

    // The boost: node authentication, the lines, connection creation, and the
    // session with its engine on the proxy channel. The session is the
    // client's boost for everything that watches, stops or ends it, and its
    // lines' catalogue; its failures are shown by the presenter, with or
    // without a home screen. The user is a lookup (the store ends before the
    // boost), and so is the way in with the connect gates (built after the
    // session).
    _auth = std::make_unique<XrayAuthClient>();
    _lines = std::make_unique<RouteCatalogue>();
    const Lookup<UserSession> user = Lookup<UserSession>::in(registry);
    _connections = std::make_unique<ConnectionFactory>(*_auth, ConnectionFactory::Parts{user, _networkStatus.get()});
    auto engine = std::make_unique<VpnConnectHandle>(
        VpnConnectHandle::Parts{*_connections, *_lines, *_auth, *_proxyChannel, *_network, user, _init.get(),
                                _accessLog.get(), _networkStatus.get()});
    VpnConnectHandle *connection = engine.get();
    _boost.set(std::make_shared<BoostSession>(
        *_lines, std::move(engine), BoostSession::Parts{user, Lookup<PowerButton>::in(registry), _geo.get()}));
    _presenter = std::make_unique<BoostPresenter>(*_boost, BoostPresenter::Parts::fromRegistry(registry));
    // The one way into the boost for a connect the user asks for (the power
    // button, the presenter's retry, the line switch): the connect gates,
    // with or without a home screen.
    _entry.set(std::make_shared<BoostEntry>(*_boost, *_presenter, BoostEntry::Parts::fromRegistry(registry)));
    provide<BoostControl>(static_cast<BoostControl *>(_boost.get()));
    provide<LineCatalogue>(static_cast<LineCatalogue *>(_boost.get()));
    provide<BoostEngine>(std::make_shared<SessionEnd>(*_boost));
    // The live connection's node, for the network path diagnosis and the
    // client network check.
    provide<LiveNode>(std::make_shared<ConnectionNode>(*connection, *_network));
    // What the developer tools read: the program's node probe, the live
    // connection's core configuration, background node probing, the proxy
    // channel and its statuses beside the boost engine.
    {
        auto tools = std::make_shared<DeveloperToolsSources>();
        tools->probeNode = [native](QString nodeIp) { return native->probeNodeIcmp(std::move(nodeIp)); };
        tools->liveConfig = [connection]() -> std::optional<nlohmann::ordered_json> {
            const std::optional<ConnectionInfoModel> &info = connection->connectionInfo();
            return info ? info->config : std::nullopt;
        };
        tools->probes = _probes.get();
        ProxyChannelClient *proxy = _proxyChannel.get();
        tools->proxy = proxy;
        tools->watchProxyStatus = [proxy](QObject *context, std::function<void(const QVariantMap &)> listener) {
            proxy->onStatusChanged().listen(context, std::move(listener));
        };
        provide<DeveloperToolsSources>(std::move(tools));
    }

    // The device limit: the boost stops and the user is cleared before the
    // token stage and the bootstrap go on as a guest; the shell shows the
    // logout notice.
    _deviceLimit = std::make_unique<DeviceLimitListener>(*_boost);
    provide<DeviceLimitSignOut>(static_cast<DeviceLimitSignOut *>(_deviceLimit.get()));
    _deviceLimit->listen(*_notices, &_context);

    // The screens' shell: the route stack, the dialog overlay (which hears
    // back requests first), toasts, the agreement links, size adaptation, the
    // font, the window's lifecycle states. QML gets these as its singletons.
    _navigator.set(std::make_shared<Navigator>(registry));
    _navigator->addObserver(&navigationStackObserver());
    _overlay.set(std::make_shared<OverlayService>(_navigator.get()));
    _toasts.set(std::make_shared<ToastUtils>(nullptr));
    _agreementLinks.set(std::make_shared<AgreementLinks>(nullptr));
    _adapter.set(std::make_shared<UIAdapter>(nullptr));
    _font.set(std::make_shared<AppFont>(nullptr));
    _lifecycle.set(std::make_shared<AppLifecycle>());

    // The window (attached to the program's at attach()), its title bar's
    // verbs, the tray, and what a close request does: the close dialog, with
    // the tray as its way out. The window set-up runs at start-up stage 1 and
    // adds the close listener.
    _window.set(std::make_shared<QuickWindowFacility>());
    QuickWindowFacility *facility = _window.get();
    const std::function<WindowFacility &()> window = [facility]() -> WindowFacility & { return *facility; };
    _desktopWindow.set(std::make_shared<DesktopWindow>(window));
    _trayManager.set(
        std::make_shared<TrayManager>(TrayBackend::system(), window, &TrayManager::installedIconCandidates));
    _trayService.set(std::make_shared<TrayService>(*_trayManager, window));
    const AppWindowListener::ChoiceSource choice = [] { return DesktopExitRemind::show(); };
    _windowListener = std::make_shared<AppWindowListener>(*_trayService, window, choice);
    _windowSetup = std::make_shared<DesktopWindowSetup>(
        DisplaySource::system(), window,
        [listener = _windowListener]() -> std::shared_ptr<WindowListener> { return listener; });
    // A quit request (the program's, for a termination signal) ends the
    // client the way the close dialog's exit does.
    _quitRequests = std::make_unique<QuitRequestListener>([listener = _windowListener] { return listener->exitApp(); });

    // The one profile of the embedded browsers, made when a browser first
    // asks for it.
    _browserProfile.set(std::make_shared<BrowserProfile>());

    // Picking media: the desktop's file dialog over the window, and the
    // full-screen viewer on the overlay.
    _fileDialog.set(FileDialogBackend::system(facility));
    _picker.set(std::make_shared<CommonPicker>(*_overlay));

    // The tab shell, for the click targets, while "/main" is up.
    provide<TabSwitcher>(std::function<TabSwitcher *()>([from = &registry] { return from->find<MainController>(); }));
    // The tab it shows, for the store's dialogs, while its controller exists
    // (never created for this).
    auto shownTab = std::make_shared<ShellShownTab>();
    provide<ShownTab>(std::function<ShownTab *()>([shownTab, from = &registry]() -> ShownTab * {
        return from->isCreated<MainController>() ? shownTab.get() : nullptr;
    }));

    // The home screen, while "/main" is up: its tab and its bootstrap for the
    // shell.
    provide<MainTabPages>(std::make_shared<HomeTabPages>());
    provide<HomeScreen>(std::function<HomeScreen *()>([from = &registry] { return from->find<HomeController>(); }));
    // The message store, while "/main" is up: the profile tab's refresh of
    // the unread totals.
    provide<UnreadMessages>(
        std::function<UnreadMessages *()>([from = &registry] { return from->find<MessageState>(); }));
    // The feature dialogs' bodies, each from its feature: the home screen's
    // line and mode pickers, the new-version dialog, the rating prompts, the
    // server popup and the first-run guide, the share sheet (the QR dialog's
    // below, once its browser's parts are all there).
    auto bodies = std::make_shared<DialogBodyChain>();
    bodies->add(std::make_shared<PickerDialogBodies>(*_boost, registry.find<NetworkStatus>()));
    bodies->add(std::make_shared<UpdateDialogBodies>(UpdateDialogBodies::Parts::fromRegistry(registry)));
    bodies->add(std::make_shared<ActivityDialogBodies>());
    bodies->add(std::make_shared<PopupDialogBodies>());
    bodies->add(std::make_shared<ShareDialogBodies>());
    bodies->add(std::make_shared<RefundDialogBodies>());
    provide<DialogBodies>(bodies);

    // Sharing a hosted page's link: the share sheet and the desktop's share
    // sheet for "更多".
    const DesktopShareSheet::Parts shareSheet = DesktopShareSheet::Parts::fromRegistry(registry);
    provide<LinkSharing>(std::make_shared<TencentShareUtils>(
        [shareSheet](QString text) { return DesktopShareSheet::share(std::move(text), shareSheet); }));
    // Sharing a text or files (the request inspector's record, log files):
    // the desktop's stand-in for a share sheet.
    provide<ShareService>(std::make_shared<DesktopShareService>(Lookup<UrlOpener>::in(registry)));

    // The server popups: queued from every init answer, shown per page.
    _popups.set(std::make_shared<AppPopService>());
    Navigator *navigator = _navigator.get();
    _popupScheduler.set(std::make_shared<PopHandlerMixin>(
        PopHandlerMixin::Parts{_popups.get(),
                               [navigator] { return navigator->currentRoute(); },
                               {},
                               {},
                               std::size_t(std::max(0, _settings->maxPopupsPerAnswer())),
                               Lookup<ClickTargets>::in(registry)}));
    provide<PopupScheduler>(static_cast<PopupScheduler *>(_popupScheduler.get()));

    // The update check, the home banners and the rating submission.
    _updates.set(std::make_shared<AppUpdateServer>(*_api));
    _activity.set(std::make_shared<AppActivityService>(*_api));

    // The membership store: the package catalogue, the order service, the
    // payments and the purchase on the API client, the store page for the
    // other screens, and the store's
    // controller for the tab shell while "/main" is up. Its timers run on the
    // library's clock (the one tests replace).
    _membership.set(std::make_shared<MembershipServices>(
        MembershipServices::Collaborators{*_api, std::static_pointer_cast<EventReporter>(_events), _store.get(),
                                          &vrel::async::Clock::instance(), _init.get(), membershipLookups(registry)}));
    provide<MembershipStore>(static_cast<MembershipStore *>(_membership.get()));
    // The payment of an order and the recovery of one left pending.
    provide<Purchases>(static_cast<Purchases *>(_membership.get()));
    // The orders and the refund requests, for the order history, the profile
    // tab and the refund screens.
    provide<StoreRecords>(static_cast<StoreRecords *>(_membership.get()));
    // The store's dialogs and the membership reminders: their bodies, and
    // their launchers for the store's controllers.
    bodies->add(std::make_shared<MembershipDialogBodies>(vrel::async::Clock::instance(),
                                                         [] { return QRandomGenerator::global()->generateDouble(); }));
    provide<MembershipDialogs>(std::make_shared<MembershipDialogLaunchers>());
    provide<StoreTab>(std::function<StoreTab *()>(
        [from = &registry] { return static_cast<StoreTab *>(from->find<MembershipController>()); }));

    // The help page and the customer service, for the dialogs; the in-app
    // web page, for the screens; the banners' click targets.
    _jump.set(std::make_shared<JumpUtils>(*_init));
    provide<SupportPages>(static_cast<SupportPages *>(_jump.get()));
    provide<InAppWebPages>(static_cast<InAppWebPages *>(_jump.get()));
    provide<ClickTargets>(static_cast<ClickTargets *>(_jump.get()));
    // The hosted pages' addresses, for the embedded browser.
    provide<HostedPages>(std::make_shared<AppConfigPages>());
    // The QR dialog, with its embedded browser's parts: the hosted pages, the
    // link sharing and the rest above.
    bodies->add(std::make_shared<QrCodeDialogBodies>(QrCodeDialogBodies::Parts::fromRegistry(registry)));

    // The start-up stages over what they start; the screens start the
    // post-consent stage.
    _platform = std::make_shared<NativeChannelPlatform>(*_nativeChannel);
    StartupSequence::Parts startup;
    startup.settings = _settings.get();
    startup.events = _events.get();
    startup.users = _usersLoad.get();
    startup.window = _windowSetup.get();
    startup.adapter = _adapter.get();
    startup.geo = registry.find<GeoFiles>();
    startup.login = _login.get();
    startup.domains = _domains.get();
    startup.tracking = _tracking.get();
    startup.platform = _platform.get();
    _startup.set(std::make_shared<StartupSequence>(startup));
    provide<PostConsentStartup>(static_cast<PostConsentStartup *>(_startup.get()));
}

AppServices::~AppServices()
{
    // Nothing of the boost runs on, and no channel stays open, while the
    // rest ends.
    end();
    // The pages go first, with their controllers, then the user state store
    // and the window's controller (which the window put into the registry).
    // Their deletion is not left to an event loop that may not run again.
    _navigator->reset();
    _users.end();
    DependencyRegistry &registry = DependencyRegistry::instance();
    registry.remove<WindowController>();
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _domainManager->setReachabilityCheck({});
    // The window outlives the tray: the close listener leaves it first.
    _window->removeListener(_windowListener);
    // The seams next, then the services in the reverse order of their
    // members: each after its own registration.
    _registrations.clear();
}

void AppServices::end()
{
    if (_ended)
        return;
    _ended = true;
    // Nothing of the boost runs on once the program is gone.
    _boost->shutdown();
    _proxyChannel->end();
    _identity->setNativeSource(nullptr);
    _nativeChannel->end();
}

void AppServices::attach(vrel::engine::Engine *engine)
{
    // The program's platform services over the native channel, started after
    // consent; the program's proxy core and its status reports. Both channels
    // close when the application is about to quit, before the engine goes.
    _nativeChannel->attach(engine->appMessenger());
    _identity->setNativeSource(std::make_shared<NativeChannelDeviceSource>(*_nativeChannel));
    provide<FrameSchedule>(std::make_shared<EngineFrames>(engine));
    _proxyChannel->attach(engine->appMessenger());
    // The channels close while the messenger exists: when the program takes
    // the view down (it does so before the engine, as when the window is
    // closed from the tray or the close dialog, before the event loop ends),
    // or when the event loop ends first.
    if (QQuickItem *view = engine->view())
        QObject::connect(view, &QObject::destroyed, &_context, [this] { end(); });
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, &_context, [this] { end(); });

    // The window: the facility on the engine's window; the application's
    // quit requests end the client through it.
    _window->attach(engine->window());
    _quitRequests->listen(QCoreApplication::instance());

    // The media views' network cache and thumbnails.
    MediaSupport::install(engine->qmlEngine());
}

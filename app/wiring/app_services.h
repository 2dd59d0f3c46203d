#pragma once

// AppServices: the composition root of the library. It builds the services
// that exist once per process as its members, in the order of
// app_services.cpp, each handed its collaborators, and registers each in the
// dependency registry by its type and as the seams (core/seams/) the rest of
// the library finds; it connects what services report to what the shell
// shows. Screens' controllers are registered by their routes; the seams they
// own are registered here as lookups of those controllers.
//
// It ends everything it built in the reverse order. First end(): the boost's
// timers stop and the program's channels close; attach() has that run before
// the engine goes (when the engine's view goes or the event loop ends,
// whichever comes first). Then the screens' pages, the user state store and
// the window's controller, then the seams, then each service after its
// registration is withdrawn, so that a service still reaches the ones built
// before it while it ends. The entry point ends it when the program's event
// loop ends, before the program ends the application object.
//
// The app has one, made by its entry point (app_main.cpp) before anything
// else runs. A test that needs the library put together as the app has it
// makes its own: everything it registered is withdrawn at the end of its
// scope. Main thread only.

#include "core/dependency_registry.h"

#include <QObject>

#include <memory>
#include <vector>

namespace vrel::engine {
class Engine;
} // namespace vrel::engine

class AccessLogService;
class AgreementLinks;
class ApiNotices;
class AppActivityService;
class AppFont;
class AppLifecycle;
class AppPopService;
class AppSettings;
class AppUpdateServer;
class AppWindowListener;
class BoostEntry;
class BoostPresenter;
class BoostSession;
class BrowserProfile;
class CommonPicker;
class ConnectionFactory;
class DesktopWindow;
class DesktopWindowSetup;
class DeviceIdentity;
class DeviceLimitListener;
class DeviceTrackingService;
class EventSdkService;
class ExtraAuthorities;
class FileDialogBackend;
class GeoManagerV2;
class GlobalNetworkService;
class HttpUtils;
class HttpUtilsNoEncrypt;
namespace ketra_owner {
class Localization;
class SharedPreferencesManager;
} // namespace ketra_owner
class InitSerVice;
class JumpUtils;
class LoginManagerEntry;
class MembershipServices;
class NativeChannelClient;
class Navigator;
class NetworkDiagnosis;
class NetworkStatusService;
class NodeProbeService;
class OverlayService;
class PlatformSdk;
class PowerButton;
class PopHandlerMixin;
class QuitRequestListener;
class ProxyChannelBackup;
class ProxyChannelClient;
class QuickWindowFacility;
class RouteCatalogue;
class ServiceDomainAccess;
class ServiceDomainManager;
class SPStore;
class TlsTrust;
class StartupSequence;
class ToastUtils;
class TrayManager;
class TrayService;
class UIAdapter;
class UserManager;
class UserStoreLoad;
class WindowFacility;
class XrayAuthClient;

class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The parts that work on the program's engine: the program's channels
    // (native and proxy), the window, the media views' cache and thumbnails;
    // and the application's quit requests (a termination signal), which end
    // the client as the close dialog's exit does.
    void attach(vrel::engine::Engine *engine);
    // Stops the boost's timers, then closes the proxy and the native channel;
    // once. attach() has it run when the engine's view goes or the event loop
    // ends, whichever comes first.
    void end();

    BoostSession &boost() const { return *_boost; }
    AppSettings &settings() { return *_settings; }
    Navigator &navigator() { return *_navigator; }
    UIAdapter &adapter() { return *_adapter; }
    StartupSequence &startup() { return *_startup; }

private:
    // One service of the process: made by AppServices, found in the registry
    // by its type `As` while it lives, withdrawn just before it ends.
    template<typename T, typename As = T>
    class Owned {
    public:
        Owned() = default;
        Owned(const Owned &) = delete;
        Owned &operator=(const Owned &) = delete;
        ~Owned() { end(); }

        T &set(std::shared_ptr<T> object)
        {
            _object = std::move(object);
            DependencyRegistry &registry = DependencyRegistry::instance();
            _registration = SeamRegistration(registry, registry.provide<As>(static_cast<As *>(_object.get())));
            return *_object;
        }
        void end()
        {
            _registration.reset();
            _object.reset();
        }
        T &operator*() const { return *_object; }
        T *operator->() const { return _object.get(); }
        T *get() const { return _object.get(); }
        const std::shared_ptr<T> &shared() const { return _object; }

    private:
        std::shared_ptr<T> _object;
        SeamRegistration _registration;
    };

    template<typename I, typename Implementation>
    void provide(Implementation implementation)
    {
        _registrations.push_back(ScopedRegistration<I>(std::move(implementation)));
    }

    // In build order; they end in the reverse order.
    // Settings, the key-value store and the device's identity.
    Owned<AppSettings> _settings;
    Owned<SPStore> _store;
    Owned<TlsTrust, ExtraAuthorities> _tlsTrust;
    Owned<DeviceIdentity> _identity;
    // Usage events.
    std::shared_ptr<EventSdkService> _events;
    std::shared_ptr<DeviceTrackingService> _tracking;
    // The service's origins and the API clients.
    Owned<ServiceDomainManager> _domainManager;
    std::shared_ptr<ServiceDomainAccess> _domains;
    // The request inspector's texts and storage; the API clients' recorder
    // stages find the storage (its switches off: nothing is recorded).
    Owned<ketra_owner::Localization> _inspectorTexts;
    Owned<ketra_owner::SharedPreferencesManager> _inspector;
    Owned<HttpUtils> _api;
    Owned<HttpUtilsNoEncrypt> _plainApi;
    Owned<ApiNotices> _notices;
    // The program's channels (proxy and native), the exit checks, the network
    // observer and the network checks over it.
    std::unique_ptr<ProxyChannelClient> _proxyChannel;
    std::unique_ptr<NativeChannelClient> _nativeChannel;
    Owned<NetworkDiagnosis> _diagnosis;
    std::unique_ptr<GlobalNetworkService> _network;
    std::shared_ptr<NetworkStatusService> _networkStatus;
    // The user state store (it ends with the pages, before the rest), its
    // load at start-up, and the login entry.
    Owned<UserManager> _users;
    std::shared_ptr<UserStoreLoad> _usersLoad;
    std::shared_ptr<LoginManagerEntry> _login;
    // The bootstrap.
    Owned<InitSerVice> _init;
    // The boost: background node probing, the access-log backup with its
    // report, the geo rule files, node authentication, the lines, connection
    // creation, the session with its presenter, and the device-limit listener.
    std::unique_ptr<NodeProbeService> _probes;
    std::unique_ptr<ProxyChannelBackup> _accessLogBackup;
    std::shared_ptr<AccessLogService> _accessLog;
    std::shared_ptr<GeoManagerV2> _geo;
    std::unique_ptr<XrayAuthClient> _auth;
    std::unique_ptr<RouteCatalogue> _lines;
    std::unique_ptr<ConnectionFactory> _connections;
    Owned<BoostSession> _boost;
    std::unique_ptr<BoostPresenter> _presenter;
    Owned<BoostEntry, PowerButton> _entry;
    std::unique_ptr<DeviceLimitListener> _deviceLimit;
    bool _ended = false;
    // The screens' shell.
    Owned<Navigator> _navigator;
    Owned<OverlayService> _overlay;
    Owned<ToastUtils> _toasts;
    Owned<AgreementLinks> _agreementLinks;
    Owned<UIAdapter> _adapter;
    Owned<AppFont> _font;
    Owned<AppLifecycle> _lifecycle;
    // The window, the tray, what a close request and a quit request do.
    Owned<QuickWindowFacility, WindowFacility> _window;
    Owned<DesktopWindow> _desktopWindow;
    Owned<TrayManager> _trayManager;
    Owned<TrayService> _trayService;
    std::shared_ptr<AppWindowListener> _windowListener;
    std::shared_ptr<DesktopWindowSetup> _windowSetup;
    std::unique_ptr<QuitRequestListener> _quitRequests;
    // The embedded browsers' profile.
    Owned<BrowserProfile> _browserProfile;
    // Media picking and viewing.
    Owned<FileDialogBackend> _fileDialog;
    Owned<CommonPicker> _picker;
    // Engagement: the server popups, the update check, banners and ratings,
    // click targets.
    Owned<AppPopService> _popups;
    Owned<PopHandlerMixin> _popupScheduler;
    Owned<AppUpdateServer> _updates;
    Owned<AppActivityService> _activity;
    // The membership store's catalogue and orders.
    Owned<MembershipServices> _membership;
    Owned<JumpUtils> _jump;
    // The start-up stages.
    std::shared_ptr<PlatformSdk> _platform;
    Owned<StartupSequence> _startup;

    // The seams; withdrawn before any service ends.
    std::vector<SeamRegistration> _registrations;
    // The connections to the services' notices live as long as this.
    QObject _context;
};

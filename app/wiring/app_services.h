#pragma once

// AppServices: the composition root of the library. It builds the services
// that exist once per process, registers them in the dependency registry as
// the seams (core/seams/) the rest of the library finds by type, in the order
// of app_services.cpp, and connects what services report to what the shell
// shows. Screens' controllers are registered by their routes; the seams they
// own are registered here as lookups of those controllers.
//
// It owns the acceleration services as members, each handed its
// collaborators: the program's channel clients (proxy and native), node
// authentication, the line catalogue, the connection factory, the network
// observer, background node probing, the boost session with its presenter,
// and the device-limit listener. end() stops the boost's timers and closes the
// channel clients, in that order, before the engine goes (attach() has it run
// when the application is about to quit).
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

class BoostPresenter;
class BoostSession;
class ConnectionFactory;
class DeviceLimitListener;
class GlobalNetworkService;
class NativeChannelClient;
class NodeProbeService;
class ProxyChannelBackup;
class ProxyChannelClient;
class RouteCatalogue;
class XrayAuthClient;

class AppServices {
public:
    AppServices();
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // The parts that work on the program's engine: the native channel, the
    // window and its close-to-tray flow, the media views' cache and
    // thumbnails.
    void attach(vrel::engine::Engine *engine);
    // Stops the boost's timers, then closes the proxy and the native channel;
    // once.
    void end();

    BoostSession &boost() const { return *_boost; }

private:
    template<typename I, typename Implementation>
    void provide(Implementation implementation)
    {
        _registrations.push_back(ScopedRegistration<I>(std::move(implementation)));
    }

    // The acceleration services, in the order they are built.
    std::unique_ptr<ProxyChannelClient> _proxyChannel;
    std::unique_ptr<NativeChannelClient> _nativeChannel;
    std::unique_ptr<XrayAuthClient> _auth;
    std::unique_ptr<RouteCatalogue> _lines;
    std::unique_ptr<ConnectionFactory> _connections;
    std::unique_ptr<GlobalNetworkService> _network;
    std::unique_ptr<NodeProbeService> _probes;
    std::unique_ptr<ProxyChannelBackup> _accessLogBackup;
    std::unique_ptr<BoostSession> _boost;
    std::unique_ptr<BoostPresenter> _presenter;
    std::unique_ptr<DeviceLimitListener> _deviceLimit;
    bool _ended = false;

    // Withdrawn before the services above go.
    std::vector<SeamRegistration> _registrations;
    // The connections to the services' notices live as long as this.
    QObject _context;
};

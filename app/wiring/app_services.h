#pragma once

// AppServices: the composition root of the library. It builds the services
// that exist once per process, registers them in the dependency registry as
// the seams (core/seams/) the rest of the library finds by type, in the order
// of app_services.cpp, and connects what services report to what the shell
// shows. Screens' controllers are registered by their routes; the seams they
// own are registered here as lookups of those controllers.
//
// The app has one, made by its entry point (app_main.cpp) before anything
// else runs. A test that needs the library put together as the app has it
// makes its own: everything it registered is withdrawn at the end of its
// scope. Main thread only.

#include "core/dependency_registry.h"

#include <QObject>

#include <vector>

namespace vrel::engine {
class Engine;
} // namespace vrel::engine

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

private:
    template<typename I, typename Implementation>
    void provide(Implementation implementation)
    {
        _registrations.push_back(ScopedRegistration<I>(std::move(implementation)));
    }

    std::vector<SeamRegistration> _registrations;
    // The connections to the services' notices live as long as this.
    QObject _context;
};

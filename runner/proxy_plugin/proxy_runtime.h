#pragma once

#include "proxy_core.h"
#include "system_proxy_controller.h"

#include "platform/system_proxy.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>

namespace proxy_plugin {

// The proxy plug-in's process-wide state: the proxy-started marker, the core
// and the system-proxy controller, and the one thread on which all core work
// runs. That thread takes its jobs in the order they were queued, so a stop
// never overtakes the start queued before it, nor touches one queued after it.
class ProxyRuntime {
public:
    ProxyRuntime(std::unique_ptr<ProxyCore> core, std::unique_ptr<vrel::platform::SystemProxy> systemProxy,
                 CorePaths paths, std::function<bool(int)> portTest = {});
    ~ProxyRuntime();
    ProxyRuntime(const ProxyRuntime &) = delete;
    ProxyRuntime &operator=(const ProxyRuntime &) = delete;

    // The program's runtime: the core library beside the program, the
    // desktop's proxy settings, the per-user data folder. Made on first use.
    static ProxyRuntime &process(const QString &assetFolder);
    static ProxyRuntime *processIfCreated();

    SystemProxyController &controller() { return *_controller; }
    ProxyCore &core() { return *_core; }

    // Queues a job on the core thread.
    template<typename Job>
    auto run(Job job)
    {
        return QtConcurrent::run(&_worker, std::move(job));
    }

    bool proxyStarted() const { return _proxyStarted; }
    void setProxyStarted() { _proxyStarted = true; }

    // Connect requests whose start has not finished yet.
    int startsInFlight() const { return _startsInFlight.load(); }
    void beginStart() { ++_startsInFlight; }
    void endStart() { --_startsInFlight; }

    // The exit clean-up: drops queued jobs, waits for the running one, then
    // stops the core and puts the proxy settings back when a connect came
    // during the process, and unloads the core library.
    void globalCleanup();

private:
    std::unique_ptr<ProxyCore> _core;
    std::unique_ptr<vrel::platform::SystemProxy> _systemProxy;
    std::unique_ptr<SystemProxyController> _controller;
    QThreadPool _worker;
    bool _proxyStarted = false;
    std::atomic<int> _startsInFlight{0};
};

} // namespace proxy_plugin

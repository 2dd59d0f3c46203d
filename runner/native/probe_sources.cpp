/*
 * Binds the probe interfaces of probe_sources.h to the live system: the clock reads std::chrono
 * and sleeps the calling thread, the route and echo sources pass straight through to the platform
 * layer, and jobs run on detached threads. SystemProbeSources builds one new instance of each, so
 * every worker given that bundle shares the same objects.
 */
#include "native/probe_sources.h"

#include <system_error>
#include <thread>

namespace vrel::native {

namespace {

class SystemClock : public ProbeClock {
public:
    // The steady clock never goes backward, so spans measured on it ignore changes to the wall
    // clock.
    SteadyTime steadyNow() override { return std::chrono::steady_clock::now(); }
    int64_t wallNowMs() override
    {
        // Counts from system_clock's epoch, which since C++20 is the Unix epoch.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

class SystemRoutes : public RouteSource {
public:
    std::optional<uint32_t> bestRouteInterface(uint32_t target) override
    {
        return platform::FindBestRouteInterface(target);
    }
    std::optional<platform::InterfaceEntry> interfaceEntry(uint32_t interfaceIndex) override
    {
        return platform::ReadInterfaceEntry(interfaceIndex);
    }
};

class SystemEchoes : public EchoSource {
public:
    std::unique_ptr<platform::IcmpEchoHandle> openEchoHandle() override { return platform::OpenIcmpEchoHandle(); }
    std::unique_ptr<platform::IcmpAsyncEchoHandle> openAsyncEchoHandle() override
    {
        return platform::OpenIcmpAsyncEchoHandle();
    }
};

bool launchDetached(std::function<void()> job)
{
    // Constructing std::thread throws std::system_error when no thread can be started; catching it
    // turns that into the false the launcher promises. A detached job is never joined, so it must
    // own everything it touches.
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace

ProbeSources SystemProbeSources()
{
    return {std::make_shared<SystemClock>(), std::make_shared<SystemRoutes>(), std::make_shared<SystemEchoes>(),
            launchDetached};
}

} // namespace vrel::native

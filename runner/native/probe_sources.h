#pragma once

#include "platform/icmp_echo.h"
#include "platform/route_info.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vrel::native {

using SteadyTime = std::chrono::steady_clock::time_point;

// Time as the probes see it.
class ProbeClock {
public:
    virtual ~ProbeClock() = default;
    virtual SteadyTime steadyNow() = 0;
    // Milliseconds since the Unix epoch.
    virtual int64_t wallNowMs() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// Where packets to a target leave the machine.
class RouteSource {
public:
    virtual ~RouteSource() = default;
    virtual std::optional<uint32_t> bestRouteInterface(uint32_t target) = 0;
    virtual std::optional<platform::InterfaceEntry> interfaceEntry(uint32_t interfaceIndex) = 0;
};

// The system's ICMP echo service.
class EchoSource {
public:
    virtual ~EchoSource() = default;
    // Null when no handle can be opened.
    virtual std::unique_ptr<platform::IcmpEchoHandle> openEchoHandle() = 0;
    virtual std::unique_ptr<platform::IcmpAsyncEchoHandle> openAsyncEchoHandle() = 0;
};

// Runs a job on a thread of its own; false when no thread could be started.
using ThreadLauncher = std::function<bool(std::function<void()> job)>;

// Everything the probes take from the system. The dispatch states hand a
// copy to every worker.
struct ProbeSources {
    std::shared_ptr<ProbeClock> clock;
    std::shared_ptr<RouteSource> routes;
    std::shared_ptr<EchoSource> echoes;
    ThreadLauncher launchThread;
};

// The real clock, routing table, echo service and detached threads.
ProbeSources SystemProbeSources();

// Which queued message a worker posts to the window.
enum class ProbeMessage { NodeProbeDone, PathProbeEvent };

// Posts a message with a request id to the UI thread (the window's queue);
// false when it could not be posted. Called from worker threads.
using ProbePoster = std::function<bool(ProbeMessage message, uint64_t requestId)>;

} // namespace vrel::native

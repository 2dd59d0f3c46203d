#pragma once

#include "native/probe_sources.h"

#include "engine/method_channel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vrel::native {

// What one node probe found.
struct NodeProbeOutcome {
    bool available = false; // the echoes could be run
    std::string error;      // why not
    // One per echo sent, in order; nullopt for an echo without a valid reply.
    std::vector<std::optional<uint32_t>> roundTripTimes;
};

struct NodeProbeEntry {
    std::unique_ptr<engine::MethodResult> result;
    std::optional<NodeProbeOutcome> outcome;
};

// The node probes of one window: shared by the window, the channel handler
// and every running worker. The mutex guards every field below it.
class NodeProbeDispatchState {
public:
    // Node probes running at once. Callers probe up to 50 nodes together; a
    // call beyond this is refused like one whose thread cannot start.
    static constexpr int kMaxRunning = 64;

    explicit NodeProbeDispatchState(ProbeSources sources = SystemProbeSources());

    const ProbeSources &sources() const { return _sources; }

    // UI thread: marks the state closed and answers every pending call
    // ICMP_CANCELLED, in request order.
    void Close();

    std::mutex mutex;
    bool closed = false;
    uint64_t counter = 0; // the last request id given out
    std::map<uint64_t, NodeProbeEntry> pending;
    int running = 0; // workers started and not yet finished

private:
    const ProbeSources _sources;
};

// A worker's own copy of its request.
struct NodeProbeWorker {
    std::shared_ptr<NodeProbeDispatchState> state;
    ProbePoster poster;
    uint64_t id = 0;
    std::string address;
    int32_t packetCount = 0;
    int32_t timeoutMs = 0;
};

// UI thread: admits a request that passed the channel's checks and starts its
// worker; the call is answered later by DeliverNodeProbeResult or Close.
void StartNodeProbe(const std::shared_ptr<NodeProbeDispatchState> &state, const ProbePoster &poster,
                    const std::string &address, int32_t packetCount, int32_t timeoutMs,
                    std::unique_ptr<engine::MethodResult> result);

// The worker thread's body: probes, stores the outcome and posts
// ProbeMessage::NodeProbeDone with the id.
void RunNodeProbeWorker(const NodeProbeWorker &worker);

// Sends packetCount echoes to address, one after another, each waiting up
// to timeoutMs.
NodeProbeOutcome ProbeNodeIcmp(EchoSource &echoes, const std::string &address, int32_t packetCount, int32_t timeoutMs);

// UI thread: answers the call of a finished probe.
void DeliverNodeProbeResult(NodeProbeDispatchState &state, uint64_t id);

} // namespace vrel::native

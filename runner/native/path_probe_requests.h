#pragma once

#include "native/path_probe_engine.h"

#include "engine/method_channel.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vrel::native {

struct PathProbeEntry {
    std::unique_ptr<engine::MethodResult> result;
    PathProbeRequest request;
    int completed = 0; // latest count from the engine
    int reported = 0;  // count last sent on the progress channel
    std::optional<PathProbeOutcome> outcome;
};

// The network-path probes of one window: shared by the window, the channel
// handler and every running worker. The mutex guards the counter, the table
// and the entries; closed is also the engines' cancel flag, read without it.
class NetworkPathDispatchState {
public:
    static constexpr size_t kMaxPending = 4;

    explicit NetworkPathDispatchState(ProbeSources sources = SystemProbeSources());

    const ProbeSources &sources() const { return _sources; }

    // UI thread: marks the state closed (running engines stop at their next
    // check) and answers every pending call ICMP_CANCELLED, in request order.
    void Close();

    std::mutex mutex;
    std::atomic<bool> closed{false};
    uint64_t counter = 0; // the last request id given out
    std::map<uint64_t, PathProbeEntry> pending;

private:
    const ProbeSources _sources;
};

// A worker's own copy of its request.
struct PathProbeWorker {
    std::shared_ptr<NetworkPathDispatchState> state;
    ProbePoster poster;
    uint64_t id = 0;
    PathProbeRequest request;
};

// Reads the call's arguments into request (its start time is left alone).
bool ParsePathProbeRequest(const engine::EncodableValue &arguments, PathProbeRequest &request);

// UI thread: parses, admits (at most kMaxPending, no duplicate requestId) and
// starts the worker; the call is answered later by DeliverPathProbeEvent or
// Close, or at once when it is refused.
void StartPathProbe(const std::shared_ptr<NetworkPathDispatchState> &state, const ProbePoster &poster,
                    const engine::EncodableValue &arguments, std::unique_ptr<engine::MethodResult> result);

// The worker thread's body: runs the engine, stores the outcome and posts
// ProbeMessage::PathProbeEvent with the id.
void RunPathProbeWorker(const PathProbeWorker &worker);

// The engine's progress callback (worker thread): records the count and posts
// ProbeMessage::PathProbeEvent.
void PostPathProgress(NetworkPathDispatchState &state, const ProbePoster &poster, uint64_t id, int completed);

// UI thread: sends new progress on the progress channel (may be null), then
// answers the call once its outcome is there.
void DeliverPathProbeEvent(NetworkPathDispatchState &state, engine::MethodChannel *progressChannel, uint64_t id);

engine::EncodableValue EncodePathTarget(const PathTargetRecord &record);

} // namespace vrel::native

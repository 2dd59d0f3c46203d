/*
 * Runs ICMP node probes on worker threads and answers their method calls on the UI thread, with
 * NodeProbeDispatchState's mutex guarding everything the threads share. StartNodeProbe gives each
 * request an id, admits it while fewer than kMaxRunning workers run, and parks its result in
 * pending. The worker runs ProbeNodeIcmp, stores the outcome in that entry and posts
 * NodeProbeDone. DeliverNodeProbeResult then takes the entry out and encodes it, while Close
 * instead answers whatever is still pending with a cancellation.
 */
#include "native/node_probe.h"

#include "native/ipv4_address.h"
#include "native/probe_errors.h"

namespace vrel::native {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace icmp = platform::icmp;

NodeProbeDispatchState::NodeProbeDispatchState(ProbeSources sources) : _sources(std::move(sources)) {}

void NodeProbeDispatchState::Close()
{
    // Pending is swapped out under the lock and answered after it is released, so no result
    // callback runs while the mutex is held. Map order is ascending id, which is request order.
    std::map<uint64_t, NodeProbeEntry> taken;
    {
        std::lock_guard lock(mutex);
        // Workers that finish after this see closed and drop their outcome, since their call is
        // answered here.
        closed = true;
        taken.swap(pending);
    }
    for (auto &[id, entry] : taken)
        entry.result->error(errors::kCancelled, errors::kWindowClosed);
}

void StartNodeProbe(const std::shared_ptr<NodeProbeDispatchState> &state, const ProbePoster &poster,
                    const std::string &address, int32_t packetCount, int32_t timeoutMs,
                    std::unique_ptr<engine::MethodResult> result)
{
    uint64_t id = 0;
    bool admitted = false;
    {
        std::lock_guard lock(state->mutex);
        // The counter rises even for refused calls, so ids stay unique but may have gaps.
        id = ++state->counter;
        // The cap counts workers still running, not pending entries: an entry whose worker has
        // finished but whose result is not yet delivered no longer holds a place. With 64 running,
        // the 65th call is refused below.
        if (state->running < NodeProbeDispatchState::kMaxRunning) {
            admitted = true;
            ++state->running;
            state->pending.emplace(id, NodeProbeEntry{std::move(result), std::nullopt});
        }
    }
    if (admitted) {
        // The worker holds its own shared_ptr, so the state stays alive while any worker runs,
        // even after the window drops it.
        NodeProbeWorker worker{state, poster, id, address, packetCount, timeoutMs};
        // When the thread cannot start, the admission is undone: the running count drops and the
        // result is taken back out of pending so that the error below answers it.
        if (state->sources().launchThread([worker = std::move(worker)] { RunNodeProbeWorker(worker); }))
            return;
        std::lock_guard lock(state->mutex);
        --state->running;
        auto it = state->pending.find(id);
        result = std::move(it->second.result);
        state->pending.erase(it);
    }
    // Reached both for a call refused at the cap and for one whose thread failed to start.
    result->error(errors::kUnavailable, errors::kNodeThreadFailed);
}

void RunNodeProbeWorker(const NodeProbeWorker &worker)
{
    NodeProbeOutcome outcome;
    try {
        outcome = ProbeNodeIcmp(*worker.state->sources().echoes, worker.address, worker.packetCount, worker.timeoutMs);
    } catch (...) {
        // Any exception becomes an unavailable outcome, so the bookkeeping below always runs and
        // running is always lowered.
        outcome = NodeProbeOutcome{false, errors::kNodeProbeCrashed, {}};
    }
    NodeProbeDispatchState &state = *worker.state;
    std::lock_guard lock(state.mutex);
    // Lowered before the closed check so the count drops even when the window has gone.
    --state.running;
    if (state.closed)
        return;
    auto it = state.pending.find(worker.id);
    if (it == state.pending.end())
        return;
    // The outcome is stored under the lock before posting, so a delivery on the UI thread, which
    // takes the same lock, finds it.
    it->second.outcome = std::move(outcome);
    // When the window takes no message, the entry keeps its outcome and stays
    // pending: closing the window answers it, so the call is still answered once.
    worker.poster(ProbeMessage::NodeProbeDone, worker.id);
}

NodeProbeOutcome ProbeNodeIcmp(EchoSource &echoes, const std::string &address, int32_t packetCount, int32_t timeoutMs)
{
    NodeProbeOutcome outcome;
    std::optional<uint32_t> target = ParseIpv4Literal(address);
    if (!target) {
        outcome.error = errors::kNodeIpInvalid;
        return outcome;
    }
    // The upper bound keeps every sequence number within uint16 for the cast below.
    if (packetCount < 1 || packetCount > 65535 || timeoutMs <= 0) {
        outcome.error = errors::kNodeParametersInvalid;
        return outcome;
    }
    std::unique_ptr<platform::IcmpEchoHandle> handle = echoes.openEchoHandle();
    if (!handle) {
        outcome.error = errors::kNodeHandleUnavailable;
        return outcome;
    }
    // Set before the loop; only the API-unavailable break below clears it again.
    outcome.available = true;
    outcome.roundTripTimes.reserve(size_t(packetCount));
    for (int32_t seq = 1; seq <= packetCount; ++seq) {
        platform::IcmpPayload payload = {};
        // The first payload byte is the sequence modulo 256, e.g. echo 300 carries 44.
        payload[0] = uint8_t(seq % 256);
        platform::IcmpEchoResult echo = handle->Echo(*target, uint16_t(seq), payload, uint32_t(timeoutMs));
        if (echo.replyCount == 0) {
            // These three errors mean the echo API itself cannot be used, so the whole probe is
            // reported unavailable. Any other failure only loses this one echo.
            if (echo.error == icmp::kErrorNotSupported || echo.error == icmp::kErrorInvalidParameter ||
                echo.error == icmp::kErrorInsufficientBuffer) {
                outcome.available = false;
                outcome.error = errors::kNodeApiUnavailable;
                break;
            }
            outcome.roundTripTimes.emplace_back(std::nullopt);
            continue;
        }
        // A reply counts only when it succeeded and came from the target itself. A reply from
        // another address is recorded as lost.
        if (echo.status == icmp::kSuccess && echo.source == *target)
            outcome.roundTripTimes.emplace_back(echo.rttMs);
        else
            outcome.roundTripTimes.emplace_back(std::nullopt);
    }
    handle.reset();
    // A probe that stopped partway reports no times, only its error.
    if (!outcome.available)
        outcome.roundTripTimes.clear();
    return outcome;
}

void DeliverNodeProbeResult(NodeProbeDispatchState &state, uint64_t id)
{
    NodeProbeEntry entry;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.pending.find(id);
        // Nothing is answered if Close already took the entry or no outcome has been stored yet.
        if (it == state.pending.end() || !it->second.outcome)
            return;
        // The entry is moved out and erased under the lock, then answered outside it.
        entry = std::move(it->second);
        state.pending.erase(it);
    }
    const NodeProbeOutcome &outcome = *entry.outcome;
    if (!outcome.available) {
        entry.result->error(errors::kUnavailable, outcome.error);
        return;
    }
    EncodableList samples;
    samples.reserve(outcome.roundTripTimes.size());
    for (size_t i = 0; i < outcome.roundTripTimes.size(); ++i) {
        const std::optional<uint32_t> &ms = outcome.roundTripTimes[i];
        samples.emplace_back(EncodableMap{
            {EncodableValue("seq"), EncodableValue(int32_t(i + 1))},
            {EncodableValue("ms"), ms ? EncodableValue(int32_t(*ms)) : EncodableValue()},
        });
    }
    entry.result->success(EncodableValue(std::move(samples)));
}

} // namespace vrel::native

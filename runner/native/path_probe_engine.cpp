/*
 * Runs one network-path probe for a baseline target and an optional node target. The targets must
 * leave through the same up, physical interface. Probe::run validates the request, sets up a
 * TargetProber per target, each owning an async echo handle and a queue of in-flight slots keyed
 * by sample index, then loops in rounds. Each round collects finished echoes and may send one new
 * echo per target. This continues until every target has packetCount finished samples, the task
 * deadline passes, or cancel is set. Samples are written straight into the outcome through each
 * prober's record pointer. Failures are thrown as ProbeError and turned into the outcome's code
 * and message by RunPathProbe.
 */
#include "native/path_probe_engine.h"

#include "native/ipv4_address.h"
#include "native/probe_errors.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>

namespace vrel::native {

namespace {

namespace icmp = platform::icmp;
namespace iftype = platform::iftype;
using std::chrono::milliseconds;

// Per-target limit on echoes in flight; maybeSend sends nothing more while eight slots are
// outstanding.
constexpr size_t kMaxOutstanding = 8;
// Replies are collected once per round, so receivedAtMs carries the pause's granularity of a few
// milliseconds.
constexpr milliseconds kRoundPause{5};

// One echo in flight.
struct EchoSlot {
    // The index also becomes the ICMP sequence number and the payload bytes.
    uint64_t index = 0; // the sample's index, also the slot's name in the handle
    bool pending = false;
    // A clipped slot that times out is labelled task_timeout rather than timeout.
    bool clipped = false; // its time limit was cut to the time left before the deadline
};

// One target of the probe.
struct TargetProber {
    uint32_t target = 0;
    uint32_t interfaceIndex = 0;
    std::string networkType;
    // Points into the outcome's baseline or node record, which outlives the prober.
    PathTargetRecord *record = nullptr;
    std::unique_ptr<platform::IcmpAsyncEchoHandle> handle;
    std::deque<EchoSlot> outstanding;
    uint64_t sent = 0;
    int completed = 0;
    // The minimum time lets the first echo go out at once.
    SteadyTime nextSend = SteadyTime::min();

    // Destroying a prober closes its slots, which is what clearing the prober list relies on.
    ~TargetProber() { release(); }

    // Closes every outstanding slot (waiting for echoes in flight), then the handle.
    void release()
    {
        if (handle) {
            // Slots are closed before the handle is reset, since they are named within that
            // handle.
            for (const EchoSlot &slot : outstanding)
                handle->CloseSlot(slot.index);
        }
        outstanding.clear();
        handle.reset();
    }

    // Samples were sized to packetCount in setUpTarget, and indices stay below the sent count, so
    // this stays in range.
    PathSampleRecord &sample(uint64_t index) { return record->samples[index]; }
};

// True for an empty string or one made only of spaces, tabs, CR and LF.
bool isBlank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void validate(const PathProbeRequest &request)
{
    auto invalid = [] { return ProbeError(errors::kInvalidArgs, errors::kPathArgsInvalid); };
    if (isBlank(request.requestId))
        throw invalid();
    if (!ParseIpv4Literal(request.baselineIp) || (request.nodeIp && !ParseIpv4Literal(*request.nodeIp)))
        throw invalid();
    if (request.packetCount < 1 || request.packetCount > 65535 || request.intervalMs < 1 || request.timeoutMs < 1 ||
        request.taskTimeoutMs < 1)
        throw invalid();
    // The last echo is sent at interval × (count − 1) and may wait timeoutMs, and all of that must
    // fit strictly inside the task limit. Defaults give 300×9+1500 = 4200 < 10000; with 30
    // packets, 300×29+1500 = 10200 is refused. The arithmetic is done in int64 so it cannot
    // overflow.
    int64_t needed = int64_t(request.intervalMs) * (int64_t(request.packetCount) - 1) + request.timeoutMs;
    if (needed >= request.taskTimeoutMs)
        throw invalid();
}

void setUpTarget(TargetProber &prober, PathTargetRecord &record, const std::string &address, int32_t packetCount,
                 RouteSource &routes)
{
    record.ip = address;
    // The samples exist as not_sent before any check below can throw.
    record.samples.assign(size_t(packetCount), PathSampleRecord{});
    prober.record = &record;
    // Already validated, so the fallback to 0 is not reached.
    prober.target = ParseIpv4Literal(address).value_or(0);

    std::optional<uint32_t> interfaceIndex = routes.bestRouteInterface(prober.target);
    if (!interfaceIndex)
        throw ProbeError(errors::kInterfaceUnavailable, errors::kPathNoRoute);
    std::optional<platform::InterfaceEntry> entry = routes.interfaceEntry(*interfaceIndex);
    // The route must lead to an interface that is operationally up and backed by hardware.
    if (!entry || !entry->operationalUp || !entry->hardware)
        throw ProbeError(errors::kInterfaceUnavailable, errors::kPathNotPhysical);
    prober.interfaceIndex = *interfaceIndex;
    switch (entry->type) {
    case iftype::kEthernet:
        prober.networkType = "ethernet";
        break;
    case iftype::kIeee80211:
        prober.networkType = "wifi";
        break;
    case iftype::kWwanPp:
    case iftype::kWwanPp2:
        prober.networkType = "cellular";
        break;
    default:
        throw ProbeError(errors::kInterfaceUnavailable, errors::kPathTypeUnsupported);
    }
    // Checked last, so a route or interface error takes precedence over a handle that failed to
    // open in makeProber.
    if (!prober.handle)
        throw ProbeError(errors::kUnavailable, errors::kPathHandleUnavailable);
}

[[noreturn]] void failReply(uint32_t number)
{
    // The message is the prefix followed by the ICMP status or error number.
    throw ProbeError(errors::kProbeFailed, errors::kPathReplyFailedPrefix + std::to_string(number));
}

// Classifies one finished echo into its sample.
void recordReply(TargetProber &prober, const EchoSlot &slot, const platform::IcmpEchoResult &replies, uint32_t error,
                 int64_t receivedAtMs, int32_t timeoutMs)
{
    PathSampleRecord &sample = prober.sample(slot.index);
    const char *timedOut = slot.clipped ? "task_timeout" : "timeout";
    if (replies.replyCount > 0) {
        if (replies.status == icmp::kSuccess) {
            // A successful reply from any other address fails the whole probe.
            if (replies.source != prober.target)
                failReply(icmp::kGeneralFailure);
            // A reply at or beyond timeoutMs still counts as a timeout, e.g. 1500 ms against a
            // 1500 ms limit.
            if (int64_t(replies.rttMs) >= timeoutMs) {
                sample.status = timedOut;
                return;
            }
            sample.status = "success";
            sample.rttMs = double(replies.rttMs);
            // This is the wall time when the reply was collected, not the send time plus the RTT.
            sample.receivedAtMs = receivedAtMs;
            return;
        }
        if (replies.status == icmp::kRequestTimedOut) {
            sample.status = timedOut;
            return;
        }
        // Any other reply status ends the probe.
        failReply(replies.status);
    }
    if (error == icmp::kRequestTimedOut) {
        sample.status = timedOut;
        return;
    }
    failReply(error);
}

class Probe {
public:
    Probe(const PathProbeRequest &request, const std::atomic<bool> &cancel, const PathProgressCallback &progress,
          const ProbeSources &sources, PathProbeOutcome &outcome)
        : _request(request), _cancel(cancel), _progress(progress), _sources(sources), _outcome(outcome)
    {
    }

    void run()
    {
        validate(_request);
        ProbeClock &clock = *_sources.clock;
        // The deadline counts from when the request arrived, so the time before this worker ran is
        // already spent.
        _deadline = _request.startTime + milliseconds(_request.taskTimeoutMs);
        _t0 = clock.steadyNow();
        // The paired steady and wall readings let timestamp convert steady times into epoch
        // milliseconds.
        _wall0 = clock.wallNowMs();
        throwIfCancelled();

        _probers.push_back(makeProber());
        setUpTarget(*_probers[0], _outcome.baseline, _request.baselineIp, _request.packetCount, *_sources.routes);
        // The network type comes from the baseline's interface.
        _outcome.networkType = _probers[0]->networkType;
        if (_request.nodeIp) {
            _outcome.node.emplace();
            _probers.push_back(makeProber());
            setUpTarget(*_probers[1], *_outcome.node, *_request.nodeIp, _request.packetCount, *_sources.routes);
            // Both targets must leave through the same interface, or their samples would not
            // describe the same path.
            if (_probers[1]->interfaceIndex != _probers[0]->interfaceIndex)
                throw ProbeError(errors::kInterfaceUnavailable, errors::kPathDifferentInterfaces);
        }
        rounds();
    }

    // Closes every echo still in flight, waiting for each.
    void release() { _probers.clear(); }

private:
    std::unique_ptr<TargetProber> makeProber()
    {
        auto prober = std::make_unique<TargetProber>();
        // May be null; setUpTarget reports that once the route checks have passed.
        prober->handle = _sources.echoes->openAsyncEchoHandle();
        return prober;
    }

    void throwIfCancelled() const
    {
        if (_cancel.load())
            throw ProbeError(errors::kCancelled, errors::kPathCancelled);
    }

    // Wall start plus elapsed steady time, e.g. 250 ms after the start gives wall0+250. A
    // wall-clock jump mid-probe does not move later stamps.
    int64_t timestamp(SteadyTime t) const { return _wall0 + std::chrono::duration_cast<milliseconds>(t - _t0).count(); }

    // A finished echo counts as completed unless the deadline ended it.
    void finish(TargetProber &prober, uint64_t index)
    {
        // A task_timeout sample sets the outcome's status and never raises completed, so finished
        // cannot reach count and the loop ends at the deadline.
        if (prober.sample(index).status == "task_timeout")
            _outcome.status = "task_timeout";
        else
            ++prober.completed;
    }

    void completeEcho(TargetProber &prober, const EchoSlot &slot, const platform::IcmpEchoResult &replies,
                      uint32_t error)
    {
        SteadyTime t = _sources.clock->steadyNow();
        // A reply collected after the deadline is task_timeout whatever it says.
        if (t < _deadline)
            recordReply(prober, slot, replies, error, timestamp(t), _request.timeoutMs);
        else
            prober.sample(slot.index).status = "task_timeout";
        finish(prober, slot.index);
    }

    void collect(TargetProber &prober)
    {
        for (auto it = prober.outstanding.begin(); it != prober.outstanding.end();) {
            // Pending slots are skipped; a failed wait ends the probe.
            switch (prober.handle->Poll(it->index)) {
            case platform::IcmpAsyncEchoHandle::PollState::Pending:
                ++it;
                continue;
            case platform::IcmpAsyncEchoHandle::PollState::WaitFailed:
                throw ProbeError(errors::kUnavailable, errors::kPathWaitFailed);
            case platform::IcmpAsyncEchoHandle::PollState::Done:
                break;
            }
            it->pending = false;
            platform::IcmpEchoResult replies = prober.handle->Replies(it->index);
            // The error is passed only when there are no replies.
            completeEcho(prober, *it, replies, replies.replyCount > 0 ? 0 : replies.error);
            prober.handle->CloseSlot(it->index);
            // The slot is closed and removed after its sample is recorded; erase returns the next
            // slot.
            it = prober.outstanding.erase(it);
        }
    }

    void maybeSend(TargetProber &prober)
    {
        SteadyTime t = _sources.clock->steadyNow();
        // One send at most per target per round, and none after the deadline, on cancel, once all
        // are sent, when eight are in flight, or before the pacing time.
        if (t >= _deadline || _cancel.load() || prober.sent >= uint64_t(_request.packetCount) ||
            prober.outstanding.size() >= kMaxOutstanding || t < prober.nextSend)
            return;
        EchoSlot slot;
        slot.index = prober.sent;
        if (!prober.handle->OpenSlot(slot.index))
            throw ProbeError(errors::kUnavailable, errors::kPathEventUnavailable);
        ++prober.sent;
        platform::IcmpPayload payload = {uint8_t(slot.index & 0xff), uint8_t((slot.index >> 8) & 0xff)};
        int64_t left = std::chrono::duration_cast<milliseconds>(_deadline - t).count();
        // With under 1 ms left the send is undone: the count is restored, the slot closed, and the
        // sample stays not_sent.
        if (left < 1) {
            --prober.sent;
            prober.handle->CloseSlot(slot.index);
            return;
        }
        // For example, 800 ms left with timeoutMs 1500 gives a limit of 800 and a clipped slot.
        slot.clipped = left < _request.timeoutMs;
        auto limit = uint32_t(std::min<int64_t>(left, _request.timeoutMs));
        PathSampleRecord &sample = prober.sample(slot.index);
        sample.sentAtMs = timestamp(t);
        platform::IcmpSendResult sent =
            prober.handle->Send(slot.index, prober.target, uint16_t(slot.index), payload, limit);
        // Pacing is measured from after Send returns, so a slow Send delays the next echo.
        prober.nextSend = _sources.clock->steadyNow() + milliseconds(_request.intervalMs);

        // The echo is in flight; collect picks it up later.
        if (!sent.completed && sent.error == icmp::kErrorIoPending) {
            slot.pending = true;
            prober.outstanding.push_back(slot);
            return;
        }
        // These errors mean the async echo API is unusable, so the probe ends.
        if (!sent.completed && (sent.error == icmp::kErrorNotSupported || sent.error == icmp::kErrorInvalidParameter ||
                                sent.error == icmp::kErrorNotEnoughMemory || sent.error == icmp::kBufferTooSmall)) {
            prober.handle->CloseSlot(slot.index);
            throw ProbeError(errors::kUnavailable, errors::kPathApiUnavailable);
        }
        // Any other send error ends only this sample as send_failed. It counts as completed and
        // has no send time.
        if (!sent.completed && sent.error != icmp::kRequestTimedOut) {
            sample.status = "send_failed";
            sample.sentAtMs.reset();
            ++prober.completed;
            prober.handle->CloseSlot(slot.index);
            return;
        }
        // Finished at once: a reply, or the time limit already passed.
        try {
            // The slot is closed even when classifying throws, then the error carries on.
            completeEcho(prober, slot, sent.result, sent.completed ? 0 : sent.error);
        } catch (...) {
            prober.handle->CloseSlot(slot.index);
            throw;
        }
        prober.handle->CloseSlot(slot.index);
    }

    void rounds()
    {
        ProbeClock &clock = *_sources.clock;
        const int count = _request.packetCount;
        int reported = 0;
        for (;;) {
            throwIfCancelled();
            // At the deadline, echoes still in flight are marked task_timeout and unsent samples
            // stay not_sent.
            if (clock.steadyNow() >= _deadline) {
                _outcome.status = "task_timeout";
                for (auto &prober : _probers) {
                    for (const EchoSlot &slot : prober->outstanding)
                        prober->sample(slot.index).status = "task_timeout";
                }
                release();
                return;
            }
            for (auto &prober : _probers) {
                // Collecting first frees room in the slot queue for this round's send.
                collect(*prober);
                maybeSend(*prober);
            }
            int finished = count;
            for (auto &prober : _probers)
                finished = std::min(finished, prober->completed);
            if (finished > reported) {
                reported = finished;
                if (_progress)
                    _progress(finished);
            }
            if (finished == count) {
                release();
                return;
            }
            clock.sleepFor(kRoundPause);
        }
    }

    // These are references, so the request, cancel flag, callback, sources and outcome must
    // outlive the probe, as they do in RunPathProbe.
    const PathProbeRequest &_request;
    const std::atomic<bool> &_cancel;
    const PathProgressCallback &_progress;
    const ProbeSources &_sources;
    PathProbeOutcome &_outcome;
    SteadyTime _deadline;
    SteadyTime _t0;
    int64_t _wall0 = 0;
    std::vector<std::unique_ptr<TargetProber>> _probers;
};

} // namespace

PathProbeOutcome RunPathProbe(const PathProbeRequest &request, const std::atomic<bool> &cancel,
                              const PathProgressCallback &progress, const ProbeSources &sources)
{
    // Declared before the probe, which writes into it by reference.
    PathProbeOutcome outcome;
    Probe probe(request, cancel, progress, sources, outcome);
    try {
        probe.run();
    } catch (const ProbeError &error) {
        outcome.errorCode = error.code();
        outcome.errorMessage = error.what();
    } catch (...) {
        outcome.errorCode = errors::kUnavailable;
        // Any other exception is reported as unavailable.
        outcome.errorMessage = errors::kPathCrashed;
    }
    try {
        // Closes any echoes left in flight after a failure; after a normal finish the list is
        // already empty. Its exceptions are dropped so the outcome is still returned.
        probe.release();
    } catch (...) {
    }
    return outcome;
}

} // namespace vrel::native

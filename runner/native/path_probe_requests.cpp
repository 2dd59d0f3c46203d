/*
 * Turns networkPath method calls into probes on worker threads and relays their progress and
 * answers back on the UI thread. StartPathProbe parses the arguments, refuses the call when the
 * window has closed, the queue is full or the requestId is already pending, and otherwise parks
 * the result under a new id before launching RunPathProbeWorker. The worker runs RunPathProbe with
 * the state's closed flag as its cancel flag, records progress through PostPathProgress and stores
 * the outcome. Each posted PathProbeEvent lets DeliverPathProbeEvent send any new progress on the
 * progress channel and, once an outcome is stored, answer the call and drop the entry.
 */
#include "native/path_probe_requests.h"

#include "native/probe_errors.h"

namespace vrel::native {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Null when the key is missing, not a string, or empty. A blank string passes here and is refused
// later by the engine's validation.
const std::string *nonEmptyText(const EncodableValue &arguments, const char *key)
{
    const EncodableValue *value = arguments.find(key);
    const std::string *text = value != nullptr ? value->get<std::string>() : nullptr;
    return text != nullptr && !text->empty() ? text : nullptr;
}

// Only int32-typed values are accepted; the field is refused for any other type.
const int32_t *int32Value(const EncodableValue &arguments, const char *key)
{
    const EncodableValue *value = arguments.find(key);
    return value != nullptr ? value->get<int32_t>() : nullptr;
}

EncodableValue optionalDouble(const std::optional<double> &value)
{
    return value ? EncodableValue(*value) : EncodableValue();
}

EncodableValue optionalInt64(const std::optional<int64_t> &value)
{
    return value ? EncodableValue(*value) : EncodableValue();
}

// Node is null when the request had none; timestampSource is fixed.
EncodableValue encodeAnswer(const PathProbeRequest &request, const PathProbeOutcome &outcome)
{
    return EncodableMap{
        {EncodableValue("requestId"), EncodableValue(request.requestId)},
        {EncodableValue("status"), EncodableValue(outcome.status)},
        {EncodableValue("networkType"), EncodableValue(outcome.networkType)},
        {EncodableValue("packetCount"), EncodableValue(request.packetCount)},
        {EncodableValue("timestampSource"), EncodableValue("icmp_api")},
        {EncodableValue("baseline"), EncodePathTarget(outcome.baseline)},
        {EncodableValue("node"), outcome.node ? EncodePathTarget(*outcome.node) : EncodableValue()},
    };
}

} // namespace

NetworkPathDispatchState::NetworkPathDispatchState(ProbeSources sources) : _sources(std::move(sources)) {}

void NetworkPathDispatchState::Close()
{
    std::map<uint64_t, PathProbeEntry> taken;
    {
        std::lock_guard lock(mutex);
        // Closed is atomic because running probes read it without the lock as their cancel flag,
        // so setting it also stops them.
        closed.store(true);
        taken.swap(pending);
    }
    for (auto &[id, entry] : taken)
        entry.result->error(errors::kCancelled, errors::kWindowClosed);
}

// Checks only presence and types; ranges and addresses are checked in the worker. A missing or
// null nodeIp means no node, while any other non-string or empty value refuses the call. The
// request is written only once every field has passed.
bool ParsePathProbeRequest(const EncodableValue &arguments, PathProbeRequest &request)
{
    if (!arguments.is<EncodableMap>())
        return false;
    const std::string *requestId = nonEmptyText(arguments, "requestId");
    const std::string *baselineIp = nonEmptyText(arguments, "baselineIp");
    if (requestId == nullptr || baselineIp == nullptr)
        return false;
    const int32_t *packetCount = int32Value(arguments, "packetCount");
    const int32_t *intervalMs = int32Value(arguments, "intervalMs");
    const int32_t *timeoutMs = int32Value(arguments, "timeoutMs");
    const int32_t *taskTimeoutMs = int32Value(arguments, "taskTimeoutMs");
    if (packetCount == nullptr || intervalMs == nullptr || timeoutMs == nullptr || taskTimeoutMs == nullptr)
        return false;
    std::optional<std::string> nodeIp;
    if (const EncodableValue *node = arguments.find("nodeIp"); node != nullptr && !node->isNull()) {
        const std::string *text = node->get<std::string>();
        if (text == nullptr || text->empty())
            return false;
        nodeIp = *text;
    }
    request.requestId = *requestId;
    request.baselineIp = *baselineIp;
    request.nodeIp = std::move(nodeIp);
    request.packetCount = *packetCount;
    request.intervalMs = *intervalMs;
    request.timeoutMs = *timeoutMs;
    request.taskTimeoutMs = *taskTimeoutMs;
    return true;
}

void StartPathProbe(const std::shared_ptr<NetworkPathDispatchState> &state, const ProbePoster &poster,
                    const EncodableValue &arguments, std::unique_ptr<engine::MethodResult> result)
{
    PathProbeRequest request;
    // Taken before parsing, so the task deadline counts from the call's arrival.
    request.startTime = state->sources().clock->steadyNow();
    if (!ParsePathProbeRequest(arguments, request)) {
        result->error(errors::kInvalidArgs, errors::kPathArgsInvalid);
        return;
    }
    uint64_t id = 0;
    {
        std::unique_lock lock(state->mutex);
        const char *refusedCode = nullptr;
        const char *refusedMessage = nullptr;
        // Refusals are checked in this order. Unlike node probes, the cap counts pending entries,
        // including finished ones not yet delivered.
        if (state->closed.load()) {
            refusedCode = errors::kCancelled;
            refusedMessage = errors::kWindowClosed;
        } else if (state->pending.size() >= NetworkPathDispatchState::kMaxPending) {
            refusedCode = errors::kBusy;
            refusedMessage = errors::kPathBusy;
        } else {
            // Pending entries whose outcome is waiting for delivery still reserve their requestId.
            for (const auto &[pendingId, entry] : state->pending) {
                if (entry.request.requestId == request.requestId) {
                    refusedCode = errors::kInvalidArgs;
                    refusedMessage = errors::kPathDuplicateId;
                    break;
                }
            }
        }
        if (refusedCode != nullptr) {
            // The lock is released before answering so the result callback never runs under it.
            lock.unlock();
            result->error(refusedCode, refusedMessage);
            return;
        }
        id = ++state->counter;
        // Progress starts at zero completed and zero reported, with no outcome.
        state->pending.emplace(id, PathProbeEntry{std::move(result), request, 0, 0, std::nullopt});
    }
    PathProbeWorker worker{state, poster, id, std::move(request)};
    // When the thread cannot start, the result is taken back out of pending and answered
    // unavailable.
    if (state->sources().launchThread([worker = std::move(worker)] { RunPathProbeWorker(worker); }))
        return;
    {
        std::lock_guard lock(state->mutex);
        auto it = state->pending.find(id);
        result = std::move(it->second.result);
        state->pending.erase(it);
    }
    result->error(errors::kUnavailable, errors::kPathThreadFailed);
}

void RunPathProbeWorker(const PathProbeWorker &worker)
{
    NetworkPathDispatchState &state = *worker.state;
    // Captures the worker by reference; the callback is cleared before the worker returns.
    PathProgressCallback progress = [&worker](int completed) {
        PostPathProgress(*worker.state, worker.poster, worker.id, completed);
    };
    // Closing the window sets this same flag, which cancels the running probe.
    PathProbeOutcome outcome = RunPathProbe(worker.request, state.closed, progress, state.sources());
    progress = nullptr;

    std::lock_guard lock(state.mutex);
    // After Close the call has already been answered, so the outcome is dropped.
    if (state.closed.load())
        return;
    auto it = state.pending.find(worker.id);
    if (it == state.pending.end())
        return;
    it->second.outcome = std::move(outcome);
    // When the window takes no message, the entry keeps its outcome and stays
    // pending: closing the window answers it, so the call is still answered once.
    worker.poster(ProbeMessage::PathProbeEvent, worker.id);
}

void PostPathProgress(NetworkPathDispatchState &state, const ProbePoster &poster, uint64_t id, int completed)
{
    std::lock_guard lock(state.mutex);
    if (state.closed.load())
        return;
    auto it = state.pending.find(id);
    if (it == state.pending.end())
        return;
    // Only the latest count is kept. Several posts can be answered by one delivery, and later
    // events find nothing new to send.
    it->second.completed = completed;
    poster(ProbeMessage::PathProbeEvent, id);
}

void DeliverPathProbeEvent(NetworkPathDispatchState &state, engine::MethodChannel *progressChannel, uint64_t id)
{
    std::optional<EncodableValue> progress;
    std::optional<PathProbeEntry> finished;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.pending.find(id);
        if (it == state.pending.end())
            return;
        PathProbeEntry &entry = it->second;
        // Only a count above the last one reported is sent. With completed 4 and reported 2, one
        // message with 4 goes out, and reported advances even when no progress channel is given.
        if (entry.completed > entry.reported) {
            entry.reported = entry.completed;
            progress = EncodableMap{
                {EncodableValue("requestId"), EncodableValue(entry.request.requestId)},
                {EncodableValue("completedCount"), EncodableValue(int32_t(entry.completed))},
                {EncodableValue("packetCount"), EncodableValue(entry.request.packetCount)},
            };
        }
        // A finished entry leaves pending here, so any later event for this id finds nothing.
        if (entry.outcome) {
            finished = std::move(entry);
            state.pending.erase(it);
        }
    }
    // Progress goes out before the final answer for the same event.
    if (progress && progressChannel != nullptr)
        progressChannel->invokeMethod("progress", *progress);
    if (!finished)
        return;
    const PathProbeOutcome &outcome = *finished->outcome;
    // A non-empty error code marks a probe that did not run to an answer.
    if (!outcome.errorCode.empty())
        finished->result->error(outcome.errorCode, outcome.errorMessage);
    else
        finished->result->success(encodeAnswer(finished->request, outcome));
}

EncodableValue EncodePathTarget(const PathTargetRecord &record)
{
    EncodableList samples;
    samples.reserve(record.samples.size());
    // Samples keep index order; absent values are encoded as null.
    for (const PathSampleRecord &sample : record.samples) {
        samples.emplace_back(EncodableMap{
            {EncodableValue("status"), EncodableValue(sample.status)},
            {EncodableValue("rttMs"), optionalDouble(sample.rttMs)},
            {EncodableValue("sentAtMs"), optionalInt64(sample.sentAtMs)},
            {EncodableValue("receivedAtMs"), optionalInt64(sample.receivedAtMs)},
        });
    }
    return EncodableMap{
        {EncodableValue("ip"), EncodableValue(record.ip)},
        {EncodableValue("samples"), EncodableValue(std::move(samples))},
    };
}

} // namespace vrel::native

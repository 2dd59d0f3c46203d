#pragma once

#include "native/probe_sources.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vrel::native {

// One network-path probe as admitted.
struct PathProbeRequest {
    std::string requestId;
    std::string baselineIp;
    std::optional<std::string> nodeIp;
    int32_t packetCount = 10;
    int32_t intervalMs = 300;
    int32_t timeoutMs = 1500;
    int32_t taskTimeoutMs = 10000;
    // When the request reached the program; the task time limit counts from here.
    SteadyTime startTime{};
};

struct PathSampleRecord {
    std::string status = "not_sent"; // success, timeout, task_timeout, send_failed, not_sent
    std::optional<double> rttMs;
    std::optional<int64_t> sentAtMs;     // ms since the Unix epoch
    std::optional<int64_t> receivedAtMs; // same clock
};

struct PathTargetRecord {
    std::string ip;
    std::vector<PathSampleRecord> samples; // exactly packetCount once set up
};

struct PathProbeOutcome {
    std::string errorCode; // empty when the probe ran
    std::string errorMessage;
    std::string status = "completed"; // or task_timeout
    std::string networkType;          // of the baseline's interface
    PathTargetRecord baseline;
    std::optional<PathTargetRecord> node;
};

// A failure that ends the probe with its code and message.
class ProbeError : public std::runtime_error {
public:
    ProbeError(std::string code, const std::string &message) : std::runtime_error(message), _code(std::move(code)) {}
    const std::string &code() const { return _code; }

private:
    std::string _code;
};

// Called with a rising count of packets finished on every target.
using PathProgressCallback = std::function<void(int completed)>;

// Runs one probe on the calling (worker) thread: up to 8 echoes in flight per
// target, paced by intervalMs, each bounded by timeoutMs and the task
// deadline. cancel may be set by another thread at any time. Never throws;
// every failure is in the outcome.
PathProbeOutcome RunPathProbe(const PathProbeRequest &request, const std::atomic<bool> &cancel,
                              const PathProgressCallback &progress, const ProbeSources &sources);

} // namespace vrel::native

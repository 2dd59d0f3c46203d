#pragma once

// NetworkPathProbeTarget: one probed address of the program's network path
// probe with one sample per packet, in packet order, and what they measure.
//
// The jitter is the mean absolute difference of neighbouring round-trip
// times; a packet without one breaks the chain, so the packets on either side
// of it do not form a pair.

#include "constant/network_path_latency_threshold.h"
#include "models/network_path_probe_sample.h"
#include "models/network_path_quality.h"

#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class NetworkPathProbeTarget {
public:
    NetworkPathProbeTarget(QString ip, std::vector<NetworkPathProbeSample> samples)
        : _ip(std::move(ip)), _samples(std::move(samples))
    {
    }

    // A target map {ip, samples} of a reply whose packet count is
    // `packetCount`. Throws NetworkPathFormatError: "原生目标结果格式异常" when it
    // is no map, has no non-empty ip or its samples are no list;
    // "原生目标结果缺少采样记录" when the list does not hold `packetCount`
    // samples; a sample's own failure otherwise.
    static NetworkPathProbeTarget fromNative(const QVariant &target, int packetCount);

    const QString &ip() const { return _ip; }
    const std::vector<NetworkPathProbeSample> &samples() const { return _samples; }

    // Samples with a round-trip time.
    int successCount() const;
    bool isComplete() const { return successCount() == int(_samples.size()); }
    // Every packet ran its full course.
    bool hasCompleteExecution() const;
    // complete: every sample has a round-trip time; failed: none has;
    // partial otherwise.
    NetworkPathStageStatus stageStatus() const;
    // The mean of the round-trip times there are; none without any.
    std::optional<double> averageRttMs() const;
    // None without a pair of neighbouring round-trip times.
    std::optional<double> jitterMs() const;
    // incomplete when a packet did not run its full course; unreachable
    // without a round-trip time; else by the average against the limits
    // (each limit still counts as the lower rating).
    NetworkPathQuality qualityFor(const NetworkPathLatencyThreshold &threshold) const;

    bool operator==(const NetworkPathProbeTarget &) const = default;

private:
    QString _ip;
    std::vector<NetworkPathProbeSample> _samples;
};

/*
 * Reads one probe target, an address with its per-packet samples, and derives its statistics from
 * the samples' round-trip times. The statistics count only samples that carry an rtt, which by the
 * sample's rules are exactly the successful ones. qualityFor combines completeness, the average
 * and a given threshold into one rating.
 */
#include "models/network_path_probe_target.h"

#include "models/network_path_format_error.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

NetworkPathProbeTarget NetworkPathProbeTarget::fromNative(const QVariant &target, int packetCount)
{
    const QString badTarget = QStringLiteral("原生目标结果格式异常");
    if (target.typeId() != QMetaType::QVariantMap)
        throw NetworkPathFormatError(badTarget);
    const QVariantMap map = target.toMap();
    const QVariant ip = map.value(QStringLiteral("ip"));
    const QVariant samples = map.value(QStringLiteral("samples"));
    if (ip.typeId() != QMetaType::QString || ip.toString().isEmpty() || samples.typeId() != QMetaType::QVariantList)
        throw NetworkPathFormatError(badTarget);
    const QVariantList list = samples.toList();
    // The list length must equal the packet count exactly, and this is checked before any sample
    // is parsed. The first bad sample then throws, so no partial target is built.
    if (list.size() != packetCount)
        throw NetworkPathFormatError(QStringLiteral("原生目标结果缺少采样记录"));

    std::vector<NetworkPathProbeSample> read;
    read.reserve(std::size_t(list.size()));
    for (qsizetype at = 0; at < list.size(); ++at)
        read.push_back(NetworkPathProbeSample::fromNative(list[at], int(at + 1)));
    return NetworkPathProbeTarget(ip.toString(), std::move(read));
}

int NetworkPathProbeTarget::successCount() const
{
    int count = 0;
    for (const NetworkPathProbeSample &sample : _samples) {
        if (sample.rttMs())
            ++count;
    }
    return count;
}

bool NetworkPathProbeTarget::hasCompleteExecution() const
{
    for (const NetworkPathProbeSample &sample : _samples) {
        if (!sample.hasCompletedProbe())
            return false;
    }
    return true;
}

NetworkPathStageStatus NetworkPathProbeTarget::stageStatus() const
{
    const int answered = successCount();
    // An empty sample list counts as complete, since 0 answered equals 0 samples.
    if (answered == int(_samples.size()))
        return NetworkPathStageStatus::complete;
    if (answered == 0)
        return NetworkPathStageStatus::failed;
    return NetworkPathStageStatus::partial;
}

std::optional<double> NetworkPathProbeTarget::averageRttMs() const
{
    double sum = 0;
    int count = 0;
    for (const NetworkPathProbeSample &sample : _samples) {
        if (const std::optional<double> rtt = sample.rttMs()) {
            sum += *rtt;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    // For example, rtts of 10, missing and 30 give 20, because failed packets are left out rather
    // than counted as zero.
    return sum / count;
}

std::optional<double> NetworkPathProbeTarget::jitterMs() const
{
    double sum = 0;
    int pairs = 0;
    // Only neighbouring samples that both answered form a pair, so a gap breaks the chain. For
    // example, 10, 14, missing, 20 gives one pair and a jitter of 4.
    for (std::size_t at = 1; at < _samples.size(); ++at) {
        const std::optional<double> previous = _samples[at - 1].rttMs();
        const std::optional<double> current = _samples[at].rttMs();
        if (previous && current) {
            sum += std::abs(*current - *previous);
            ++pairs;
        }
    }
    if (pairs == 0)
        return std::nullopt;
    return sum / pairs;
}

NetworkPathQuality NetworkPathProbeTarget::qualityFor(const NetworkPathLatencyThreshold &threshold) const
{
    // Any send_failed, not_sent or task_timeout sample makes the target incomplete before latency
    // is looked at. Unreachable means every packet ran its course but none answered.
    if (!hasCompleteExecution())
        return NetworkPathQuality::incomplete;
    const std::optional<double> average = averageRttMs();
    if (!average)
        return NetworkPathQuality::unreachable;
    // The limits are inclusive. With limits of 50 and 100, averages of 50, 100 and 101 rate
    // normal, elevated and high.
    if (*average <= threshold.normalMaxMs)
        return NetworkPathQuality::normal;
    if (*average > threshold.elevatedMaxMs)
        return NetworkPathQuality::high;
    return NetworkPathQuality::elevated;
}

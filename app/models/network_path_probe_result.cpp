/*
 * Turns a native probe reply into a result after strict checks, first of the session fields and
 * then of each target, so any failure throws before a result exists. A single reply takes its
 * timeout flags from its status. fromSequential instead keeps each stage's own flag. adviceFor
 * consults hasCompleteExecution before any quality, so latency thresholds only ever rate fully run
 * probes.
 */
#include "models/network_path_probe_result.h"

#include "constant/network_path_diagnosis_config.h"
#include "models/native_value_kind.h"
#include "models/network_path_format_error.h"

namespace {

using NativeValueKind::isInteger;

// True only for a QString equal to one of the allowed texts. Any other type carrying the same text
// fails.
bool isText(const QVariant &value, std::initializer_list<const char *> allowed)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    for (const char *text : allowed) {
        if (value.toString() == QLatin1String(text))
            return true;
    }
    return false;
}

} // namespace

NetworkPathProbeResult NetworkPathProbeResult::fromNative(const QVariantMap &reply)
{
    const QVariant requestId = reply.value(QStringLiteral("requestId"));
    const QVariant status = reply.value(QStringLiteral("status"));
    const QVariant packetCount = reply.value(QStringLiteral("packetCount"));
    const QVariant networkType = reply.value(QStringLiteral("networkType"));
    // The count must be an integer kind in the range 1 to 65535. For an unsigned 64-bit value the
    // bound is also tested on the unsigned value itself. For example, 0 and 65536 fail, while 10
    // passes.
    const bool countInRange = isInteger(packetCount) && packetCount.toLongLong() >= 1 &&
                              packetCount.toLongLong() <= 65535 &&
                              (packetCount.typeId() != QMetaType::ULongLong || packetCount.toULongLong() <= 65535);
    if (requestId.typeId() != QMetaType::QString || requestId.toString().isEmpty() ||
        !isText(status, {"completed", "task_timeout"}) || !countInRange ||
        !isText(networkType, {"wifi", "cellular", "ethernet"}))
        throw NetworkPathFormatError(QStringLiteral("原生检测结果缺少有效会话信息"));

    const int count = packetCount.toInt();
    NetworkPathProbeResult result(requestId.toString(), networkType.toString(), count,
                                  NetworkPathProbeTarget::fromNative(reply.value(QStringLiteral("baseline")), count));
    const QVariant node = reply.value(QStringLiteral("node"));
    // A missing or null node leaves _node empty, which later rates the node incomplete instead of
    // failing the read. A node that is present must, like the baseline, have exactly count
    // samples.
    if (node.isValid() && !node.isNull())
        result._node = NetworkPathProbeTarget::fromNative(node, count);
    const bool timedOut = status.toString() == QLatin1String("task_timeout");
    result._timedOut = timedOut;
    result._baselineTimedOut = timedOut;
    // task_timeout always marks the baseline as timed out, but marks the node only when one was
    // read.
    result._nodeTimedOut = timedOut && result._node.has_value();
    return result;
}

NetworkPathProbeResult NetworkPathProbeResult::fromSequential(const NetworkPathProbeResult &baselineStage,
                                                              const NetworkPathProbeResult &nodeStage)
{
    // The joined id and network type come only from the baseline stage. Those of the node stage
    // are dropped.
    if (baselineStage._node || nodeStage._node || baselineStage._packetCount != nodeStage._packetCount)
        throw NetworkPathFormatError(QStringLiteral("串行检测要求两段均为相同次数的单目标采样"));
    NetworkPathProbeResult joined(baselineStage._requestId, baselineStage._networkType, baselineStage._packetCount,
                                  baselineStage._baseline);
    joined._node = nodeStage._baseline;
    joined._baselineTimedOut = baselineStage._timedOut;
    joined._nodeTimedOut = nodeStage._timedOut;
    // For example, a finished baseline with a node that hit its deadline gives timedOut and
    // nodeTimedOut true and baselineTimedOut false.
    joined._timedOut = baselineStage._timedOut || nodeStage._timedOut;
    return joined;
}

bool NetworkPathProbeResult::hasCompleteExecution() const
{
    return !_timedOut && _baseline.hasCompleteExecution() && _node && _node->hasCompleteExecution();
}

NetworkPathQuality NetworkPathProbeResult::baselineQuality() const
{
    if (_baselineTimedOut)
        return NetworkPathQuality::incomplete;
    return _baseline.qualityFor(NetworkPathDiagnosisConfig::kBaselineThreshold);
}

NetworkPathQuality NetworkPathProbeResult::nodeQuality(const QString &region) const
{
    if (_nodeTimedOut || !_node)
        return NetworkPathQuality::incomplete;
    return _node->qualityFor(NetworkPathDiagnosisConfig::thresholdForRegion(region));
}

NetworkPathAdvice NetworkPathProbeResult::adviceFor(const QString &region) const
{
    // A route issue is only reported once the baseline is normal, so a slow baseline yields
    // baselineIssue even when the node is slow too.
    if (!hasCompleteExecution())
        return NetworkPathAdvice::detectionIncomplete;
    if (baselineQuality() != NetworkPathQuality::normal)
        return NetworkPathAdvice::baselineIssue;
    if (nodeQuality(region) == NetworkPathQuality::normal)
        return NetworkPathAdvice::networkNormal;
    return NetworkPathAdvice::routeIssue;
}

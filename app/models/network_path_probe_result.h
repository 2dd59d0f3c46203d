#pragma once

// NetworkPathProbeResult: the program's answer to one network path probe,
// read strictly (fromNative), or the baseline and node stages of a
// diagnosis joined into one (fromSequential); with the ratings of the two
// targets and the advice that follows from them.
//
// The reply is read as the channel delivered it, so that integers and
// numbers stay apart: `packetCount`, `sentAtMs` and `receivedAtMs` must be
// integers, `rttMs` any finite number. One bad sample rejects the whole
// reply. Keys not read (the program's `timestampSource`) are ignored.

#include "models/network_path_probe_target.h"
#include "models/network_path_quality.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class NetworkPathProbeResult {
public:
    // Throws NetworkPathFormatError: "原生检测结果缺少有效会话信息" for a bad
    // requestId, status, packetCount or networkType; a target's or a
    // sample's own failure otherwise (baseline first, then the node).
    static NetworkPathProbeResult fromNative(const QVariantMap &reply);
    // The baseline stage's id, network type and packet count, its target as
    // the baseline and the node stage's target as the node. Throws
    // NetworkPathFormatError "串行检测要求两段均为相同次数的单目标采样" when a stage
    // has a node or the packet counts differ.
    static NetworkPathProbeResult fromSequential(const NetworkPathProbeResult &baselineStage,
                                                 const NetworkPathProbeResult &nodeStage);

    const QString &requestId() const { return _requestId; }
    // The task's deadline passed (joined: in either stage).
    bool timedOut() const { return _timedOut; }
    bool baselineTimedOut() const { return _baselineTimedOut; }
    bool nodeTimedOut() const { return _nodeTimedOut; }
    const QString &networkType() const { return _networkType; }
    int packetCount() const { return _packetCount; }
    const NetworkPathProbeTarget &baseline() const { return _baseline; }
    const std::optional<NetworkPathProbeTarget> &node() const { return _node; }

    // Not timed out, and every packet of both targets ran its full course; a
    // result without a node is never complete.
    bool hasCompleteExecution() const;
    // incomplete when the baseline timed out; else against 50 / 100 ms.
    NetworkPathQuality baselineQuality() const;
    // Against the limits of the destination region; incomplete without a
    // node or when the node timed out.
    NetworkPathQuality nodeQuality(const QString &region) const;
    NetworkPathAdvice adviceFor(const QString &region) const;

    bool operator==(const NetworkPathProbeResult &) const = default;

private:
    NetworkPathProbeResult(QString requestId, QString networkType, int packetCount, NetworkPathProbeTarget baseline)
        : _requestId(std::move(requestId)), _networkType(std::move(networkType)), _packetCount(packetCount),
          _baseline(std::move(baseline))
    {
    }

    QString _requestId;
    bool _timedOut = false;
    bool _baselineTimedOut = false;
    bool _nodeTimedOut = false;
    QString _networkType;
    int _packetCount = 0;
    NetworkPathProbeTarget _baseline;
    std::optional<NetworkPathProbeTarget> _node;
};

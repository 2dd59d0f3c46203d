#pragma once

// ClientNetworkDiagnostics: the client network check. One run measures, all
// at the same time, the network type, the TCP latency to a public resolver
// (the local network), the time to resolve the test names, the TCP latency
// to up to three line entry nodes and, only while a boost is connected, the
// exit checks (cut off after kExitLimit with a fixed time-out result, the late
// answer dropped). From these an ordered decision list gives a conclusion, a
// suggestion and evidence lines; the report renders as readable text
// (toReadableLog), which goes to the network log.
//
// The lines, the selected line, the connected flag and the live connection's
// node are read once, at the start of a run, from the Surroundings; the
// measurements are the Measurements' (SpeedTester and NetworkDiagnosis in the
// client). Nothing is stored. Measurements never fail; an error anywhere else
// in a run ends it with that error. Main thread only.

#include "core/seams/live_node.h"
#include "vpn/network_diagnosis.h"
#include "vpn/route_info.h"
#include "vpn/speed_tester.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class BoostSession;

struct DiagnosisNodeTarget {
    QString id;
    QString name;
    QString host;
    int port = 0;
    // The line the user selected, or the node of the live connection.
    bool isSelected = false;

    bool operator==(const DiagnosisNodeTarget &) const = default;
};

struct NodeLatencyReport {
    DiagnosisNodeTarget target;
    LatencyResult latency;
};

// What the decision list gives.
struct DiagnosisVerdict {
    QString conclusion;
    QString suggest;
    QStringList evidence;
};

struct ClientNetworkDiagnosisReport {
    // Microseconds since the Unix epoch at the start of the check.
    qint64 createdAtMicros = 0;
    bool isConnected = false;
    QString networkType;
    LatencyResult localLatency;
    std::vector<DnsResolutionResult> dnsResults;
    std::vector<NodeLatencyReport> nodeLatencies;
    // None when no boost was connected.
    std::optional<NetDiagnosisResult> exitDiagnosis;
    QString conclusion;
    QString suggest;
    QStringList evidence;

    // The first node report of a selected target, else the first; none
    // without node reports.
    const NodeLatencyReport *selectedNode() const;
    // The report as text, one line each, every line ended by a line break.
    QString toReadableLog() const;
};

class ClientNetworkDiagnostics {
public:
    static constexpr int kMaxTargets = 3;
    static constexpr int kFallbackPort = 443;
    static constexpr std::chrono::milliseconds kExitLimit{20000};
    static inline const QString kLogTag = QStringLiteral("[ClientNetworkDiagnostics] ");

    // What a run reads of the boost and its lines.
    struct Surroundings {
        // The home screen's controller is there and the boost is connected.
        std::function<bool()> connected;
        std::function<RouteInfo()> selectedLine;
        // The home screen's lines (none without the home screen).
        std::function<std::vector<RouteInfo>()> lines;
        std::function<std::optional<LiveNode::Record>()> liveNode;
        // The test node's address, measured on port 443 when there is no line.
        std::function<QString()> fallbackNode;
    };

    // The single measurements.
    struct Measurements {
        std::function<QCoro::Task<QString>()> networkType;
        std::function<QCoro::Task<LatencyResult>()> localLatency;
        std::function<QCoro::Task<std::vector<DnsResolutionResult>>()> dns;
        std::function<QCoro::Task<LatencyResult>(QString host, int port)> tcpLatency;
        std::function<QCoro::Task<NetDiagnosisResult>()> exitChecks;
    };

    ClientNetworkDiagnostics() = delete;

    // Over the client's boost (none: not connected, no lines), the live
    // connection's node (none: no node) and the settings.
    static Surroundings surroundingsOf(BoostSession *boost, const LiveNode *liveNode);
    // SpeedTester's measurements and the exit checks (the client's; none:
    // checks of its own) through the inbound of the last connect.
    static Measurements systemMeasurements(const LiveNode *liveNode, const NetworkDiagnosis *exitChecks);

    static QCoro::Task<ClientNetworkDiagnosisReport> run(Surroundings surroundings, Measurements measurements);

    static std::vector<DiagnosisNodeTarget> _buildNodeTargets(bool connected, const Surroundings &surroundings);
    static DiagnosisVerdict _analyze(const std::vector<DnsResolutionResult> &dnsResults,
                                     const std::optional<NetDiagnosisResult> &exitDiagnosis, bool connected,
                                     const LatencyResult &localLatency,
                                     const std::vector<NodeLatencyReport> &nodeLatencies);
    // The exit result when the checks ran past kExitLimit.
    static NetDiagnosisResult exitTimeoutResult();
};

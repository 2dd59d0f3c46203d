#pragma once

// NetworkPathDiagnosisController ("/networkPathDiagnosis"): the user's
// network path diagnosis. A run measures, with ten ICMP echoes sent by the
// program per stage, first a public resolver (the stretch from the user's
// network to the public internet: the global resolver when any line is an
// in-line one, else the mainland one) and then the node of the line (the
// stretch from there to the line), rates both stretches, gives one piece of
// advice and reports the replies it could read as the usage event
// network_detection_result (with consent only). The user starts every run;
// one at a time.
//
// The node is the live connection's node while the boost is connected (as
// the home screen's controller tells it), else the selected line's address;
// only an IPv4 literal can be measured (routeUnavailableReason says why not).
//
// A stage ends failed when its reply is absent, cannot be read or does not
// belong to it, when the program answers an error, or after 11 s (then the
// run counts as timed out). A baseline that timed out or has a packet that
// did not run its full course ends the run without a node stage.
//
// onClose (the route was left) drops a pending reply: nothing changes and
// nothing is reported afterwards; the program's probe itself runs on.
//
// Every observable value announces itself through changed(). Main thread
// only.

#include "core/dependency_registry.h"
#include "core/seams/network_path_probe.h"
#include "models/network_path_probe_result.h"
#include "models/network_path_quality.h"
#include "pages/network_path_diagnosis/network_path_stage_probe.h"
#include "vpn/route_info.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BoostSession;

class NetworkPathDiagnosisController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the network path diagnosis route")
    Q_PROPERTY(QString baselineStatus READ baselineStatusName NOTIFY changed)
    Q_PROPERTY(QString nodeStatus READ nodeStatusName NOTIFY changed)
    Q_PROPERTY(bool isDetecting READ isDetecting NOTIFY changed)
    Q_PROPERTY(bool hasStarted READ hasStarted NOTIFY changed)
    Q_PROPERTY(bool timedOut READ timedOut NOTIFY changed)
    Q_PROPERTY(bool canStartDetection READ canStartDetection NOTIFY changed)
    Q_PROPERTY(QString routeUnavailableReason READ routeUnavailableReason NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    Q_PROPERTY(bool hasCompleteResult READ hasCompleteResult NOTIFY changed)
    Q_PROPERTY(QString adviceText READ adviceText NOTIFY changed)
    // 0 to 20: packets finished over both stages.
    Q_PROPERTY(int progress READ progress NOTIFY changed)
    // What went wrong in the last run; empty while nothing did.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The screen: the result view (after a run) or the detection view.
    Q_PROPERTY(bool showResult READ showResult NOTIFY changed)
    // NetworkPathPresenter::diagram of the stages.
    Q_PROPERTY(QVariantList diagram READ diagram NOTIFY changed)
    // The two result cards: maps {caption, icon, label, color, latency,
    // jitter} (the figures with one decimal, or "--").
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QVariantList adviceRuns READ adviceRuns NOTIFY changed)
    Q_PROPERTY(QString titleIcon READ titleIcon NOTIFY changed)

public:
    // One stage asked of the program (target, progress, request id),
    // answered as NetworkPathStageProbe answers it.
    using Probe =
        std::function<QCoro::Task<std::optional<NetworkPathStageReply>>(QString, NetworkPathProbe::Progress, QString)>;

    // What the controller reads of the boost and its lines.
    struct Surroundings {
        // The home screen's controller is there and the boost is connected.
        std::function<bool()> connected;
        // The node address of the live connection record (empty without one).
        std::function<QString()> liveNodeAddress;
        std::function<RouteInfo()> selectedLine;
        // The home screen's lines hold an in-line one.
        std::function<bool()> anyInLine;
        // The two public resolvers of the baseline stage.
        std::function<QString()> globalResolver;
        std::function<QString()> mainlandResolver;
    };

    static constexpr int kPacketCount = NetworkPathStageProbe::kPacketCount;
    static constexpr std::chrono::milliseconds kStageLimit{11000};

    // What it reads and asks, and the boost whose state and selected line it
    // follows (none: nothing to follow).
    struct Parts {
        Surroundings surroundings;
        Probe probe;
        BoostSession *boost = nullptr;
        // Over the boost session, the live connection record, the settings
        // and the program's probe (asked at each stage; none: no answer).
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit NetworkPathDiagnosisController(Parts parts, QObject *parent = nullptr);
    ~NetworkPathDiagnosisController() override;

    void onClose() override;

    // ---- State ----
    const std::optional<RouteInfo> &routeSnapshot() const { return _routeSnapshot; }
    NetworkPathStageStatus baselineStageStatus() const { return _baselineStatus; }
    NetworkPathStageStatus nodeStageStatus() const { return _nodeStatus; }
    QString baselineStatusName() const { return toString(_baselineStatus); }
    QString nodeStatusName() const { return toString(_nodeStatus); }
    bool isDetecting() const { return _isDetecting; }
    bool hasStarted() const { return _hasStarted; }
    bool timedOut() const { return _timedOut; }
    const std::optional<NetworkPathProbeResult> &result() const { return _result; }
    bool closed() const { return _closed; }

    // ---- Derived ----
    bool canStartDetection() const;
    QString routeUnavailableReason() const;
    QString resultTitle() const;
    bool hasCompleteResult() const;
    QString routeRegion() const;
    NetworkPathQuality baselineQuality() const;
    NetworkPathQuality nodeQuality() const;
    NetworkPathAdvice advice() const;
    QString adviceText() const;
    static QString adviceText(NetworkPathAdvice advice);
    int progress() const { return _progress; }
    QString errorText() const { return _errorText; }
    // The replies read so far in this run, indented by two spaces.
    QString repliesJson() const { return _repliesJson; }

    // ---- The screen ----
    bool showResult() const { return _hasStarted && !_isDetecting; }
    QVariantList diagram() const;
    QVariantList cards() const;
    QVariantList adviceRuns() const;
    QString titleIcon() const;

    // Starts a run unless closed or canStartDetection is false.
    Q_INVOKABLE void tapStart();
    QCoro::Task<> startDetection();

signals:
    void changed();

private:
    using Json = nlohmann::ordered_json;

    QString _currentNodeIp() const;
    QCoro::Task<std::optional<NetworkPathProbeResult>> _runStage(QString stageId, QString target, int offset,
                                                                 std::shared_ptr<Json> replies);
    void _finish(const Json &replies);
    void _raiseProgress(int value);

    Surroundings _surroundings;
    Probe _probe;
    std::optional<RouteInfo> _routeSnapshot;
    NetworkPathStageStatus _baselineStatus = NetworkPathStageStatus::waiting;
    NetworkPathStageStatus _nodeStatus = NetworkPathStageStatus::waiting;
    bool _isDetecting = false;
    bool _hasStarted = false;
    bool _timedOut = false;
    std::optional<NetworkPathProbeResult> _result;
    std::optional<QString> _activeRequestId;
    bool _closed = false;
    int _progress = 0;
    QString _errorText;
    QString _repliesJson;
};

#pragma once

// NodeProbeService: background node probing. At most once per process, not
// before 30 s after the cold start and only with the user's consent, it
// fetches the service's node IPs (/s/v1/network/nodes), has the program send
// 10 ICMP echoes to each (up to 50 nodes in flight), groups the probes that
// finish within 500 ms of each other into batches and posts each batch with
// the user's network data (/s/v1/network/probe).
//
// A round is kept in the store (node_probe_round_state: when it began and the
// nodes not yet reported, in probing order): a round cut short is resumed at
// the next start, and a new round begins only when the start-up
// configuration's probe_interval (seconds) has passed since the stored round
// began; an interval below 1 turns probing off. A node whose probe failed
// stays pending for a later start within the interval, except a node address
// that is no IPv4 literal: the program's ICMP engine refuses those, so such a
// node is recorded as failed and leaves the round. After a batch that fails
// its three upload attempts nothing more is uploaded in the round.
//
// probeSummary is one line per node of this process's round. Waits are on the
// library clock. One process-wide instance (replaceable for tests); the
// native probe and the user-data lookup are injectable. Main thread only.

#include "core/seams/boost.h"
#include "utils/native/node_probe_sample.h"
#include "vpn/node_probe_user_data.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct StartupConfigModel;

// The stored round.
struct NodeProbeRoundState {
    qint64 roundStartedAt = 0; // ms since the Unix epoch
    QStringList pendingNodeIps;

    // An object whose roundStartedAt is a number above 0 (whole part) and
    // whose pendingNodeIps is a list; of the list the trimmed, non-empty,
    // first-seen texts. Anything else: none.
    static std::optional<NodeProbeRoundState> fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const NodeProbeRoundState &) const = default;
};

class NodeProbeNodeList {
public:
    // The node IPs of the answer's data: its texts, trimmed, that are IPv4 or
    // IPv6 addresses, first occurrence only, in order. None when data is no
    // list.
    static std::optional<QStringList> parse(const nlohmann::ordered_json *data);
    // A dotted-quad IPv4 literal or a plain IPv6 address (no scope).
    static bool isNodeAddress(const QString &text);
};

// One uploaded report.
struct NodeProbeReport {
    qint64 probeTime = 0; // ms since the Unix epoch when the probe started
    QString nodeIp;
    QString protocol = QStringLiteral("icmp");
    std::vector<NodeProbeSample> probeData;
    NodeProbeUserData userData;

    // {probe_time, node_ip, protocol, probe_data, user_data}.
    nlohmann::ordered_json toJson() const;
};

// One line of the summary.
struct NodeProbeDisplayResult {
    QString nodeIp;
    std::optional<std::vector<NodeProbeSample>> samples; // none: the probe failed
    std::optional<bool> uploaded;
    bool uploadStopped = false;

    QString toDisplayText() const;
};

class NodeProbeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString probeSummary READ probeSummary NOTIFY probeSummaryChanged)

public:
    using Samples = std::optional<std::vector<NodeProbeSample>>;
    using Prober = std::function<QCoro::Task<Samples>(QString nodeIp)>;
    using UserDataLookup = std::function<QCoro::Task<NodeProbeUserData>()>;

    static constexpr int kMaxWorkers = 50;
    static constexpr int kUploadAttempts = 3;
    static constexpr int kSampleCount = 10;
    static constexpr std::chrono::milliseconds kColdStartDelay{30000};
    static constexpr std::chrono::milliseconds kBatchWindow{500};
    static inline const QString kRoundStateKey = QStringLiteral("node_probe_round_state");
    static inline const QString kNodesPath = QStringLiteral("/s/v1/network/nodes");
    static inline const QString kProbePath = QStringLiteral("/s/v1/network/probe");
    static inline const QString kInitialSummary = QStringLiteral("暂无正式探测结果");

    // The client's prober is the program's ICMP probe (the native channel's);
    // without one no node gives samples. Without a lookup
    // NodeProbeUserDataResolver::resolve over exit checks of its own.
    explicit NodeProbeService(Prober prober = {}, UserDataLookup lookup = {});

    // Notes the cold start (first call only).
    void markColdStart();
    // Schedules this process's round from the start-up configuration.
    QCoro::Task<> schedule(StartupConfigModel config);

    QString probeSummary() const { return _probeSummary; }
    const std::vector<NodeProbeDisplayResult> &displayResults() const { return _displayResults; }

    QCoro::Task<> _run(qint64 intervalSeconds);
    QCoro::Task<std::optional<NodeProbeRoundState>> _loadRoundState();
    QCoro::Task<> _saveRoundState(NodeProbeRoundState state);
    QCoro::Task<std::optional<QStringList>> _fetchNodeIps();
    QCoro::Task<> _probeAndUpload(NodeProbeRoundState round);
    QCoro::Task<bool> _uploadReports(std::vector<NodeProbeReport> reports);
    void _publishSummary();
    // Exactly 10 samples whose seq values are 1..10, each once.
    static bool _isValidSamples(const Samples &samples);

signals:
    void probeSummaryChanged();

private:
    struct Round;

    QCoro::Task<> _worker(std::shared_ptr<Round> round);
    QCoro::Task<> _wait(std::chrono::milliseconds delay);
    NodeProbeDisplayResult &_display(const QString &nodeIp);

    Prober _prober;
    UserDataLookup _lookup;
    std::optional<qint64> _coldStartMs; // the library clock's monotonic ms
    bool _scheduled = false;
    vrel::async::SharedFuture<NodeProbeUserData> _userDataLookup;
    QString _probeSummary = kInitialSummary;
    std::vector<NodeProbeDisplayResult> _displayResults;
};

// The client's NodeProbeService as the NodeProbes seam; schedule() starts the
// round's scheduling without waiting.
class NodeProbeSeam final : public NodeProbes {
public:
    explicit NodeProbeSeam(NodeProbeService &service) : _service(service) {}
    void markColdStart() override;
    void schedule(const StartupConfigModel &config) override;

private:
    NodeProbeService &_service;
};

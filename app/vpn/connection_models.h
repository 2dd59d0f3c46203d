#pragma once

// The models of one connect and of the boost on the service.
//  - ConnectionNodeInfo: one node candidate of a business configuration.
//  - ConnectionInfoModel: the business configuration of one connect (the data
//    of /s/v1/line/config/info/v3), plus what the node stage adds: the core
//    configuration ("config"), the node being tried or used (currentNode) and
//    the node's own id, address and port (authId, authAddress, authPort).
//  - CreateConnectResult: what a connection creation gives the boost engine:
//    the answer (code, message, the connection on success) and, for a
//    failure, where it happened (CreateConnectFailureSource).
//  - BoostResponseModel: the answer of the boost start and the heartbeat.
//
// Reading is strict: a member of another kind than its own makes the whole
// model unreadable (null members count as absent).

#include "network/api_response.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <vector>

struct ConnectionNodeInfo {
    using Json = nlohmann::ordered_json;

    std::optional<QString> address{};
    std::optional<QString> port{};
    std::optional<QString> requestPort{};
    std::optional<QString> requestToken{};
    std::optional<QString> requestSalt{};
    // 1: a direct line.
    std::optional<qint64> directLine{};
    std::optional<qint64> protocol{};
    std::optional<QString> connLimit{};
    std::optional<QString> dispatcher{};

    // Not an object, or a member of another kind: nullopt, with the reason in
    // `error` when given.
    static std::optional<ConnectionNodeInfo> fromJson(const Json &json, QString *error = nullptr);
    // Every member in the order above, present ones only.
    Json toJson() const;

    bool operator==(const ConnectionNodeInfo &) const = default;
};

enum class CreateConnectFailureSource { userNetwork, node, nodeTimeout, business };
enum class CreateConnectTimeoutStage { nodeConfig, controlService };

// "CreateConnectFailureSource.nodeTimeout", "CreateConnectTimeoutStage.nodeConfig".
QString toString(CreateConnectFailureSource source);
QString toString(CreateConnectTimeoutStage stage);

struct CreateConnectTimeoutDiagnosis {
    bool publicReachable = false;
    bool targetReachable = false;
};

class ConnectionInfoModel {
public:
    using Json = nlohmann::ordered_json;

    // The longest heartbeat period an answer may set, and the most
    // free-trial seconds: a value beyond these (or below 0) is read as absent,
    // so the boost beats at its default and the trial keeps what it had.
    static constexpr double kMaxBeatSeconds = 24 * 3600;
    static constexpr qint64 kMaxFreeTrialSeconds = std::numeric_limits<int>::max();

    std::optional<qint64> id{};
    // The proxy-core configuration, filled by the node stage and completed by
    // the boost engine as a document: the text a node sent is read once,
    // within the bounds of outside input, and never read again after the
    // client has added to it. toJson() and the program get it as JSON text.
    std::optional<Json> config{};
    // Heartbeat period in seconds, 0 to kMaxBeatSeconds.
    std::optional<double> beatTime{};
    // Remaining free-trial seconds, 0 to kMaxFreeTrialSeconds.
    std::optional<qint64> freeTrial{};
    std::optional<QString> serial{};
    // The routing section of the core configuration, as JSON text.
    std::optional<QString> router{};
    // Sent to the node as "expire".
    std::optional<qint64> expireTime{};

    // The node being tried or used; none before the node stage.
    std::optional<ConnectionNodeInfo> currentNode{};
    std::optional<QString> authId{};
    std::optional<QString> authAddress{};
    std::optional<qint64> authPort{};

    // "config" is not read. A "beatTime" or "freeTrial" out of its range is
    // logged and read as absent. A missing or non-list "nodes" gives no nodes;
    // elements that are not objects are skipped, an object element with a
    // member of another kind makes the whole model unreadable.
    static std::optional<ConnectionInfoModel> fromJson(const Json &json, QString *error = nullptr);
    // id, config (as text), beatTime, freeTrial, serial, router, expireTime,
    // nodes (present members only; nodes always).
    Json toJson() const;
    // The configuration as the JSON text the program receives; empty without one.
    QString configText() const;

    // A copy of the node candidates in the service's order.
    std::vector<ConnectionNodeInfo> nodes() const { return _nodes; }

    // The current node's members; none without a current node.
    std::optional<QString> address() const;
    std::optional<QString> requestPort() const;
    std::optional<QString> port() const;
    // Writes the current node's port; nothing without a current node.
    void setPort(std::optional<QString> port);

private:
    std::vector<ConnectionNodeInfo> _nodes;
};

struct CreateConnectResult {
    ApiResponse<ConnectionInfoModel> response;
    // None on success.
    std::optional<CreateConnectFailureSource> source;

    bool isSuccess() const { return response.isSuccess(); }
};

struct BoostResponseModel {
    using Json = nlohmann::ordered_json;

    // The longest stop countdown a timer can wait for (its milliseconds fit
    // an int); a longer "left" is held at it.
    static constexpr qint64 kMaxLeftSeconds = std::numeric_limits<int>::max() / 1000;

    // Seconds until the service ends the boost (with status 2).
    qint64 left = 0;
    // 0 go on, 1 end now, 2 end after `left` seconds, below 0 failed.
    qint64 status = -1;
    // Set only by tokenExpire().
    std::optional<qint64> code;

    // Needs integer "left" and "status"; nullopt otherwise.
    static std::optional<BoostResponseModel> fromJson(const Json &json);
    // The answer of every failed request: {left 0, status -1, no code}.
    static BoostResponseModel def() { return BoostResponseModel{}; }
    // A heartbeat refused with `code` (4003): {left 0, status -1, code}.
    static BoostResponseModel tokenExpire(qint64 code) { return BoostResponseModel{0, -1, code}; }

    bool operator==(const BoostResponseModel &) const = default;
};

/*
 * Converts the service's connection models to and from ordered JSON and gives the two enums their
 * printed names. Parsing goes through the take helpers, which stop at the first member of the
 * wrong kind and leave that member's name in an optional error string. Serialising goes through
 * the put overloads, which write only members that hold a value. A configuration owns its list of
 * nodes, and its address, port and request-port accessors read the current node, giving nullopt
 * when there is none.
 */
#include "vpn/connection_models.h"

#include "utils/json_reader.h"
#include "utils/log.h"

#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

// A null error pointer means the caller does not want the message, so it is simply dropped.
void fail(QString *error, const char *key)
{
    if (error != nullptr)
        *error = QStringLiteral("member \"%1\" has the wrong kind").arg(QLatin1String(key));
}

// Fails only when the reader reports the wrong kind; any other outcome stores the reader's value,
// which may be empty, and succeeds.
bool take(const Json &json, const char *key, std::optional<qint64> &out, QString *error)
{
    const auto field = vrel::json::readInt(json, key);
    if (field.wrongType()) {
        fail(error, key);
        return false;
    }
    out = field.value;
    return true;
}

bool take(const Json &json, const char *key, std::optional<QString> &out, QString *error)
{
    const auto field = vrel::json::readString(json, key);
    if (field.wrongType()) {
        fail(error, key);
        return false;
    }
    out = field.value;
    return true;
}

void put(Json &json, const char *key, const std::optional<qint64> &value)
{
    if (value)
        json[key] = *value;
}

void put(Json &json, const char *key, const std::optional<double> &value)
{
    if (!value)
        return;
    // Whole numbers are written as integers, as the service sends them; only
    // a number within the integer range is converted.
    const double number = *value;
    // 9.2e18 stays below the qint64 maximum of about 9.22e18, so the cast cannot overflow. For
    // example, 30.0 is written as 30, while 30.5, 1e19 and NaN stay doubles.
    constexpr double kIntegerLimit = 9.2e18;
    if (std::isfinite(number) && std::fabs(number) < kIntegerLimit && number == std::trunc(number))
        json[key] = static_cast<qint64>(number);
    else
        json[key] = number;
}

// A number out of its range: logged, then read as absent.
template<typename T>
std::optional<T> inRange(const vrel::json::Field<T> &field, const Json &json, const char *key)
{
    // json.at(key) is only reached for an out-of-range field, which the reader found in the
    // object. The function returns the reader's value whether or not it logs.
    if (field.outOfRange())
        Log::e(QStringLiteral("[ConnectionInfoModel] %1 超出范围，按未下发处理: %2")
                   .arg(QLatin1String(key), vrel::json::dump(json.at(key))));
    return field.value;
}

void put(Json &json, const char *key, const std::optional<QString> &value)
{
    if (value)
        json[key] = vrel::json::fromQString(*value);
}

} // namespace

QString toString(CreateConnectFailureSource source)
{
    // business breaks out to the shared return below, so a value outside the enum also prints as
    // business.
    switch (source) {
    case CreateConnectFailureSource::userNetwork:
        return QStringLiteral("CreateConnectFailureSource.userNetwork");
    case CreateConnectFailureSource::node:
        return QStringLiteral("CreateConnectFailureSource.node");
    case CreateConnectFailureSource::nodeTimeout:
        return QStringLiteral("CreateConnectFailureSource.nodeTimeout");
    case CreateConnectFailureSource::business:
        break;
    }
    return QStringLiteral("CreateConnectFailureSource.business");
}

QString toString(CreateConnectTimeoutStage stage)
{
    // Any stage other than nodeConfig prints as controlService.
    return stage == CreateConnectTimeoutStage::nodeConfig ? QStringLiteral("CreateConnectTimeoutStage.nodeConfig")
                                                          : QStringLiteral("CreateConnectTimeoutStage.controlService");
}

std::optional<ConnectionNodeInfo> ConnectionNodeInfo::fromJson(const Json &json, QString *error)
{
    if (!json.is_object()) {
        if (error != nullptr)
            *error = QStringLiteral("a node is not an object");
        return std::nullopt;
    }
    ConnectionNodeInfo node;
    // Members are read in this order and && stops at the first wrong kind. The error therefore
    // names that member, and later members are not checked.
    if (take(json, "address", node.address, error) && take(json, "port", node.port, error) &&
        take(json, "requestPort", node.requestPort, error) && take(json, "requestToken", node.requestToken, error) &&
        take(json, "requestSalt", node.requestSalt, error) && take(json, "directLine", node.directLine, error) &&
        take(json, "protocol", node.protocol, error) && take(json, "connLimit", node.connLimit, error) &&
        take(json, "dispatcher", node.dispatcher, error))
        return node;
    return std::nullopt;
}

Json ConnectionNodeInfo::toJson() const
{
    Json json = Json::object();
    put(json, "address", address);
    put(json, "port", port);
    put(json, "requestPort", requestPort);
    put(json, "requestToken", requestToken);
    put(json, "requestSalt", requestSalt);
    put(json, "directLine", directLine);
    put(json, "protocol", protocol);
    put(json, "connLimit", connLimit);
    put(json, "dispatcher", dispatcher);
    return json;
}

std::optional<ConnectionInfoModel> ConnectionInfoModel::fromJson(const Json &json, QString *error)
{
    if (!json.is_object()) {
        if (error != nullptr)
            *error = QStringLiteral("the configuration is not an object");
        return std::nullopt;
    }
    ConnectionInfoModel model;
    if (!(take(json, "id", model.id, error) && take(json, "serial", model.serial, error) &&
          take(json, "router", model.router, error) && take(json, "expireTime", model.expireTime, error)))
        return std::nullopt;
    // beatTime and freeTrial are bounded to 0..kMaxBeatSeconds and 0..kMaxFreeTrialSeconds. Only a
    // wrong kind fails the parse, and beatTime is named when both are wrong.
    const auto beatTime = vrel::json::readDoubleIn(json, "beatTime", 0, kMaxBeatSeconds);
    const auto freeTrial = vrel::json::readIntIn(json, "freeTrial", 0, kMaxFreeTrialSeconds);
    if (beatTime.wrongType() || freeTrial.wrongType()) {
        fail(error, beatTime.wrongType() ? "beatTime" : "freeTrial");
        return std::nullopt;
    }
    model.beatTime = inRange(beatTime, json, "beatTime");
    model.freeTrial = inRange(freeTrial, json, "freeTrial");
    // A missing or non-array nodes member gives no nodes. A non-object element is skipped, but a
    // node with a member of the wrong kind fails the whole configuration.
    if (auto nodes = json.find("nodes"); nodes != json.end() && nodes->is_array()) {
        for (const Json &element : *nodes) {
            if (!element.is_object())
                continue;
            std::optional<ConnectionNodeInfo> node = ConnectionNodeInfo::fromJson(element, error);
            if (!node)
                return std::nullopt;
            model._nodes.push_back(std::move(*node));
        }
    }
    return model;
}

Json ConnectionInfoModel::toJson() const
{
    Json json = Json::object();
    put(json, "id", id);
    // config is written back as its dumped text, not as a nested object.
    if (config)
        json["config"] = vrel::json::dumpUtf8(*config);
    put(json, "beatTime", beatTime);
    put(json, "freeTrial", freeTrial);
    put(json, "serial", serial);
    put(json, "router", router);
    put(json, "expireTime", expireTime);
    // nodes is always written, as an empty array when the model has none.
    Json nodes = Json::array();
    for (const ConnectionNodeInfo &node : _nodes)
        nodes.push_back(node.toJson());
    json["nodes"] = std::move(nodes);
    return json;
}

QString ConnectionInfoModel::configText() const
{
    // Empty text when no config is held.
    return config ? vrel::json::dump(*config) : QString();
}

std::optional<QString> ConnectionInfoModel::address() const
{
    return currentNode ? currentNode->address : std::nullopt;
}

std::optional<QString> ConnectionInfoModel::requestPort() const
{
    return currentNode ? currentNode->requestPort : std::nullopt;
}

std::optional<QString> ConnectionInfoModel::port() const
{
    return currentNode ? currentNode->port : std::nullopt;
}

void ConnectionInfoModel::setPort(std::optional<QString> port)
{
    // Without a current node the new port is discarded.
    if (currentNode)
        currentNode->port = std::move(port);
}

std::optional<BoostResponseModel> BoostResponseModel::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // left has no lower bound, only the upper bound kMaxLeftSeconds.
    const auto left = vrel::json::readIntIn(json, "left", std::numeric_limits<qint64>::min(), kMaxLeftSeconds);
    const auto status = vrel::json::readInt(json, "status");
    // Rejected unless status reads ok and left reads ok or out of range. valueOr then supplies
    // kMaxLeftSeconds wherever the reader gives left no value.
    if (!(left.ok() || left.outOfRange()) || !status.ok())
        return std::nullopt;
    return BoostResponseModel{left.valueOr(kMaxLeftSeconds), *status.value, std::nullopt};
}

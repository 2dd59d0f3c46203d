/*
 * Converts lines between JSON and RouteInfo, and probes whether a line's address can be reached.
 * fromJson and toJson both walk the members through eachMember, so the key names and their order
 * are written once and match in both directions. The readMember and orNull overloads are chosen by
 * each member's type, qint64 or QString. RouteList::fromList keeps the readable lines of an array
 * in their order.
 */
#include "vpn/route_info.h"

#include "utils/json_reader.h"
#include "utils/log.h"
#include "vpn/network_detector_utils.h"
#include "vrel_async/clock.h"

using Json = nlohmann::ordered_json;

namespace {

// Reads `key` into `out`; false when the member has another kind.
bool readMember(const Json &json, const char *key, std::optional<qint64> &out)
{
    // Anything but a member of the wrong kind is accepted, using the value readInt reports, which
    // may be empty.
    const auto field = vrel::json::readInt(json, key);
    if (field.wrongType())
        return false;
    out = field.value;
    return true;
}

bool readMember(const Json &json, const char *key, std::optional<QString> &out)
{
    const auto field = vrel::json::readString(json, key);
    if (field.wrongType())
        return false;
    out = field.value;
    return true;
}

Json orNull(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<QString> &value)
{
    return value ? vrel::json::fromQString(*value) : Json(nullptr);
}

// Visits each member in its order with its key; stops at the first false.
template<typename Line, typename Visit>
bool eachMember(Line &line, Visit &&visit)
{
    // The && chain stops at the first false, so fromJson gives up on the first unreadable member.
    // One template serves both const and non-const lines.
    return visit("id", line.id) && visit("name", line.name) && visit("protocolType", line.protocolType) &&
           visit("ip", line.ip) && visit("port", line.port) && visit("targetUser", line.targetUser) &&
           visit("vpnRegionStartId", line.vpnRegionStartId) && visit("vpnRegionStart", line.vpnRegionStart) &&
           visit("vpnRegionStartImg", line.vpnRegionStartImg) && visit("vpnRegionEndId", line.vpnRegionEndId) &&
           visit("vpnRegionEnd", line.vpnRegionEnd) && visit("vpnRegionEndImg", line.vpnRegionEndImg) &&
           visit("delay", line.delay) && visit("inLine", line.inLine) &&
           visit("inLineAvailable", line.inLineAvailable) && visit("inLineAvailableMsg", line.inLineAvailableMsg) &&
           visit("sortId", line.sortId);
}

} // namespace

std::optional<RouteInfo> RouteInfo::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    RouteInfo line;
    // Each visit picks the readMember overload matching the member's type through the generic
    // lambda.
    const bool readable =
        eachMember(line, [&json](const char *key, auto &member) { return readMember(json, key, member); });
    if (!readable)
        return std::nullopt;
    return line;
}

Json RouteInfo::toJson() const
{
    Json json = Json::object();
    // The visitor always returns true, so every member is written, with absent ones written as
    // null.
    eachMember(*this, [&json](const char *key, const auto &member) {
        json[key] = orNull(member);
        return true;
    });
    return json;
}

RouteList RouteList::fromList(const Json &list)
{
    RouteList out;
    // Emplaced before the array check, so non-array input still yields an empty list, which toJson
    // writes as [] rather than null.
    out.lit.emplace();
    if (!list.is_array())
        return out;
    for (const Json &element : list) {
        if (std::optional<RouteInfo> line = RouteInfo::fromJson(element))
            out.lit->push_back(std::move(*line));
    }
    return out;
}

Json RouteList::toJson() const
{
    if (!lit)
        return Json{{"lit", nullptr}};
    Json lines = Json::array();
    for (const RouteInfo &line : *lit)
        lines.push_back(line.toJson());
    return Json{{"lit", std::move(lines)}};
}

const std::vector<RouteInfo> &RouteList::lines() const
{
    // A static empty vector lets lines() return a reference even when lit holds no list.
    static const std::vector<RouteInfo> none;
    return lit ? *lit : none;
}

QCoro::Task<qint64> RouteInfo::pingHost() const
{
    if (!ip || ip->isEmpty() || !port || port->isEmpty())
        co_return -2;
    // Copies: the line may change while the probe runs.
    const QString host = *ip;
    bool isNumber = false;
    int number = port->toInt(&isNumber);
    // A port such as "abc" or "70000" becomes 0; the probe still runs.
    if (!isNumber || number < 0 || number > 65535)
        number = 0;
    // The monotonic clock keeps the delay unaffected by wall-clock changes. The measured time
    // covers the whole probe call, including its 3 s limit on failure.
    const qint64 started = vrel::async::Clock::instance().monotonicMs();
    const bool reached =
        co_await NetworkDetectorUtils::probeTcp(host, static_cast<quint16>(number), std::chrono::seconds(3));
    const QString target = QStringLiteral("pingHost: ") + host + QLatin1Char(':') + QString::number(number);
    if (!reached) {
        Log::i(target + QStringLiteral("，超时"));
        co_return -1;
    }
    const qint64 delay = vrel::async::Clock::instance().monotonicMs() - started;
    Log::i(target + QStringLiteral("，delay=") + QString::number(delay) + QStringLiteral("ms"));
    co_return delay;
}

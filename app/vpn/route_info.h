#pragma once

// RouteInfo: one line of the catalogue (a route from a start region to an end
// region, served by the service's nodes), as the line list answer gives it.
// Every member is optional. The empty line (no id) stands for the absence of
// a line. A line with a few named members is made with designated
// initialisers, e.g. RouteInfo{.name = ..., .ip = ...}; the rest stay empty.
//
// RouteList: the line list answer {"lit": list of RouteInfo}.

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

struct RouteInfo {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> id{};
    std::optional<QString> name{};
    std::optional<qint64> protocolType{};
    std::optional<QString> ip{};
    std::optional<QString> port{};
    std::optional<qint64> targetUser{};
    std::optional<qint64> vpnRegionStartId{};
    std::optional<QString> vpnRegionStart{};
    std::optional<QString> vpnRegionStartImg{};
    std::optional<qint64> vpnRegionEndId{};
    std::optional<QString> vpnRegionEnd{};
    std::optional<QString> vpnRegionEndImg{};
    std::optional<qint64> delay{};
    std::optional<qint64> inLine{};
    std::optional<qint64> inLineAvailable{};
    std::optional<QString> inLineAvailableMsg{};
    std::optional<qint64> sortId{};

    // Each member is taken when it has its kind (integer or text) or is null;
    // a member of another kind (a text id, a number name, 2.0 for an integer)
    // makes the whole line unreadable. Not an object: unreadable.
    static std::optional<RouteInfo> fromJson(const Json &json);
    // Every member in the order above, null where absent.
    Json toJson() const;

    bool isEmpty() const { return !id.has_value(); }
    bool isInLine() const { return inLine == 1; }
    // The decimal text of sortId, as the stored choice holds it (empty without one).
    QString sortIdText() const { return sortId ? QString::number(*sortId) : QString(); }

    // The TCP connect time to ip:port in whole milliseconds (a port that is no
    // number tries port 0); -1 when the connection fails or takes longer than
    // 3 s, -2 when the line has no ip or port.
    QCoro::Task<qint64> pingHost() const;

    bool operator==(const RouteInfo &) const = default;
};

struct RouteList {
    using Json = nlohmann::ordered_json;

    std::optional<std::vector<RouteInfo>> lit;

    // The answer's list in its order: each object element that reads as a
    // line; other elements and unreadable lines are skipped. Not a list: no
    // lines.
    static RouteList fromList(const Json &list);
    // {"lit": [each line's toJson()]}, "lit" null without a list.
    Json toJson() const;

    const std::vector<RouteInfo> &lines() const;
    bool isEmpty() const { return lines().empty(); }
};

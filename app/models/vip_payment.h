#pragma once

// VipPayment: one payment platform offered for a package: the platform id of
// the package's payList; channelId is always absent.

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

struct VipPayment {
    std::optional<qint64> platformId;
    std::optional<qint64> channelId;

    // {"platformId", "channelId"}, null for an absent value.
    nlohmann::ordered_json toJson() const;

    bool operator==(const VipPayment &) const = default;
};

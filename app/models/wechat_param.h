#pragma once

// WechatParam: the WeChat in-app payment parameters an order answer may carry:
// `prepayid`, `noncestr`, `timestamp` and `sign`. This client pays by a
// scanned code and uses none of them; they are read so that a malformed
// answer is refused like any other.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct WechatParam {
    std::optional<QString> prepayid;
    std::optional<QString> noncestr;
    std::optional<QString> timestamp;
    std::optional<QString> sign;

    static std::optional<WechatParam> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    nlohmann::ordered_json toJson() const;

    bool operator==(const WechatParam &) const = default;
};

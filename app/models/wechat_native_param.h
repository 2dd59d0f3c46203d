#pragma once

// WechatNativeParam: the WeChat scan-to-pay parameters of an order: `url`,
// the content of the code the user scans.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct WechatNativeParam {
    std::optional<QString> url;

    static std::optional<WechatNativeParam> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    nlohmann::ordered_json toJson() const;

    bool operator==(const WechatNativeParam &) const = default;
};

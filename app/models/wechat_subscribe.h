#pragma once

// WechatSubscribe: the WeChat subscription sign-up parameters an order answer
// may carry: `preEntrustwebId`, `piniprogramUsername` and `piniprogramPath`.
// This client signs up by a scanned page and uses none of them; they are read
// so that a malformed answer is refused like any other.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct WechatSubscribe {
    std::optional<QString> preEntrustwebId;
    std::optional<QString> piniprogramUsername;
    std::optional<QString> piniprogramPath;

    static std::optional<WechatSubscribe> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    nlohmann::ordered_json toJson() const;

    bool operator==(const WechatSubscribe &) const = default;
};

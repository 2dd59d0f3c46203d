#pragma once

// PCSubscribeInfoModel: the answer of a subscription sign-up: `code`, the
// sign-up code that identifies the subscription order, and `url`, the
// address of the sign-up and first-payment page shown as a code to scan.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct PCSubscribeInfoModel {
    std::optional<QString> code;
    std::optional<QString> url;

    // nullopt for a value that is not an object or a key of another JSON type.
    static std::optional<PCSubscribeInfoModel> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    nlohmann::ordered_json toJson() const;

    bool operator==(const PCSubscribeInfoModel &) const = default;
};

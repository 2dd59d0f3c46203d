#pragma once

// AlipaySubscribe: the Alipay sign-up of a subscription order:
// `externalAgreementNo` and `payUrl`, the address of the sign-up page.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct AlipaySubscribe {
    std::optional<QString> externalAgreementNo;
    std::optional<QString> payUrl;

    static std::optional<AlipaySubscribe> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    nlohmann::ordered_json toJson() const;

    bool operator==(const AlipaySubscribe &) const = default;
};

#pragma once

// ketra_owner::Settings: the request inspector's own settings, stored as one
// JSON object of 12 keys in alphabetical order. fromJson needs every key with
// its type and throws std::invalid_argument otherwise; the two alignment
// fractions may be numbers or numeric texts. Every number read must be finite
// ("nan" or "inf" is refused), and toJson throws std::invalid_argument rather
// than write a number that is not (JSON would carry it as null).

#include "my_http_client/ketra_owner/ketra_enums.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <utility>

namespace ketra_owner {

// Horizontal and vertical fractions, -1 (left or top) to 1 (right or bottom).
struct Alignment {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Alignment &) const = default;
};

class Settings {
public:
    using Json = nlohmann::ordered_json;

    std::chrono::seconds duration{2};
    double positionTop = 0.0;
    double positionBottom = 0.0;
    double positionRight = 0.0;
    double positionLeft = 0.0;
    Alignment notificationAlignment{0.0, 1.0};
    qint64 apiThresholds = 100;
    HttpMethod httpMethod = HttpMethod::none;
    bool showRequestsStats = true;
    bool showNotification = true;
    bool showDeleteConfirmDialog = true;
    Language language = Language::english;

    static Settings defaultObject() { return Settings(); }
    static Settings fromJson(const Json &json);
    Json toJson() const;

    // Every argument optional; the four positions are always kept.
    Settings copyWith(std::optional<qint64> apiThresholds = {}, std::optional<std::chrono::seconds> duration = {},
                      std::optional<HttpMethod> httpMethod = {}, std::optional<Language> language = {},
                      std::optional<Alignment> notificationAlignment = {},
                      std::optional<bool> showDeleteConfirmDialog = {}, std::optional<bool> showNotification = {},
                      std::optional<bool> showRequestsStats = {}) const;

    bool operator==(const Settings &) const = default;
};

} // namespace ketra_owner

/*
 * Converts the inspector Settings to and from ordered JSON. fromJson requires every key with the
 * exact JSON kind, checks that the enum positions are in range, and throws std::invalid_argument
 * naming the offending key. toJson refuses non-finite numbers before writing anything, and
 * copyWith replaces only the fields that are given.
 */
#include "my_http_client/ketra_owner/settings.h"

#include <QString>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace ketra_owner {

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void wrongKey(const char *key, const char *expected)
{
    throw std::invalid_argument(std::string("Settings: \"") + key + "\" is missing or not " + expected);
}

const Json &required(const Json &json, const char *key)
{
    auto it = json.find(key);
    if (it == json.end())
        wrongKey(key, "present");
    return *it;
}

qint64 integer(const Json &json, const char *key)
{
    const Json &value = required(json, key);
    if (!value.is_number_integer())
        wrongKey(key, "an integer");
    return value.get<qint64>();
}

// Integers are refused: a position stored as 0 rather than 0.0 makes fromJson throw.
double fractionNumber(const Json &json, const char *key)
{
    const Json &value = required(json, key);
    if (!value.is_number_float() || !std::isfinite(value.get<double>()))
        wrongKey(key, "a finite number with a fraction");
    return value.get<double>();
}

bool boolean(const Json &json, const char *key)
{
    const Json &value = required(json, key);
    if (!value.is_boolean())
        wrongKey(key, "a boolean");
    return value.get<bool>();
}

// A number or a numeric text, read as a float; "nan" and "inf" are no
// fractions (they would be written as null).
double fractionOf(const Json &value)
{
    std::optional<double> parsed;
    if (value.is_number()) {
        parsed = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        const double number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            parsed = number;
    }
    if (!parsed || !std::isfinite(*parsed))
        wrongKey("notificationAlignment", "two finite numbers");
    return *parsed;
}

} // namespace

Settings Settings::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("Settings: not a JSON object");
    Settings settings;
    settings.apiThresholds = integer(json, "apiThresholds");
    // Duration is stored as whole seconds.
    settings.duration = std::chrono::seconds(integer(json, "duration"));
    const qint64 method = integer(json, "httpMethod");
    // Enums are stored by position; only 0 up to one less than the count is accepted.
    if (method < 0 || method >= kHttpMethodCount)
        wrongKey("httpMethod", "a method's position");
    settings.httpMethod = static_cast<HttpMethod>(method);
    const qint64 language = integer(json, "language");
    if (language < 0 || language >= kLanguageCount)
        wrongKey("language", "a language's position");
    settings.language = static_cast<Language>(language);
    const Json &alignment = required(json, "notificationAlignment");
    // Anything but an array of exactly two entries is refused.
    if (!alignment.is_array() || alignment.size() != 2)
        wrongKey("notificationAlignment", "two numbers");
    settings.notificationAlignment = Alignment{fractionOf(alignment[0]), fractionOf(alignment[1])};
    settings.positionBottom = fractionNumber(json, "positionBottom");
    settings.positionLeft = fractionNumber(json, "positionLeft");
    settings.positionRight = fractionNumber(json, "positionRight");
    settings.positionTop = fractionNumber(json, "positionTop");
    settings.showDeleteConfirmDialog = boolean(json, "showDeleteConfirmDialog");
    settings.showNotification = boolean(json, "showNotification");
    settings.showRequestsStats = boolean(json, "showRequestsStats");
    return settings;
}

Settings::Json Settings::toJson() const
{
    // Nothing is written that fromJson would refuse.
    for (double number :
         {positionTop, positionBottom, positionRight, positionLeft, notificationAlignment.x, notificationAlignment.y}) {
        // The four positions and both alignment values are checked.
        if (!std::isfinite(number))
            throw std::invalid_argument("Settings: a number that is not finite cannot be stored");
    }
    Json json = Json::object();
    json["apiThresholds"] = apiThresholds;
    json["duration"] = static_cast<qint64>(duration.count());
    // Enums are written as their positions, matching the range check in fromJson.
    json["httpMethod"] = static_cast<int>(httpMethod);
    json["language"] = static_cast<int>(language);
    json["notificationAlignment"] = Json::array({notificationAlignment.x, notificationAlignment.y});
    json["positionBottom"] = positionBottom;
    json["positionLeft"] = positionLeft;
    json["positionRight"] = positionRight;
    json["positionTop"] = positionTop;
    json["showDeleteConfirmDialog"] = showDeleteConfirmDialog;
    json["showNotification"] = showNotification;
    json["showRequestsStats"] = showRequestsStats;
    return json;
}

Settings Settings::copyWith(std::optional<qint64> thresholds, std::optional<std::chrono::seconds> seconds,
                            std::optional<HttpMethod> method, std::optional<Language> lang,
                            std::optional<Alignment> alignment, std::optional<bool> deleteConfirm,
                            std::optional<bool> notification, std::optional<bool> stats) const
{
    // Fields without an argument, including the four positions, keep their current values.
    Settings copy = *this;
    copy.apiThresholds = thresholds.value_or(apiThresholds);
    copy.duration = seconds.value_or(duration);
    copy.httpMethod = method.value_or(httpMethod);
    copy.language = lang.value_or(language);
    copy.notificationAlignment = alignment.value_or(notificationAlignment);
    copy.showDeleteConfirmDialog = deleteConfirm.value_or(showDeleteConfirmDialog);
    copy.showNotification = notification.value_or(showNotification);
    copy.showRequestsStats = stats.value_or(showRequestsStats);
    return copy;
}

} // namespace ketra_owner

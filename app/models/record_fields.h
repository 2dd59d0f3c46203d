#pragma once

// Reading and writing the optional fields of the service's records, key by
// key, under one rule: a missing key or a JSON null leaves the field absent;
// an integer field takes only a JSON integer, a number field an integer or a
// real, a text field only a string. A present value of another JSON type is
// an error that names the key. Absent fields are written as null.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace record_fields {

using Json = nlohmann::ordered_json;

// False (with `error` naming the key) for a value of another JSON type.
bool read(const Json &object, const char *key, std::optional<qint64> &out, QString *error);
bool read(const Json &object, const char *key, std::optional<double> &out, QString *error);
bool read(const Json &object, const char *key, std::optional<QString> &out, QString *error);

Json write(const std::optional<qint64> &value);
Json write(const std::optional<double> &value);
Json write(const std::optional<QString> &value);

// The member `key` of `object`, or nullptr when it is missing or null: valid
// while `object` lives unchanged.
const Json *present(const Json &object, const char *key);

// False (with `error` saying so) when `json` is not a JSON object.
bool isObject(const Json &json, QString *error);

} // namespace record_fields

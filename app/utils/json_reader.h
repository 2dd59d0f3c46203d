#pragma once

// Typed reading of JSON (nlohmann ordered_json, which keeps key order and tells
// 2 from 2.0). Models' fromJson() use these readers so that they can tell a
// missing key from a null, and a wrong type (a text where a number belongs, a
// double where an integer belongs) from a good value, as their rules require.
// Nothing here throws.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vrel::json {

using Json = nlohmann::ordered_json;

enum class FieldState { Ok, Missing, Null, WrongType, OutOfRange };

template<typename T>
struct Field {
    FieldState state = FieldState::Missing;
    std::optional<T> value;

    bool ok() const { return state == FieldState::Ok; }
    bool missing() const { return state == FieldState::Missing; }
    bool isNull() const { return state == FieldState::Null; }
    bool wrongType() const { return state == FieldState::WrongType; }
    bool outOfRange() const { return state == FieldState::OutOfRange; }
    T valueOr(T fallback) const { return value ? *value : std::move(fallback); }
};

// Integers only: 2.0, "2" and true are WrongType; so is an unsigned integer
// beyond the signed 64-bit range.
Field<qint64> readInt(const Json &object, std::string_view key);
// Any number, integer or not.
Field<double> readDouble(const Json &object, std::string_view key);
// A number of the right kind that lies outside [min, max] reads as
// OutOfRange, without a value, so that no caller converts it to a narrower
// type: an integer beyond the signed 64-bit range for readIntIn (a fraction
// stays WrongType), a number that is not finite for readDoubleIn.
Field<qint64> readIntIn(const Json &object, std::string_view key, qint64 min, qint64 max);
Field<double> readDoubleIn(const Json &object, std::string_view key, double min, double max);
Field<bool> readBool(const Json &object, std::string_view key);
Field<QString> readString(const Json &object, std::string_view key);
// Pointers into `object`: valid while it lives unchanged.
Field<const Json *> readObject(const Json &object, std::string_view key);
Field<const Json *> readArray(const Json &object, std::string_view key);

// The same rules for a value already in hand.
std::optional<qint64> asInt(const Json &value);
std::optional<QString> asString(const Json &value);

// Parses without throwing; nullopt for text that is not JSON or exceeds the
// bounds of size, nesting and keys per object (bounded_json/bounded_json.h).
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(const QByteArray &text);
std::optional<Json> parse(const QString &text);

// Compact JSON text (no blanks between tokens, non-ASCII characters as they
// are), or indented by `indent` spaces per level. Invalid UTF-8 in a string
// is replaced rather than thrown on.
QString dump(const Json &value, int indent = -1);
std::string dumpUtf8(const Json &value, int indent = -1);

Json fromQString(const QString &text);

} // namespace vrel::json

/*
 * Implements the typed readers on one template, read, which sorts each lookup into Missing, Null,
 * WrongType or Ok by handing the present, non-null value to a converter that returns nullopt for
 * the wrong kind. The range-checked forms post-process that result, and parsing is handed to
 * bounded_json so that nothing here throws.
 */
#include "utils/json_reader.h"

#include <bounded_json/bounded_json.h>

#include <cmath>
#include <limits>

namespace vrel::json {

namespace {

const Json *find(const Json &object, std::string_view key)
{
    // A key read from something that is not an object, such as an array, counts as Missing.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template<typename T, typename Convert>
Field<T> read(const Json &object, std::string_view key, Convert convert)
{
    Field<T> field;
    const Json *value = find(object, key);
    if (value == nullptr) {
        field.state = FieldState::Missing;
    } else if (value->is_null()) {
        field.state = FieldState::Null;
    } else if (auto converted = convert(*value)) {
        field.state = FieldState::Ok;
        field.value = std::move(converted);
    } else {
        field.state = FieldState::WrongType;
    }
    return field;
}

} // namespace

std::optional<qint64> asInt(const Json &value)
{
    // Non-negative integers may be held as unsigned, so they are checked first:
    // 9223372036854775808 (2^63) does not fit qint64 and gives nullopt.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<QString> asString(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

Field<qint64> readInt(const Json &object, std::string_view key)
{
    return read<qint64>(object, key, asInt);
}

Field<double> readDouble(const Json &object, std::string_view key)
{
    return read<double>(object, key, [](const Json &v) -> std::optional<double> {
        if (!v.is_number())
            return std::nullopt;
        // An integer such as 2 is accepted and read as 2.0.
        return v.get<double>();
    });
}

Field<qint64> readIntIn(const Json &object, std::string_view key, qint64 min, qint64 max)
{
    Field<qint64> field = readInt(object, key);
    // Example: with the range [0, 100], 150 reads as OutOfRange with no value, while 50 stays Ok.
    if (field.ok() && (*field.value < min || *field.value > max)) {
        field.state = FieldState::OutOfRange;
        field.value.reset();
    } else if (field.wrongType() && find(object, key)->is_number_unsigned()) {
        field.state = FieldState::OutOfRange;
    }
    return field;
}

Field<double> readDoubleIn(const Json &object, std::string_view key, double min, double max)
{
    Field<double> field = readDouble(object, key);
    // Written as a negated conjunction so that NaN, for which every comparison is false, also
    // lands in OutOfRange.
    if (field.ok() && !(std::isfinite(*field.value) && *field.value >= min && *field.value <= max)) {
        field.state = FieldState::OutOfRange;
        field.value.reset();
    }
    return field;
}

Field<bool> readBool(const Json &object, std::string_view key)
{
    return read<bool>(object, key, [](const Json &v) -> std::optional<bool> {
        if (!v.is_boolean())
            return std::nullopt;
        return v.get<bool>();
    });
}

Field<QString> readString(const Json &object, std::string_view key)
{
    return read<QString>(object, key, asString);
}

Field<const Json *> readObject(const Json &object, std::string_view key)
{
    return read<const Json *>(object, key, [](const Json &v) -> std::optional<const Json *> {
        if (!v.is_object())
            return std::nullopt;
        return &v;
    });
}

Field<const Json *> readArray(const Json &object, std::string_view key)
{
    return read<const Json *>(object, key, [](const Json &v) -> std::optional<const Json *> {
        if (!v.is_array())
            return std::nullopt;
        return &v;
    });
}

std::optional<Json> parse(std::string_view text)
{
    return bounded_json::parse(text);
}

std::optional<Json> parse(const QByteArray &text)
{
    return parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

std::optional<Json> parse(const QString &text)
{
    return parse(text.toUtf8());
}

std::string dumpUtf8(const Json &value, int indent)
{
    // The arguments are: indent, a space as the fill character, no escaping of non-ASCII, and
    // replacement of invalid UTF-8 instead of the exception dump would otherwise throw.
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

QString dump(const Json &value, int indent)
{
    return QString::fromStdString(dumpUtf8(value, indent));
}

Json fromQString(const QString &text)
{
    return Json(text.toStdString());
}

} // namespace vrel::json

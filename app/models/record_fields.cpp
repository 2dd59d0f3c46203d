/*
 * Implements the shared field rules by wrapping the typed readers of vrel::json and turning a
 * wrong type into a false result with a message.
 */
#include "models/record_fields.h"

#include "utils/json_reader.h"

namespace record_fields {

namespace {

template<typename T>
bool take(const vrel::json::Field<T> &field, const char *key, std::optional<T> &out, QString *error)
{
    // On failure out keeps its earlier value; error is set only when the caller passed one.
    if (field.wrongType()) {
        if (error != nullptr)
            *error = QStringLiteral("wrong type of ") + QLatin1String(key);
        return false;
    }
    // On success out is always overwritten with the reader's value.
    out = field.value;
    return true;
}

template<typename T>
Json writeValue(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

bool read(const Json &object, const char *key, std::optional<qint64> &out, QString *error)
{
    return take(vrel::json::readInt(object, key), key, out, error);
}

bool read(const Json &object, const char *key, std::optional<double> &out, QString *error)
{
    return take(vrel::json::readDouble(object, key), key, out, error);
}

bool read(const Json &object, const char *key, std::optional<QString> &out, QString *error)
{
    return take(vrel::json::readString(object, key), key, out, error);
}

Json write(const std::optional<qint64> &value)
{
    return writeValue(value);
}

Json write(const std::optional<double> &value)
{
    return writeValue(value);
}

Json write(const std::optional<QString> &value)
{
    // Text is written in its UTF-8 form through toStdString.
    return value ? Json(value->toStdString()) : Json(nullptr);
}

const Json *present(const Json &object, const char *key)
{
    auto it = object.find(key);
    // A null member counts as missing; for a non-object the lookup finds nothing, so nullptr comes
    // back too.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

bool isObject(const Json &json, QString *error)
{
    if (json.is_object())
        return true;
    if (error != nullptr)
        *error = QStringLiteral("not an object");
    return false;
}

} // namespace record_fields

/*
 * Implements the refund reader: each accessor looks its key up in one object, gives an empty value
 * for absent or null, and on a wrong type clears the reader's ok flag instead of throwing, so a
 * parser can read every field and check once at the end.
 */
#include "models/refund_fields.h"

#include "utils/json_reader.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace refund_fields {

QString valueText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    // An unsigned number is an integer too: it is read as one first, or
    // one above 2^63 would read as a negative.
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    // Shortest round-trip form: 12.5 gives "12.5" and 0.1 gives "0.1".
    if (value.is_number_float())
        return QString::number(value.get<double>(), 'g', QLocale::FloatingPointShortest);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null())
        return QString();
    // Objects, arrays and any other kind fall through to the JSON dump.
    return vrel::json::dump(value);
}

const Json *Reader::_find(const char *key) const
{
    // A reader built over a non-object finds nothing, so every field reads empty and ok() stays
    // true; the parsers check is_object themselves first.
    if (!_object.is_object())
        return nullptr;
    auto it = _object.find(key);
    if (it == _object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString Reader::text(const char *key)
{
    const Json *value = _find(key);
    if (value == nullptr)
        return QString();
    if (!value->is_string()) {
        // A number or boolean here spoils the record rather than being converted, unlike
        // valueText.
        _fail();
        return QString();
    }
    return QString::fromStdString(value->get_ref<const std::string &>());
}

QString Reader::valueText(const char *key)
{
    const Json *value = _find(key);
    return value == nullptr ? QString() : refund_fields::valueText(*value);
}

std::optional<QString> Reader::optionalValueText(const char *key)
{
    const Json *value = _find(key);
    if (value == nullptr)
        return std::nullopt;
    return refund_fields::valueText(*value);
}

qint64 Reader::count(const char *key)
{
    const Json *value = _find(key);
    if (value == nullptr)
        return 0;
    // Unsigned first: is_number_integer() holds for unsigned numbers too.
    if (value->is_number_unsigned()) {
        const quint64 n = value->get<quint64>();
        // For example 2^63 (9223372036854775808) exceeds qint64 and fails the record.
        if (n > quint64(std::numeric_limits<qint64>::max())) {
            _fail();
            return 0;
        }
        return qint64(n);
    }
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        // Truncation goes towards zero: 3.9 gives 3 and -3.9 gives -3.
        const double n = std::trunc(value->get<double>());
        // Beyond what an integer holds is as wrong as a text.
        if (!std::isfinite(n) || n >= 9.2e18 || n <= -9.2e18) {
            _fail();
            return 0;
        }
        return qint64(n);
    }
    _fail();
    return 0;
}

double Reader::number(const char *key)
{
    const Json *value = _find(key);
    if (value == nullptr)
        return 0;
    if (!value->is_number()) {
        _fail();
        return 0;
    }
    // Integers pass the is_number check and are converted to double here.
    const double n = value->get<double>();
    if (!std::isfinite(n)) {
        _fail();
        return 0;
    }
    return n;
}

bool Reader::isTrue(const char *key)
{
    const Json *value = _find(key);
    // A wrong type gives false without calling _fail.
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::vector<const Json *> Reader::objects(const char *key)
{
    std::vector<const Json *> out;
    const Json *value = _find(key);
    if (value == nullptr)
        return out;
    if (!value->is_array()) {
        _fail();
        return out;
    }
    // The pointers refer into the reader's object and stay valid only while that JSON lives
    // unchanged.
    for (const Json &element : *value) {
        if (element.is_object())
            out.push_back(&element);
    }
    return out;
}

std::vector<std::pair<QString, QString>> Reader::textMap(const char *key)
{
    std::vector<std::pair<QString, QString>> out;
    const Json *value = _find(key);
    if (value == nullptr)
        return out;
    if (!value->is_object()) {
        _fail();
        return out;
    }
    // Keys come in insertion order since Json is ordered_json; each value goes through valueText.
    for (const auto &[name, item] : value->items())
        out.emplace_back(QString::fromStdString(name), refund_fields::valueText(item));
    return out;
}

} // namespace refund_fields

#pragma once

// Reading the refund API's records. A reader goes through one JSON object key
// by key; a missing key or a null gives the field's empty value, a value of
// the wrong type spoils the whole record (ok() turns false, and the record is
// not built). The refund records have their own rules for a few kinds of
// value:
//  - text: a JSON string only;
//  - value text: any value in its plain text form (12 -> "12", 12.5 -> "12.5",
//    true -> "true", a map or list as compact JSON);
//  - count: a JSON number truncated towards zero;
//  - a flag that holds only for the boolean true (a text "true" or the number
//    1 give false, without spoiling the record).

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace refund_fields {

using Json = nlohmann::ordered_json;

QString valueText(const Json &value);

class Reader {
public:
    explicit Reader(const Json &object) : _object(object) {}

    bool ok() const { return _ok; }

    QString text(const char *key);
    QString valueText(const char *key);
    std::optional<QString> optionalValueText(const char *key);
    qint64 count(const char *key);
    double number(const char *key);
    bool isTrue(const char *key);
    // The elements of a list that are objects, in order; an absent list
    // gives none.
    std::vector<const Json *> objects(const char *key);
    // Every key and value of an object, as texts, in order.
    std::vector<std::pair<QString, QString>> textMap(const char *key);

private:
    // The value under `key`; nullptr when absent or null.
    const Json *_find(const char *key) const;
    void _fail() { _ok = false; }

    const Json &_object;
    bool _ok = true;
};

} // namespace refund_fields

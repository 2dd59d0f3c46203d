#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vrel::engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, EncodableList, EncodableMap>;

// One value that crosses a method channel: null, bool, int32, int64, double,
// UTF-8 text, typed lists, lists and maps. A value crosses by copy.
class EncodableValue {
public:
    EncodableValue() = default;
    EncodableValue(const char *text) : _v(std::string(text)) {}
    template<typename T, typename = std::enable_if_t<std::is_constructible_v<EncodableVariant, T &&> &&
                                                     !std::is_same_v<std::decay_t<T>, EncodableValue>>>
    EncodableValue(T &&value) : _v(std::forward<T>(value))
    {
    }

    const EncodableVariant &variant() const { return _v; }
    size_t index() const { return _v.index(); }

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }

    template<typename T>
    bool is() const
    {
        return std::holds_alternative<T>(_v);
    }

    template<typename T>
    const T *get() const
    {
        return std::get_if<T>(&_v);
    }

    // Int32 or int64 widened; nullopt for any other kind.
    std::optional<int64_t> integer() const;

    // Looks a text key up in a map value; nullptr when this is no map or the key is absent.
    const EncodableValue *find(const std::string &key) const;

    friend bool operator==(const EncodableValue &a, const EncodableValue &b);
    // Orders by kind first, then by value; maps use it for their keys.
    friend bool operator<(const EncodableValue &a, const EncodableValue &b);

private:
    EncodableVariant _v;
};

} // namespace vrel::engine

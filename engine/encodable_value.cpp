#include "encodable_value.h"

namespace vrel::engine {

std::optional<int64_t> EncodableValue::integer() const
{
    if (const auto *v = std::get_if<int32_t>(&_v))
        return *v;
    if (const auto *v = std::get_if<int64_t>(&_v))
        return *v;
    return std::nullopt;
}

const EncodableValue *EncodableValue::find(const std::string &key) const
{
    const auto *map = std::get_if<EncodableMap>(&_v);
    if (map == nullptr)
        return nullptr;
    auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

bool operator==(const EncodableValue &a, const EncodableValue &b)
{
    if (a._v.index() != b._v.index())
        return false;
    return std::visit(
        [&](const auto &left) {
            using T = std::decay_t<decltype(left)>;
            return left == std::get<T>(b._v);
        },
        a._v);
}

bool operator<(const EncodableValue &a, const EncodableValue &b)
{
    if (a._v.index() != b._v.index())
        return a._v.index() < b._v.index();
    return std::visit(
        [&](const auto &left) {
            using T = std::decay_t<decltype(left)>;
            const T &right = std::get<T>(b._v);
            if constexpr (std::is_same_v<T, std::monostate>)
                return false;
            else
                return left < right;
        },
        a._v);
}

} // namespace vrel::engine

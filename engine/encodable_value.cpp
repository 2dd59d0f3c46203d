/*
 * Gives EncodableValue its integer reading, map lookup, equality and ordering. operator== first
 * compares which alternative each value holds, then their contents. operator< goes through
 * compare(), which orders values first by alternative index and then by content, recursing into
 * lists and maps.
 */
#include "encodable_value.h"

namespace vrel::engine {

// Both integer widths come back as int64_t; any other alternative gives nullopt.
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
    // The key is wrapped as a string EncodableValue, so keys held as any other alternative never
    // match.
    auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

bool operator==(const EncodableValue &a, const EncodableValue &b)
{
    // Values of different alternatives are never equal, so an int32_t 5 and an int64_t 5 differ
    // here even though integer() gives 5 for both.
    if (a._v.index() != b._v.index())
        return false;
    return std::visit(
        [&](const auto &left) {
            using T = std::decay_t<decltype(left)>;
            // The indexes match, so std::get cannot throw here.
            return left == std::get<T>(b._v);
        },
        a._v);
}

namespace {

// -1, 0 or 1 as a is before, beside or after b. Lists and maps compare element
// by element and each pair is compared once, so the cost grows with the size
// of the values, never with a power of their depth.
int compare(const EncodableValue &a, const EncodableValue &b);

template<typename T>
int compareScalars(const T &left, const T &right)
{
    if (left < right)
        return -1;
    if (right < left)
        return 1;
    return 0;
}

template<typename Iterator, typename CompareElements>
int compareSequences(Iterator leftBegin, Iterator leftEnd, Iterator rightBegin, Iterator rightEnd,
                     CompareElements compareElements)
{
    for (; leftBegin != leftEnd && rightBegin != rightEnd; ++leftBegin, ++rightBegin) {
        if (int order = compareElements(*leftBegin, *rightBegin); order != 0)
            return order;
    }
    // A sequence that is a prefix of the other comes first: [1, 2] against [1, 2, 3] gives -1.
    if (leftBegin == leftEnd)
        return rightBegin == rightEnd ? 0 : -1;
    return 1;
}

int compare(const EncodableValue &a, const EncodableValue &b)
{
    // Differing alternatives are ordered by index alone, without looking at their contents.
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1;
    return std::visit(
        [&](const auto &left) -> int {
            using T = std::decay_t<decltype(left)>;
            const T &right = *b.get<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return compareSequences(left.begin(), left.end(), right.begin(), right.end(), compare);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return compareSequences(left.begin(), left.end(), right.begin(), right.end(),
                                        [](const auto &x, const auto &y) {
                                            // Map entries compare key first and then value, pair
                                            // by pair in each map's own sorted order.
                                            if (int order = compare(x.first, y.first); order != 0)
                                                return order;
                                            return compare(x.second, y.second);
                                        });
            } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
                return compareScalars(left, right);
            } else {
                // Typed lists: numbers, one comparison per element pair.
                return compareSequences(left.begin(), left.end(), right.begin(), right.end(),
                                        compareScalars<typename T::value_type>);
            }
        },
        a.variant());
}

} // namespace

bool operator<(const EncodableValue &a, const EncodableValue &b)
{
    return compare(a, b) < 0;
}

} // namespace vrel::engine

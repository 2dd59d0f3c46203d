/*
 * Holds two values together and renders them as text; toString picks a pairText overload for each
 * member, so only QString, C strings and arithmetic types can be printed.
 */
#pragma once

// Pair: two values kept together (event constants, failure reasons). Its text
// form is "Pair(first, second)".

#include <QString>

#include <type_traits>

namespace vrel::detail {

inline QString pairText(const QString &v)
{
    return v;
}
inline QString pairText(const char *v)
{
    return QString::fromUtf8(v);
}
template<typename T>
requires std::is_arithmetic_v<T> QString pairText(T v)
{
    // bool is arithmetic too, so it is caught first; otherwise QString::number would print 1 or 0.
    if constexpr (std::is_same_v<T, bool>)
        return v ? QStringLiteral("true") : QStringLiteral("false");
    else
        return QString::number(v);
}

} // namespace vrel::detail

template<typename A, typename B>
struct Pair {
    A first;
    B second;

    QString toString() const
    {
        return QStringLiteral("Pair(") + vrel::detail::pairText(first) + QStringLiteral(", ") +
               vrel::detail::pairText(second) + QStringLiteral(")");
    }
    bool operator==(const Pair &) const = default;
};

// Lets Pair(3, true) deduce Pair<int, bool>, whose toString gives "Pair(3, true)".
template<typename A, typename B>
Pair(A, B) -> Pair<A, B>;

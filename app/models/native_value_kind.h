#pragma once

// Kinds of values read from a native channel's reply, where an integer and a
// number with a fraction are told apart by their type.

#include <QVariant>

namespace NativeValueKind {

// Neither absent nor null.
inline bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

inline bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// An integer or a number with a fraction.
inline bool isNumber(const QVariant &value)
{
    return isInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

} // namespace NativeValueKind

/*
 * Converts between the engine's EncodableValue variant and QVariant in both directions, recursing
 * through lists and maps. toVariant dispatches on the held alternative at compile time with if
 * constexpr. Because the final branch static_asserts EncodableMap, an alternative without its own
 * branch stops the build instead of compiling silently. fromVariant dispatches on the QVariant's
 * runtime type id and falls back to the text form of any type it does not name.
 */
#include "utils/native/channel_value.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>

#include <limits>

using vrel::engine::EncodableList;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;

namespace ChannelValue {

QVariant toVariant(const EncodableValue &value)
{
    return std::visit(
        [](const auto &v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // Null becomes a default, invalid QVariant, and fromVariant maps that back to a
                // null EncodableValue.
                return QVariant();
            } else if constexpr (std::is_same_v<T, bool>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                return QVariant(static_cast<int>(v));
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return QVariant(static_cast<qlonglong>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return QVariant(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QVariant(QString::fromStdString(v));
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                // The bytes are copied into the QByteArray; the reinterpret_cast only turns the
                // uint8_t pointer into a char pointer.
                return QVariant(QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size())));
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                QVariantList list;
                for (int32_t n : v)
                    list.append(static_cast<int>(n));
                return list;
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                QVariantList list;
                for (int64_t n : v)
                    list.append(static_cast<qlonglong>(n));
                return list;
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                QVariantList list;
                for (double n : v)
                    list.append(n);
                return list;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                QVariantList list;
                for (const EncodableValue &item : v)
                    list.append(toVariant(item));
                return list;
            } else {
                static_assert(std::is_same_v<T, EncodableMap>);
                QVariantMap map;
                // Only text keys are kept, so a map whose keys are all integers becomes an empty
                // QVariantMap.
                for (const auto &[key, item] : v) {
                    if (const std::string *text = key.template get<std::string>())
                        map.insert(QString::fromStdString(*text), toVariant(item));
                }
                return map;
            }
        },
        value.variant());
}

EncodableValue fromVariant(const QVariant &value)
{
    // An invalid or null QVariant becomes a null EncodableValue, the inverse of the monostate
    // branch above.
    if (!value.isValid() || value.isNull())
        return EncodableValue();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return EncodableValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
        // These types always fit in 32 bits, so they go straight to int32.
        return EncodableValue(static_cast<int32_t>(value.toInt()));
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        const qlonglong n = value.toLongLong();
        // Wider integers shrink to int32 when in range: qlonglong 5 becomes int32 5, while
        // 3000000000 stays int64.
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
            return EncodableValue(static_cast<int32_t>(n));
        return EncodableValue(static_cast<int64_t>(n));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return EncodableValue(value.toDouble());
    case QMetaType::QString:
        return EncodableValue(value.toString().toStdString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return EncodableValue(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    case QMetaType::QVariantList:
    // A QStringList converts through toList, giving a list of text values.
    case QMetaType::QStringList: {
        EncodableList list;
        for (const QVariant &item : value.toList())
            list.push_back(fromVariant(item));
        return EncodableValue(std::move(list));
    }
    case QMetaType::QVariantMap: {
        EncodableMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.emplace(EncodableValue(it.key().toStdString()), fromVariant(it.value()));
        return EncodableValue(std::move(map));
    }
    default:
        // Any other type, for example a QDate, is sent as its toString text, which is empty for
        // types with no text conversion.
        return EncodableValue(value.toString().toStdString());
    }
}

} // namespace ChannelValue

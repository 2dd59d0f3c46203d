/*
 * Turns one element of a native ICMP probe answer into a NodeProbeSample. It checks that seq is a
 * positive whole number that fits an int, and that ms, when present, is a number that rounds into
 * int range. toJson writes the sample back, with ms as null when it is absent.
 */
#include "utils/native/node_probe_sample.h"

#include <cmath>
#include <limits>

namespace {

// Only numeric variant types count, so a numeric string such as "5" is refused even though
// QVariant could convert it.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

NodeProbeFormatError::NodeProbeFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}

NodeProbeSample NodeProbeSample::fromNative(const QVariantMap &map)
{
    const QVariant seq = map.value(QStringLiteral("seq"));
    // The whole part of the number counts (2.7 is sequence 2).
    const double seqValue = isNumber(seq) ? std::trunc(seq.toDouble()) : 0;
    // seqValue is 0 for a non-number, so the check below 1 already fails it. 0.9 truncates to 0
    // and fails too.
    if (!isNumber(seq) || !std::isfinite(seqValue) || seqValue < 1 || seqValue > std::numeric_limits<int>::max())
        throw NodeProbeFormatError(QStringLiteral("节点探测结果缺少有效 seq"));

    NodeProbeSample sample;
    sample.seq = static_cast<int>(seqValue);
    const QVariant ms = map.value(QStringLiteral("ms"));
    // An absent or null ms leaves the sample without a round-trip time.
    if (ms.isValid() && !ms.isNull()) {
        // A non-number becomes NaN, so the single finite-and-range check below rejects it; 12.5
        // rounds to 13.
        const double value = isNumber(ms) ? std::round(ms.toDouble()) : std::nan("");
        if (!std::isfinite(value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw NodeProbeFormatError(QStringLiteral("节点探测结果 ms 不是数字"));
        sample.ms = static_cast<int>(value);
    }
    return sample;
}

nlohmann::ordered_json NodeProbeSample::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["seq"] = seq;
    json["ms"] = ms ? nlohmann::ordered_json(*ms) : nlohmann::ordered_json(nullptr);
    return json;
}

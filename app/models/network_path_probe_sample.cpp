/*
 * Checks one native sample and keeps only its round-trip time and status. Each value is first
 * checked for kind and range. Then the fields present must fit the status: success has an rtt, a
 * send time and a receive time; timeout and task_timeout have only the send time; send_failed and
 * not_sent have none of them.
 */
#include "models/network_path_probe_sample.h"

#include "models/native_value_kind.h"
#include "models/network_path_format_error.h"

#include <QVariantMap>

#include <cmath>
#include <stdexcept>

namespace {

using NativeValueKind::isInteger;
using NativeValueKind::isNumber;
using NativeValueKind::isPresent;

const QString kNotAMap = QStringLiteral("原生单包记录格式异常");
const QString kBadValue = QStringLiteral("原生单包延迟、状态或时间戳无效");
const QString kInconsistent = QStringLiteral("原生单包成功与失败字段不一致");

// An integer not below 0, when present.
bool validTime(const QVariant &value)
{
    if (!isPresent(value))
        return true;
    if (!isInteger(value))
        return false;
    // Unsigned kinds cannot be negative, so only signed values are compared with 0.
    return value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong || value.toLongLong() >= 0;
}

bool knownStatus(const QString &status)
{
    for (const char *known : {"success", "timeout", "send_failed", "task_timeout", "not_sent"}) {
        if (status == QLatin1String(known))
            return true;
    }
    return false;
}

} // namespace

NetworkPathProbeSample NetworkPathProbeSample::fromNative(const QVariant &sample, int position)
{
    // This check runs before the sample is looked at and throws std::invalid_argument rather than
    // the format error, since the position comes from the caller and not from the reply.
    if (position < 1)
        throw std::invalid_argument("a sample's position starts at 1");
    if (sample.typeId() != QMetaType::QVariantMap)
        throw NetworkPathFormatError(kNotAMap);
    const QVariantMap map = sample.toMap();

    const QVariant rtt = map.value(QStringLiteral("rttMs"));
    const QVariant status = map.value(QStringLiteral("status"));
    const QVariant sentAt = map.value(QStringLiteral("sentAtMs"));
    const QVariant receivedAt = map.value(QStringLiteral("receivedAtMs"));

    std::optional<double> rttMs;
    if (isPresent(rtt)) {
        if (!isNumber(rtt))
            throw NetworkPathFormatError(kBadValue);
        const double value = rtt.toDouble();
        if (!std::isfinite(value) || value < 0)
            throw NetworkPathFormatError(kBadValue);
        rttMs = value;
    }
    if (status.typeId() != QMetaType::QString || !knownStatus(status.toString()))
        throw NetworkPathFormatError(kBadValue);
    if (!validTime(sentAt) || !validTime(receivedAt))
        throw NetworkPathFormatError(kBadValue);

    const QString text = status.toString();
    const bool success = text == QLatin1String("success");
    const bool sent = success || text == QLatin1String("timeout") || text == QLatin1String("task_timeout");
    // For example, timeout with sentAtMs 100 and nothing else passes, while the same sample with
    // an rttMs fails as inconsistent.
    if (rttMs.has_value() != success || isPresent(sentAt) != sent || isPresent(receivedAt) != success)
        throw NetworkPathFormatError(kInconsistent);
    // A receive time earlier than the send time, such as sent 200 and received 150, is rejected.
    // Equal times pass.
    if (isPresent(sentAt) && isPresent(receivedAt) && receivedAt.toLongLong() < sentAt.toLongLong())
        throw NetworkPathFormatError(kInconsistent);
    return NetworkPathProbeSample(rttMs, text);
}

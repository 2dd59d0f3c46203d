/*
 * Formats numbers for display: decimals with trailing zeros trimmed, an integer check, and gift
 * durations given in the largest unit that divides them exactly.
 */
#include "extension/number_extension.h"

#include <cmath>

QString toStringWithNoZero(double value)
{
    QString text = QString::number(value, 'f', 2);
    // Only "inf" or "nan" lack a point here, since the fixed format always writes two decimals;
    // they are returned unchanged.
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // Example: -0.001 gives "-0.00", then "-0." and "-0", which becomes "0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

bool isInteger(double value)
{
    return std::isfinite(value) && std::floor(value) == value;
}

QString formatGiftDuration(qint64 seconds)
{
    // Example: 7200 is not a multiple of 86400 but is one of 3600, giving "2小时"; 90 gives "90秒",
    // and so do zero and negatives in their own numbers.
    if (seconds > 0) {
        if (seconds % 86400 == 0)
            return QString::number(seconds / 86400) + QStringLiteral("天");
        if (seconds % 3600 == 0)
            return QString::number(seconds / 3600) + QStringLiteral("小时");
        if (seconds % 60 == 0)
            return QString::number(seconds / 60) + QStringLiteral("分钟");
    }
    return QString::number(seconds) + QStringLiteral("秒");
}

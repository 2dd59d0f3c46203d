#pragma once

// Number routines used as extensions in the library's texts.

#include <QString>

// Two decimals, then trailing zeros (and a bare point) removed: 12.5 -> "12.5",
// 12 -> "12", 0.1 -> "0.1", 100 -> "100". Halves round away from zero, as in
// the texts the service shows.
QString toStringWithNoZero(double value);

// True when the number has no fractional part; false for NaN and infinities.
bool isInteger(double value);

// "<n>天", "<n>小时" or "<n>分钟" for a positive whole number of days, hours or
// minutes; otherwise "<n>秒".
QString formatGiftDuration(qint64 seconds);

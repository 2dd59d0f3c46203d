#pragma once

// Text routines used as extensions: presence checks, a number for a log line
// and masking of phone numbers and addresses for display.

#include <QString>

#include <optional>

inline bool isNotNullOrEmpty(const std::optional<QString> &text)
{
    return text.has_value() && !text->isEmpty();
}

// A number as log lines show it: its digits, or "null" when there is none.
inline QString numberOrNull(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// The whole text is a mainland mobile number: "1", a digit 3-9, 9 more digits.
bool isPhoneNum(const QString &text);

// A mobile number keeps its first 3 digits and its digits from the 8th on,
// with "****" between; any other text is given unchanged.
QString desensitizePhoneNum(const QString &text);

// The first run of digits with its 4th to 7th digits replaced by "****"; the
// text before the run is kept, the text after it dropped. A run shorter than
// 7 digits is kept as it is; a text without digits is given unchanged.
QString hidePhoneNum(const QString &text);

// A text with a ".": the part before the first ".", ".**.**." and the part
// after the last "."; any other text unchanged.
QString desensitizeIp(const QString &text);

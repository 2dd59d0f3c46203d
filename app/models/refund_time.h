#pragma once

// formatRefundTime: a time the refund API sends (ISO 8601: date and time
// apart by "T" or a space, seconds and a fraction optional, "Z" or a numeric
// offset optional; without one it is local time), written in local time as
// "yyyy/MM/dd HH:mm" (list form) or "MM/dd HH:mm" (detail form). A text that
// is not such a time comes back unchanged.

#include <QDateTime>
#include <QString>

#include <optional>

QString formatRefundTime(const QString &text, bool detail = false);

// The moment of such a text; nullopt when it is not one.
std::optional<QDateTime> parseRefundTime(const QString &text);

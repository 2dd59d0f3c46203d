/*
 * Parses a service time text into a QDateTime and formats it for display in the machine's local
 * time zone. formatRefundTime always goes through parseRefundTime, and when parsing fails it
 * returns the raw text instead.
 */
#include "models/refund_time.h"

#include <QRegularExpression>

std::optional<QDateTime> parseRefundTime(const QString &text)
{
    // The expression is static, so it is built once and shared by every call. Captures 1 to 3 are
    // the date (the year takes four or more digits), 4 and 5 are hour and minute, 6 is the
    // optional seconds, 7 is the fraction, and 8 is the zone.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4,})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    // The fraction becomes milliseconds by cutting it to three digits and padding it on the right.
    // For example, "5" gives "500", which is 500 ms, and "123456" gives "123", which is 123 ms.
    const int millis = match.captured(7).isEmpty() ? 0 : match.captured(7).left(3).leftJustified(3, '0').toInt();
    const QTime time(hour, minute, second, millis);
    // The pattern only counts digits, so out-of-range values such as month 13 or hour 25 are
    // caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    if (zone.isEmpty()) {
        const QDateTime local(date, time);
        // Without a zone the time is taken as local time. If QDateTime reports it invalid, the
        // result is nullopt.
        return local.isValid() ? std::optional<QDateTime>(local) : std::nullopt;
    }
    int offsetSeconds = 0;
    if (zone != QLatin1String("Z")) {
        // The sign is dropped and any colon removed. For example, "+05:30" gives "0530", which is
        // 5 h 30 min, or +19800 s. "-08" gives "08", which is -28800 s.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds);
}

QString formatRefundTime(const QString &text, bool detail)
{
    const std::optional<QDateTime> moment = parseRefundTime(text);
    if (!moment)
        return text;
    const QDateTime local = moment->toLocalTime();
    const QString clock = local.toString(QStringLiteral("MM/dd HH:mm"));
    if (detail)
        return clock;
    return QString::number(local.date().year()) + QLatin1Char('/') + clock;
}

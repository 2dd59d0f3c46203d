/*
 * Converts microsecond time points to local-time ISO text and back. localParts splits a point into
 * whole seconds and a microsecond remainder and asks localtime_r for the calendar fields; format
 * and isWritable both build on it. parseIso reads ISO text with an optional fraction and zone, and
 * it refuses any time that toIso could not write back inside the four-digit years 1 to 9999. Epoch
 * milliseconds are floored, not truncated.
 */
#include "my_http_client/ketra_owner/ketra_time.h"

#include <QRegularExpression>

#include <ctime>
#include <optional>
#include <utility>

namespace ketra_owner {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::seconds;

// The local date and time of `time` and its microseconds; none when the C
// library cannot tell them.
std::optional<std::pair<std::tm, qint64>> localParts(KetraTimePoint time)
{
    const auto sinceEpoch = time.time_since_epoch();
    auto whole = duration_cast<seconds>(sinceEpoch);
    // The remainder is counted in microseconds, as the 1000000 adjustment below assumes.
    qint64 fraction = (sinceEpoch - whole).count();
    // duration_cast truncates toward zero, so times before the epoch leave a negative remainder.
    // For example, -1.25 s becomes -1 s and -250000, which is corrected to -2 s and 750000.
    if (fraction < 0) {
        whole -= seconds(1);
        fraction += 1000000;
    }
    const std::time_t secondsSinceEpoch = static_cast<std::time_t>(whole.count());
    std::tm local{};
    // localtime_r fails when the seconds cannot be expressed as a calendar time; callers then get
    // none.
    if (localtime_r(&secondsSinceEpoch, &local) == nullptr)
        return std::nullopt;
    return std::make_pair(local, fraction);
}

// Returns an empty string when the local fields cannot be computed.
QString format(KetraTimePoint time, QChar separator)
{
    const auto parts = localParts(time);
    if (!parts)
        return QString();
    const std::tm &local = parts->first;
    const qint64 fraction = parts->second;
    QString text = QStringLiteral("%1-%2-%3%4%5:%6:%7.%8")
                       .arg(local.tm_year + 1900, 4, 10, QLatin1Char('0'))
                       .arg(local.tm_mon + 1, 2, 10, QLatin1Char('0'))
                       .arg(local.tm_mday, 2, 10, QLatin1Char('0'))
                       .arg(separator)
                       .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
                       .arg(local.tm_min, 2, 10, QLatin1Char('0'))
                       .arg(local.tm_sec, 2, 10, QLatin1Char('0'))
                       .arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    // Milliseconds always take three digits, and microseconds are added only when they are
    // non-zero: 12.345000 s prints ".345", while 12.345678 s prints ".345678".
    if (fraction % 1000 != 0)
        text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace

KetraTimePoint KetraTime::now()
{
    return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

QString KetraTime::toIso(KetraTimePoint time)
{
    return format(time, QLatin1Char('T'));
}

// The year is widened before 1900 is added, so extreme tm_year values cannot overflow.
bool KetraTime::isWritable(KetraTimePoint time)
{
    const auto parts = localParts(time);
    if (!parts)
        return false;
    const long long year = static_cast<long long>(parts->first.tm_year) + 1900;
    return year >= 1 && year <= 9999;
}

QString KetraTime::toRequestTimeText(KetraTimePoint time)
{
    return format(time, QLatin1Char(' '));
}

std::optional<KetraTimePoint> KetraTime::parseIso(const QString &text)
{
    // Accepts a date, then T or a space, then a time, an optional fraction of any length after '.'
    // or ',', and an optional Z or ±hh[:]mm zone. The expression is compiled once, on the first
    // call.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:[.,](\d+))?(Z|[+-]\d{2}:?\d{2})?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = match.captured(1).toInt() - 1900;
    parts.tm_mon = match.captured(2).toInt() - 1;
    parts.tm_mday = match.captured(3).toInt();
    parts.tm_hour = match.captured(4).toInt();
    parts.tm_min = match.captured(5).toInt();
    parts.tm_sec = match.captured(6).toInt();
    // The day is checked only against 31, whatever the month; a leap second of 60 is refused.
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
        parts.tm_min > 59 || parts.tm_sec > 59)
        return std::nullopt;
    // The fraction is padded or cut to six digits: "5" becomes 500000 µs, and "1234567" keeps only
    // 123456.
    const QString digits = (match.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 fraction = digits.toLongLong();

    const QString zone = match.captured(8);
    std::time_t secondsSinceEpoch = 0;
    // Without a zone the fields are local time, and tm_isdst -1 lets mktime decide whether
    // daylight saving applies.
    if (zone.isEmpty()) {
        parts.tm_isdst = -1;
        secondsSinceEpoch = std::mktime(&parts);
    } else {
        // With a zone, the fields are read as UTC and the offset is then subtracted. For example,
        // "+05:30" removes 19800 s, and "-0200" adds 7200 s.
        secondsSinceEpoch = timegm(&parts);
        if (zone != QLatin1String("Z")) {
            const QString offset = QString(zone).remove(QLatin1Char(':'));
            const int minutes = offset.mid(1, 2).toInt() * 60 + offset.mid(3, 2).toInt();
            secondsSinceEpoch -= (offset.startsWith(QLatin1Char('-')) ? -minutes : minutes) * 60;
        }
    }
    const KetraTimePoint time = KetraTimePoint(seconds(secondsSinceEpoch)) + microseconds(fraction);
    // Four digits may still name year 0, and a zone may move the time out of
    // the years 1 to 9999 in local time: toIso could not write such a time
    // back, so it is not read either.
    if (!isWritable(time))
        return std::nullopt;
    return time;
}

qint64 KetraTime::toEpochMilliseconds(KetraTimePoint time)
{
    // Flooring moves toward the earlier instant, so -1500 µs gives -2 ms rather than -1.
    return std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
}

} // namespace ketra_owner

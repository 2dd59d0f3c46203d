#pragma once

// Times of the request inspector: local date-times with microseconds, as the
// inspector's records store and show them. QDateTime keeps milliseconds only,
// so the records hold system_clock times and these write and read them.

#include <QString>

#include <chrono>
#include <optional>

namespace ketra_owner {

using KetraTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

class KetraTime {
public:
    static KetraTimePoint now();

    // "2024-05-01T13:04:07.123" or, when the microseconds are not zero,
    // "2024-05-01T13:04:07.123456": local time, no zone designator.
    static QString toIso(KetraTimePoint time);
    // True when the local year lies in 1 to 9999: only such a time has the
    // four-digit year that parseIso reads back.
    static bool isWritable(KetraTimePoint time);
    // "2024-05-01 13:04:07.123" or "2024-05-01 13:04:07.123456": the text by
    // which the inspector names and deletes a record.
    static QString toRequestTimeText(KetraTimePoint time);
    // An ISO 8601 date-time: date, "T" or a blank, hours, minutes, seconds and
    // an optional fraction (digits after the sixth are dropped); local time
    // unless it ends in "Z" (UTC) or an offset "+hh:mm"/"-hh:mm". None when
    // the text is not such a date-time, or when the time is not writable (its
    // local year is not 1 to 9999), so that what reads also writes back.
    static std::optional<KetraTimePoint> parseIso(const QString &text);

    // Milliseconds since the Unix epoch.
    static qint64 toEpochMilliseconds(KetraTimePoint time);
};

} // namespace ketra_owner

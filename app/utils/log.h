#pragma once

// Log: the library's logging facade.
//  - i/d/network write only while the stored switch `record_log` is on (read
//    at every call from the registry's store; a switch that cannot be read,
//    or no store, counts as off);
//  - e always writes (the stack trace is not written);
//  - _log writes the message unchanged to the platform debug log (stderr here,
//    OutputDebugString on Windows) and, while the switch is on, appends it to
//    the in-memory history that the developer tools show.
// The facade adds no prefix; callers compose "[Component] 文本". Logging never
// throws. Main thread only.

#include <QDateTime>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

// A bounded in-memory list of written lines (oldest dropped first).
class LogHistory {
public:
    struct Entry {
        QDateTime time;
        QString level;
        QString message;
    };

    static constexpr int kCapacity = 2000;

    void append(const QString &level, const QString &message);
    std::vector<Entry> entries() const;
    int size() const { return static_cast<int>(_entries.size()); }
    void clear() { _entries.clear(); }

private:
    std::deque<Entry> _entries;
};

class Log {
public:
    static void i(const QString &message);
    static void d(const QString &message);
    static void network(const QString &message);
    static void e(const QString &message, const QString &stackTrace = {});
    static void _log(const QString &message);

    static LogHistory &history();

    // Where _log writes; null puts the platform debug log back. Gives the
    // previous sink (null for the platform debug log).
    using Sink = std::function<void(const QString &)>;
    static Sink setDebugSink(Sink sink);

    // The switch as the facade reads it.
    static bool recordEnabled() noexcept;

    // A flag as log lines write it.
    static QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
};

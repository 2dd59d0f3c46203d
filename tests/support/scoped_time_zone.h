#pragma once

// The machine's zone (TZ) for a scope, the previous one back at its end.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class ScopedTimeZone {
public:
    // A zone name ("Asia/Shanghai") or a POSIX rule ("<+01>-1": an hour east of UTC).
    explicit ScopedTimeZone(const char *zone) : _previous(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (_had)
            qputenv("TZ", _previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray _previous;
    bool _had;
};

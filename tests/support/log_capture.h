#pragma once

// The application log's lines, collected while the capture lives; the previous
// sink answers again when it ends.

#include "utils/log.h"

#include <QString>
#include <QStringList>

struct LogCapture {
    QStringList lines;
    Log::Sink previous;

    LogCapture()
    {
        previous = Log::setDebugSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { Log::setDebugSink(std::move(previous)); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    bool has(const QString &line) const { return lines.contains(line); }
    // Lines that start with `prefix`.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    bool hasStartingWith(const QString &prefix) const { return count(prefix) > 0; }
    bool anyContains(const QString &part) const
    {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
};

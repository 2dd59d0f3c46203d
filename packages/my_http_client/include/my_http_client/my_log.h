#pragma once

// MYLog: the error lines of the in-house packages. They go to the platform's
// developer log whatever the application's log switch says; a failure to write
// is swallowed and the stack trace is not written.

#include <QString>

#include <functional>

class MYLog {
public:
    static void e(const QString &message, const QString &stackTrace = {});

    // Where lines go; null puts the developer log back. Gives the previous sink.
    using Sink = std::function<void(const QString &)>;
    static Sink setSink(Sink sink);
};

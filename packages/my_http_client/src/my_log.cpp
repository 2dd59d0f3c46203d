/*
 * Sends error log lines to one process-wide sink when one is installed, else to qWarning; the
 * stack trace is ignored.
 */
#include "my_http_client/my_log.h"

#include <QDebug>

namespace {

MYLog::Sink &installedSink()
{
    static MYLog::Sink sink;
    return sink;
}

} // namespace

void MYLog::e(const QString &message, const QString &stackTrace)
{
    Q_UNUSED(stackTrace);
    // Exceptions from the sink or the warning are swallowed, so logging never throws.
    try {
        if (const Sink &sink = installedSink())
            sink(message);
        else
            qWarning().noquote() << message;
    } catch (...) {
    }
}

MYLog::Sink MYLog::setSink(Sink sink)
{
    Sink previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}

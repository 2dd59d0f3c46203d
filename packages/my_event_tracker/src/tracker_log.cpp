/*
 * Event-tracker log hooks: ordinary messages are discarded, while errors go to the HTTP package's
 * error log.
 */
#include "my_event_tracker/tracker_log.h"

#include "my_http_client/my_log.h"

void toLog(const QString &tag, const QString &text)
{
    // Both arguments are ignored, so nothing reaches any log.
    Q_UNUSED(tag);
    Q_UNUSED(text);
}

void toLogError(const QString &tag, const QString &text)
{
    // An error is written as one line, e.g. tag "upload" and text "failed" give "upload: failed".
    MYLog::e(tag + QStringLiteral(": ") + text);
}

#pragma once

// EventSdkTestAccess drives the event gate's own steps: the tracker's hooks
// and the replay of the pending queue.

#include "event/event_sdk.h"

class EventSdkTestAccess {
public:
    static QString eventReportUrl() { return EventSdk::_eventReportUrl(); }
    static bool isRetryableDomainFailure(qint64 code) { return EventSdk::_isRetryableDomainFailure(code); }
    static QCoro::Task<bool> handleRetryableFailure(QString url, qint64 code)
    {
        return EventSdk::_handleRetryableFailure(std::move(url), code);
    }
    static void flushPendingEvents() { EventSdk::_flushPendingEvents(); }
};

#pragma once

// ApiNotices: what the service API client and the bootstrap report to the
// shell, which decides what the user sees.
//  - deviceLimitReached: the service turned this device into a guest because
//    the account is signed in on too many devices (a running boost is stopped
//    and the user cleared by then). The shell shows the logout notice.
//
// The composition root holds the process's one (instance() forwards to it
// while callers move). Main thread only.

#include <QObject>

class ApiNotices : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    static ApiNotices &instance();

signals:
    void deviceLimitReached();
};

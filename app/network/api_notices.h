#pragma once

// ApiNotices: what the service API client and the bootstrap report to the
// shell, which decides what the user sees.
//  - deviceLimitReached: the service turned this device into a guest because
//    the account is signed in on too many devices (a running boost is stopped
//    and the user cleared by then). The shell shows the logout notice.
//
// One process-wide instance. Main thread only.

#include <QObject>

class ApiNotices : public QObject {
    Q_OBJECT

public:
    static ApiNotices &instance();

signals:
    void deviceLimitReached();

private:
    ApiNotices() = default;
};

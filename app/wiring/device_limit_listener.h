#pragma once

// DeviceLimitListener: the client's answer to the service's device limit.
// signOut() (the DeviceLimitSignOut the token stage and the bootstrap await
// before they go on as a guest) stops a connected boost, then clears the
// user (the registry's UserSession); listen() shows the logout notice
// (DeviceLimitNotice) on every deviceLimitReached of the notices it is given.
// Main thread only.

#include "core/seams/device_limit.h"

#include <QObject>

class ApiNotices;
class BoostControl;

class DeviceLimitListener final : public DeviceLimitSignOut {
public:
    explicit DeviceLimitListener(BoostControl &boost) : _boost(boost) {}

    QCoro::Task<> signOut() override;
    // Shows the notice on each report of `notices` while `context` lives.
    void listen(ApiNotices &notices, QObject *context);

private:
    BoostControl &_boost;
};

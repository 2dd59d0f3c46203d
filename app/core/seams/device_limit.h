#pragma once

// DeviceLimitSignOut: the end of this device's signed-in use after the service
// signed it out for too many devices (the token stage's 4022, the bootstrap's
// 4014): a connected boost stops first, then the signed-in user is cleared; a
// step that fails is logged and the next one runs. Its caller then goes on as
// a guest and reports ApiNotices::deviceLimitReached. The composition root's
// device-limit listener. None: nothing stops and nothing is cleared.

#include <QCoroTask>

class DeviceLimitSignOut {
public:
    virtual ~DeviceLimitSignOut() = default;
    virtual QCoro::Task<> signOut() = 0;
};

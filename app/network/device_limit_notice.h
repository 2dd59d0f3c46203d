#pragma once

// DeviceLimitNotice: the "账号登出" notice of the device limit, the same on
// every path that meets the limit (the API client's code 4022, the
// bootstrap's code 4014): the usage event "multi_device_logout_popup_view",
// the awaited dialog, the event "multi_device_logout_popup_click" with the
// action ("login" after "立即登录", else "cancel"), and a login after
// "立即登录". Without a dialog layer nothing is shown and no event is
// reported; a dialog that fails is logged and counts as closed without a
// login.
//
// The dialog, usage events and the login entry are reached through ApiHooks.

#include <QCoroTask>

class DeviceLimitNotice {
public:
    static QCoro::Task<> show();
};

#pragma once

// DeviceLimitNotice: what the user sees after the service turned this device
// into a guest because the account is signed in on too many devices. The
// shell shows it on ApiNotices::deviceLimitReached.
//
// Reports "multi_device_logout_popup_view", awaits the dialog "账号登出" ("当前
// 账号同时登录设备已达上限，当前设备将切换至游客模式。", "我知道了" and "立即登录",
// no close button, a back request leaves it open), then reports
// "multi_device_logout_popup_click" with {"action": "login"} after "立即登录"
// (and starts a login through LoginEntry with its defaults), else {"action":
// "cancel"}. Events go through the registry's EventReporter. A dialog that
// fails counts as closed without a choice.

#include "common/dialog/common_dialog.h"

#include <QCoroTask>

#include <functional>

class DeviceLimitNotice {
public:
    // Shows the awaited dialog (CommonDialog::showSyncBaseDialog unless given).
    using DialogRunner =
        std::function<QCoro::Task<DialogDismissArea>(QString confirmText, QString title, SyncDialogOptions options)>;

    static QCoro::Task<> show(DialogRunner runner = {});
};

/*
 * Shows the device-limit logout dialog through the given runner, or
 * CommonDialog::showSyncBaseDialog, reporting a view event before it and a click event after it.
 * The result starts as other, so a runner that throws a std::exception is logged and treated as no
 * choice. Only the cancel button, labelled "立即登录", counts as login. That reports "login" and
 * starts a login through LoginEntry when the registry has one.
 */
#include "common/dialog/device_limit_notice.h"

#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/login_entry.h"
#include "core/seams/usage_events.h"
#include "utils/log.h"
#include "vrel_async/errors.h"

#include <nlohmann/json.hpp>

QCoro::Task<> DeviceLimitNotice::show(DialogRunner runner)
{
    if (!runner)
        runner = &CommonDialog::showSyncBaseDialog;
    reportEvent(EventConst::multiDeviceLogoutPopupView);
    SyncDialogOptions options;
    options.content = QStringLiteral("当前账号同时登录设备已达上限，当前设备将切换至游客模式。");
    options.cancelString = QStringLiteral("立即登录");
    options.showCloseButton = false;
    options.backType = OverlayDialog::Back::block;
    DialogDismissArea result = DialogDismissArea::other;
    try {
        // Only std::exception is caught here. Any other exception type leaves the coroutine before
        // either click event is reported.
        result = co_await runner(QStringLiteral("我知道了"), QStringLiteral("账号登出"), std::move(options));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceLimitNotice] 登出弹窗失败: ") + vrel::async::describeError(e));
    }
    const bool login = result == DialogDismissArea::cancelButton;
    reportEvent(EventConst::multiDeviceLogoutPopupClick,
                nlohmann::ordered_json{{"action", login ? "login" : "cancel"}});
    if (login) {
        if (LoginEntry *entry = DependencyRegistry::instance().find<LoginEntry>())
            entry->startLogin(QString());
    }
}

/*
 * Shows the device-limit logout dialog through the dialog hook. It reports the view and click
 * events through the usage-event hook, and starts a login when the button labelled as cancel is
 * chosen.
 */
#include "network/device_limit_notice.h"

#include "event/event_const.h"
#include "network/api_hooks.h"
#include "utils/async/errors.h"
#include "utils/log.h"

using Json = nlohmann::ordered_json;

namespace {

void reportEvent(const EventPair &event, std::optional<Json> params = std::nullopt)
{
    // The report function is copied; an empty hook drops the event without a word.
    auto report = ApiHooks::eventSdk().report;
    if (report)
        report(event.first, event.second, std::move(params));
}

} // namespace

QCoro::Task<> DeviceLimitNotice::show()
{
    // The hook is copied before the await, so an install() while the dialog is open does not touch
    // the function being awaited.
    const CommonDialogHook dialogs = ApiHooks::commonDialog();
    if (!dialogs.showSyncBaseDialog)
        co_return;
    reportEvent(EventConst::multiDeviceLogoutPopupView);
    CommonDialogHook::SyncDialog dialog;
    dialog.title = QStringLiteral("账号登出");
    dialog.content = QStringLiteral("当前账号同时登录设备已达上限，当前设备将切换至游客模式。");
    dialog.confirmString = QStringLiteral("我知道了");
    dialog.cancelString = QStringLiteral("立即登录");
    dialog.showCloseButton = false;
    dialog.backBlocked = true;
    // Starts as other, so a thrown dialog counts as a close without a login.
    auto result = CommonDialogHook::DismissArea::other;
    try {
        result = co_await dialogs.showSyncBaseDialog(dialog);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceLimitNotice] 登出弹窗失败: ") + vrel::async::describeError(e));
    }
    // The login action sits on the cancel button, so only cancelButton means login; confirm, mask
    // and every other close report cancel.
    const bool login = result == CommonDialogHook::DismissArea::cancelButton;
    reportEvent(EventConst::multiDeviceLogoutPopupClick, Json{{"action", login ? "login" : "cancel"}});
    if (login) {
        if (auto startLogin = ApiHooks::loginManager().startLogin)
            startLogin();
    }
}

/*
 * Asks the user about the network before work that needs it. The two public checks await the
 * detector first and show a dialog only on a bad verdict, so a healthy network answers at once
 * with no prompt. Any dialog answer other than retrying ends in false.
 */
#include "features_shared/boost/network_prompts.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "core/seams/support_pages.h"
#include "utils/log.h"
#include "vpn/network_detector_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <functional>

QCoro::Task<bool> NetworkPrompts::isNoNetwork(QString errorMsg)
{
    const bool none = co_await NetworkDetectorUtils::isNoNetwork();
    // A present network answers false at once, without a prompt.
    if (!none)
        co_return false;
    // Giving up on the prompt answers false.
    const std::function<QCoro::Task<bool>()> giveUp = []() -> QCoro::Task<bool> { co_return false; };
    // The same question once more (no further prompt once the flag's try is used).
    const std::function<QCoro::Task<bool>()> retry = [] { return isNoNetwork(); };
    // A retry's own prompt, if one is shown, carries the default message, not `errorMsg`.
    const bool answer = co_await CommonDialogErrorRetry::showRetry<bool>(giveUp, kNoNetworkFlag, retry, errorMsg);
    co_return answer;
}

QCoro::Task<bool> NetworkPrompts::vpnConnectCheck(Lookup<SupportPages> pages)
{
    using Check = NetworkDetectorUtils::ConnectCheck;
    const Check check = co_await NetworkDetectorUtils::connectCheck();
    if (check == Check::vpnConflict) {
        co_await _showVpnConflictDialog(pages);
        co_return false;
    }
    if (check == Check::noNetwork) {
        CommonDialog::SyncDialogOptions options;
        options.cancelString = QStringLiteral("取消");
        const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
            QStringLiteral("重试"), QStringLiteral("网络不可用，请检查您的网络设置"), std::move(options));
        // Only the "重试" button goes on; the cancel button or any other dismissal refuses.
        if (area != DialogDismissArea::confirmButton)
            co_return false;
        // Each retry reruns the whole check, the conflict test included, with no limit on the
        // rounds.
        const bool again = co_await vpnConnectCheck(pages);
        co_return again;
    }
    co_return true;
}

QCoro::Task<> NetworkPrompts::_showVpnConflictDialog(Lookup<SupportPages> pages)
{
    // "去设置" only where this desktop has network settings to open.
    SupportPages *support = pages();
    CommonDialog::SyncDialogOptions options;
    if (support != nullptr && support->canOpenVpnSettings())
        options.cancelString = QStringLiteral("去设置");
    options.content = QStringLiteral("检测到有正在运行的加速器，请关闭正在运行的加速器后重试");
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("我知道了"), QStringLiteral("运行冲突"), std::move(options));
    // Only the cancel button, which carries "去设置" when it is offered, opens the settings.
    if (area != DialogDismissArea::cancelButton)
        co_return;
    // The desktop's network settings; where they cannot be opened, the opener says so.
    support = pages();
    if (support != nullptr) {
        // The opening is not awaited, so the dialog's task ends at once; a failure to open is only
        // logged.
        vrel::async::startDetached(support->openVpnSettings(), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[NetworkDetector] 打开VPN设置失败: ") + vrel::async::describeError(e));
        });
    }
}

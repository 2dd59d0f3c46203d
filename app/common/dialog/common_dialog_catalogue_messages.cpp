// CommonDialogCatalogue: the SMS-code help, the error prompts with their retry
// and help buttons, and the redemption success message.

#include "common/dialog/common_dialog_catalogue.h"

#include "common/dialog/widget/dialog_icon_controller.h"
#include "core/dependency_registry.h"
#include "core/seams/support_pages.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using vrel::async::describeError;

namespace {

// Help text shown as the "text" property of the AuthCodeText body, as seven numbered lines.
const QString kAuthCodeText = QStringLiteral(
    "1.请确认手机号输入正确\n2.请确认手机号为中国大陆号码\n3.请确认手机卡信号强度\n4.查看短信垃圾箱，验证码可能被拦截\n5.确保手"
    "机号未停机\n6.手机漫游时短信可能延迟约3分钟\n7.多次收不到?不要重复尝试，请联系客服协助");

} // namespace

QUrl CommonDialogCatalogue::authCodeTextBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/AuthCodeText.qml"));
}

// Fire-and-forget: nothing awaits the dialog. The cancel callback opens customer service through
// SupportPages, detached. It logs and returns when that seam is absent, and a failure to open is
// only logged.
void CommonDialogCatalogue::showAuthCode()
{
    BaseDialogOptions options;
    options.cancelPressed = [] {
        SupportPages *support = DependencyRegistry::instance().find<SupportPages>();
        if (support == nullptr) {
            Log::e(QStringLiteral("[CommonDialog] 客服入口暂不可用"));
            return;
        }
        vrel::async::startDetached(support->openCustomerService(), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[CommonDialog] 打开客服失败: ") + describeError(e));
        });
    };
    options.contentWidget = DialogContentWidget{authCodeTextBody(), {{QStringLiteral("text"), kAuthCodeText}}};
    options.textAlign = Qt::AlignLeft;
    CommonDialog::showBaseDialog(QStringLiteral("联系客服"), {}, QStringLiteral("我知道了"),
                                 QStringLiteral("收不到验证码解决办法"), std::move(options));
}

// A back request leaves the prompt open. Only the confirm button returns true, so any other way of
// closing counts as not retrying. An empty cancelText is passed through unchanged.
QCoro::Task<bool> CommonDialogCatalogue::showErrorRetryDialog(QString title, QString cancelText, QString confirmText,
                                                              QString content)
{
    SyncDialogOptions options;
    options.backType = OverlayDialog::Back::block;
    options.cancelString = cancelText;
    options.content = content;
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(confirmText, title, std::move(options));
    co_return area == DialogDismissArea::confirmButton;
}

// Only the confirm button leads to help. The method awaits openHelp, so the caller resumes after
// it. When SupportPages is absent it logs and returns.
QCoro::Task<> CommonDialogCatalogue::showErrorContactDialog(QString title)
{
    SyncDialogOptions options;
    options.backType = OverlayDialog::Back::block;
    options.cancelString = QStringLiteral("取消");
    const DialogDismissArea area =
        co_await CommonDialog::showSyncBaseDialog(QStringLiteral("查看帮助"), title, std::move(options));
    if (area != DialogDismissArea::confirmButton)
        co_return;
    SupportPages *support = DependencyRegistry::instance().find<SupportPages>();
    if (support == nullptr) {
        Log::e(QStringLiteral("[CommonDialog] 帮助页暂不可用"));
        co_return;
    }
    co_await support->openHelp();
}

// Examples: 48 hours gives 2 天, 36 gives 36 小时, and 24 gives 24 小时 because the test is strictly
// greater than 24.
CommonDialogCatalogue::Amount CommonDialogCatalogue::redemptionAmount(int hours)
{
    // Whole days only when the hours make whole days; otherwise the hours, so
    // that the message never shows less time than was granted.
    if (hours > 24 && hours % 24 == 0)
        return {hours / 24, QStringLiteral("天")};
    return {hours, QStringLiteral("小时")};
}

// Without hours the amount is left out and only the two lead phrases remain. The controller is
// listed in owned, so the dialog holds it. The result is always true once the dialog has closed.
QCoro::Task<bool> CommonDialogCatalogue::showRedemptionSuccessDialog(std::optional<int> hours)
{
    const QString lead = QStringLiteral("<span style=\"font-size:14px; color:#dadada; font-weight:600\">%1</span>");
    const QString value = QStringLiteral("<span style=\"font-size:20px; color:#30d876; font-weight:600\">%1</span>");
    QString content = lead.arg(QStringLiteral("恭喜您获得"));
    if (hours) {
        const Amount amount = redemptionAmount(*hours);
        content += value.arg(amount.amount) + value.arg(amount.unit);
    }
    content += lead.arg(QStringLiteral("加速时长"));
    auto *controller = new DialogIconController(QStringLiteral("兑换成功"), content, QStringLiteral("确认"));

    OverlayDialog dialog;
    dialog.body = CommonDialog::iconDialogBody();
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.maskDismiss = false;
    dialog.animated = false;
    dialog.owned = {controller};
    OverlayEntry *entry = OverlayService::instance().show(std::move(dialog));
    co_await entry->result();
    co_return true;
}

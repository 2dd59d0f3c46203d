/*
 * Runs the account-deletion flow in order: a start event, then a first confirmation dialog, then a
 * final one, then the deletion request. The static steps take Parts by value and capture it in the
 * dialog callbacks, so they do not depend on the object's lifetime. Every outcome closes the
 * loading dialog: a failure closes it at once, and a success closes it after kDoneDelay.
 */
#include "pages/account/account_delete_actions.h"

#include "common/dialog/common_dialog.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/boost.h"
#include "core/seams/usage_events.h"
#include "features_shared/message/message_state.h"
#include "features_shared/user/user_manager.h"
#include "pages/account/phone_handler.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kAccountDeleteActionsTag = QStringLiteral("[AccountDelete] ");

void logDeleteFailure(std::exception_ptr e)
{
    Log::e(kAccountDeleteActionsTag + vrel::async::describeError(e));
}

// Waits kDoneDelay before closing the loading dialog, showing the toast and jumping to the main
// route with JumpType::until.
QCoro::Task<> finishDeletion()
{
    co_await vrel::async::Clock::instance().sleep(AccountDeleteActions::kDoneDelay);
    CommonDialog::dismissLoading();
    showToast(QStringLiteral("账号删除中，7 天内登录可恢复"));
    Navigator::instance().jump2Page(RouteNames::main, {}, JumpType::until);
}

} // namespace

AccountDeleteActions::AccountDeleteActions(Parts parts, QObject *parent) : QObject(parent), _parts(parts) {}

// Static text, the same on every call.
QString AccountDeleteActions::termsText()
{
    return QStringLiteral(
        "删除账号前请认真阅读以下内容：\n"
        "\n"
        "1. 账号删除后，该账号将无法继续使用，账号内及与账号相关的信息均无法找回，包括：（1）无法再登录或使用该账号；"
        "（2）该账号的个人资料和历史信息（如用户名、头像等）将全部丢失；（3）该账号的全部使用记录将丢失，"
        "加速时长、优惠券、权益、订单、会员权利及其他凭证视为您自愿放弃，我们无法协助恢复。\n"
        "2. 账号删除不可撤销，账号内的个人数据将被永久删除，请在删除前自行备份需要的信息。\n"
        "3. 账号删除后，会员及超级会员权益随之终止，剩余时长不可转移，也不予退款。\n"
        "4. 账号删除后，您可以重新注册新的账号。\n"
        "5. 账号删除后，所绑定的手机号将自动解除绑定，之后可绑定到其他账号。\n"
        "6. 与第三方账号（如微信、iCloud、手机系统账号等）的绑定关系，需要您自行解除。\n"
        "7. 已开通的连续包月、连续包年等自动续费服务，需要您自行取消；未取消而产生的扣费，Vrel不承担责任。\n"
        "\n"
        "请认真阅读本《删除账号确认书》，点击“删除账号”即表示您阅读并同意本《删除账号确认书》。");
}

void AccountDeleteActions::onDeleteAccount()
{
    // The start event is reported on every click, including when there is no user or no login.
    // Only a logged-in user gets the dialog.
    reportEvent(EventConst::accountDeleteStart);
    const UserManager *user = _parts.users;
    if (user != nullptr && user->isLogin())
        _showInitialDeleteConfirmDialog(_parts);
}

void AccountDeleteActions::_showInitialDeleteConfirmDialog(Parts parts)
{
    BaseDialogOptions options;
    options.clickMaskDismiss = true;
    options.textAlign = Qt::AlignLeft;
    CommonDialog::showBaseDialog(
        QStringLiteral("取消"), [parts] { _showFinalDeleteConfirmDialog(parts); }, QStringLiteral("确认"),
        QStringLiteral("确认要删除账号吗？"), std::move(options));
}

void AccountDeleteActions::_showFinalDeleteConfirmDialog(Parts parts)
{
    BaseDialogOptions options;
    options.clickMaskDismiss = true;
    options.textAlign = Qt::AlignLeft;
    // Tapping cancel and tapping the mask report the same cancel event, because clickMask reuses
    // cancelPressed.
    options.cancelPressed = [] { reportEvent(EventConst::accountDeleteClick, Json{{"action", "cancel"}}); };
    options.clickMask = options.cancelPressed;
    CommonDialog::showBaseDialog(
        QStringLiteral("取消"), [parts] { vrel::async::startDetached(_deleteAccount(parts), &logDeleteFailure); },
        QStringLiteral("确认删除"), QStringLiteral("删除账号将不可恢复"), std::move(options));
}

QCoro::Task<> AccountDeleteActions::_deleteAccount(Parts parts)
{
    // The delete event is reported after the loading dialog appears and before the request is
    // sent.
    CommonDialog::showLoadingDialog();
    reportEvent(EventConst::accountDeleteClick, Json{{"action", "delete"}});
    bool deleted = false;
    // An exception from cancelAccount is logged and then handled like a false result.
    try {
        deleted = co_await PhoneHandler::cancelAccount(parts.users);
    } catch (...) {
        logDeleteFailure(std::current_exception());
    }
    if (!deleted) {
        CommonDialog::dismissLoading();
        showToast(QStringLiteral("账号删除失败，请联系客服"));
        co_return;
    }
    // After a successful deletion, the unread refresh, the VPN disconnect and the closing sequence
    // are each started without waiting on the others, so a slow disconnect does not hold back the
    // toast or the navigation.
    MessageState::startUnreadRefresh(parts.messages());
    BoostControl *boost = parts.boost;
    // The VPN is disconnected only when a boost control exists and is connected.
    if (boost != nullptr && boost->isConnected())
        vrel::async::startDetached(boost->disconnectVpn(false), &logDeleteFailure);
    vrel::async::startDetached(finishDeletion(), &logDeleteFailure);
}

#include "moc_account_delete_actions.cpp"

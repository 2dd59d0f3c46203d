/*
 * Sends both phone-side account requests through AccountApi on the shared HttpUtils client. The
 * unbinding's confirm button starts sendUnbindPhone detached, and any error escaping it is only
 * logged. cancelAccount awaits the deletion itself and then awaits UserManager::signOut before it
 * yields.
 */
#include "pages/account/phone_handler.h"

#include "common/dialog/common_dialog.h"
#include "common/toast_utils.h"
#include "features_shared/api/account_api.h"
#include "features_shared/user/user_manager.h"
#include "network/http_utils.h"
#include "network/log_masking.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kPhoneHandlerTag = QStringLiteral("[PhoneHandler] ");

// Builds the log text for a response body: the body is masked by maskBodyForLog and then dumped,
// and an absent body gives "null".
QString maskedData(const std::optional<Json> &data)
{
    return data ? vrel::json::dump(vrel::maskBodyForLog(*data, false)) : QStringLiteral("null");
}

// Takes the user only as a QPointer because it runs detached after the dialog's button. The
// pointer is handed to applyUnbindAnswer as it stands.
QCoro::Task<> sendUnbindPhone(QPointer<UserManager> user)
{
    const AccountApi account(HttpUtils::instance());
    const ApiResponse<Json> response = co_await account.unbind(AccountApi::Method::phone);
    // A failed unbinding only shows a toast, and the user state is left as it was.
    if (!response.isSuccess()) {
        showToast(QStringLiteral("手机号解绑失败，请重试"));
        co_return;
    }
    Log::i(kPhoneHandlerTag + QStringLiteral("解绑手机号成功: ") + maskedData(response.data));
    showToast(QStringLiteral("您已解绑该手机号"));
    co_await UserManager::applyUnbindAnswer(user, response.data, kPhoneHandlerTag);
}

} // namespace

QCoro::Task<> PhoneHandler::unBindPhone(QPointer<UserManager> user)
{
    // A null user is treated like one without WeChat bound, so the row leads to changing the
    // number.
    if (user == nullptr || !user->isBindWx()) {
        Navigator::instance().jump2Page(RouteNames::modifyPhone);
        co_return;
    }
    CommonDialog::showBaseDialog(
        QStringLiteral("我再想想"),
        [user] {
            vrel::async::startDetached(sendUnbindPhone(user), [](std::exception_ptr e) {
                Log::e(kPhoneHandlerTag + QStringLiteral("解绑手机号失败: ") + vrel::async::describeError(e));
            });
        },
        QStringLiteral("确认解绑"), QStringLiteral("解绑后 \n该手机号将无法再登录本账号"));
}

QCoro::Task<bool> PhoneHandler::cancelAccount(QPointer<UserManager> user)
{
    const AccountApi account(HttpUtils::instance());
    const ApiResponse<Json> response = co_await account.cancel();
    if (!response.isSuccess()) {
        Log::i(kPhoneHandlerTag + QStringLiteral("删除账号失败: ") + QString::number(response.code) + QLatin1Char(' ') +
               response.message);
        co_return false;
    }
    Log::i(kPhoneHandlerTag + QStringLiteral("删除账号成功: ") + maskedData(response.data));
    // The account is gone on the service's side whatever the data holds, so
    // the session here ends too; without a readable guest in the answer the
    // sign-out fetches a fresh one.
    std::optional<InitInfo> info = response.data ? InitInfo::fromJson(*response.data) : std::nullopt;
    if (!info)
        Log::e(kPhoneHandlerTag + QStringLiteral("删除账号应答无法解析，重新获取游客身份"));
    // Nothing after this turns the deletion into a failure: what the guest's
    // state or request does is logged only.
    if (user == nullptr)
        co_return true;
    // Stays false when signOut throws, so that case logs twice: once for the error and once for
    // the missing guest.
    bool guest = false;
    try {
        guest = co_await user->signOut(std::move(info));
    } catch (...) {
        Log::e(kPhoneHandlerTag + QStringLiteral("删除账号后退出登录出错: ") +
               vrel::async::describeError(std::current_exception()));
    }
    if (!guest)
        Log::i(kPhoneHandlerTag + QStringLiteral("删除账号后没有取得游客账号"));
    co_return true;
}

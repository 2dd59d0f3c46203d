/*
 * Runs WeChat sign-in and binding as one flow at a time, guarded by file-level flags, and runs
 * unbinding behind a confirmation. startLogin fetches the login page's address, shows it in the QR
 * dialog, checks the returned code and state, clears the processing flag, then launches
 * _handleLoginSuccess detached. Each start increments flowNumber, so a request that finishes late
 * clears the flag only if no newer flow has begun. The mode recorded at start decides whether the
 * code signs in or binds.
 */
#include "features_shared/login/wx_login_helper.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "features_shared/api/account_api.h"
#include "features_shared/api/we_chat_login_api.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/qr_code/qr_code_type.h"
#include "features_shared/user/user_manager.h"
#include "network/http_utils.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kWxLoginHelperTag = QStringLiteral("[WxLoginHelper] ");

// Read through processing(). It is set from a start until the dialog's result is read or a failure
// ends the flow.
bool processingFlag = false;
// Mode of the most recent started flow: true signs in, false binds to the signed-in user.
bool loginModeFlag = true;
// Counts the flows that started.
quint64 flowNumber = 0;

// The `state` query item of the login page's address (empty when it has none).
QString stateOfLoginPage(const QString &address)
{
    // An address without a state item yields empty text, which later turns off the state
    // comparison.
    const QUrlQuery query{QUrl(address)};
    return query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

QString textOf(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    // Only a string-typed value counts. A missing key or a value of another type yields empty
    // text, which startLogin treats as a failed scan.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void logError(const QString &what, std::exception_ptr e)
{
    Log::e(kWxLoginHelperTag + what + vrel::async::describeError(e));
}

QCoro::Task<> sendUnbind(QPointer<UserManager> users)
{
    const AccountApi account(HttpUtils::instance());
    // A refused answer only shows a toast and leaves the user state as it was.
    const ApiResponse<Json> response = co_await account.unbind(AccountApi::Method::weChat);
    if (!response.isSuccess()) {
        showToast(QStringLiteral("微信解绑失败，请重试"));
        co_return;
    }
    showToast(QStringLiteral("您已解绑该微信号"));
    co_await UserManager::applyUnbindAnswer(users, response.data, kWxLoginHelperTag);
}

} // namespace

bool WxLoginHelper::processing()
{
    return processingFlag;
}

bool WxLoginHelper::loginMode()
{
    return loginModeFlag;
}

QCoro::Task<> WxLoginHelper::startLogin(LoginParts parts, QString from, bool isLogin, bool isNeedClose)
{
    if (processingFlag) {
        Log::i(kWxLoginHelperTag + QStringLiteral("微信登录进行中，忽略本次调用"));
        co_return;
    }
    loginModeFlag = isLogin;
    processingFlag = true;
    // The number is taken before the first await, so any flow started later gets a higher number.
    ++flowNumber;
    CommonDialog::showLoadingDialog();
    const WeChatLoginApi weChat(HttpUtils::instance());
    const ApiResponse<Json> response = co_await weChat.loginPage();
    CommonDialog::dismissLoading();
    QString address;
    if (response.isSuccess() && response.data && response.data->is_object()) {
        // Only a string "url" field in an object answer gives an address. Any other shape falls
        // through to the failure below.
        if (auto url = response.data->find("url"); url != response.data->end() && url->is_string())
            address = QString::fromStdString(url->get<std::string>());
    }
    if (address.isEmpty()) {
        _handleLoginFailure(QStringLiteral("登录二维码获取失败，请重试"));
        co_return;
    }
    const QString expectedState = stateOfLoginPage(address);
    const std::optional<QVariant> result = co_await CommonDialogCatalogue::showQRCodeHandle(
        QStringLiteral("扫码登录"), QStringLiteral("使用微信扫一扫登录“Vrel加速器”"), address,
        QVariant::fromValue(QRCodeType::wxLogin));
    // No result means the dialog was closed. The flow ends with no toast.
    if (!result) {
        _resetProcessingState();
        co_return;
    }
    const QVariantMap map = result->toMap();
    const QString code = textOf(map, "code");
    const QString state = textOf(map, "state");
    if (code.isEmpty() || state.isEmpty()) {
        _handleLoginFailure(QStringLiteral("扫码登录失败，请重试"));
        co_return;
    }
    // An empty expected state skips the comparison, so any non-empty state passes.
    if (!expectedState.isEmpty() && state != expectedState) {
        Log::i(kWxLoginHelperTag + QStringLiteral("登录回调的 state 与登录页不一致"));
        _handleLoginFailure(QStringLiteral("扫码登录失败，请重试"));
        co_return;
    }
    // processing is cleared before the request is sent, so another start may run while this
    // request is in flight. flowNumber then decides whose end clears the flag.
    _resetProcessingState();
    vrel::async::startDetached(_handleLoginSuccess(parts, code, from, isNeedClose, state),
                               [](std::exception_ptr e) { logError(QStringLiteral("扫码结果处理失败: "), e); });
}

QCoro::Task<> WxLoginHelper::_handleLoginSuccess(LoginParts parts, QString code, QString from, bool isNeedClose,
                                                 QString state)
{
    // Read at entry so that _endFlow can tell whether a newer flow has started since.
    const quint64 flow = flowNumber;
    if (loginModeFlag) {
        const WeChatLoginApi weChat(HttpUtils::instance());
        ApiResponse<Json> response = co_await weChat.login(code, state);
        LoginManager::Callbacks callbacks;
        callbacks.onSuccess = [flow] {
            _endFlow(flow);
            CommonDialog::dismissLoading();
        };
        // The device-limit hand-off ends the flow the same way as a success.
        callbacks.onLimit = callbacks.onSuccess;
        // Every refusal or failure gets the same fixed toast. The LoginError detail is not shown.
        callbacks.onError = [flow](const LoginError &) {
            showToast(QStringLiteral("微信登录失败，请尝试其他登录方式或联系客服"));
            _endFlow(flow);
            CommonDialog::dismissLoading();
        };
        co_await LoginManager::handleLoginResult(parts, LoginType::wechat, std::move(response), isNeedClose, from,
                                                 std::move(callbacks));
        co_return;
    }

    bool failed = false;
    try {
        const AccountApi account(HttpUtils::instance());
        const ApiResponse<Json> response = co_await account.bindWeChat(code, state);
        if (response.isSuccess()) {
            // A successful answer that does not parse to InitInfo is thrown and handled by the
            // catch below.
            const std::optional<InitInfo> info = response.data ? InitInfo::fromJson(*response.data) : std::nullopt;
            if (!info)
                throw std::runtime_error("绑定应答无法解析");
            UserManager *user = parts.users;
            if (user == nullptr)
                throw std::runtime_error("用户状态不可用");
            co_await user->updateAppInfo(info);
            showToast(QStringLiteral("微信绑定成功"));
        } else {
            // A refused binding shows the server's message and does not count as a failure.
            showToast(response.message);
        }
    } catch (...) {
        logError(QStringLiteral("微信绑定失败: "), std::current_exception());
        failed = true;
    }
    // Every thrown error, from the request or from the checks above, ends in this one toast. The
    // flow end and the loading dismissal below run on every path.
    if (failed)
        showToast(QStringLiteral("微信绑定失败，请稍后重试或联系客服"));
    _endFlow(flow);
    CommonDialog::dismissLoading();
}

void WxLoginHelper::_endFlow(quint64 flow)
{
    // A stale flow's end leaves the flag as the newer flow set it.
    if (flow == flowNumber)
        _resetProcessingState();
}

void WxLoginHelper::_handleLoginFailure(const QString &message)
{
    showToast(message);
    _resetProcessingState();
    CommonDialog::dismissLoading();
}

void WxLoginHelper::_resetProcessingState()
{
    // Clearing a flag that is already clear only logs at debug level.
    if (!processingFlag) {
        Log::d(kWxLoginHelperTag + QStringLiteral("processing 已是 false"));
        return;
    }
    processingFlag = false;
}

QCoro::Task<> WxLoginHelper::unBind(QPointer<UserManager> users)
{
    // A null user pointer counts as having no phone, so the refusal toast is shown.
    const QString phone = users != nullptr ? users->userInfo().phoneNum.value_or(QString()) : QString();
    if (phone.isEmpty()) {
        showToast(QStringLiteral("为了账号安全，请至少绑定手机号或微信"));
        co_return;
    }
    // The callback given here sends the unbind request detached, so the dialog does not wait for
    // it. Its errors are only logged.
    CommonDialog::showBaseDialog(
        QStringLiteral("我再想想"),
        [users] {
            vrel::async::startDetached(sendUnbind(users),
                                       [](std::exception_ptr e) { logError(QStringLiteral("微信解绑失败: "), e); });
        },
        QStringLiteral("确认解绑"), QStringLiteral("解绑后 \n该微信将无法再登录本账号"));
}

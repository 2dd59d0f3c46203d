/*
 * Runs the login flow. startLogin gets the user's agreement, stops an active boost connection and
 * opens the pre-login page. handleLoginResult takes a server reply and then stores the login info
 * and navigates on, sends device-limit replies to the device management dialog, or reports the
 * failure. Collaborators come in as LoginParts, usually taken from the registry, and each may be
 * absent.
 */
#include "features_shared/login/login_manager.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/boost.h"
#include "core/seams/membership.h"
#include "core/seams/usage_events.h"
#include "features_shared/message/message_state.h"
#include "features_shared/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[LoginManager] ");

// Shared by every HuaweiLoginHelper call in the process, and read only through isBusy.
bool huaweiBusy = false;

// The payload as the device management screen takes it.
QVariantMap payloadMap(const InitInfo &info)
{
    // Round-trips the login info through its UTF-8 JSON text to get a variant map; a non-object
    // result gives an empty map.
    return QJsonDocument::fromJson(QByteArray::fromStdString(vrel::json::dumpUtf8(info.toJson())))
        .object()
        .toVariantMap();
}

} // namespace

LoginParts LoginParts::fromRegistry(DependencyRegistry &registry)
{
    // find gives null for a part that is not registered, and the message state is a lookup
    // resolved when it is used.
    return LoginParts{registry.find<UserManager>(), registry.find<BoostControl>(), registry.find<MembershipStore>(),
                      Lookup<MessageState>::in(registry)};
}

QCoro::Task<> LoginManager::startLogin(LoginParts parts, StartOptions options)
{
    UserManager *user = parts.users;
    // Already logged in: nothing happens, not even the agreement dialog.
    if (user != nullptr && user->isLogin())
        co_return;
    const bool agreed = co_await CommonDialogCatalogue::showAgreement();
    if (!agreed)
        co_return;
    BoostControl *boost = parts.boost;
    if (boost != nullptr && boost->isConnected()) {
        // The disconnect is not awaited; the fixed sleep gives it kStopWait before navigating, and
        // its failure is only logged.
        vrel::async::startDetached(boost->disconnectVpn(false), [](std::exception_ptr e) {
            Log::e(kTag + QStringLiteral("停止加速失败: ") + vrel::async::describeError(e));
        });
        co_await vrel::async::Clock::instance().sleep(kStopWait);
    }
    if (options.onBeforeNavigate)
        options.onBeforeNavigate();
    // keepCurrentPage pushes pre-login on top; otherwise every page below it is cleared.
    Navigator::instance().jump2Page(
        RouteNames::preLogin,
        QVariantMap{{QStringLiteral("jumpFrom"), options.jumpFrom}, {QStringLiteral("stay"), options.stay}},
        options.keepCurrentPage ? JumpType::to : JumpType::offAll);
}

QCoro::Task<> LoginManager::handleLoginResult(LoginParts parts, LoginType type, ApiResponse<Json> response,
                                              bool isNeedClose, QString jumpFrom, Callbacks callbacks)
{
    UserManager *user = parts.users;
    // Taken before updateAppInfo replaces the user, so the WeChat check below can tell whether
    // this login reused the same account.
    const QString uidBefore = user != nullptr ? user->uid() : QString();
    const std::string method = loginTypeTrackName(type).toStdString();

    if (response.isSuccess()) {
        reportEvent(EventConst::loginSuccess, Json{{"method", method}});
        QString failure;
        try {
            const std::optional<InitInfo> info =
                response.data ? InitInfo::fromJson(*response.data) : std::optional<InitInfo>();
            // A reply flagged as success but without parseable data is handled as a failure
            // through the catch below.
            if (!info)
                throw std::runtime_error("登录数据无法解析");
            if (user == nullptr)
                throw std::runtime_error("用户状态不可用");
            co_await user->updateAppInfo(info, type);
            MessageState::startUnreadRefresh(parts.messages());
            if (MembershipStore *store = parts.store)
                store->refreshSkuList();
            // Any exception in this block, from updating the user, the callbacks or navigation,
            // ends in the catch and is reported as a login failure with code -1.
            if (callbacks.onSuccess)
                callbacks.onSuccess();
            Navigator &navigator = Navigator::instance();
            const std::optional<QString> phone = info->userInfo ? info->userInfo->phoneNum : std::nullopt;
            // A WeChat login onto the same uid as before with no phone number replaces the current
            // page with phone binding.
            if (type == LoginType::wechat && info->userInfo && info->userInfo->uid.value_or(QString()) == uidBefore &&
                phone.value_or(QString()).isEmpty()) {
                navigator.jump2Page(RouteNames::bindPhone, QVariantMap{{QStringLiteral("isLogin"), true}},
                                    JumpType::off);
            } else if (!jumpFrom.isEmpty()) {
                // With a jumpFrom, one page is popped, or two when isNeedClose also closes the
                // page that led here.
                if (isNeedClose)
                    navigator.navBack();
                navigator.navBack();
            } else {
                navigator.jump2Page(RouteNames::main, {}, JumpType::until);
            }
            co_return;
        } catch (...) {
            failure = vrel::async::describeError(std::current_exception());
        }
        reportEvent(EventConst::loginFail,
                    Json{{"method", method},
                         {"error_code", -1},
                         {"error_description", (QStringLiteral("抛出异常：") + failure).toStdString()}});
        if (callbacks.onError)
            callbacks.onError(LoginError{std::nullopt, failure});
        co_return;
    }

    // These two codes go to the device-limit flow, which neither reports loginFail nor calls
    // onError.
    if (response.code == 4014 || response.code == 4022) {
        co_await _deviceLimit(std::move(response), callbacks.onLimit);
        co_return;
    }

    reportEvent(
        EventConst::loginFail,
        Json{{"method", method}, {"error_code", response.code}, {"error_description", response.message.toStdString()}});
    // Other failures show the server's message and pass the whole response to onError.
    showToast(response.message);
    if (callbacks.onError)
        callbacks.onError(LoginError{response, QString()});
}

QCoro::Task<> LoginManager::_deviceLimit(ApiResponse<Json> response, std::function<void()> onLimit)
{
    std::optional<InitInfo> info;
    if (response.data)
        info = InitInfo::fromJson(*response.data);
    // Unparseable data is only logged here; onLimit still runs, and the toast below covers the
    // missing device list.
    if (!info) {
        Log::e(QStringLiteral("_deviceLimit code=") + QString::number(response.code) +
               QStringLiteral(", InitInfo.fromJson异常: ") +
               (response.data ? QStringLiteral("无法解析") : QStringLiteral("没有数据")));
    }
    if (onLimit)
        onLimit();
    if (!info || !info->deviceList || info->deviceList->empty()) {
        showToast(QStringLiteral("登录异常，没有更多设备"));
        co_return;
    }
    reportEvent(EventConst::multiDeviceLimitPopupView);
    SyncDialogOptions options;
    options.content = QStringLiteral("该账号同时登录设备达到上限，点击设备管理退登其他设备后完成登录");
    options.cancelString = QStringLiteral("取消登录");
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("设备管理"), QStringLiteral("登录设备数量已达上限"), std::move(options));
    // Only the confirm button counts as choosing device management; any other dismissal is
    // recorded as cancel.
    const bool jump = area == DialogDismissArea::confirmButton;
    reportEvent(EventConst::multiDeviceLimitPopupClick, Json{{"action", jump ? "jump" : "cancel"}});
    if (jump) {
        Navigator::instance().jump2Page(RouteNames::deviceManagement,
                                        QVariantMap{{QStringLiteral("initInfo"), payloadMap(*info)}});
    }
}

void LoginManager::initOneKeyLoginSdk()
{
    Log::i(kTag + QStringLiteral("桌面端不提供本机号码一键登录，跳过一键登录初始化"));
}

void LoginManagerEntry::startLogin(const QString &jumpFrom)
{
    LoginManager::StartOptions options;
    options.jumpFrom = jumpFrom;
    vrel::async::startDetached(LoginManager::startLogin(_parts(), std::move(options)), [](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("登录入口失败: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> HuaweiLoginHelper::login(QString jumpFrom, bool isNeedClose)
{
    Q_UNUSED(jumpFrom);
    Q_UNUSED(isNeedClose);
    // With no suspension between setting and clearing the flag, isBusy reads false again once this
    // body returns.
    if (huaweiBusy) {
        Log::i(QStringLiteral("[HuaweiLoginHelper] 登录进行中，忽略本次请求"));
        co_return;
    }
    huaweiBusy = true;
    // The authorisation code exists only on the phone platform.
    Log::i(QStringLiteral("[HuaweiLoginHelper] 非 OHOS 平台，跳过华为账号登录"));
    huaweiBusy = false;
}

bool HuaweiLoginHelper::isBusy()
{
    return huaweiBusy;
}

void OneClickLoginHelper::startLogin(const QString &jumpFrom, bool isNeedClose)
{
    Q_UNUSED(jumpFrom);
    Q_UNUSED(isNeedClose);
    // Both arguments are ignored, and the user sees a toast as well as the log entry.
    Log::e(QStringLiteral("[OneClickLoginHelper] 当前平台暂不支持一键登录"));
    showToast(QStringLiteral("当前平台暂不支持一键登录"));
}

/*
 * Drives the bind-phone screen on top of PhoneCodeForm, which supplies the phone field,
 * code-button flags, send timestamp and countdown. The text callbacks update fields and recompute
 * canConfirm. tapGetCode and tapConfirm start getVerificationCode and ocConfirm as detached tasks,
 * and ocConfirm guards _bindPhone with _isBinding. Route arguments are read from a map: isLogin in
 * the constructor, isForce in onInit.
 */
#include "pages/phone/bind_phone_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "extension/string_extension.h"
#include "features_shared/api/account_api.h"
#include "features_shared/api/sms_code_api.h"
#include "features_shared/user/user_manager.h"
#include "models/init_info.h"
#include "network/http_utils.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>
#include <QTimer>

#include <optional>

using Json = nlohmann::ordered_json;
using vrel::async::Clock;

namespace {

const QString kTag = QStringLiteral("[BindPhoneController] ");

// Only a real bool true counts; a string "true" or the number 1 reads as false.
bool argumentIsTrue(const QVariantMap &arguments, const QString &key)
{
    const QVariant value = arguments.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

BindPhoneController::Parts BindPhoneController::Parts::fromRegistry(DependencyRegistry &registry)
{
    // users may be null; a bound account is then only logged as unsaved.
    return Parts{registry.find<UserManager>()};
}

BindPhoneController::BindPhoneController(Parts parts, QVariant arguments, QObject *parent)
    : PhoneCodeForm(PhoneCodeCountdown::Style::seconds, parent), _parts(parts)
{
    // Arguments that are not a map leave _arguments empty, so both flags stay false.
    if (arguments.metaType() == QMetaType::fromType<QVariantMap>())
        _arguments = arguments.toMap();
    _isLogin = argumentIsTrue(_arguments, QStringLiteral("isLogin"));
}

BindPhoneController::~BindPhoneController()
{
    // Running onClose here stops the countdown and lets pending coroutines see _closed, even if
    // the route never closed.
    onClose();
}

void BindPhoneController::onInit()
{
    _isForce = argumentIsTrue(_arguments, QStringLiteral("isForce"));
}

void BindPhoneController::onClose()
{
    _closed = true;
    _countdown.cancel();
}

void BindPhoneController::onPhoneChanged(const QString &text)
{
    Log::i(kTag + QStringLiteral("手机号输入长度: ") + QString::number(text.length()));
    setPhone(text);
    _updateCanConfirm();
}

void BindPhoneController::onCodeChanged(const QString &text)
{
    _code = text;
    Log::i(kTag + QStringLiteral("验证码输入长度: ") + QString::number(text.length()));
    _updateCanConfirm();
}

void BindPhoneController::clearPhone()
{
    setPhone(QString());
    _updateCanConfirm();
}

void BindPhoneController::_updateCanConfirm()
{
    // The base's fieldsComplete decides. canConfirmChanged fires only when the answer flips.
    const bool can = fieldsComplete();
    if (can == _canConfirm)
        return;
    _canConfirm = can;
    emit canConfirmChanged();
}

void BindPhoneController::tapGetCode()
{
    startDetachedLogged(getVerificationCode(), kTag + QStringLiteral("获取验证码失败: "));
}

QCoro::Task<bool> BindPhoneController::getVerificationCode()
{
    Log::i(kTag + QStringLiteral("点击获取验证码"));
    // The number is copied so the request uses the value at tap time, even if the field changes
    // during the await.
    const QString phone = _phone;
    if (!isPhoneNum(phone)) {
        showToast(QStringLiteral("请输入正确的手机号"));
        co_return false;
    }
    if (!_canSendCode) {
        showToast(QStringLiteral("请勿频繁获取验证码，请稍后再试"));
        co_return false;
    }
    const qint64 now = Clock::instance().epochMs();
    // Example: last stamp 10000 ms, tap at 12000 ms gives a gap of 2000, which is under 3000 and
    // is refused silently without a new stamp.
    if (now - _lastSendTime < kMinSendGapMs)
        co_return false;
    _lastSendTime = now;
    // The stamp above precedes this check, so a tap refused during the countdown still restarts
    // the gap.
    if (_countdown.isRunning()) {
        Log::i(kTag + QStringLiteral("倒计时中，忽略获取验证码"));
        co_return false;
    }
    QPointer<BindPhoneController> self(this);
    std::optional<ApiResponse<Json>> answer;
    QString failure;
    const SmsCodeApi codes(HttpUtils::instance());
    // A thrown error becomes failure text so it shares the "no answer" branch below.
    try {
        answer = co_await codes.send(phone, SmsCodeApi::Purpose::accountPhone);
    } catch (...) {
        failure = vrel::async::describeError(std::current_exception());
    }
    if (self.isNull() || _closed)
        co_return false;
    // A negative code is the client's own failure: the request did not go
    // through.
    if (!answer || answer->code < 0) {
        Log::e(kTag + QStringLiteral("获取验证码异常: ") + (answer ? answer->message : failure));
        showToast(QStringLiteral("验证码获取失败，请重试"));
        // Re-enabled and announced so the button can be tapped again after a failed request.
        _canSendCode = true;
        emit codeButtonChanged();
        co_return false;
    }
    if (!answer->isSuccess()) {
        Log::e(kTag + QStringLiteral("获取验证码失败: ") + answer->message);
        showToast(answer->message);
        _canSendCode = true;
        emit codeButtonChanged();
        co_return false;
    }
    Log::i(kTag + QStringLiteral("验证码已发送"));
    _canSendCode = false;
    _countdown.start();
    co_return true;
}

void BindPhoneController::tapConfirm()
{
    startDetachedLogged(ocConfirm(), kTag + QStringLiteral("绑定手机号失败: "));
}

QCoro::Task<> BindPhoneController::ocConfirm()
{
    if (_isBinding) {
        Log::i(kTag + QStringLiteral("手机号绑定提交中，忽略重复操作"));
        co_return;
    }
    // Checked again here even though canConfirm gates the button: the code must be exactly 6
    // characters and the number valid.
    if (_code.length() != 6 || !isPhoneNum(_phone)) {
        showToast(QStringLiteral("请输入正确的手机号和验证码"));
        co_return;
    }
    _isBinding = true;
    QPointer<BindPhoneController> self(this);
    try {
        co_await _bindPhone(_phone, _code);
    } catch (...) {
        Log::e(kTag + QStringLiteral("绑定手机号异常: ") + vrel::async::describeError(std::current_exception()));
    }
    // _isBinding is cleared only if the controller still exists; a throw from _bindPhone is logged
    // above and also reaches this reset.
    if (!self.isNull())
        _isBinding = false;
}

QCoro::Task<> BindPhoneController::_bindPhone(QString phone, QString code)
{
    QPointer<BindPhoneController> self(this);
    // Captured before the await so the account can still be saved after the screen closes.
    UserManager *const users = _parts.users;
    const AccountApi account(HttpUtils::instance());
    const ApiResponse<Json> answer = co_await account.bindPhone(phone, code);
    // Computed once after the request. The success path re-checks after updateAppInfo, which is
    // awaited too.
    const bool gone = self.isNull() || _closed;
    if (!answer.isSuccess()) {
        Log::e(kTag + QStringLiteral("绑定手机号失败: ") + answer.message);
        if (gone)
            co_return;
        if (answer.code == kPhoneBoundCode) {
            // Deferred to the next event-loop turn; the context object drops it if the controller
            // is destroyed, and _closed is checked again when it runs.
            QTimer::singleShot(0, this, [this] {
                if (!_closed)
                    startDetachedLogged(_showPhoneBoundDialog(), kTag + QStringLiteral("已绑定弹窗失败: "));
            });
        } else {
            showToast(answer.message);
        }
        co_return;
    }
    // Missing data and unparsable data both end in "操作失败".
    std::optional<InitInfo> info = answer.data ? InitInfo::fromJson(*answer.data) : std::nullopt;
    if (!info) {
        Log::e(kTag + QStringLiteral("绑定成功但用户信息无法解析"));
        if (!gone)
            showToast(QStringLiteral("操作失败"));
        co_return;
    }
    if (users != nullptr)
        co_await users->updateAppInfo(std::move(info));
    else
        Log::e(kTag + QStringLiteral("用户状态不可用，登录信息未保存"));
    Log::i(kTag + QStringLiteral("手机号绑定成功"));
    if (self.isNull() || _closed)
        co_return;
    showToast(QStringLiteral("手机号绑定成功"));
    jumpToMain();
}

QCoro::Task<> BindPhoneController::_showPhoneBoundDialog()
{
    // The code field is unfocused before the dialog takes over.
    emit unfocusRequested();
    QPointer<BindPhoneController> self(this);
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("取消");
    options.content = QStringLiteral("请核对是否输入有误\n或解绑/注销原账号释放该手机号再做绑定");
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("登录其他账号"), QStringLiteral("该手机号已绑定"), std::move(options));
    // Only the confirm button proceeds; cancel or any other dismissal ends here.
    if (self.isNull() || _closed || area != DialogDismissArea::confirmButton)
        co_return;
    jump2Page(RouteNames::settings, {}, JumpType::offAll);
}

void BindPhoneController::onUnableReceiveVerificationCode()
{
    Log::i(kTag + QStringLiteral("点击收不到验证码"));
    CommonDialogCatalogue::showAuthCode();
}

void BindPhoneController::skip()
{
    // skip does not check isLogin itself; showSkip decides whether the view offers it.
    jumpToMain();
}

#include "moc_bind_phone_controller.cpp"

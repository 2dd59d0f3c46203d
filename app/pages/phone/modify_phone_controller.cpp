/*
 * Runs the first step of a number change. onInit snapshots the signed-in user's number, the code
 * button sends an SMS code to it, and ocConfirm verifies the typed code before pushing the
 * bind-phone route. This controller owns its countdown, whose signals drive codeButtonChanged and
 * re-enable sending when it finishes. _sendingCode and _verifying keep one request of each kind in
 * flight, and onClose, also run by the destructor, sets _closed and cancels the countdown.
 */
#include "pages/phone/modify_phone_controller.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "common/toast_utils.h"
#include "extension/string_extension.h"
#include "features_shared/api/sms_code_api.h"
#include "features_shared/user/user_manager.h"
#include "network/http_utils.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

#include <functional>
#include <optional>

using Json = nlohmann::ordered_json;
using vrel::async::Clock;

namespace {

const QString kModifyPhoneControllerTag = QStringLiteral("[ModifyPhoneController] ");

// An already-finished task yielding false. It serves as the retry prompt's stop action and as the
// retry when the controller is gone.
QCoro::Task<bool> giveUp()
{
    co_return false;
}

} // namespace

ModifyPhoneController::Parts ModifyPhoneController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<UserManager>()};
}

ModifyPhoneController::ModifyPhoneController(Parts parts, QObject *parent) : QObject(parent), _parts(parts)
{
    connect(&_countdown, &PhoneCodeCountdown::changed, this, &ModifyPhoneController::codeButtonChanged);
    // Sending is re-enabled only when the countdown finishes.
    connect(&_countdown, &PhoneCodeCountdown::finished, this, [this] {
        _canSendCode = true;
        emit codeButtonChanged();
    });
}

ModifyPhoneController::~ModifyPhoneController()
{
    onClose();
}

void ModifyPhoneController::onInit()
{
    // Without users the number stays empty, so the code button only logs and "下一步" toasts the
    // login message.
    if (_parts.users != nullptr)
        _currentPhone = _parts.users->userInfo().phoneNum.value_or(QString());
    // Emitted even without users, so the view reads the masked (possibly empty) number once.
    emit currentPhoneChanged();
}

void ModifyPhoneController::onClose()
{
    _closed = true;
    _countdown.cancel();
}

QString ModifyPhoneController::maskedPhone() const
{
    return hidePhoneNum(_currentPhone);
}

void ModifyPhoneController::onCodeChanged(const QString &text)
{
    _code = text;
    Log::i(kModifyPhoneControllerTag + QStringLiteral("验证码输入长度: ") + QString::number(text.length()));
    // canConfirm depends only on the code being 6 characters long.
    const bool can = text.length() == 6;
    if (can == _canConfirm)
        return;
    _canConfirm = can;
    emit canConfirmChanged();
}

void ModifyPhoneController::tapGetCode()
{
    startDetachedLogged(getVerificationCode(), kModifyPhoneControllerTag + QStringLiteral("获取验证码失败: "));
}

QCoro::Task<bool> ModifyPhoneController::getVerificationCode()
{
    Log::i(kModifyPhoneControllerTag + QStringLiteral("点击获取验证码"));
    if (!_canSendCode)
        co_return false;
    if (!isPhoneNum(_currentPhone)) {
        Log::i(kModifyPhoneControllerTag + QStringLiteral("手机号为空，拒绝获取验证码"));
        co_return false;
    }
    // The time is read before the request but stamped only after the answer, so a failed request
    // also holds back a tap within 3 s of it.
    const qint64 now = Clock::instance().epochMs();
    if (now - _lastSendTime < kMinSendGapMs)
        co_return false;
    if (_countdown.isRunning()) {
        Log::i(kModifyPhoneControllerTag + QStringLiteral("倒计时中，忽略获取验证码"));
        co_return false;
    }
    if (_sendingCode) {
        Log::i(kModifyPhoneControllerTag + QStringLiteral("验证码请求进行中，忽略本次点击"));
        co_return false;
    }
    _sendingCode = true;
    QPointer<ModifyPhoneController> self(this);
    std::optional<ApiResponse<Json>> answer;
    QString failure;
    const SmsCodeApi codes(HttpUtils::instance());
    try {
        answer = co_await codes.send(_currentPhone, SmsCodeApi::Purpose::accountPhone);
    } catch (...) {
        failure = vrel::async::describeError(std::current_exception());
    }
    if (self.isNull())
        co_return false;
    // Cleared before the _closed check so the flags stay consistent even when the answer is
    // dropped.
    _sendingCode = false;
    _lastSendTime = now;
    if (_closed)
        co_return false;
    // A negative code is the client's own failure: the request did not go
    // through.
    if (!answer || answer->code < 0) {
        Log::e(kModifyPhoneControllerTag + QStringLiteral("获取验证码异常: ") + (answer ? answer->message : failure));
        // The prompt's result becomes this call's result, including a successful retry's true.
        co_return co_await onError();
    }
    if (!answer->isSuccess()) {
        Log::e(kModifyPhoneControllerTag + QStringLiteral("获取验证码失败: ") + answer->message);
        showToast(answer->message);
        co_return false;
    }
    Log::i(kModifyPhoneControllerTag + QStringLiteral("验证码已发送"));
    _canSendCode = false;
    _countdown.start();
    co_return true;
}

QCoro::Task<bool> ModifyPhoneController::onError()
{
    QPointer<ModifyPhoneController> self(this);
    // The retry holds a QPointer, so a prompt that outlives the controller yields false instead of
    // calling into a destroyed object.
    std::function<QCoro::Task<bool>()> retry = [self]() -> QCoro::Task<bool> {
        if (self.isNull())
            return giveUp();
        return self->getVerificationCode();
    };
    RetryOptions<bool> options;
    options.contactTitle = QStringLiteral("验证码获取失败，请联系客服");
    // One retry, after which the prompt offers the contact title.
    options.maxRetryCount = 1;
    std::function<QCoro::Task<bool>()> stop = giveUp;
    co_return co_await CommonDialogErrorRetry::showRetry<bool>(
        std::move(stop), kRetryFlag, std::move(retry), QStringLiteral("验证码获取失败，请重试"), std::move(options));
}

void ModifyPhoneController::tapConfirm()
{
    startDetachedLogged(ocConfirm(), kModifyPhoneControllerTag + QStringLiteral("验证手机号失败: "));
}

QCoro::Task<> ModifyPhoneController::ocConfirm()
{
    Log::i(kModifyPhoneControllerTag + QStringLiteral("点击下一步"));
    if (_verifying) {
        Log::i(kModifyPhoneControllerTag + QStringLiteral("验证提交中，忽略重复操作"));
        co_return;
    }
    if (!isPhoneNum(_currentPhone)) {
        showToast(QStringLiteral("登录状态异常，请重新登录"));
        co_return;
    }
    if (_code.length() != 6) {
        showToast(QStringLiteral("请输入正确的验证码"));
        co_return;
    }
    _verifying = true;
    QPointer<ModifyPhoneController> self(this);
    const SmsCodeApi codes(HttpUtils::instance());
    const ApiResponse<Json> answer = co_await codes.verify(_currentPhone, _code);
    if (self.isNull())
        co_return;
    // Cleared before the _closed check, as in the code request.
    _verifying = false;
    if (_closed)
        co_return;
    if (!answer.isSuccess()) {
        showToast(answer.message);
        co_return;
    }
    jump2Page(RouteNames::bindPhone);
}

void ModifyPhoneController::onUnableReceiveVerificationCode()
{
    Log::i(kModifyPhoneControllerTag + QStringLiteral("点击收不到验证码"));
    CommonDialogCatalogue::showAuthCode();
}

#include "moc_modify_phone_controller.cpp"

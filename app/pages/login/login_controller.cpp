/*
 * Drives the SMS login page. Text edits update the phone and code fields and recompute canLogin.
 * tapGetCode and tapLogin start coroutines detached, with any escaping error logged. onInit and
 * onClose bracket the page's life with the lifecycle observer and two timers. Both coroutines hold
 * a QPointer to the controller and check it after awaiting, and the code request also checks
 * _closed. Login answers go to LoginManager, whose callbacks clear isLoggingIn.
 */
#include "pages/login/login_controller.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "extension/string_extension.h"
#include "features_shared/api/sms_code_api.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/login/wx_login_helper.h"
#include "features_shared/user/user_manager.h"
#include "models/login_type.h"
#include "network/http_utils.h"
#include "routes/navigator.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using Json = nlohmann::ordered_json;
using vrel::async::Clock;

namespace {

const QString kTag = QStringLiteral("[LoginController] ");
// Every tap handler starts its coroutine through this, so an escaping exception is logged with
// that action's prefix.
void runDetached(QCoro::Task<> task, const QString &what)
{
    vrel::async::startDetached(std::move(task),
                               [what](std::exception_ptr e) { Log::e(kTag + what + vrel::async::describeError(e)); });
}

} // namespace

LoginController::Parts LoginController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{LoginParts::fromRegistry(registry)};
}

LoginController::LoginController(Parts parts, QVariant arguments, QObject *parent)
    : PhoneCodeForm(PhoneCodeCountdown::Style::resendAfterSeconds, parent), _parts(std::move(parts))
{
    // jumpFrom is kept only when it is a string; a missing or other-typed value leaves it empty,
    // which onInit reports as "other".
    const QVariant from = arguments.toMap().value(QStringLiteral("jumpFrom"));
    if (from.typeId() == QMetaType::QString)
        _jumpFrom = from.toString();
    // Compares the stored last login type with WeChat's display name.
    _wechatIsLastLogin =
        SPUtils::getString(QLatin1String(UserManager::kLastLoginTypeKey)) == loginTypeDisplayName(LoginType::wechat);
}

LoginController::~LoginController()
{
    // Cancels the timers even when the route never called onClose; running it twice only cancels
    // again and resets handles that are already empty.
    onClose();
}

void LoginController::onInit()
{
    // Setting the optional to false, rather than leaving it empty, is what makes showOtherMethods
    // true.
    _isWeChatInstalled = false;
    emit showOtherMethodsChanged();
    AppLifecycle::instance().addObserver(this);
    reportEvent(EventConst::viewLoginPage,
                Json{{"source", _jumpFrom.isEmpty() ? std::string("other") : _jumpFrom.toStdString()}});
    QPointer<LoginController> self(this);
    // metricsReady turns true after kMetricsDelay (1 s); until then didChangeMetrics never asks to
    // unfocus.
    _metricsTimer = Clock::instance().schedule(
        kMetricsDelay,
        [self] {
            // The timer may fire after the controller is destroyed; the QPointer turns that into a
            // no-op.
            if (!self.isNull())
                self->_metricsReady = true;
        },
        this);
}

void LoginController::onClose()
{
    _closed = true;
    _countdown.cancel();
    // Each handle is cancelled and then dropped, so a later pass sees null and skips the cancel.
    for (auto *timer : {&_metricsTimer, &_backTimer}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

void LoginController::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed && !_closed)
        Log::i(kTag + QStringLiteral("回到前台"));
}

void LoginController::onPhoneChanged(const QString &text)
{
    // Identical text returns early, so canLogin is not recomputed.
    if (text == _phone)
        return;
    setPhone(text);
    _updateCanLogin();
}

void LoginController::onCodeChanged(const QString &text)
{
    _code = text;
    _updateCanLogin();
}

void LoginController::clearPhone()
{
    setPhone(QString());
    _updateCanLogin();
}

void LoginController::_updateCanLogin()
{
    const bool can = fieldsComplete();
    // canLoginChanged is emitted only when the value actually flips.
    if (can == _canLogin)
        return;
    _canLogin = can;
    emit canLoginChanged();
}

void LoginController::tapGetCode()
{
    runDetached(getVerificationCode(), QStringLiteral("获取验证码失败: "));
}

QCoro::Task<> LoginController::getVerificationCode()
{
    reportEvent(EventConst::captchaClick, Json{{"phone_number", _phone.toStdString()}});
    // The checks run in this order, so an invalid phone gets its toast even while a countdown
    // runs.
    if (!isPhoneNum(_phone)) {
        showToast(QStringLiteral("请输入正确的手机号"));
        co_return;
    }
    if (!_canSendCode) {
        showToast(QStringLiteral("请勿频繁获取验证码，请稍后再试"));
        co_return;
    }
    const qint64 now = Clock::instance().epochMs();
    // A tap within the minimum gap of the last request returns silently, with no toast.
    if (now - _lastSendTime < kMinSendGapMs)
        co_return;
    if (_countdown.isRunning() || _sendingCode) {
        Log::i(kTag + QStringLiteral("倒计时中，忽略获取验证码"));
        co_return;
    }
    // The countdown starts and sending is blocked before the request, so a second tap during the
    // request hits the _canSendCode check.
    _startCountdown();
    _sendingCode = true;
    QPointer<LoginController> self(this);
    std::optional<ApiResponse<Json>> answer;
    QString failure;
    const SmsCodeApi codes(HttpUtils::instance());
    try {
        answer = co_await codes.send(_phone, SmsCodeApi::Purpose::login);
    } catch (...) {
        failure = vrel::async::describeError(std::current_exception());
    }
    // If the page closed during the await, _sendingCode and the countdown are left as they were.
    if (self.isNull() || _closed)
        co_return;
    _sendingCode = false;
    // _lastSendTime takes the time of the tap, not of the answer.
    _lastSendTime = now;
    // No answer means the request threw; the button is re-enabled and the contact dialog is shown.
    if (!answer) {
        Log::e(kTag + QStringLiteral("获取验证码异常: ") + failure);
        _resetCountdown();
        co_await CommonDialogErrorRetry::showErrorContactDialog(QStringLiteral("验证码获取失败，请联系客服"));
        co_return;
    }
    // On success the countdown keeps running and _canSendCode stays false; only the focus moves to
    // the code field.
    if (answer->isSuccess()) {
        emit focusCodeRequested();
        co_return;
    }
    // A refusal re-enables the button and shows the server's message.
    _resetCountdown();
    showToast(answer->message);
}

void LoginController::_startCountdown()
{
    _canSendCode = false;
    _countdown.start();
}

void LoginController::_resetCountdown()
{
    _canSendCode = true;
    _countdown.cancel();
    emit codeButtonChanged();
}

void LoginController::_setLoggingIn(bool value)
{
    if (_isLoggingIn == value)
        return;
    _isLoggingIn = value;
    emit isLoggingInChanged();
}

void LoginController::tapLogin()
{
    runDetached(login(), QStringLiteral("登录失败: "));
}

QCoro::Task<> LoginController::login()
{
    if (_isLoggingIn) {
        Log::i(kTag + QStringLiteral("登录请求进行中，忽略本次点击"));
        co_return;
    }
    // Set before validation so a second tap is ignored at once; each early return below clears it
    // again.
    _setLoggingIn(true);
    if (!isPhoneNum(_phone)) {
        showToast(QStringLiteral("请输入正确的手机号"));
        _setLoggingIn(false);
        co_return;
    }
    // Only the length is checked here, so any 6 characters pass.
    if (_code.length() != 6) {
        showToast(QStringLiteral("请输入6位验证码"));
        _setLoggingIn(false);
        co_return;
    }
    emit unfocusRequested();
    QPointer<LoginController> self(this);
    std::optional<ApiResponse<Json>> answer;
    QString failure;
    const SmsCodeApi codes(HttpUtils::instance());
    try {
        answer = co_await codes.verify(_phone, _code);
    } catch (...) {
        failure = vrel::async::describeError(std::current_exception());
    }
    if (!answer) {
        // A request that did not complete is the failure handleLoginResult
        // would report for an unreadable answer.
        answer = ApiResponse<Json>::error(-1, failure);
    }
    // The callbacks capture the QPointer, not this, because LoginManager may call them after the
    // page has closed.
    const auto clear = [self] {
        if (!self.isNull())
            self->_setLoggingIn(false);
    };
    LoginManager::Callbacks callbacks;
    callbacks.onSuccess = clear;
    callbacks.onLimit = clear;
    callbacks.onError = [self](const LoginError &error) {
        if (self.isNull())
            return;
        self->_setLoggingIn(false);
        // Only errors that are not a server response open the contact dialog.
        if (!error.isResponse())
            runDetached(CommonDialogErrorRetry::showErrorContactDialog(QStringLiteral("登录失败，请联系客服")),
                        QStringLiteral("错误弹窗失败: "));
    };
    co_await LoginManager::handleLoginResult(_parts.login, LoginType::phone, std::move(*answer), true, _jumpFrom,
                                             std::move(callbacks));
}

void LoginController::onUnableReceiveVerificationCode()
{
    reportEvent(EventConst::cannotReceiveCaptchaClick);
    CommonDialogCatalogue::showAuthCode();
}

void LoginController::onWXinLogin()
{
    runDetached(WxLoginHelper::startLogin(_parts.login, _jumpFrom, true, true), QStringLiteral("微信登录失败: "));
}

void LoginController::onBack()
{
    emit unfocusRequested();
    // With no current entry, there is nothing to close.
    const std::optional<quint64> entry = Navigator::instance().currentEntryId();
    if (!entry)
        return;
    // The entry id is captured now, so the delayed close removes this page even if another page is
    // pushed within kBackDelay.
    const quint64 id = *entry;
    _backTimer = Clock::instance().schedule(
        kBackDelay, [id] { Navigator::instance().closeEntry(id); }, this);
}

void LoginController::didChangeMetrics(qreal bottomInset)
{
    // Unfocuses only when the inset drops from positive to zero: 320 then 0 emits, while 0 then 0
    // does not.
    if (_metricsReady && _lastKeyboardInset > 0 && bottomInset == 0)
        emit unfocusRequested();
    _lastKeyboardInset = bottomInset;
}

#include "moc_login_controller.cpp"

#pragma once

// BindPhoneController ("/bindPhone" {"isLogin", "isForce"}): binds a mobile
// number to the signed-in account with an SMS code (type 2).
//
// The code button checks, in order, the phone pattern ("请输入正确的手机号"),
// whether sending is allowed ("请勿频繁获取验证码，请稍后再试"), a 3 s gap since
// the last tap that passed it (noted before the request, so a refused or
// failed request also holds the next tap back) and a running countdown. The
// countdown starts only once the service accepted the request; a refusal
// toasts the service's message, a failed request "验证码获取失败，请重试", and
// both leave the button usable.
//
// "确认" sends one bind request at a time. Success applies the answer's
// account (UserManager::updateAppInfo), toasts "手机号绑定成功" and returns to
// "/main"; an answer without a readable account toasts "操作失败" and keeps
// the screen. Code 4109 (the number belongs to another account) opens the
// "该手机号已绑定" dialog on the next turn of the event loop, whose
// "登录其他账号" opens "/settings" above "/main" alone. "跳过" (isLogin only)
// returns to "/main". Main thread only. A bind answer that arrives after the
// screen closed still applies the account, without the toast or navigation;
// other late answers change nothing.

#include "core/dependency_registry.h"
#include "features_shared/login/phone_code_form.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

class UserManager;

class BindPhoneController : public PhoneCodeForm, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the bind-phone route")
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY canConfirmChanged)
    Q_PROPERTY(bool showSkip READ showSkip CONSTANT)

public:
    static constexpr qint64 kPhoneBoundCode = 4109;

    struct Parts {
        // Where a bound account's information is saved; none: it is not.
        UserManager *users = nullptr;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit BindPhoneController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);
    ~BindPhoneController() override;

    void onInit() override;
    void onClose() override;

    bool canConfirm() const { return _canConfirm; }
    bool showSkip() const { return _isLogin; }
    bool isForce() const { return _isForce; }
    bool isBinding() const { return _isBinding; }

    Q_INVOKABLE void onPhoneChanged(const QString &text);
    Q_INVOKABLE void onCodeChanged(const QString &text);
    Q_INVOKABLE void clearPhone();
    Q_INVOKABLE void tapGetCode();
    Q_INVOKABLE void tapConfirm();
    Q_INVOKABLE void onUnableReceiveVerificationCode();
    // "跳过": back to the main tab shell.
    Q_INVOKABLE void skip();

    // True when a code was sent.
    QCoro::Task<bool> getVerificationCode();
    QCoro::Task<> ocConfirm();

signals:
    void canConfirmChanged();
    // The view takes the focus from the code field.
    void unfocusRequested();

private:
    QCoro::Task<> _bindPhone(QString phone, QString code);
    QCoro::Task<> _showPhoneBoundDialog();
    void _updateCanConfirm();

    Parts _parts;
    QVariantMap _arguments;
    bool _isLogin = false;
    bool _isForce = false;
    bool _canConfirm = false;
    bool _isBinding = false;
    bool _closed = false;
};

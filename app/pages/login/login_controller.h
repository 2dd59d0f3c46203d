#pragma once

// LoginController ("/login"): the SMS-code login. The code button checks, in
// order, the phone pattern, whether sending is allowed, a 3 s gap since the
// last request and a running countdown; the countdown starts before the
// request and reads "60s后重发" down to "1s后重发", then "获取验证码" again
// after 60 ticks of the clock; a refusal or a failure resets it. The login
// button checks the phone, then the code, and hands the answer to
// LoginManager::handleLoginResult. One code request and one login request
// at a time. Lives while its page is on the stack; answers that arrive after
// it closed change nothing.

#include "core/dependency_registry.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/login/phone_code_form.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class LoginController : public PhoneCodeForm, public RegistryLifecycle, public AppLifecycleObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the login route")
    Q_PROPERTY(bool canLogin READ canLogin NOTIFY canLoginChanged)
    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY isLoggingInChanged)
    Q_PROPERTY(bool showOtherMethods READ showOtherMethods NOTIFY showOtherMethodsChanged)
    Q_PROPERTY(bool wechatIsLastLogin READ wechatIsLastLogin CONSTANT)

public:
    static constexpr std::chrono::milliseconds kBackDelay{300};
    static constexpr std::chrono::milliseconds kMetricsDelay{1000};

    // What a login from this screen works with.
    struct Parts {
        LoginParts login;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit LoginController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);
    ~LoginController() override;

    void onInit() override;
    void onClose() override;
    void didChangeAppLifecycleState(AppLifecycleState state) override;

    QString jumpFrom() const { return _jumpFrom; }
    bool canLogin() const { return _canLogin; }
    bool isLoggingIn() const { return _isLoggingIn; }
    bool metricsReady() const { return _metricsReady; }
    bool showOtherMethods() const { return _isWeChatInstalled.has_value(); }
    bool wechatIsLastLogin() const { return _wechatIsLastLogin; }

    Q_INVOKABLE void onPhoneChanged(const QString &text);
    Q_INVOKABLE void onCodeChanged(const QString &text);
    Q_INVOKABLE void clearPhone();
    Q_INVOKABLE void tapGetCode();
    Q_INVOKABLE void tapLogin();
    Q_INVOKABLE void onUnableReceiveVerificationCode();
    Q_INVOKABLE void onWXinLogin();
    Q_INVOKABLE void onBack();
    // The window's bottom inset (the on-screen keyboard's height).
    Q_INVOKABLE void didChangeMetrics(qreal bottomInset);

    QCoro::Task<> getVerificationCode();
    QCoro::Task<> login();

signals:
    void canLoginChanged();
    void isLoggingInChanged();
    void showOtherMethodsChanged();
    // The view moves the focus to the code field / takes it from both fields.
    void focusCodeRequested();
    void unfocusRequested();

private:
    void _startCountdown();
    void _resetCountdown();
    void _setLoggingIn(bool value);
    void _updateCanLogin();

    Parts _parts;
    QString _jumpFrom;
    bool _canLogin = false;
    bool _isLoggingIn = false;
    bool _sendingCode = false;
    qreal _lastKeyboardInset = 0;
    bool _metricsReady = false;
    std::optional<bool> _isWeChatInstalled;
    bool _wechatIsLastLogin = false;
    bool _closed = false;
    std::shared_ptr<vrel::async::TimerHandle> _metricsTimer;
    std::shared_ptr<vrel::async::TimerHandle> _backTimer;
};

#pragma once

// ModifyPhoneController ("/modifyPhone"): the first step of changing the
// account's number, proving the current one with an SMS code (type 2, sent
// to the user's own number as the screen found it).
//
// The code button checks, in order, whether sending is allowed, the current
// number (none valid: a log line only), a 3 s gap since the tap of the last
// answered request and a running countdown; one request is under way at a
// time. A refusal toasts the service's message and leaves the button usable;
// a failed request offers the bounded retry prompt of flag "modifyPhone"
// ("验证码获取失败，请重试", one retry, then the contact dialog
// "验证码获取失败，请联系客服"). The countdown starts once the service accepted
// the request.
//
// "下一步" checks the number ("登录状态异常，请重新登录") and the code
// ("请输入正确的验证码"), verifies it (/s/v1/sms/verify) and on success pushes
// "/bindPhone" without arguments; one verification at a time. Main thread
// only; answers that arrive after the screen closed change nothing.

#include "core/dependency_registry.h"
#include "features_shared/login/phone_code_countdown.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

class UserManager;

class ModifyPhoneController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the change-phone route")
    Q_PROPERTY(QString maskedPhone READ maskedPhone NOTIFY currentPhoneChanged)
    Q_PROPERTY(bool canSendCode READ canSendCode NOTIFY codeButtonChanged)
    Q_PROPERTY(bool isCountingDown READ isCountingDown NOTIFY codeButtonChanged)
    Q_PROPERTY(QString codeButtonText READ codeButtonText NOTIFY codeButtonChanged)
    Q_PROPERTY(int countdownSeconds READ countdownSeconds NOTIFY codeButtonChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY canConfirmChanged)

public:
    static constexpr qint64 kMinSendGapMs = 3000;
    static inline const QString kRetryFlag = QStringLiteral("modifyPhone");

    struct Parts {
        // The signed-in user whose number is shown; none: no number.
        UserManager *users = nullptr;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit ModifyPhoneController(Parts parts, QObject *parent = nullptr);
    ~ModifyPhoneController() override;

    void onInit() override;
    void onClose() override;

    QString currentPhone() const { return _currentPhone; }
    QString maskedPhone() const;
    QString code() const { return _code; }
    bool canSendCode() const { return _canSendCode; }
    bool isCountingDown() const { return _countdown.isRunning(); }
    QString codeButtonText() const { return _countdown.label(); }
    int countdownSeconds() const { return _countdown.seconds(); }
    bool canConfirm() const { return _canConfirm; }
    qint64 lastSendTime() const { return _lastSendTime; }

    Q_INVOKABLE void onCodeChanged(const QString &text);
    Q_INVOKABLE void tapGetCode();
    Q_INVOKABLE void tapConfirm();
    Q_INVOKABLE void onUnableReceiveVerificationCode();

    // True when a code was sent.
    QCoro::Task<bool> getVerificationCode();
    // The retry prompt after a failed code request: the retry's result, or
    // false when the user gives up.
    QCoro::Task<bool> onError();
    QCoro::Task<> ocConfirm();

signals:
    void currentPhoneChanged();
    void codeButtonChanged();
    void canConfirmChanged();

private:
    Parts _parts;
    QString _currentPhone;
    QString _code;
    bool _canSendCode = true;
    bool _canConfirm = false;
    qint64 _lastSendTime = 0;
    bool _sendingCode = false;
    bool _verifying = false;
    bool _closed = false;
    PhoneCodeCountdown _countdown;
};

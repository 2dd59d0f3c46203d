#pragma once

// PreLoginController ("/preLogin"): the first screen of every login. It keeps
// where the login was asked for (the route's "jumpFrom") and the agreement
// tick; a method asks for the login agreement while the tick is off (an
// acceptance ticks it), then starts: the SMS code pushes "/login", the other
// methods start their helpers. Lives while its page is on the stack.

#include "core/dependency_registry.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/login/login_manager.h"
#include "models/login_type.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

class PreLoginController : public QObject, public RegistryLifecycle, public AppLifecycleObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the pre-login route")
    Q_PROPERTY(bool protocolAgreed READ protocolAgreed NOTIFY protocolAgreedChanged)
    Q_PROPERTY(bool phoneIsLastLogin READ phoneIsLastLogin CONSTANT)
    Q_PROPERTY(bool wechatIsLastLogin READ wechatIsLastLogin CONSTANT)

public:
    // What a login from this screen works with.
    struct Parts {
        LoginParts login;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit PreLoginController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override;
    void didChangeAppLifecycleState(AppLifecycleState state) override;

    QString jumpFrom() const { return _jumpFrom; }
    bool protocolAgreed() const { return _protocolAgreed; }
    // Whether the stored last login method is `type` (read once, at start).
    bool isLastLogin(LoginType type) const;
    bool phoneIsLastLogin() const { return isLastLogin(LoginType::phone); }
    bool wechatIsLastLogin() const { return isLastLogin(LoginType::wechat); }

    QCoro::Task<> login(LoginType type);

    // The method buttons: 1 SMS code, 2 WeChat (LoginType's order).
    Q_INVOKABLE void tapLogin(int type);
    Q_INVOKABLE void onAgreedProtocol();
    Q_INVOKABLE void onBack();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();

signals:
    void protocolAgreedChanged();

private:
    Parts _parts;
    QString _jumpFrom;
    QString _lastLoginType;
    bool _protocolAgreed = false;
    bool _closed = false;
};

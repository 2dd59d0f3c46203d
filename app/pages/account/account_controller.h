#pragma once

// AccountController ("/account"): the account's two login methods and the
// entry to account deletion. It holds no state: the rows' texts come from the
// current user of UserManager and change with it.
//  - phoneText: the masked phone number (empty when none);
//  - wechatText: the nickname while WeChat is bound (empty when none), else
//    "未关联".
//  - onPhoneClick: with a phone number, its unbinding (PhoneHandler); without
//    one, "/bindPhone".
//  - onWXin: while WeChat is bound, its unbinding; else a binding flow.
//  - onDeleteAccount: "/accountDelete".
// Lives while its page is on the stack.

#include "core/dependency_registry.h"
#include "features_shared/login/login_manager.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

class AccountController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the account route")
    Q_PROPERTY(QString phoneText READ phoneText NOTIFY userChanged)
    Q_PROPERTY(QString wechatText READ wechatText NOTIFY userChanged)

public:
    // What the rows read and a WeChat binding from here works with: the
    // user state store (missing: the rows read as a guest's), the boost, the
    // store and the message store.
    struct Parts {
        LoginParts login;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit AccountController(Parts parts, QObject *parent = nullptr);

    void onInit() override;

    QString phoneText() const;
    QString wechatText() const;

    Q_INVOKABLE void onPhoneClick();
    Q_INVOKABLE void onWXin();
    Q_INVOKABLE void onDeleteAccount();

signals:
    void userChanged();

private:
    Parts _parts;
};

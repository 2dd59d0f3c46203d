#pragma once

// RedemptionCodeController ("/redemptionCode"): a code that adds acceleration
// time to the signed-in account.
//
// requestRedemption: the input loses the focus; a blank code is not sent
// ("请输入兑换码"); a guest is sent to the login ("登录后才能兑换哦"); else the
// code (trimmed) goes to the service under the loading overlay. A refusal is
// shown slightly above the centre and reported as "redemption_fail"; the
// input stays for another try. A success refreshes the user (whatever that
// refresh answers) and then shows the time granted. The success message
// never shows less time than the answer names: the hours of the answer when
// they are a positive whole number, else no amount at all.
//
// Lives as long as its route. Main thread only; an answer that arrives after
// the screen closed still ends its overlay and shows its message.

#include "core/dependency_registry.h"
#include "features_shared/login/login_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class ServiceInit;

class RedemptionCodeController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the redemption code route")
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    // The trimmed input is not empty; it only colours the button.
    Q_PROPERTY(bool hasInput READ hasInput NOTIFY codeChanged)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)

public:
    static constexpr int kMaxLength = 20;

    struct Parts {
        // Refreshes the user after a redemption; none: no refresh.
        ServiceInit *init = nullptr;
        // Whether the user is signed in (its users; none: a guest), and
        // what a guest's login from here works with.
        LoginParts login;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit RedemptionCodeController(Parts parts, QObject *parent = nullptr);

    void onInit() override;

    QString code() const { return _code; }
    bool hasInput() const { return !_code.trimmed().isEmpty(); }
    int maxLength() const { return kMaxLength; }
    static QString note();

    // The hours a success answer's data grants: a positive whole number of
    // `hours`, else nothing (absent, null, not a whole number, not positive).
    static std::optional<int> grantedHours(const std::optional<nlohmann::ordered_json> &data);

    // Every change of the input (cut to kMaxLength characters).
    Q_INVOKABLE void onChange(const QString &text);
    // The button "兑换".
    Q_INVOKABLE void tapRedeem();
    QCoro::Task<> requestRedemption();
    // A login from "/redemptionCode" for a guest, with the time spent here.
    void handleLogin();

signals:
    void codeChanged();
    // The page takes the keyboard focus away from the input.
    void unfocusRequested();

private:
    bool _signedIn() const;

    Parts _parts;
    QString _code;
    qint64 _trackInitTime = 0;
};

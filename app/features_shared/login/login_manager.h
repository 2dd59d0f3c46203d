#pragma once

// LoginManager: the one entry to a login and the common end of every login
// request. It holds no state; several logins may run at once, and the screens
// keep one request each.
//  - startLogin: nothing when a user is signed in or consent is refused; a
//    connected boost is stopped (not awaited) and the pre-login screen opens
//    500 ms later; else it opens at once (pushed, or in place of every page
//    above "/main").
//  - handleLoginResult: code 0/200 applies the answer's InitInfo with the
//    login type, refreshes the unread messages and closes the login screens
//    (a WeChat account without a phone goes to phone binding); 4014/4022 is
//    the device-limit hand-off; any other code is a refusal with a toast.
//  - _deviceLimit: the refused answer is kept only as the argument of the
//    device management screen; the user and token held before the attempt
//    stay until that screen completes the login.
//
// A login reads only the LoginParts its caller hands it (a screen's from its
// own Parts). Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/login_entry.h"
#include "models/init_info.h"
#include "models/login_type.h"
#include "network/api_response.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

class BoostControl;
class MembershipStore;
class MessageState;
class UserManager;

// What a login works with.
struct LoginParts {
    // The user state a login signs in; none: no login is started and an
    // answer fails with "用户状态不可用".
    UserManager *users = nullptr;
    // The boost stopped before the pre-login screen opens; none: none to stop.
    BoostControl *boost = nullptr;
    // The store whose packages a login refreshes; none: no refresh.
    MembershipStore *store = nullptr;
    // The message store of "/main" whose unread totals a login refreshes,
    // asked at each use; none: no refresh.
    Lookup<MessageState> messages;

    static LoginParts fromRegistry(DependencyRegistry &registry);
};

// What onError is given: the server's refusal, or the text of a failure.
struct LoginError {
    std::optional<ApiResponse<nlohmann::ordered_json>> response;
    QString failure;

    bool isResponse() const { return response.has_value(); }
};

struct LoginStartOptions {
    QString jumpFrom;
    bool keepCurrentPage = false;
    std::function<void()> onBeforeNavigate;
    QString stay;
};

struct LoginCallbacks {
    std::function<void()> onSuccess;
    std::function<void(const LoginError &)> onError;
    std::function<void()> onLimit;
};

class LoginManager {
public:
    using Json = nlohmann::ordered_json;

    LoginManager() = delete;

    static constexpr std::chrono::milliseconds kStopWait{500};

    using StartOptions = LoginStartOptions;
    static QCoro::Task<> startLogin(LoginParts parts, StartOptions options = {});

    using Callbacks = LoginCallbacks;
    static QCoro::Task<> handleLoginResult(LoginParts parts, LoginType type, ApiResponse<Json> response,
                                           bool isNeedClose, QString jumpFrom, Callbacks callbacks = {});

    static void initOneKeyLoginSdk();

private:
    // The device-limit hand-off of a 4014/4022 answer.
    static QCoro::Task<> _deviceLimit(ApiResponse<Json> response, std::function<void()> onLimit);
};

// LoginManager as the registry's LoginEntry. The composition root makes it
// before the boost and the store exist, so it hands a way to the parts found
// at each start.
class LoginManagerEntry final : public LoginEntry {
public:
    explicit LoginManagerEntry(std::function<LoginParts()> parts) : _parts(std::move(parts)) {}
    void startLogin(const QString &jumpFrom) override;
    void initOneKeyLoginSdk() override { LoginManager::initOneKeyLoginSdk(); }

private:
    std::function<LoginParts()> _parts;
};

// Two login methods the desktop client does not offer.
class HuaweiLoginHelper {
public:
    HuaweiLoginHelper() = delete;
    // A second call while one runs only logs; the authorisation gives no code
    // here, so nothing is sent.
    static QCoro::Task<> login(QString jumpFrom, bool isNeedClose = false);
    static bool isBusy();
};

class OneClickLoginHelper {
public:
    OneClickLoginHelper() = delete;
    // A toast that the platform does not support it.
    static void startLogin(const QString &jumpFrom = QString(), bool isNeedClose = false);
};

#pragma once

// The services that the API client calls but that other parts of the library
// own. Each owner installs its hook when it starts; until then the hook is
// empty and the client does without it:
//  - UserManagerHook (the user state store): the login token, the result of a
//    token refresh, the clearing of the user. Without it no token is sent and
//    a refresh result is dropped.
//  - ServiceDomainHook (the service-domain manager): the active API origin and
//    the diagnosis that may switch it. Without it the origin is the setting
//    "api.origin" and a failed request is returned without a switch.
//  - HomeControllerHook (the home screen): whether a boost runs, and its stop.
//  - CommonDialogHook (the dialog layer): the awaited dialog of the device
//    limit.
//  - EventSdkHook (usage events) and LoginManagerHook (the login entry).
//
// Main thread only. install() gives back the hook it replaced.

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

struct UserManagerHook {
    // The login token exactly as stored; empty when none.
    std::function<QString()> token;
    // Applies the `data` of a successful /s/v1/init answer (absent when the
    // answer had none); fails when there is nothing to apply, which fails the
    // token refresh.
    std::function<QCoro::Task<>(std::optional<nlohmann::ordered_json> initInfo)> updateAppInfo;
    std::function<QCoro::Task<>()> clearAllUserData;
};

struct ServiceDomainHook {
    std::function<QString()> apiBaseUrl;
    // True when the caller should repeat its request on the (new) active
    // API origin.
    std::function<QCoro::Task<bool>(QString message, QString failedBaseUrl, std::optional<qint64> errorCode)>
        diagnoseAndSwitch;
};

struct HomeControllerHook {
    std::function<bool()> isConnected;
    std::function<QCoro::Task<>(bool showEvaluation)> disconnectVpn;
};

struct CommonDialogHook {
    // How an awaited dialog closed.
    enum class DismissArea { mask, cancelButton, confirmButton, closeButton, other };

    struct SyncDialog {
        QString title;
        QString content;
        QString confirmString;
        QString cancelString;
        bool showCloseButton = true;
        // A back request leaves the dialog open.
        bool backBlocked = false;
    };

    std::function<QCoro::Task<DismissArea>(SyncDialog dialog)> showSyncBaseDialog;
};

struct EventSdkHook {
    std::function<void(QString name, QString description, std::optional<nlohmann::ordered_json> params)> report;
};

struct LoginManagerHook {
    // LoginManager::startLogin with its defaults.
    std::function<void()> startLogin;
};

class ApiHooks {
public:
    static const UserManagerHook &userManager();
    static const ServiceDomainHook &serviceDomain();
    static const HomeControllerHook &homeController();
    static const CommonDialogHook &commonDialog();
    static const EventSdkHook &eventSdk();
    static const LoginManagerHook &loginManager();

    static UserManagerHook install(UserManagerHook hook);
    static ServiceDomainHook install(ServiceDomainHook hook);
    static HomeControllerHook install(HomeControllerHook hook);
    static CommonDialogHook install(CommonDialogHook hook);
    static EventSdkHook install(EventSdkHook hook);
    static LoginManagerHook install(LoginManagerHook hook);
};

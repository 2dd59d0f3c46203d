#pragma once

// InitSerVice: bootstraps the client with the service and keeps what holds for
// the whole process.
//  - getInitInfo: /s/v1/init gives the current user and login token (a guest
//    when no token is held) and applies them to the user state store; failed
//    answers are retried 300 ms apart; code 4014 (too many devices) stops a
//    running boost, turns this device into the guest the answer names and
//    reports ApiNotices::deviceLimitReached (the shell shows the logout
//    notice); a time-out fails with InitTimeoutError.
//  - updateUserInfo: /s/v1/user/info refreshes the user (its popups ignored).
//  - getStartupConfig: /s/v1/startup, loaded once per process into
//    startConfig, which holds the built-in default (under review) until then;
//    a new configuration's geo rule list goes to GeoFiles.
//
// The user is the registry's UserSession; the device-limit sign-out its
// DeviceLimitSignOut. The screens use the service as the seam ServiceInit.
// The composition root holds the process's one (instance() forwards to it
// while callers move); a test makes its own. Main thread only.

#include "core/seams/service_init.h"
#include "models/init_info.h"
#include "models/startup_config_model.h"
#include "network/http_utils.h"
#include "vrel_async/cancel_token.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <stdexcept>

class InitTimeoutError : public std::runtime_error {
public:
    InitTimeoutError();
};

class InitSerVice : public QObject, public ServiceInit {
    Q_OBJECT
    Q_PROPERTY(bool reviewStatus READ reviewStatus NOTIFY startConfigChanged)
    Q_PROPERTY(bool isNotReviewing READ isNotReviewing NOTIFY startConfigChanged)
    Q_PROPERTY(QString supportStaff READ supportStaff NOTIFY startConfigChanged)
    Q_PROPERTY(QString supportStaffId READ supportStaffId NOTIFY startConfigChanged)

public:
    static constexpr int kMaxRetries = 3;

    // Asks the service through `api`.
    explicit InitSerVice(HttpUtils api, QObject *parent = nullptr);

    static InitSerVice &instance();

    QCoro::Task<std::optional<InitInfo>> getInitInfo(bool isForce = false, int retryCount = 0);
    QCoro::Task<bool> getStartupConfig(std::optional<vrel::async::CancelToken> cancelToken = std::nullopt);

    const StartupConfigModel &startConfig() const { return _startConfig; }
    bool isStartupConfigLoaded() const { return _startupConfigLoaded; }
    const std::optional<InitInfo> &cachedInitInfo() const { return _cachedInitInfo; }

    bool reviewStatus() const { return _startConfig.reviewStatus; }
    bool isNotReviewing() const override { return _startConfig.isNotReviewing(); }
    // Only a loaded configuration puts the client under review.
    bool isUnderReview() const override { return _startupConfigLoaded && _startConfig.reviewStatus; }
    QString supportStaff() const { return _startConfig.supportStaff; }
    QString supportStaffId() const { return _startConfig.supportStaffId; }

    // ServiceInit.
    QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken token) override;
    const StartupConfigModel &startupConfig() const override { return _startConfig; }
    QMetaObject::Connection watchStartupConfig(QObject *context, std::function<void()> changed) override
    {
        return connect(this, &InitSerVice::startConfigChanged, context, std::move(changed));
    }
    QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool isForce, int retries) override
    {
        return getInitInfo(isForce, retries);
    }
    bool hasCachedInitInfo() const override { return _cachedInitInfo.has_value(); }
    QCoro::Task<bool> updateUserInfo() override;
    QCoro::Task<bool> refreshInitInfo() override;

signals:
    void startConfigChanged();

private:
    QCoro::Task<InitInfo> _handleMultiDevice(std::optional<nlohmann::ordered_json> data, QString message);

    HttpUtils _api;
    bool _startupConfigLoaded = false;
    StartupConfigModel _startConfig = StartupConfigModel::defConfig();
    std::optional<InitInfo> _cachedInitInfo;
};

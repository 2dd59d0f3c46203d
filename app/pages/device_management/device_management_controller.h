#pragma once

// DeviceManagementController ("/deviceManagement"): the devices on which the
// account is signed in, and signing one of the others out ("退出").
//
// Two modes, fixed when the screen opens:
//  - plain (no argument): the signed-in user's devices from the service; a
//    kick reloads the list.
//  - device-limit ({"initInfo": the JSON map of a refused login's payload}):
//    the payload's device list (the service's when it has none). The payload
//    is not the current user: the list and the kick are sent with its token,
//    and the user and token stay as they were until a kick succeeds; then
//    the kick's answer is applied as the user (UserManager::updateAppInfo,
//    no login type), the client returns to "/main" and shows "登录成功" —
//    also when the screen was left while the kick request ran.
//
// The current device (this device's uuid) is listed first, the others in
// the service's order. The FAQ's last row opens the help page, the others
// "/deviceManagement2" with their question and answer. Main thread only;
// answers that arrive after the page closed change nothing on it.

#include "core/dependency_registry.h"
#include "models/init_info.h"
#include "network/http_utils.h"
#include "pages/device_management/online_device_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <optional>
#include <vector>

class SupportPages;
class UserManager;

class DeviceManagementController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the device management route")
    // One map per device, in list order: brand (upper-cased, "未知"), model,
    // loginTime ("" when null), mobile, current.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY devicesChanged)
    // The FAQ: {question, answer} maps.
    Q_PROPERTY(QVariantList faq READ faq CONSTANT)

public:
    struct Question {
        QString question;
        QString answer;
    };
    static const std::vector<Question> &questions();

    // `arguments`: nothing, or a QVariantMap whose "initInfo" is the payload.
    // The user state store (missing: a sign-in after a device goes offline
    // is not kept) and the help page ("更多问题": logged when missing).
    struct Parts {
        UserManager *users = nullptr;
        SupportPages *support = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit DeviceManagementController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override;

    // The start: this device's uuid, then the list (from the payload, or
    // from the service without waiting for it).
    QCoro::Task<> start();
    QCoro::Task<> fetchOnlineDeviceInfoList();
    QCoro::Task<> offlineDevice(OnlineDeviceModel device);

    bool isDeviceLimitMode() const { return _deviceLimitMode; }
    const std::optional<InitInfo> &loginInfo() const { return _mLoginInfo; }
    QString uuid() const { return _mUuid; }
    bool isCurrentDevice(const OnlineDeviceModel &device) const { return device.uuid && *device.uuid == _mUuid; }
    // Empty while nothing is loaded.
    std::vector<OnlineDeviceModel> onlineDeviceInfoList() const
    {
        return _devices.value_or(std::vector<OnlineDeviceModel>{});
    }
    bool isLoaded() const { return _devices.has_value(); }

    QVariantList devices() const;
    int deviceCount() const { return _devices ? static_cast<int>(_devices->size()) : 0; }
    QVariantList faq() const;

    // "退出" on the card at `index`; ignored while a kick runs.
    Q_INVOKABLE void tapOffline(int index);
    // A tap on the FAQ row at `index`.
    Q_INVOKABLE void tapQuestion(int index);

signals:
    void devicesChanged();

private:
    Parts _parts;

    // The client of this screen's requests: the payload's token in
    // device-limit mode.
    HttpUtils _client() const;
    void _setDevices(std::optional<std::vector<OnlineDeviceModel>> devices);
    std::vector<OnlineDeviceModel> _ordered(std::vector<OnlineDeviceModel> devices) const;
    void _reloadDetached();
    QString _maskedLoginInfo() const;

    bool _deviceLimitMode = false;
    std::optional<InitInfo> _mLoginInfo;
    QString _mUuid;
    std::optional<std::vector<OnlineDeviceModel>> _devices;
    bool _kicking = false;
    bool _closed = false;
};

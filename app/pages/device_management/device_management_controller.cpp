/*
 * Drives the device management screen. The constructor reads an optional refused-login payload and
 * fixes the mode. onInit runs start(), which awaits this device's uuid and then fills the list
 * from the payload or from the service. Every list change goes through _setDevices, which puts the
 * current device first and notifies the page. tapOffline leads to offlineDevice, which asks for
 * confirmation, kicks with the mode's client and, in device-limit mode, applies the answer as the
 * new login. The coroutines recheck a QPointer and _closed after each await.
 */
#include "pages/device_management/device_management_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/toast_utils.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/user/user_manager.h"
#include "pages/device_management/device_api.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/device_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/mask.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[DeviceManagementController] ");
const QString kFailed = QStringLiteral("操作失败");

// Sets *present only for a QVariantMap with a non-null initInfo. The map is turned into compact
// JSON text so InitInfo::fromJson can parse it. A present payload with a nullopt result means the
// payload was given but did not parse.
std::optional<InitInfo> initInfoArgument(const QVariant &arguments, bool *present)
{
    *present = false;
    if (arguments.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariantMap map = arguments.toMap();
    const auto found = map.constFind(QStringLiteral("initInfo"));
    if (found == map.constEnd() || found->isNull())
        return std::nullopt;
    *present = true;
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(found->toMap())).toJson(QJsonDocument::Compact);
    const std::optional<Json> json = vrel::json::parse(text);
    return json ? InitInfo::fromJson(*json) : std::nullopt;
}

// The devices of a JSON list; nullopt (with the reason) when one is not a device.
std::optional<std::vector<OnlineDeviceModel>> readDevices(const std::vector<Json> &list, QString *error)
{
    std::vector<OnlineDeviceModel> devices;
    for (const Json &item : list) {
        std::optional<OnlineDeviceModel> device = OnlineDeviceModel::fromJson(item, error);
        // All or nothing: the first item that fails ends the whole read, and fromJson has set
        // error to name the bad key.
        if (!device)
            return std::nullopt;
        devices.push_back(std::move(*device));
    }
    return devices;
}

void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), kTag + what);
}

} // namespace

// Built once, on first use. tapQuestion indexes this list, and the last entry's "更多问题" text is
// what makes it open help instead of an answer page.
const std::vector<DeviceManagementController::Question> &DeviceManagementController::questions()
{
    static const std::vector<Question> pairs = {
        {QStringLiteral("会员账号可以在几台设备上同时使用？"),
         QStringLiteral("支持两台设备同时登录。\n您需要先给买了会员的账号使用手机号 / "
                        "微信完成注册，然后在另一台设备登录同个手机号 / 微信，就可以两台设备同时使用了。")},
        {QStringLiteral("如何管理和下线其他设备？"),
         QStringLiteral("在当前页面的设备列表中，找到您想下线的设备，点击 “退出” "
                        "并确认，即可将该设备远程下线。下线成功后，设备额度将自动释放，供新设备登录。")},
        {QStringLiteral("提示“登录设备已达上限”怎么办？"),
         QStringLiteral("由于每个账号最多支持2台设备同时登录，若超限，您可以通过以下方式解决：\n"
                        "1.在本页面的设备列表中，手动“退出”不常用的设备。\n"
                        "2.直接在其他正登录该账号的设备上，前往设置页手动退出登录该账号")},
        {QStringLiteral("更多问题  >"), QStringLiteral("更多问题  >")},
    };
    return pairs;
}

DeviceManagementController::Parts DeviceManagementController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<UserManager>(), registry.find<SupportPages>()};
}

DeviceManagementController::DeviceManagementController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(parts)
{
    bool present = false;
    _mLoginInfo = initInfoArgument(arguments, &present);
    // An unparsable payload falls back to plain mode, and the mode is set only here.
    if (present && !_mLoginInfo)
        Log::e(kTag + QStringLiteral("登录信息无法解析，按普通模式打开"));
    _deviceLimitMode = _mLoginInfo.has_value();
}

void DeviceManagementController::onInit()
{
    runDetached(start(), QStringLiteral("设备管理初始化失败: "));
}

void DeviceManagementController::onClose()
{
    _closed = true;
}

QCoro::Task<> DeviceManagementController::start()
{
    // The uuid is awaited before any list is set because _ordered compares each device's uuid with
    // it to find the current one.
    QPointer<DeviceManagementController> self(this);
    const QString uuid = co_await DeviceUtils::getUuid();
    if (self.isNull())
        co_return;
    _mUuid = uuid;
    Log::i(QStringLiteral("onInit 当前设备id mUuid=") + _mUuid);
    // A non-empty, parsable payload list is shown without asking the service. Otherwise the
    // service's list is loaded in the background, and start() returns before it arrives.
    if (_mLoginInfo && _mLoginInfo->deviceList && !_mLoginInfo->deviceList->empty()) {
        QString error;
        std::optional<std::vector<OnlineDeviceModel>> devices = readDevices(*_mLoginInfo->deviceList, &error);
        if (devices) {
            _setDevices(std::move(devices));
            co_return;
        }
        Log::e(kTag + QStringLiteral("登录信息中的设备列表无法解析: ") + error);
    }
    _reloadDetached();
}

HttpUtils DeviceManagementController::_client() const
{
    // In device-limit mode the requests carry the payload's token, or an empty one when it has
    // none, instead of the signed-in user's token.
    if (_deviceLimitMode)
        return HttpUtils::instance().withLoginToken(_mLoginInfo ? _mLoginInfo->token.value_or(QString()) : QString());
    return HttpUtils::instance();
}

void DeviceManagementController::_reloadDetached()
{
    runDetached(fetchOnlineDeviceInfoList(), QStringLiteral("获取在线设备信息列表失败: "));
}

QCoro::Task<> DeviceManagementController::fetchOnlineDeviceInfoList()
{
    QPointer<DeviceManagementController> self(this);
    const DeviceApi api(_client());
    const ApiResponse<Json> answer = co_await api.list();
    // self covers a deleted controller, and _closed covers a page that has closed but still
    // exists.
    if (self.isNull() || _closed)
        co_return;
    if (!answer.isSuccess()) {
        showToast(answer.message);
        co_return;
    }
    // Missing or null data resets the list to "nothing loaded": deviceCount is 0 and isLoaded is
    // false.
    if (!answer.data || answer.data->is_null()) {
        _setDevices(std::nullopt);
        co_return;
    }
    // The default reason is for data that is not an array. On any parse failure the shown list
    // stays as it was, and only the log tells why.
    QString error = QStringLiteral("设备列表不是数组");
    std::optional<std::vector<OnlineDeviceModel>> devices;
    if (answer.data->is_array())
        devices = readDevices(answer.data->get<std::vector<Json>>(), &error);
    if (!devices) {
        Log::e(QStringLiteral("获取在线设备信息列表 json解析失败: ") + error);
        co_return;
    }
    _setDevices(std::move(*devices));
}

// stable_partition keeps the service order inside each group: for A, B (current), C the result is
// B, A, C.
std::vector<OnlineDeviceModel> DeviceManagementController::_ordered(std::vector<OnlineDeviceModel> devices) const
{
    std::stable_partition(devices.begin(), devices.end(),
                          [this](const OnlineDeviceModel &device) { return isCurrentDevice(device); });
    return devices;
}

void DeviceManagementController::_setDevices(std::optional<std::vector<OnlineDeviceModel>> devices)
{
    if (devices)
        devices = _ordered(std::move(*devices));
    _devices = std::move(devices);
    emit devicesChanged();
}

QVariantList DeviceManagementController::devices() const
{
    QVariantList out;
    if (!_devices)
        return out;
    for (const OnlineDeviceModel &device : *_devices) {
        // loginTime cuts a 19-character updateTime to its first 10 characters, and a null one
        // becomes an empty string.
        out.append(QVariantMap{{QStringLiteral("brand"), device.brandUpperCase()},
                               {QStringLiteral("model"), device.model.value_or(QString())},
                               {QStringLiteral("loginTime"), device.getLoginTime().value_or(QString())},
                               {QStringLiteral("mobile"), device.isMobile()},
                               {QStringLiteral("current"), isCurrentDevice(device)}});
    }
    return out;
}

QVariantList DeviceManagementController::faq() const
{
    QVariantList out;
    for (const Question &pair : questions())
        out.append(QVariantMap{{QStringLiteral("question"), pair.question}, {QStringLiteral("answer"), pair.answer}});
    return out;
}

void DeviceManagementController::tapOffline(int index)
{
    // Taps while a kick runs, before a list is loaded, or out of range are dropped. The device is
    // passed by value, so later list changes do not affect the task.
    if (_kicking || !_devices || index < 0 || index >= static_cast<int>(_devices->size()))
        return;
    runDetached(offlineDevice((*_devices)[static_cast<size_t>(index)]), QStringLiteral("踢设备失败: "));
}

void DeviceManagementController::tapQuestion(int index)
{
    const std::vector<Question> &pairs = questions();
    if (index < 0 || index >= static_cast<int>(pairs.size()))
        return;
    const Question &pair = pairs[static_cast<size_t>(index)];
    if (pair.question.contains(QStringLiteral("更多问题"))) {
        if (SupportPages *support = _parts.support)
            runDetached(support->openHelp(), QStringLiteral("打开帮助页失败: "));
        else
            Log::i(kTag + QStringLiteral("帮助页不可用"));
        return;
    }
    jump2Page(RouteNames::deviceManagement2,
              QVariantMap{{QStringLiteral("title"), pair.question}, {QStringLiteral("content"), pair.answer}});
}

// The token is masked before the payload reaches the log; without a payload the text is "null".
QString DeviceManagementController::_maskedLoginInfo() const
{
    if (!_mLoginInfo)
        return QStringLiteral("null");
    Json json = _mLoginInfo->toJson();
    json["token"] = vrel::maskSecret(json["token"]).toStdString();
    return vrel::json::dump(json);
}

QCoro::Task<> DeviceManagementController::offlineDevice(OnlineDeviceModel device)
{
    Log::i(kTag + QStringLiteral("offlineDevice ") + device.toString() + QStringLiteral(" id=") +
           (device.id ? QString::number(*device.id) : QStringLiteral("null")));
    if (_deviceLimitMode)
        Log::i(kTag + QStringLiteral("offlineDevice 登录信息: ") + _maskedLoginInfo());
    // This check comes before _kicking is set, so a device without a record id does not block
    // later taps.
    if (!device.id) {
        showToast(QStringLiteral("设备id不存在"));
        co_return;
    }
    if (_kicking)
        co_return;
    // _kicking stays set through the dialog and the request, so a second tap returns early. It is
    // cleared on cancel and after the answer.
    _kicking = true;
    QPointer<DeviceManagementController> self(this);

    SyncDialogOptions options;
    options.cancelString = QStringLiteral("取消");
    options.content = QStringLiteral("将退出此设备中Vrel加速器登录的账号");
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("确认"), QStringLiteral("确认将此设备退出登录？"), std::move(options));
    const bool confirmed = area == DialogDismissArea::confirmButton;
    reportEvent(EventConst::multiDeviceExitPopupClick, Json{{"action", confirmed ? "exit" : "cancel"}});
    // The choice is reported before this check, so it counts even when the controller was deleted
    // while the dialog was open.
    if (self.isNull())
        co_return;
    if (!confirmed) {
        _kicking = false;
        co_return;
    }

    // The outcome of a kick in device-limit mode is a login: it is applied
    // also when the screen was left while the request ran.
    const bool deviceLimitMode = _deviceLimitMode;
    // Captured before the await because the controller may be gone when the answer comes.
    UserManager *const users = _parts.users;
    const DeviceApi api(_client());
    const ApiResponse<Json> answer = co_await api.kick(*device.id);
    Log::e(QStringLiteral("踢设备结果：isSuccess=") +
           (answer.isSuccess() ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("，msg=") +
           answer.message);
    if (!answer.isSuccess()) {
        reportEvent(EventConst::multiDeviceExitPopupFail,
                    Json{{"error_code", answer.code},
                         {"error_description", answer.message.toStdString()},
                         {"logged_out_id", *device.id},
                         {"logged_out_device_id", device.deviceId ? Json(device.deviceId->toStdString()) : Json()}});
    }
    if (!self.isNull())
        _kicking = false;

    // In plain mode a success reloads the list if the page is still open, and a failure shows the
    // generic message.
    if (!deviceLimitMode) {
        if (answer.isSuccess()) {
            if (!self.isNull() && !_closed)
                _reloadDetached();
            Log::i(kTag + QStringLiteral("踢设备操作成功"));
        } else {
            Log::i(kTag + QStringLiteral("踢设备操作失败"));
            showToast(kFailed);
        }
        co_return;
    }

    std::optional<InitInfo> next;
    // In device-limit mode a success counts only if its data parses as a login payload.
    if (answer.isSuccess()) {
        next = answer.data ? InitInfo::fromJson(*answer.data) : std::nullopt;
        if (!next)
            Log::e(QStringLiteral("踢设备登录失败：e=") + QStringLiteral("登录信息无法解析"));
    }
    if (!next) {
        Log::i(kTag + QStringLiteral("offlineDevice 登录失败，下线设备失败"));
        // The service's message is shown only for a failed request that has one; a success that
        // cannot be parsed shows the generic text.
        showToast(answer.isSuccess() || answer.message.isEmpty() ? kFailed : answer.message);
        co_return;
    }
    if (!self.isNull()) {
        _mLoginInfo = next;
        if (!_closed)
            _reloadDetached();
    }
    // Saving the login and going to main use only captured values, so they run even after the
    // controller is gone. Without a user store the login is not saved, but the app still goes to
    // main.
    if (users != nullptr)
        co_await users->updateAppInfo(std::move(next));
    else
        Log::e(kTag + QStringLiteral("用户状态不可用，登录信息未保存"));
    jumpToMain();
    showToast(QStringLiteral("登录成功"));
    Log::i(QStringLiteral("offlineDevice 登录流程结束，登录成功。下线一台设备，用户信息已更新"));
}

#include "moc_device_management_controller.cpp"

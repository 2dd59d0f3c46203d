// Device management: the strict device record, the screen's two modes against
// the fake service (the list, its order, the token each request carries),
// signing a device out in each mode with its dialog, events and toasts, the
// FAQ rows, and both pages offscreen.

#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_devices.h"
#include "page_views.h"
#include "pages/device_management/device_management_controller.h"
#include "pages/device_management/device_management_routes.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"
#include "utils/agreement_key.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"
#include "wiring/main_route.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

void qml_register_types_Vrel();

using Json = nlohmann::ordered_json;

namespace {

// The paths the fake service answers for the device list and for kicking a device out.
const QString kList = FakeDevices::kListPath;
const QString kKick = FakeDevices::kKickPath;
// SetUp stores this id as local_deviceId, so the controller treats the device with this uuid as
// the current one.
const char *kThisDevice = "this-device";

// A record in which every key has a type the reader accepts. The strictness cases each overwrite
// one key of it.
Json fullDevice()
{
    return Json{{"os", 2},
                {"uuid", "u-1"},
                {"id", 7},
                {"deviceId", "d-7"},
                {"brand", "Huawei"},
                {"model", "Mate 60"},
                {"updateTime", "2025-05-02 09:03:00"}};
}

} // namespace

TEST(OnlineDeviceModelTest, ReadingIsStrictAboutEachKeysType)
{
    // A null key leaves the full record as it is. The readable field says whether fromJson must
    // return a value.
    struct Case {
        const char *name;
        const char *key;
        Json value;
        bool readable;
    };
    // Null values are accepted, but a wrong JSON type is not. Even 7.0 for id is refused, so
    // integer keys must be JSON integers, not floats.
    const std::vector<Case> cases = {
        {"all present", nullptr, Json(), true},
        {"null os", "os", Json(), true},
        {"null brand", "brand", Json(), true},
        {"id as text", "id", Json("7"), false},
        {"id as fraction", "id", Json(7.0), false},
        {"os as text", "os", Json("4"), false},
        {"os as flag", "os", Json(true), false},
        {"uuid as number", "uuid", Json(1), false},
        {"deviceId as number", "deviceId", Json(1), false},
        {"brand as object", "brand", Json::object(), false},
        {"model as list", "model", Json::array(), false},
        {"updateTime as number", "updateTime", Json(20250502), false},
    };
    for (const Case &c : cases) {
        Json json = fullDevice();
        if (c.key != nullptr)
            json[c.key] = c.value;
        const std::optional<OnlineDeviceModel> device = OnlineDeviceModel::fromJson(json);
        EXPECT_EQ(device.has_value(), c.readable) << c.name;
    }

    // Absent and null keys alike give null fields; a non-object is unreadable.
    const OnlineDeviceModel empty;
    // Reading {} gives the same model as default construction, so every field is left empty.
    EXPECT_EQ(OnlineDeviceModel::fromJson(Json::object()), empty);
    Json nulls = Json::object();
    for (const char *key : {"os", "uuid", "id", "deviceId", "brand", "model", "updateTime"})
        nulls[key] = nullptr;
    EXPECT_EQ(OnlineDeviceModel::fromJson(nulls), empty);
    EXPECT_FALSE(OnlineDeviceModel::fromJson(Json::array()));
    EXPECT_FALSE(OnlineDeviceModel::fromJson(Json()));

    // toJson writes every key in order, nulls included, and reads back.
    EXPECT_EQ(empty.toJson().dump(), nulls.dump());
    const OnlineDeviceModel full = *OnlineDeviceModel::fromJson(fullDevice());
    EXPECT_EQ(full.toJson().dump(), fullDevice().dump());
    EXPECT_EQ(OnlineDeviceModel::fromJson(full.toJson()), full);
    // The text form leaves out os and uuid.
    EXPECT_EQ(full.toString(), QStringLiteral("OnlineDeviceModel{id: 7, deviceId: d-7, brand: Huawei, model: Mate 60, "
                                              "updateTime: 2025-05-02 09:03:00}"));
}

TEST(OnlineDeviceModelTest, ShownNameTimeAndKind)
{
    struct Case {
        std::optional<QString> updateTime;
        std::optional<QString> shown;
    };
    // Only the full "date time" form is cut to its date ("2025-05-02 09:03:00" becomes
    // "2025-05-02"). A date alone, a time with a fraction and an empty string come back unchanged,
    // and a null stays null.
    const std::vector<Case> times = {
        {QStringLiteral("2025-05-02 09:03:00"), QStringLiteral("2025-05-02")},
        {QStringLiteral("2025-05-02"), QStringLiteral("2025-05-02")},
        {QStringLiteral("2025-05-02 09:03:00.5"), QStringLiteral("2025-05-02 09:03:00.5")},
        {QString(), QString()},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : times) {
        OnlineDeviceModel device;
        device.updateTime = c.updateTime;
        EXPECT_EQ(device.getLoginTime(), c.shown) << c.updateTime.value_or(QStringLiteral("null")).toStdString();
    }

    OnlineDeviceModel device;
    // A null brand shows the fixed unknown label; otherwise the brand is upper-cased as a whole.
    EXPECT_EQ(device.brandUpperCase(), QStringLiteral("未知"));
    device.brand = QStringLiteral("xiaomi 14");
    EXPECT_EQ(device.brandUpperCase(), QStringLiteral("XIAOMI 14"));

    // Only os values 1, 2 and 3 count as mobile. Both 0 and a missing os count as not mobile.
    for (const auto &[os, mobile] : std::vector<std::pair<std::optional<qint64>, bool>>{
             {1, true}, {2, true}, {3, true}, {4, false}, {0, false}, {std::nullopt, false}}) {
        device.os = os;
        EXPECT_EQ(device.isMobile(), mobile) << os.value_or(-1);
    }
}

namespace {

// Builds a signed-in, non-tourist account with the given uid and token.
InitInfo account(const char *uid, const char *token)
{
    InitInfo info;
    info.userInfo = *UserInfo::fromJson(Json{{"uid", uid}, {"tourist", 0}});
    info.token = QString::fromLatin1(token);
    return info;
}

// A refused login's payload as the login hands it over: the JSON as a map.
QVariantMap refusedPayload(std::optional<Json> deviceList)
{
    // The payload always carries "refused-token". The deviceList key is added only when one is
    // given, so the case with no list and the case with an empty list stay apart.
    Json json{{"token", "refused-token"}, {"userInfo", {{"uid", "u-new"}, {"tourist", 0}}}};
    if (deviceList)
        json["deviceList"] = *deviceList;
    return QVariantMap{{QStringLiteral("initInfo"),
                        QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).object().toVariantMap()}};
}

// Counts openHelp calls so the FAQ test can check that the last row opens help. The other two
// pages do nothing.
struct CountingHelp final : SupportPages {
    int help = 0;
    QCoro::Task<> openHelp() override
    {
        ++help;
        co_return;
    }
    QCoro::Task<> openCustomerService() override { co_return; }
    QCoro::Task<bool> openVpnSettings() override { co_return false; }
};

// This device "this-device" (consent given), the signed-in user "u-old", the
// fake service with the account's devices, recorded events and toasts.
class DeviceScreenTest : public ::testing::Test {
protected:
    // The consent flag, local device id and last login type are stored before any controller
    // starts. The service must be started before its origin is read. Signing in "u-old" last gives
    // each test a user whose token the plain mode sends.
    void SetUp() override
    {
        runSync(SPUtils::setBool(kAgreementKey, true));
        runSync(SPUtils::setString(QStringLiteral("local_deviceId"), QString::fromLatin1(kThisDevice)));
        runSync(SPUtils::setString(QString::fromLatin1(UserManager::kLastLoginTypeKey), QStringLiteral("手机号登录")));
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // Only toasts that are showing are recorded. Because the connection uses context, it goes
        // away with the fixture.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        runSync(user->updateAppInfo(account("u-old", "old-token")));
    }

    static DeviceManagementController::Parts parts()
    {
        return DeviceManagementController::Parts::fromRegistry(DependencyRegistry::instance());
    }

    // A started controller with its list loaded.
    std::unique_ptr<DeviceManagementController> started(const QVariant &arguments = {})
    {
        auto controller = std::make_unique<DeviceManagementController>(parts(), arguments);
        runSync(controller->start());
        EXPECT_TRUE(waitUntil([&] { return controller->isLoaded(); }));
        return controller;
    }

    // A device with no uuid appears as "null" so that list comparisons stay readable.
    std::vector<QString> shownUuids(const DeviceManagementController &controller) const
    {
        std::vector<QString> out;
        for (const OnlineDeviceModel &device : controller.onlineDeviceInfoList())
            out.push_back(device.uuid.value_or(QStringLiteral("null")));
        return out;
    }

    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    // Built after service because it registers its routes on it; member order ensures this.
    FakeDevices devices{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    CountingHelp help;
    ScopedRegistration<SupportPages> supportPages{&help};
    QObject context;
    QStringList toasts;
};

} // namespace

TEST_F(DeviceScreenTest, StartsFromThePayloadOrTheServiceWithTheTokenOfItsMode)
{
    devices.add(FakeDevices::device(1, "other-a", "huawei"));
    devices.add(FakeDevices::device(2, kThisDevice, "pc"));
    devices.add(FakeDevices::device(3, "other-b", "apple"));
    // Devices that exist only in the refused payload, not in the service.
    const Json listed =
        Json::array({FakeDevices::device(8, "other-c", "oppo"), FakeDevices::device(9, "other-d", "vivo")});
    struct Case {
        const char *name;
        QVariant arguments;
        bool limitMode;
        std::optional<QString> token; // nullopt: no list request
        std::vector<QString> shown;
    };
    // The service holds the current device second, yet it is expected first: the current device is
    // moved to the front.
    const std::vector<QString> service3 = {QString::fromLatin1(kThisDevice), QStringLiteral("other-a"),
                                           QStringLiteral("other-b")};
    // Plain mode, with no arguments or an empty map, asks the service using the signed-in token.
    // Limit mode with a non-empty payload list shows that list and sends no request. Limit mode
    // with an empty or missing list asks the service with the refused token.
    const std::vector<Case> cases = {
        {"plain", QVariant(), false, QStringLiteral("old-token"), service3},
        {"plain, an empty map", QVariantMap(), false, QStringLiteral("old-token"), service3},
        {"limit, devices in the payload",
         refusedPayload(listed),
         true,
         std::nullopt,
         {QStringLiteral("other-c"), QStringLiteral("other-d")}},
        {"limit, an empty device list", refusedPayload(Json::array()), true, QStringLiteral("refused-token"), service3},
        {"limit, no device list", refusedPayload(std::nullopt), true, QStringLiteral("refused-token"), service3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recorded requests so each case counts only its own list request.
        service.clearReceived();
        auto controller = started(c.arguments);
        EXPECT_EQ(controller->uuid(), QString::fromLatin1(kThisDevice));
        EXPECT_EQ(controller->isDeviceLimitMode(), c.limitMode);
        const auto requests = service.received(kList);
        // An ASSERT here, so requests[0] is read only when one request exists.
        ASSERT_EQ(requests.size(), c.token ? 1u : 0u);
        if (c.token) {
            EXPECT_EQ(requests[0].authorization, *c.token);
        }
        EXPECT_EQ(shownUuids(*controller), c.shown);
        EXPECT_EQ(controller->deviceCount(), static_cast<int>(c.shown.size()));
        // Only the current device is marked, and it has no "退出".
        const QVariantList shown = controller->devices();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].toMap().value(QStringLiteral("current")).toBool(),
                      c.shown[static_cast<size_t>(i)] == QString::fromLatin1(kThisDevice));
        }
    }
    // The signed-in user was never touched.
    EXPECT_EQ(user->token(), QStringLiteral("old-token"));
    EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
}

// A failed or unreadable list leaves the shown devices alone. Only a reply with null data replaces
// the list, with an empty one.
TEST_F(DeviceScreenTest, AFailedOrUnreadableListKeepsWhatIsShown)
{
    devices.add(FakeDevices::device(1, kThisDevice, "pc"));
    auto controller = started();
    ASSERT_EQ(controller->deviceCount(), 1);
    struct Case {
        const char *name;
        ServiceReply reply;
        int count;
        std::optional<QString> toast;
    };
    // A refusal toasts the service's own message. A device with a text id or a non-list reply is
    // dropped without a toast.
    const std::vector<Case> cases = {
        {"a refusal", ServiceReply::withCode(5000, QStringLiteral("服务繁忙")), 1, QStringLiteral("服务繁忙")},
        {"a device with a text id", ServiceReply::ok(Json::array({Json{{"id", "1"}}})), 1, std::nullopt},
        {"not a list", ServiceReply::ok(Json{{"id", 1}}), 1, std::nullopt},
        {"null data: an empty list", ServiceReply::ok(Json()), 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        // Queues one reply for the next list request only.
        devices.queue(kList, {c.reply});
        runSync(controller->fetchOnlineDeviceInfoList());
        EXPECT_EQ(controller->deviceCount(), c.count);
        EXPECT_EQ(toasts, c.toast ? QStringList{*c.toast} : QStringList());
    }
}

TEST_F(DeviceScreenTest, TheKickDialogDecidesAndEveryChoiceIsReported)
{
    devices.add(FakeDevices::device(1, kThisDevice, "pc"));
    devices.add(FakeDevices::device(2, "other", "huawei", 2));
    auto controller = started();

    // A device without an id: a toast and no dialog.
    OnlineDeviceModel noId;
    runSync(controller->offlineDevice(noId));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("设备id不存在")});
    EXPECT_EQ(syncCard(), nullptr);
    EXPECT_TRUE(events.events.empty());

    struct Case {
        const char *name;
        // Captureless lambdas convert to this plain function pointer.
        void (*close)(DialogSyncBaseController *);
        const char *action;
    };
    // Dismissing the dialog by any other means is reported as a cancel. Only confirm sends a kick,
    // reported as "exit".
    const std::vector<Case> cases = {
        {"cancel", [](DialogSyncBaseController *card) { card->cancel(); }, "cancel"},
        {"closed otherwise", [](DialogSyncBaseController *) { CommonDialog::dismiss(); }, "cancel"},
        {"confirm", [](DialogSyncBaseController *card) { card->confirm(); }, "exit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        // Index 1 is the other device, because the current one is moved to the front. Pending
        // keeps the task so its completion can be awaited.
        Pending<void> kick(controller->offlineDevice(controller->onlineDeviceInfoList()[1]));
        ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
        DialogSyncBaseController *card = syncCard();
        EXPECT_EQ(card->title(), QStringLiteral("确认将此设备退出登录？"));
        EXPECT_EQ(card->content(), QStringLiteral("将退出此设备中Vrel加速器登录的账号"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("确认"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
        c.close(card);
        ASSERT_TRUE(waitUntil([&] { return kick.done(); }));
        // Waits for the card to close so the next case's dialog is not confused with this one.
        ASSERT_TRUE(waitUntil([] { return syncCard() == nullptr; }));
        EXPECT_EQ(events.paramsOf(EventConst::multiDeviceExitPopupClick.first),
                  QStringList{QString::fromStdString(Json{{"action", c.action}}.dump())});
        // Recorded kicks are never cleared in this loop, so the count stays 0 only because confirm
        // is the last case.
        EXPECT_EQ(service.received(kKick).size(), std::string(c.action) == "exit" ? 1u : 0u);
    }
    // The confirmed kick went out with the device's id, and the list is loaded
    // again.
    EXPECT_EQ(service.received(kKick)[0].plain->value("userExtId", Json()), Json(2));
    ASSERT_TRUE(waitUntil([&] { return controller->deviceCount() == 1; }));
}

namespace {

// Answers the next kick dialog with its confirm button.
void confirmNextDialog()
{
    ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
    syncCard()->confirm();
}

} // namespace

TEST_F(DeviceScreenTest, APlainKickReloadsOrSaysItFailed)
{
    devices.add(FakeDevices::device(1, kThisDevice, "pc"));
    devices.add(FakeDevices::device(2, "other", "huawei"));
    auto controller = started();
    const OnlineDeviceModel other = controller->onlineDeviceInfoList()[1];

    // A refusal: "操作失败" whatever the service said, and the failure event.
    devices.queue(kKick, {ServiceReply::withCode(4004, QStringLiteral("设备不存在"))});
    Pending<void> refused(controller->offlineDevice(other));
    confirmNextDialog();
    ASSERT_TRUE(waitUntil([&] { return refused.done(); }));
    // In plain mode, the service's message is replaced by the fixed failure text.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("操作失败")});
    // The failure event carries the service's code and message together with the kicked device's
    // id and deviceId.
    EXPECT_EQ(events.paramsOf(EventConst::multiDeviceExitPopupFail.first), QStringList{QString::fromStdString(Json{
                                                                               {"error_code", 4004},
                                                                               {"error_description", "设备不存在"},
                                                                               {"logged_out_id", 2},
                                                                               {"logged_out_device_id",
                                                                                "device-2"}}.dump())});
    // No reload after a failed kick: the only list request is the one from start.
    EXPECT_EQ(service.received(kList).size(), 1u);
    EXPECT_EQ(controller->deviceCount(), 2);

    // A success reloads the list with the user's token.
    toasts.clear();
    Pending<void> kicked(controller->offlineDevice(other));
    confirmNextDialog();
    // Waits for both the task and the reload, since the list may arrive after the task ends.
    ASSERT_TRUE(waitUntil([&] { return kicked.done() && controller->deviceCount() == 1; }));
    EXPECT_EQ(service.received(kList).size(), 2u);
    // In plain mode the kick carries the signed-in user's token.
    EXPECT_EQ(service.received(kKick).back().authorization, QStringLiteral("old-token"));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
}

// Opening main first gives the device management page a screen underneath, which the final route
// check expects to be all that remains.
TEST_F(DeviceScreenTest, ADeviceLimitKickCompletesTheRefusedLoginOnlyWithAReadableAnswer)
{
    StandInMain main;
    const Json others =
        Json::array({FakeDevices::device(1, "other-a", "huawei"), FakeDevices::device(2, "other-b", "pc")});
    devices.add(others[0]);
    devices.add(others[1]);
    jump2Page(RouteNames::main);
    jump2Page(RouteNames::deviceManagement, refusedPayload(others));
    pump();
    auto *controller = DependencyRegistry::instance().find<DeviceManagementController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->deviceCount() == 2; }));
    // The payload held the devices, so the service was never asked for the list.
    EXPECT_TRUE(service.received(kList).empty());

    struct Failure {
        const char *name;
        ServiceReply reply;
        const char *toast;
        bool failEvent;
    };
    // Only a refusal with its own message shows that message; every other failure shows the fixed
    // text. The failure event is sent only for refusals, not for unreadable answers.
    const std::vector<Failure> failures = {
        {"a refusal with a message", ServiceReply::withCode(5000, QStringLiteral("请稍后再试")), "请稍后再试", true},
        {"a refusal without one", ServiceReply::withCode(5000, QString()), "操作失败", true},
        {"no payload in the answer", ServiceReply::ok(), "操作失败", false},
        {"an unreadable payload", ServiceReply::ok(Json{{"token", 5}}), "操作失败", false},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        toasts.clear();
        events.events.clear();
        devices.queue(kKick, {f.reply});
        // Each attempt kicks the first listed device, so failures never shrink the list.
        controller->tapOffline(0);
        confirmNextDialog();
        ASSERT_TRUE(waitUntil([&] { return toasts.size() == 1; }));
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(f.toast)});
        EXPECT_EQ(events.paramsOf(EventConst::multiDeviceExitPopupFail.first).size(), f.failEvent ? 1 : 0);
        // Still on the screen; the previous user as it was.
        EXPECT_EQ(Navigator::instance().currentRoute(), RouteNames::deviceManagement);
        EXPECT_EQ(user->token(), QStringLiteral("old-token"));
        EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
        // Across failures the controller keeps the refused login, ready for the next attempt.
        EXPECT_EQ(controller->loginInfo()->token, QStringLiteral("refused-token"));
    }
    // Every kick in limit mode is sent with the refused login's token, never the signed-in one.
    for (const ServiceRequest &kick : service.received(kKick))
        EXPECT_EQ(kick.authorization, QStringLiteral("refused-token"));

    // Success: the kick's payload becomes the user, without a login type.
    toasts.clear();
    // A readable payload: the token and user that should become the signed-in account.
    devices.setKickAnswer(Json{{"token", "kicked-token"}, {"userInfo", {{"uid", "u-new"}, {"tourist", 0}}}});
    controller->tapOffline(1);
    confirmNextDialog();
    ASSERT_TRUE(waitUntil([&] { return toasts.contains(QStringLiteral("登录成功")); }));
    EXPECT_EQ(user->token(), QStringLiteral("kicked-token"));
    EXPECT_EQ(user->uid(), QStringLiteral("u-new"));
    EXPECT_TRUE(user->isLogin());
    // The stored last login type is left as SetUp wrote it.
    EXPECT_EQ(SPUtils::getString(QString::fromLatin1(UserManager::kLastLoginTypeKey)), QStringLiteral("手机号登录"));
    // Success leaves only main on the route stack.
    EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::main});
    // The fake dropped the kicked device, leaving one.
    EXPECT_EQ(devices.devices().size(), 1u);
    // The list was asked for again, with the new token.
    ASSERT_TRUE(waitUntil([&] { return service.received(kList).size() == 1; }));
    EXPECT_EQ(service.received(kList)[0].authorization, QStringLiteral("kicked-token"));
    // Lets the reload's remaining work finish before the fixture is destroyed.
    settle();
}

// One kick at a time: "退出" is ignored while the dialog is open and while
// the request runs. And the login the kick completes does not depend on the
// screen: leaving it while the request runs still ends signed in.
TEST_F(DeviceScreenTest, OneKickAtATimeAndItsLoginOutlivesTheScreen)
{
    StandInMain main;
    const Json others =
        Json::array({FakeDevices::device(1, "other-a", "huawei"), FakeDevices::device(2, "other-b", "pc")});
    devices.add(others[0]);
    devices.add(others[1]);
    devices.setKickAnswer(Json{{"token", "kicked-token"}, {"userInfo", {{"uid", "u-new"}, {"tourist", 0}}}});
    jump2Page(RouteNames::main);
    jump2Page(RouteNames::deviceManagement, refusedPayload(others));
    pump();
    // QPointer becomes null once the screen's controller is deleted, which the wait after navBack
    // relies on.
    QPointer<DeviceManagementController> controller = DependencyRegistry::instance().find<DeviceManagementController>();
    ASSERT_FALSE(controller.isNull());
    ASSERT_TRUE(waitUntil([&] { return controller->deviceCount() == 2; }));

    // Kick requests wait in the fake until released, so the request stays in flight.
    devices.hold(kKick);
    controller->tapOffline(0);
    ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
    // A second tap while the dialog is open must not open another dialog.
    controller->tapOffline(1);
    settle();
    EXPECT_EQ(openOf(OverlayEntry::Dialog).size(), 1u);
    syncCard()->confirm();
    // A waiting count of 1 means the confirmed kick has reached the service and is held there.
    ASSERT_TRUE(waitUntil([&] { return devices.waiting(kKick) == 1; }));
    // Taps while the request runs open no dialog and report no click; only the one click is
    // counted.
    controller->tapOffline(1);
    controller->tapOffline(0);
    settle();
    EXPECT_EQ(syncCard(), nullptr);
    EXPECT_EQ(events.paramsOf(EventConst::multiDeviceExitPopupClick.first).size(), 1);

    // Back to the previous screen while the request runs; the screen's
    // controller goes with it.
    navBack();
    ASSERT_TRUE(waitUntil([&] { return controller.isNull(); }));
    devices.release(kKick);
    ASSERT_TRUE(waitUntil([&] { return toasts.contains(QStringLiteral("登录成功")); }));
    EXPECT_EQ(service.received(kKick).size(), 1u);
    // The kick that went out is for device 1, the one tapped first, not the later taps.
    EXPECT_EQ(service.received(kKick)[0].plain->value("userExtId", Json()), Json(1));
    EXPECT_EQ(user->token(), QStringLiteral("kicked-token"));
    EXPECT_EQ(user->uid(), QStringLiteral("u-new"));
    EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::main});
    settle();
}

// A list answer that arrives after onClose must not mark the controller as loaded.
TEST_F(DeviceScreenTest, AnAnswerAfterThePageClosedChangesNothing)
{
    devices.add(FakeDevices::device(1, kThisDevice, "pc"));
    devices.hold(kList);
    // Built with no arguments, so in plain mode, and driven directly rather than through a route.
    DeviceManagementController controller(parts());
    runSync(controller.start());
    ASSERT_TRUE(waitUntil([&] { return devices.waiting(kList) == 1; }));
    controller.onClose();
    devices.release(kList);
    // Waits for the held request to be answered, then settles so any late handling has run before
    // the check.
    ASSERT_TRUE(waitUntil([&] { return service.received(kList).size() == 1; }));
    settle();
    EXPECT_FALSE(controller.isLoaded());
}

namespace {

// The FAQ as the screen must show it.
struct ExpectedPair {
    QString question;
    QString answer;
};
// The three question and answer pairs, in the order the screen lists them.
const ExpectedPair kFaq[] = {
    {QStringLiteral("会员账号可以在几台设备上同时使用？"),
     QStringLiteral(
         "支持两台设备同时登录。\n您需要先给买了会员的账号使用手机号 / 微信完成注册，然后在另一台设备登录同个手机号 / "
         "微信，就可以两台设备同时使用了。")},
    {QStringLiteral("如何管理和下线其他设备？"),
     QStringLiteral(
         "在当前页面的设备列表中，找到您想下线的设备，点击 “退出” 并确认，即可将该设备远程下线。下线成功后，设备额度将"
         "自动释放，供新设备登录。")},
    {QStringLiteral("提示“登录设备已达上限”怎么办？"),
     QStringLiteral(
         "由于每个账号最多支持2台设备同时登录，若超限，您可以通过以下方式解决：\n1.在本页面的设备列表中，手动“退出”不常用"
         "的设备。\n2.直接在其他正登录该账号的设备上，前往设置页手动退出登录该账号")},
};

} // namespace

TEST_F(DeviceScreenTest, TheLastQuestionOpensHelpTheOthersTheirAnswer)
{
    DeviceManagementController controller(parts());
    QStringList shownQuestions;
    for (const QVariant &row : controller.faq())
        shownQuestions << row.toMap().value(QStringLiteral("question")).toString();
    EXPECT_EQ(shownQuestions,
              (QStringList{kFaq[0].question, kFaq[1].question, kFaq[2].question, QStringLiteral("更多问题  >")}));
    // Each of the first three rows opens the answer route with its question as title and its
    // answer as content. The navigator is reset between rows so each case starts from an empty
    // stack.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        controller.tapQuestion(i);
        pump();
        EXPECT_EQ(Navigator::instance().currentRoute(), RouteNames::deviceManagement2);
        const QVariantMap arguments = Navigator::instance().currentArguments().toMap();
        EXPECT_EQ(arguments.value(QStringLiteral("title")).toString(), kFaq[i].question);
        EXPECT_EQ(arguments.value(QStringLiteral("content")).toString(), kFaq[i].answer);
        Navigator::instance().reset();
        pump();
    }
    EXPECT_EQ(help.help, 0);
    // The last row opens help and pushes no route.
    controller.tapQuestion(3);
    ASSERT_TRUE(waitUntil([&] { return help.help == 1; }));
    EXPECT_EQ(Navigator::instance().depth(), 0);
}

// ---- The pages, offscreen ----

using page_views::shownTexts;

namespace {

// Every visible item of that object name.
void collect(QQuickItem *root, const QString &name, std::vector<QQuickItem *> &out)
{
    // Stops at an invisible item, so nothing under a hidden parent is collected.
    if (root == nullptr || !root->isVisible())
        return;
    if (root->objectName() == name)
        out.push_back(root);
    for (QQuickItem *child : root->childItems())
        collect(child, name, out);
}

std::vector<QQuickItem *> visibleNamed(QQuickItem *root, const QString &name)
{
    std::vector<QQuickItem *> out;
    collect(root, name, out);
    return out;
}

} // namespace

// Inheriting the window type gives the tests open, window and navBack directly. The warning
// capture lets the last check require that nothing unexpected was logged.
class DeviceViewsTest : public DeviceScreenTest, protected page_views::RoutePageWindow {
protected:
    WarningCapture warnings;
};

TEST_F(DeviceViewsTest, TheListThePillsTheIconsAndTheAnswerPage)
{
    devices.add(FakeDevices::device(1, "other", "huawei", 2, "Mate 60", "2025-05-02 09:03:00"));
    // The current device with null brand, model and update time, so the page's placeholders can be
    // checked.
    Json bare = FakeDevices::device(2, kThisDevice, "pc");
    bare["brand"] = nullptr;
    bare["model"] = nullptr;
    bare["updateTime"] = nullptr;
    devices.add(bare);
    QQuickItem *page = open(RouteNames::deviceManagement);
    ASSERT_NE(page, nullptr);
    auto *controller = DependencyRegistry::instance().find<DeviceManagementController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->deviceCount() == 2; }));
    pump();

    const QStringList texts = shownTexts(page);
    // "未知" comes from the null brand and "HUAWEI" from upper-casing "huawei". "2025-05-02" is the
    // other device's update time cut to its date.
    for (const char *text :
         {"设备管理", "最多同时登录 ", "2", " 台设备", "已登录 2/2", "当前设备", "未知", "HUAWEI", "机型", "Mate 60",
          "上次在线", "2025-05-02", "退出", "你可能想问", "会员账号可以在几台设备上同时使用？",
          "如何管理和下线其他设备？", "提示“登录设备已达上限”怎么办？", "更多问题  >"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // The current device first, with its pill and no button; the other one
    // has the button; one mobile and one desktop icon.
    EXPECT_EQ(visibleNamed(page, QStringLiteral("currentDevice")).size(), 1u);
    EXPECT_EQ(visibleNamed(page, QStringLiteral("exitButton")).size(), 1u);
    // The pill must sit inside the first row, so the current device is listed first.
    EXPECT_EQ(
        visibleNamed(visibleNamed(page, QStringLiteral("device-0")).at(0), QStringLiteral("currentDevice")).size(), 1u);
    EXPECT_EQ(visibleNamed(page, QStringLiteral("mobileIcon")).size(), 1u);
    EXPECT_EQ(visibleNamed(page, QStringLiteral("desktopIcon")).size(), 1u);
    // Grabbing the window checks that the page actually rendered offscreen.
    EXPECT_FALSE(window.grabWindow().isNull());

    // A FAQ row opens its answer.
    controller->tapQuestion(1);
    pump();
    // Opens the answer page with the arguments the tap pushed onto the navigator.
    QQuickItem *answer = open(RouteNames::deviceManagement2, Navigator::instance().currentArguments());
    ASSERT_NE(answer, nullptr);
    const QStringList answerTexts = shownTexts(answer);
    EXPECT_TRUE(answerTexts.contains(QStringLiteral("设备管理")));
    EXPECT_TRUE(answerTexts.contains(kFaq[1].question));
    EXPECT_TRUE(answerTexts.contains(kFaq[1].answer));
    // Missing values show as empty texts.
    navBack();
    pump();
    // With no title or content, the answer page shows only its header text.
    QQuickItem *empty = open(RouteNames::deviceManagement2, QVariantMap());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(shownTexts(empty), QStringList{QStringLiteral("设备管理")});
    // Joining the unexpected warnings gives an empty string only when none were logged.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

// The login: the common end of every login request (navigation, callbacks,
// events, the phone-binding detour), the device-limit hand-off that keeps the
// previous account, the login entry with consent and a running boost, the
// pre-login screen's agreement gate, and the SMS-code screen's code requests,
// countdown and login against the fake service.

#include "core/seams/boost.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_login.h"
#include "fakes/fake_messages.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/message/message_state.h"
#include "network/api_notices.h"
#include "page_views.h"
#include "pages/login/login_controller.h"
#include "pages/login/login_routes.h"
#include "pages/login/pre_login_controller.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

void qml_register_types_Vrel();

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The stored consent flag. SetUp sets it to true, so a started login asks for consent only where a
// case sets it to false.
const QString kAgreementKey = QStringLiteral("is_agree_agreement");
// An 11-digit number starting "13", which passes the phone check. "12800000001" (second digit 2)
// and "1380000" (too short) do not.
const QString kPhone = QStringLiteral("13800000001");

// A signed-in, non-tourist account with the given uid and token. The phone is set only when one is
// passed.
InitInfo account(const char *uid, const char *token, std::optional<std::string> phone = std::nullopt)
{
    Json user{{"uid", uid}, {"tourist", 0}};
    if (phone)
        user["phoneNum"] = *phone;
    InitInfo info;
    info.userInfo = *UserInfo::fromJson(user);
    info.token = QString::fromLatin1(token);
    return info;
}

// A service answer with the given code and data. The message defaults to "success", and the last
// field is left empty.
ApiResponse<Json> answer(qint64 code, std::optional<Json> data = std::nullopt,
                         QString message = QStringLiteral("success"))
{
    return ApiResponse<Json>{code, std::move(message), std::move(data), std::nullopt};
}

// The login payload as the service sends it. With no phone given, "phoneNum" is still present but
// null, which is what the phone-binding cases rely on. "deviceList" is added only when passed.
Json payload(const char *uid, const char *token, Json phone = Json(nullptr), std::optional<Json> devices = std::nullopt)
{
    Json data{{"token", token}, {"userInfo", {{"uid", uid}, {"tourist", 0}, {"phoneNum", phone}}}};
    if (devices)
        data["deviceList"] = *devices;
    return data;
}

// Two devices. The device-limit tests expect exactly this many to reach device management.
Json twoDevices()
{
    return Json::array({FakeLogin::device(1, "dev-a", "Xiaomi", "14", "2025-05-01 10:00:00"),
                        FakeLogin::device(2, "dev-b", "Apple", "iPhone 15", "2025-05-01 11:00:00")});
}

// A stand-in route that registers nothing.
RouteDefinition stubRoute(const QString &name)
{
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/test/Stub.qml"));
    return route;
}

// Reports whatever `connected` the case sets and records each disconnect with its showEvaluation
// flag, so false is recorded as "disconnect 0".
struct FakeBoostControl final : BoostControl {
    bool connected = false;
    QStringList calls;
    bool isConnected() const override { return connected; }
    QCoro::Task<> disconnectVpn(bool showEvaluation) override
    {
        calls << QStringLiteral("disconnect %1").arg(showEvaluation);
        co_return;
    }
};

// The fake service with the bootstrap and the SMS login, the user state store
// signed in as "u-old", the navigator with the login routes and stand-ins of
// the other screens, recorded events and toasts.
class LoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Routes are registered once on the shared navigator for the whole suite. The main,
        // binding, device-management and settings screens are stubs. The pre-login and login
        // routes are the real ones, whose controllers the tests later find in the registry.
        Navigator &navigator = Navigator::instance();
        for (const QString &name :
             {RouteNames::main, RouteNames::bindPhone, RouteNames::deviceManagement, QStringLiteral("/settings")})
            navigator.addRoute(stubRoute(name));
        navigator.addRoute(preLoginRoute());
        navigator.addRoute(loginRoute());
    }

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // `context` is the receiver, so these connections end when the fixture is destroyed. A
        // toast is recorded only while it shows, so a dismissal adds nothing.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        // Counts the client's device-limit notice; the SMS device-limit test expects none.
        QObject::connect(&ApiNotices::instance(), &ApiNotices::deviceLimitReached, &context, [this] { ++notices; });
        runSync(SPUtils::setBool(kAgreementKey, true));
        signInPrevious();
    }

    // Makes "u-old" with "token-old" the signed-in account. Several tests call it again to undo a
    // previous case's login.
    void signInPrevious()
    {
        bootstrap.addAccount(QStringLiteral("token-old"), Json{{"uid", "u-old"}, {"tourist", 0}});
        runSync(user->updateAppInfo(account("u-old", "token-old", "13900000000")));
    }

    void stack(const QStringList &names)
    {
        // Every page is pushed with jumpFrom "my_page", which the controllers later read back as
        // their source. The assertion checks the stack really is `names` before a case starts.
        Navigator::instance().reset();
        for (const QString &name : names)
            Navigator::instance().jump2Page(name, QVariantMap{{QStringLiteral("jumpFrom"), QStringLiteral("my_page")}});
        pump();
        ASSERT_EQ(Navigator::instance().routeNames(), names);
    }

    static QStringList routes() { return Navigator::instance().routeNames(); }

    // Members are built in the order written: the store and resets come first, `service` comes
    // before the fakes that take it, and `origin` and `events` exist before they are registered.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    FakeBootstrap bootstrap{service};
    FakeLogin login{service, bootstrap};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    // The unread totals, which a login asks for again under the new account.
    MessageState messages{MessageState::Parts{user.get()}};
    ScopedRegistration<MessageState> messagesScope{&messages};
    // Only a receiver for the connections made in SetUp.
    QObject context;
    QStringList toasts;
    int notices = 0;
};

} // namespace

// ---- The common end of every login ----

TEST_F(LoginTest, ASuccessfulLoginClosesTheLoginScreensOrDetoursToPhoneBinding)
{
    struct Case {
        const char *name;
        LoginType type;
        Json data;
        QString jumpFrom;
        bool isNeedClose;
        QStringList before;
        QStringList after;
        QString method;
    };
    // After an SMS login both the pre-login and the code screen are on the stack; a WeChat login
    // starts from the pre-login screen alone, above settings.
    const QStringList smsStack{RouteNames::main, RouteNames::preLogin, RouteNames::login};
    const QStringList wxStack{RouteNames::main, QStringLiteral("/settings"), RouteNames::preLogin};
    const std::vector<Case> cases = {
        {"sms from a page: the code screen and the pre-login screen close",
         LoginType::phone,
         payload("u-new", "token-new", "13800000001"),
         QStringLiteral("my_page"),
         true,
         smsStack,
         {RouteNames::main},
         QStringLiteral("sms")},
        {"wechat from a page: the pre-login screen closes",
         LoginType::wechat,
         payload("u-new", "token-new", "1380"),
         QStringLiteral("/settings"),
         false,
         wxStack,
         {RouteNames::main, QStringLiteral("/settings")},
         QStringLiteral("wechat")},
        {"without jumpFrom: back to the home screen",
         LoginType::phone,
         payload("u-new", "token-new", "1380"),
         QString(),
         true,
         wxStack,
         {RouteNames::main},
         QStringLiteral("sms")},
        {"wechat, same account, no phone: phone binding in place of the top page",
         LoginType::wechat,
         payload("u-old", "token-new"),
         QStringLiteral("/settings"),
         false,
         wxStack,
         {RouteNames::main, QStringLiteral("/settings"), RouteNames::bindPhone},
         QStringLiteral("wechat")},
        {"wechat, same account, empty phone: phone binding",
         LoginType::wechat,
         payload("u-old", "token-new", ""),
         QStringLiteral("/settings"),
         false,
         wxStack,
         {RouteNames::main, QStringLiteral("/settings"), RouteNames::bindPhone},
         QStringLiteral("wechat")},
        {"wechat, another account, no phone: no detour",
         LoginType::wechat,
         payload("u-new", "token-new"),
         QStringLiteral("/settings"),
         false,
         wxStack,
         {RouteNames::main, QStringLiteral("/settings")},
         QStringLiteral("wechat")},
        {"sms, same account, no phone: no detour",
         LoginType::phone,
         payload("u-old", "token-new"),
         QStringLiteral("my_page"),
         true,
         smsStack,
         {RouteNames::main},
         QStringLiteral("sms")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case switched the account to "token-new", so "u-old" is signed in again.
        // The events and the received requests are cleared so each check sees only this case.
        signInPrevious();
        events.events.clear();
        // Traced for the phone-binding case: u-old is signed in, the payload is u-old with a null
        // phone, so bindPhone replaces the top pre-login page, giving main, settings, bindPhone.
        stack(c.before);
        service.clearReceived();
        QStringList calls;
        LoginManager::Callbacks callbacks;
        callbacks.onSuccess = [&calls] { calls << QStringLiteral("success"); };
        callbacks.onError = [&calls](const LoginError &) { calls << QStringLiteral("error"); };
        callbacks.onLimit = [&calls] { calls << QStringLiteral("limit"); };
        // handleLoginResult is called directly with a success answer, so all the cases share the
        // same code path whatever the login type.
        runSync(LoginManager::handleLoginResult(LoginParts::fromRegistry(DependencyRegistry::instance()), c.type,
                                                answer(0, c.data), c.isNeedClose, c.jumpFrom, callbacks));
        pump();
        EXPECT_EQ(routes(), c.after);
        EXPECT_EQ(calls, QStringList{QStringLiteral("success")});
        EXPECT_EQ(user->token(), QStringLiteral("token-new"));
        EXPECT_TRUE(user->isLogin());
        // The last login type is stored as the type's display name, which the badge test reads
        // back.
        EXPECT_EQ(SPUtils::getString(QLatin1String(UserManager::kLastLoginTypeKey)), loginTypeDisplayName(c.type));
        EXPECT_EQ(events.paramsOf(QStringLiteral("login_success")),
                  QStringList{QStringLiteral("{\"method\":\"%1\"}").arg(c.method)});
        if (routes().contains(RouteNames::bindPhone)) {
            // The binding screen is told it was opened by a login.
            EXPECT_EQ(Navigator::instance().currentArguments().toMap(),
                      (QVariantMap{{QStringLiteral("isLogin"), true}}));
        }
        EXPECT_TRUE(events.paramsOf(QStringLiteral("login_fail")).isEmpty());
        // The unread totals are requested exactly once, under the new token, which shows the
        // message state reloaded for the new account.
        ASSERT_TRUE(waitUntil([&] { return service.received(FakeMessages::kUnreadPath).size() == 1; }));
        EXPECT_EQ(service.received(FakeMessages::kUnreadPath)[0].authorization, QStringLiteral("token-new"));
    }
}

TEST_F(LoginTest, ARefusalOrAnUnreadableAnswerKeepsTheScreensAndTheAccount)
{
    struct Case {
        const char *name;
        ApiResponse<Json> response;
        QString failEvent;
        bool successEvent;
        bool errorIsResponse;
        QStringList toasts;
    };
    const std::vector<Case> cases = {
        {"refused",
         answer(5000, std::nullopt, QStringLiteral("验证码错误")),
         QStringLiteral("{\"method\":\"sms\",\"error_code\":5000,\"error_description\":\"验证码错误\"}"),
         false,
         true,
         {QStringLiteral("验证码错误")}},
        {"success without a payload",
         answer(0, Json("not a payload")),
         QStringLiteral("{\"method\":\"sms\",\"error_code\":-1,\"error_description\":\"抛出异常：登录数据无法解析\"}"),
         true,
         false,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        toasts.clear();
        stack({RouteNames::main, RouteNames::preLogin, RouteNames::login});
        service.clearReceived();
        std::optional<LoginError> error;
        LoginManager::Callbacks callbacks;
        callbacks.onError = [&error](const LoginError &e) { error = e; };
        runSync(LoginManager::handleLoginResult(LoginParts::fromRegistry(DependencyRegistry::instance()),
                                                LoginType::phone, c.response, true, QStringLiteral("my_page"),
                                                callbacks));
        pump();
        // The screens stay open whatever the failure.
        EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::preLogin, RouteNames::login}));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->isResponse(), c.errorIsResponse);
        EXPECT_EQ(events.paramsOf(QStringLiteral("login_fail")), QStringList{c.failEvent});
        EXPECT_EQ(events.paramsOf(QStringLiteral("login_success")).size(), c.successEvent ? 1 : 0);
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
        EXPECT_EQ(user->token(), QStringLiteral("token-old"));
        // No new account was applied, so no unread request is expected after everything settles.
        settle();
        EXPECT_TRUE(service.received(FakeMessages::kUnreadPath).empty());
    }
}

// ---- The device-limit hand-off ----

TEST_F(LoginTest, TheDeviceLimitDialogLeadsToDeviceManagementAndKeepsThePreviousAccount)
{
    struct Case {
        const char *name;
        qint64 code;
        bool confirm;
        QStringList after;
        QString action;
    };
    const QStringList screens{RouteNames::main, RouteNames::preLogin, RouteNames::login};
    const std::vector<Case> cases = {
        {"4022, device management", 4022, true, screens + QStringList{RouteNames::deviceManagement}, "jump"},
        {"4014, device management", 4014, true, screens + QStringList{RouteNames::deviceManagement}, "jump"},
        {"4022, cancel", 4022, false, screens, "cancel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        stack(screens);
        // Read before the attempt, to show the refused login does not overwrite it.
        const QString lastLoginType = SPUtils::getString(QLatin1String(UserManager::kLastLoginTypeKey));
        int limits = 0;
        LoginManager::Callbacks callbacks;
        callbacks.onLimit = [&limits] { ++limits; };
        // Kept pending because handleLoginResult waits on the dialog's answer; the test answers it
        // below.
        Pending<void> handled(LoginManager::handleLoginResult(
            LoginParts::fromRegistry(DependencyRegistry::instance()), LoginType::phone,
            answer(c.code, payload("u-new", "token-refused", "13800000001", twoDevices())), true,
            QStringLiteral("my_page"), callbacks));
        ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
        DialogSyncBaseController *card = syncCard();
        EXPECT_EQ(card->title(), QStringLiteral("登录设备数量已达上限"));
        EXPECT_EQ(card->content(), QStringLiteral("该账号同时登录设备达到上限，点击设备管理退登其他设备后完成登录"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("设备管理"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消登录"));
        // onLimit has already run once while the dialog still waits for an answer.
        EXPECT_EQ(limits, 1);
        // The refused account is not applied while the dialog shows.
        EXPECT_EQ(user->token(), QStringLiteral("token-old"));
        c.confirm ? card->confirm() : card->cancel();
        ASSERT_TRUE(waitUntil([&] { return handled.done(); }));
        pump();
        EXPECT_EQ(routes(), c.after);
        if (c.confirm) {
            // The refused login is handed on whole: its token, its two devices and uid "u-new"
            // arrive as the device management route's initInfo argument.
            const QVariantMap initInfo =
                Navigator::instance().currentArguments().toMap().value(QStringLiteral("initInfo")).toMap();
            EXPECT_EQ(initInfo.value(QStringLiteral("token")).toString(), QStringLiteral("token-refused"));
            EXPECT_EQ(initInfo.value(QStringLiteral("deviceList")).toList().size(), 2);
            EXPECT_EQ(initInfo.value(QStringLiteral("userInfo")).toMap().value(QStringLiteral("uid")).toString(),
                      QStringLiteral("u-new"));
        }
        // One view event per dialog; the click event carries "jump" or "cancel" to match the
        // answer.
        EXPECT_EQ(events.paramsOf(QStringLiteral("multi_device_limit_popup_view")).size(), 1);
        EXPECT_EQ(events.paramsOf(QStringLiteral("multi_device_limit_popup_click")),
                  QStringList{QStringLiteral("{\"action\":\"%1\"}").arg(c.action)});
        EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
        EXPECT_EQ(user->token(), QStringLiteral("token-old"));
        EXPECT_EQ(SPUtils::getString(QLatin1String(UserManager::kLastLoginTypeKey)), lastLoginType);
    }
}

TEST_F(LoginTest, ADeviceLimitWithoutDevicesOnlyShowsAToast)
{
    // No payload, a payload that is not an object, a payload with no device list and one with an
    // empty list: each gives no dialog and only the toast.
    const std::vector<std::pair<const char *, std::optional<Json>>> cases = {
        {"no payload", std::nullopt},
        {"unreadable payload", Json("x")},
        {"no device list", payload("u-new", "token-refused")},
        {"empty device list", payload("u-new", "token-refused", nullptr, Json::array())},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        toasts.clear();
        events.events.clear();
        int limits = 0;
        LoginManager::Callbacks callbacks;
        callbacks.onLimit = [&limits] { ++limits; };
        runSync(LoginManager::handleLoginResult(LoginParts::fromRegistry(DependencyRegistry::instance()),
                                                LoginType::phone, answer(4022, data), true, QStringLiteral("my_page"),
                                                callbacks));
        pump();
        // onLimit still runs once in every one of these cases.
        EXPECT_EQ(limits, 1);
        EXPECT_EQ(syncCard(), nullptr);
        EXPECT_EQ(toasts, QStringList{QStringLiteral("登录异常，没有更多设备")});
        EXPECT_TRUE(events.paramsOf(QStringLiteral("multi_device_limit_popup_view")).isEmpty());
        EXPECT_EQ(user->token(), QStringLiteral("token-old"));
    }
}

// ---- Starting a login ----

TEST_F(LoginTest, StartingALoginOpensThePreLoginScreenOnlyWhenItShould)
{
    struct Case {
        const char *name;
        bool signedIn;
        bool consent;
        bool keepCurrentPage;
        bool connected;
        QStringList after;
    };
    const QStringList below{RouteNames::main, QStringLiteral("/settings")};
    // Traced: a guest with consent and no kept page replaces the pages above home, so main,
    // settings becomes main, preLogin; with keepCurrentPage the pre-login screen is pushed above
    // settings.
    const std::vector<Case> cases = {
        {"signed in: nothing", true, true, false, false, below},
        {"consent refused: nothing", false, false, false, false, below},
        {"guest: in place of the pages above home",
         false,
         true,
         false,
         false,
         {RouteNames::main, RouteNames::preLogin}},
        {"guest, kept page: pushed", false, true, true, false, below + QStringList{RouteNames::preLogin}},
        {"guest, connected boost: stopped, then opened", false, true, true, true,
         below + QStringList{RouteNames::preLogin}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manual clock per case, installed as the clock for the case's scope, so the boost
        // delay below is counted only in explicit advances.
        vrel::async::ManualClock clock;
        vrel::async::ScopedClock useClock(clock);
        FakeBoostControl boost;
        boost.connected = c.connected;
        ScopedRegistration<BoostControl> boostScope{&boost};
        // Either u-old signed in, or every user datum cleared to make a guest.
        if (c.signedIn)
            signInPrevious();
        else
            runSync(user->clearAllUserData());
        runSync(SPUtils::setBool(kAgreementKey, c.consent));
        stack(below);
        int before = 0;
        LoginManager::StartOptions options;
        options.jumpFrom = QStringLiteral("my_page");
        options.keepCurrentPage = c.keepCurrentPage;
        options.stay = QStringLiteral("1200");
        options.onBeforeNavigate = [&before] { ++before; };
        Pending<void> started(
            LoginManager::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance()), options));
        if (!c.consent) {
            // The consent dialog, then its retention dialog, both refused.
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(waitUntil([] { return systemCard() != nullptr; }));
                systemCard()->cancel();
                pump();
            }
        }
        if (c.connected) {
            ASSERT_TRUE(waitUntil([&] { return !boost.calls.isEmpty(); }));
            // A connected boost is stopped with showEvaluation false. Navigation then waits 500 ms
            // of clock time: at 499 ms nothing has opened, and the last 1 ms lets it finish.
            EXPECT_EQ(boost.calls, QStringList{QStringLiteral("disconnect 0")});
            clock.advance(499ms);
            settle();
            EXPECT_FALSE(started.done());
            EXPECT_EQ(routes(), below);
            clock.advance(1ms);
        }
        ASSERT_TRUE(waitUntil([&] { return started.done(); }));
        pump();
        EXPECT_EQ(routes(), c.after);
        const bool opened = c.after.contains(RouteNames::preLogin);
        // onBeforeNavigate runs once, and only when the pre-login screen opens.
        EXPECT_EQ(before, opened ? 1 : 0);
        if (opened) {
            // The pre-login screen gets the start options' jumpFrom and stay as its arguments.
            EXPECT_EQ(Navigator::instance().currentArguments().toMap(),
                      (QVariantMap{{QStringLiteral("jumpFrom"), QStringLiteral("my_page")},
                                   {QStringLiteral("stay"), QStringLiteral("1200")}}));
        }
        if (!c.connected) {
            // Without a connected boost, nothing is disconnected.
            EXPECT_TRUE(boost.calls.isEmpty());
        }
    }
}

// ---- The pre-login screen ----

TEST_F(LoginTest, ThePreLoginScreenAsksForTheAgreementOnlyWhileUnticked)
{
    struct Case {
        const char *name;
        bool ticked;
        std::optional<bool> accept; // the login agreement dialog's answer
        bool opened;
        bool tickedAfter;
    };
    const std::vector<Case> cases = {
        {"unticked, refused: nothing starts", false, false, false, false},
        {"unticked, accepted: ticked and started", false, true, true, true},
        {"ticked: started without a dialog", true, std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        stack({RouteNames::main, RouteNames::preLogin});
        // The controller of the pre-login page pushed by stack(); its jumpFrom comes from that
        // push.
        auto *controller = DependencyRegistry::instance().find<PreLoginController>();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->jumpFrom(), QStringLiteral("my_page"));
        // A case that starts ticked agrees before choosing a method, so no dialog should appear.
        if (c.ticked)
            controller->onAgreedProtocol();
        Pending<void> chosen(controller->login(LoginType::phone));
        // Reported before the agreement is asked for.
        EXPECT_EQ(events.paramsOf(QStringLiteral("login_page_click")),
                  QStringList{QStringLiteral("{\"action\":\"sms\"}")});
        // Only an unticked agreement raises the dialog. Accepting it ticks the agreement and goes
        // on to the code screen; refusing it leaves both unchanged.
        if (c.accept) {
            ASSERT_TRUE(waitUntil([] { return systemCard() != nullptr; }));
            EXPECT_EQ(systemCard()->title(), QStringLiteral("用户协议及隐私保护"));
            *c.accept ? systemCard()->confirm() : systemCard()->cancel();
        }
        ASSERT_TRUE(waitUntil([&] { return chosen.done(); }));
        pump();
        EXPECT_EQ(controller->protocolAgreed(), c.tickedAfter);
        EXPECT_EQ(routes().contains(RouteNames::login), c.opened);
        if (c.opened) {
            // The code screen is opened with the pre-login screen's jumpFrom.
            EXPECT_EQ(Navigator::instance().currentArguments().toMap(),
                      (QVariantMap{{QStringLiteral("jumpFrom"), QStringLiteral("my_page")}}));
        }
    }
}

TEST_F(LoginTest, OnlyTheLastLoginMethodCarriesTheBadge)
{
    const std::vector<std::tuple<const char *, QString, bool, bool>> cases = {
        {"none stored", QString(), false, false},
        {"sms", QStringLiteral("手机号登录"), true, false},
        {"wechat", QStringLiteral("微信登录"), false, true},
        {"another method", QStringLiteral("一键登录"), false, false},
    };
    for (const auto &[name, stored, phone, wechat] : cases) {
        SCOPED_TRACE(name);
        runSync(SPUtils::setString(QLatin1String(UserManager::kLastLoginTypeKey), stored));
        PreLoginController pre{PreLoginController::Parts::fromRegistry(DependencyRegistry::instance())};
        EXPECT_EQ(pre.phoneIsLastLogin(), phone);
        EXPECT_EQ(pre.wechatIsLastLogin(), wechat);
        // The code screen shows the WeChat badge by the same rule.
        LoginController sms{LoginController::Parts::fromRegistry(DependencyRegistry::instance())};
        EXPECT_EQ(sms.wechatIsLastLogin(), wechat);
    }
}

// ---- The SMS-code screen ----

namespace {

// The code screen on the manual clock, pushed above the pre-login screen.
class SmsLoginTest : public LoginTest {
protected:
    void SetUp() override
    {
        // Members of this class are built before SetUp runs, so the manual clock is already
        // installed when the stack builds the code screen's controller.
        LoginTest::SetUp();
        stack({RouteNames::main, RouteNames::preLogin, RouteNames::login});
        controller = DependencyRegistry::instance().find<LoginController>();
        ASSERT_NE(controller, nullptr);
    }

    void requestCode()
    {
        // Waits for the request coroutine to finish, then pumps so its toasts and state reach the
        // controller.
        Pending<void> request(controller->getVerificationCode());
        ASSERT_TRUE(waitUntil([&] { return request.done(); }));
        pump();
    }

    // Code requests the fake service received since the last clearReceived.
    int sent() const { return static_cast<int>(service.received(FakeLogin::kSendPath).size()); }

    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    LoginController *controller = nullptr;
};

} // namespace

TEST_F(SmsLoginTest, TheCodeButtonChecksThePhoneThePermissionTheGapAndTheCountdown)
{
    struct Case {
        const char *name;
        QString phone;
        std::vector<ServiceReply> first; // a request made first, then the tap after `gap`
        std::chrono::milliseconds gap;
        bool retype; // the phone typed again after the first request
        QStringList toasts;
        int requests;
    };
    const std::vector<Case> cases = {
        {"not a mobile number (second digit 2)",
         QStringLiteral("12800000001"),
         {},
         0ms,
         false,
         {QStringLiteral("请输入正确的手机号")},
         0},
        {"too short", QStringLiteral("1380000"), {}, 0ms, false, {QStringLiteral("请输入正确的手机号")}, 0},
        {"a mobile number: sent", kPhone, {}, 0ms, false, {}, 1},
        {"during the countdown",
         kPhone,
         {ServiceReply::ok()},
         5000ms,
         false,
         {QStringLiteral("请勿频繁获取验证码，请稍后再试")},
         1},
        {"during the countdown, phone typed again", kPhone, {ServiceReply::ok()}, 5000ms, true, {}, 1},
        {"refused, again after 2.9 s: silent",
         kPhone,
         {ServiceReply::withCode(4100, QStringLiteral("发送太频繁"))},
         2900ms,
         false,
         {QStringLiteral("发送太频繁")},
         1},
        {"refused, again after 3 s: sent",
         kPhone,
         {ServiceReply::withCode(4100, QStringLiteral("发送太频繁"))},
         3000ms,
         false,
         {QStringLiteral("发送太频繁")},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh controller by restacking, so it starts without the previous
        // case's countdown or gap.
        stack({RouteNames::main, RouteNames::preLogin, RouteNames::login});
        controller = DependencyRegistry::instance().find<LoginController>();
        service.clearReceived();
        toasts.clear();
        events.events.clear();
        controller->onPhoneChanged(c.phone);
        if (!c.first.empty()) {
            login.queue(FakeLogin::kSendPath, c.first);
            requestCode();
            clock.advance(c.gap);
            if (c.retype) {
                controller->onPhoneChanged(QString());
                controller->onPhoneChanged(c.phone);
            }
        }
        requestCode();
        settle();
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(toasts, c.toasts);
        // A tap is reported with the typed phone even when it is rejected.
        EXPECT_EQ(events.paramsOf(QStringLiteral("captcha_click")).last(),
                  QStringLiteral("{\"phone_number\":\"%1\"}").arg(c.phone));
    }
    // The last case sent kPhone, so the last body must carry it, with type 1.
    const auto bodies = service.received(FakeLogin::kSendPath);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.back().plain->value("phone", std::string()), kPhone.toStdString());
    EXPECT_EQ(bodies.back().plain->value("type", 0), 1);
}

TEST_F(SmsLoginTest, TheCountdownRunsSixtyTicksOfTheClock)
{
    controller->onPhoneChanged(kPhone);
    std::function<void()> sendAnswer;
    // The deferred reply keeps the fake's send function, holding the answer back until the test
    // calls it.
    ServiceReply deferred = ServiceReply::ok();
    deferred.defer = [&sendAnswer](std::function<void()> send) { sendAnswer = std::move(send); };
    login.queue(FakeLogin::kSendPath, {deferred});
    Pending<void> request(controller->getVerificationCode());
    // The countdown starts before the answer.
    ASSERT_TRUE(waitUntil([&] { return bool(sendAnswer); }));
    EXPECT_EQ(controller->codeButtonText(), QStringLiteral("60s后重发"));
    EXPECT_TRUE(controller->isCountingDown());
    EXPECT_FALSE(controller->canSendCode());
    // A second tap while the first is under way sends nothing.
    controller->onPhoneChanged(QString());
    controller->onPhoneChanged(kPhone);
    runSync(controller->getVerificationCode());
    settle();
    EXPECT_EQ(sent(), 1);
    sendAnswer();
    ASSERT_TRUE(waitUntil([&] { return request.done(); }));
    // The answer does not restart the countdown; it still reads 60.
    EXPECT_EQ(controller->codeButtonText(), QStringLiteral("60s后重发"));

    QStringList labels;
    for (int tick = 1; tick <= 60; ++tick) {
        clock.advance(1s);
        labels << controller->codeButtonText();
    }
    // Each tick takes one second off: tick 1 reads 59 s, tick 59 reads 1 s, tick 60 restores the
    // plain label. No timer is left pending after that.
    EXPECT_EQ(labels.first(), QStringLiteral("59s后重发"));
    EXPECT_EQ(labels.at(58), QStringLiteral("1s后重发"));
    EXPECT_EQ(labels.last(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(controller->isCountingDown());
    EXPECT_TRUE(controller->canSendCode());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SmsLoginTest, ARefusedCodeRequestResetsTheCountdownAtOnce)
{
    controller->onPhoneChanged(kPhone);
    login.queue(FakeLogin::kSendPath, {ServiceReply::withCode(4100, QStringLiteral("发送太频繁"))});
    requestCode();
    // Unlike a success, a refusal leaves no countdown running.
    EXPECT_EQ(controller->codeButtonText(), QStringLiteral("获取验证码"));
    EXPECT_FALSE(controller->isCountingDown());
    EXPECT_TRUE(controller->canSendCode());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("发送太频繁")});
}

TEST_F(SmsLoginTest, TheLoginButtonChecksThePhoneThenTheCode)
{
    // The phone is checked before the code: a bad phone toasts the phone message even with a bad
    // code, and a good phone with five digits toasts the code-length message.
    const std::vector<std::tuple<const char *, QString, QString, QString>> cases = {
        {"bad phone and code", QStringLiteral("12345"), QStringLiteral("12"), QStringLiteral("请输入正确的手机号")},
        {"short code", kPhone, QStringLiteral("12345"), QStringLiteral("请输入6位验证码")},
    };
    for (const auto &[name, phone, code, toast] : cases) {
        SCOPED_TRACE(name);
        toasts.clear();
        controller->onPhoneChanged(phone);
        controller->onCodeChanged(code);
        EXPECT_FALSE(controller->canLogin());
        runSync(controller->login());
        EXPECT_EQ(toasts, QStringList{toast});
        EXPECT_FALSE(controller->isLoggingIn());
    }
    // Neither rejected tap reached the verify endpoint.
    EXPECT_TRUE(service.received(FakeLogin::kVerifyPath).empty());
}

TEST_F(SmsLoginTest, ASignInWithTheRightCodeAppliesTheAccountAndClosesBothScreens)
{
    controller->onPhoneChanged(kPhone);
    // The fake's valid code, which the verify request must carry as kDefaultCode.
    controller->onCodeChanged(login.code());
    EXPECT_TRUE(controller->canLogin());
    Pending<void> first(controller->login());
    // isLoggingIn is already true while the request is pending, and the second tap below sends no
    // second request.
    EXPECT_TRUE(controller->isLoggingIn());
    // A second tap while the request is under way sends nothing.
    runSync(controller->login());
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    pump();
    ASSERT_EQ(service.received(FakeLogin::kVerifyPath).size(), 1u);
    const Json body = *service.received(FakeLogin::kVerifyPath)[0].plain;
    EXPECT_EQ(body.value("phone", std::string()), kPhone.toStdString());
    EXPECT_EQ(body.value("code", std::string()), FakeLogin::kDefaultCode);
    // Both screens close, leaving main, and the new account carries the typed phone.
    EXPECT_EQ(routes(), QStringList{RouteNames::main});
    EXPECT_TRUE(user->isLogin());
    EXPECT_EQ(user->userInfo().phoneNum, kPhone);
    EXPECT_EQ(login.phoneOfToken(user->token()), kPhone);
    EXPECT_EQ(SPUtils::getString(QLatin1String(UserManager::kLastLoginTypeKey)), QStringLiteral("手机号登录"));
    // The source comes from the jumpFrom "my_page" that stack() pushed with.
    EXPECT_EQ(events.paramsOf(QStringLiteral("login_page_view")),
              QStringList{QStringLiteral("{\"source\":\"my_page\"}")});
}

TEST_F(SmsLoginTest, AWrongCodeOrARefusalKeepsTheScreenAndTheAccount)
{
    struct Case {
        const char *name;
        std::vector<ServiceReply> queued;
        QString toast;
    };
    // With nothing queued, the fake checks "000000" and rejects it; the second case queues a 5001
    // refusal. Either way the message is toasted and the screens and the account stay.
    const std::vector<Case> cases = {
        {"wrong code", {}, QStringLiteral("验证码错误")},
        {"refused by the service",
         {ServiceReply::withCode(5001, QStringLiteral("账号已被封禁"))},
         QStringLiteral("账号已被封禁")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        login.queue(FakeLogin::kVerifyPath, c.queued);
        controller->onPhoneChanged(kPhone);
        controller->onCodeChanged(QStringLiteral("000000"));
        runSync(controller->login());
        pump();
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_FALSE(controller->isLoggingIn());
        EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::preLogin, RouteNames::login}));
        EXPECT_EQ(user->token(), QStringLiteral("token-old"));
        // Only a failure, not a refusal, asks to contact support.
        EXPECT_EQ(syncCard(), nullptr);
    }
}

TEST_F(SmsLoginTest, TheDeviceLimitPathKeepsThePreviousAccountUntilDeviceManagementFinishes)
{
    struct Case {
        const char *name;
        bool fromLimit; // the fake's device limit, else a queued 4014 answer
        bool confirm;
    };
    const std::vector<Case> cases = {
        {"4022 from the device limit, device management", true, true},
        {"4022 from the device limit, cancel", true, false},
        {"4014, device management", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack({RouteNames::main, RouteNames::preLogin, RouteNames::login});
        controller = DependencyRegistry::instance().find<LoginController>();
        // The device limit is set to 2 and two devices are registered for kPhone, so signing in
        // with the right code is refused with 4022; the other case queues a 4014 answer carrying a
        // payload instead.
        login.setDeviceLimit(2);
        for (const Json &device : twoDevices())
            login.addDevice(kPhone, device);
        if (!c.fromLimit) {
            ServiceReply limit = ServiceReply::withCode(4014, QStringLiteral("设备上限"));
            limit.data = payload("u-x", "token-refused", "13800000001", twoDevices());
            login.queue(FakeLogin::kVerifyPath, {limit});
        }
        controller->onPhoneChanged(kPhone);
        controller->onCodeChanged(login.code());
        Pending<void> signing(controller->login());
        ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
        // One dialog: the limit's; the client's sign-out notice is not raised.
        EXPECT_EQ(syncCard()->title(), QStringLiteral("登录设备数量已达上限"));
        // Exactly one dialog is open; `notices` shows the client's own device-limit signal was not
        // raised.
        EXPECT_EQ(openOf(OverlayEntry::Dialog).size(), 1u);
        EXPECT_EQ(notices, 0);
        // The login is no longer marked as running while the dialog waits.
        EXPECT_FALSE(controller->isLoggingIn());
        c.confirm ? syncCard()->confirm() : syncCard()->cancel();
        ASSERT_TRUE(waitUntil([&] { return signing.done(); }));
        pump();
        EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
        EXPECT_EQ(user->token(), QStringLiteral("token-old"));
        EXPECT_EQ(routes().last(), c.confirm ? RouteNames::deviceManagement : RouteNames::login);
        if (c.confirm) {
            // Confirming hands device management a token that is neither empty nor the old one:
            // the refused account's.
            const QString refused = Navigator::instance()
                                        .currentArguments()
                                        .toMap()
                                        .value(QStringLiteral("initInfo"))
                                        .toMap()
                                        .value(QStringLiteral("token"))
                                        .toString();
            EXPECT_FALSE(refused.isEmpty());
            EXPECT_NE(refused, QStringLiteral("token-old"));
        }
        // The service was not asked for a guest meanwhile.
        EXPECT_EQ(bootstrap.guestsCreated(), 0);
        // Resets the fake's device limit before the next case.
        login.setDeviceLimit(0);
    }
}

// ---- The views, offscreen ----

namespace {

using page_views::part;
using page_views::shownTexts;

// The pages as the route table builds them, in a 375×812 offscreen window.
class LoginViewsTest : public LoginTest, protected page_views::RoutePageWindow {
protected:
    // Pushes `route` from the profile tab and builds its page; the pages
    // below stay built.
    QQuickItem *open(const QString &route)
    {
        // Pushed with jumpFrom "my_page" like stack(). Only the new top page is built; the pages
        // below keep theirs.
        Navigator::instance().jump2Page(route, QVariantMap{{QStringLiteral("jumpFrom"), QStringLiteral("my_page")}});
        pump();
        return showTop();
    }

    // Collects QML warnings; the views test expects none unexpected at its end.
    WarningCapture warnings;
};

} // namespace

TEST_F(LoginViewsTest, BothScreensShowTheirTextsAndFollowTheirControllers)
{
    // The phone method's display name is stored, so the badge shows on loginMethod1 and not on
    // loginMethod2.
    runSync(SPUtils::setString(QLatin1String(UserManager::kLastLoginTypeKey), QStringLiteral("手机号登录")));
    Navigator::instance().reset();
    Navigator::instance().jump2Page(RouteNames::main);
    QQuickItem *pre = open(RouteNames::preLogin);
    ASSERT_NE(pre, nullptr);
    for (const char *text : {"HELLO", "欢迎来到Vrel加速器 ！", "短信验证码登录", "微信登录"})
        EXPECT_TRUE(shownTexts(pre).contains(QString::fromUtf8(text))) << text;
    // The badge on the stored method's button only.
    EXPECT_TRUE(part(part(pre, QStringLiteral("loginMethod1")), QStringLiteral("lastLoginBadge"))->isVisible());
    EXPECT_FALSE(part(part(pre, QStringLiteral("loginMethod2")), QStringLiteral("lastLoginBadge"))->isVisible());
    auto *controller = DependencyRegistry::instance().find<PreLoginController>();
    ASSERT_NE(controller, nullptr);
    // The tick's image source before agreeing. After onAgreedProtocol it must differ, which shows
    // the view follows the controller.
    const QUrl unticked = part(pre, QStringLiteral("agreementTick"))->property("source").toUrl();
    controller->onAgreedProtocol();
    EXPECT_NE(part(pre, QStringLiteral("agreementTick"))->property("source").toUrl(), unticked);

    QQuickItem *sms = open(RouteNames::login);
    ASSERT_NE(sms, nullptr);
    for (const char *text : {"手机号登录", "手机号", "验证码", "+86", "获取验证码", "收不到验证码？", "登录"})
        EXPECT_TRUE(shownTexts(sms).contains(QString::fromUtf8(text))) << text;
    auto *login = DependencyRegistry::instance().find<LoginController>();
    ASSERT_NE(login, nullptr);
    login->onPhoneChanged(kPhone);
    pump();
    // A phone set on the controller reaches the field's text after a pump.
    EXPECT_EQ(part(sms, QStringLiteral("phoneField"))->property("text").toString(), kPhone);
    EXPECT_TRUE(page_views::spansItsBox(part(sms, QStringLiteral("codeField"))));
    EXPECT_FALSE(window.grabWindow().isNull());
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

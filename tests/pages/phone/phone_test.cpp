// The phone screens: binding a number (code requests, the countdown, the
// bind outcomes and the "跳过" action) and changing it (the check of the
// current number with its retry prompt, the push of the bind screen),
// against the fake service, and both pages offscreen.

#include "common/dialog/common_dialog_error_retry.h"
#include "core/seams/usage_events.h"
#include "extension/string_extension.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_login.h"
#include "fakes/fake_phone.h"
#include "page_views.h"
#include "pages/phone/bind_phone_controller.h"
#include "pages/phone/modify_phone_controller.h"
#include "pages/phone/phone_routes.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"

#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kOwnPhone = QStringLiteral("13900000000");

// A stand-in route that registers nothing.
RouteDefinition stubRoute(const QString &name)
{
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/test/Stub.qml"));
    return route;
}

// An answer the client cannot read: its own failure, not the service's.
ServiceReply unreadable()
{
    return ServiceReply::raw(QByteArrayLiteral("not an envelope"));
}

// The fake service with the bootstrap, the SMS codes and the binding; the
// user state store signed in as "u-1" (with or without a number); the
// navigator with the phone routes and stand-ins of "/main" and "/settings";
// the manual clock; recorded toasts.
class PhoneTest : public ::testing::Test {
protected:
    // Routes are added once for the whole suite on the shared Navigator singleton. Each test only
    // resets the stack (see stack()), so every route that jump2Page can reach must already be
    // registered here.
    static void SetUpTestSuite()
    {
        Navigator &navigator = Navigator::instance();
        for (const QString &name : {RouteNames::main, RouteNames::settings})
            navigator.addRoute(stubRoute(name));
        navigator.addRoute(bindPhoneRoute());
        navigator.addRoute(modifyPhoneRoute());
    }

    void SetUp() override
    {
        // If the fake service cannot start, the test stops at once. Its origin is then given to
        // `origin`, which the ServiceDomains registration below hands to the code under test.
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // `context` is the receiver, so the connection goes away with the fixture. Text is
        // recorded only while a toast is showing, so a signal that hides the toast adds nothing.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        // The retry count for the change screen's flag is reset before and after each test, so a
        // count left by one retry test cannot reach the next.
        CommonDialogErrorRetry::resetRetryCount(ModifyPhoneController::kRetryFlag);
        // Every test starts signed in as "u-1" with no number; ModifyPhoneTest signs in again with
        // kOwnPhone.
        signIn(std::nullopt);
    }

    void TearDown() override { CommonDialogErrorRetry::resetRetryCount(ModifyPhoneController::kRetryFlag); }

    void signIn(std::optional<QString> phone)
    {
        // With `phone` empty, "phoneNum" is left out of the user entirely rather than set to an
        // empty string.
        Json user{{"uid", "u-1"}, {"tourist", 0}};
        if (phone)
            user["phoneNum"] = phone->toStdString();
        // The same user is written to both sides: the fake bootstrap learns the account under
        // "token-1", and the user manager receives it through updateAppInfo, run to completion
        // before returning.
        bootstrap.addAccount(QStringLiteral("token-1"), user);
        InitInfo info;
        info.userInfo = *UserInfo::fromJson(user);
        info.token = QStringLiteral("token-1");
        runSync(this->user->updateAppInfo(info));
    }

    void stack(const QStringList &names, const QVariant &topArguments = {})
    {
        // Resets the stack and pushes the names in order; only the last route receives
        // `topArguments`. For {main, bindPhone}: i=0 pushes main with an empty QVariant, and i=1
        // is the last index, so bindPhone gets the arguments.
        Navigator::instance().reset();
        for (int i = 0; i < names.size(); ++i)
            Navigator::instance().jump2Page(names[i], i + 1 == names.size() ? topArguments : QVariant());
        // Pumping lets the pushed pages load before the stack is compared with `names`.
        pump();
        ASSERT_EQ(Navigator::instance().routeNames(), names);
    }

    static QStringList routes() { return Navigator::instance().routeNames(); }
    // Counts the bodies the fake received on the SMS send path since the last clearReceived.
    int sent() const { return static_cast<int>(service.received(FakeLogin::kSendPath).size()); }

    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    // The fakes below are built from the service (and from each other), so they are declared after
    // it. Members are constructed in declaration order and destroyed in reverse. The same holds
    // for `origin` before `domains`, `events` before `reporting`, and `clock` before `useClock`.
    FakeService service;
    FakeBootstrap bootstrap{service};
    FakeLogin login{service, bootstrap};
    FakePhone phone{service, bootstrap, login};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    // Time moves only through clock.advance. With ScopedClock installing the clock, countdown
    // timers tick only when a test advances it.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    QObject context;
    QStringList toasts;
};

// The bind screen on top of "/main", without arguments.
class BindPhoneTest : public PhoneTest {
protected:
    void SetUp() override
    {
        PhoneTest::SetUp();
        // Tests that loop over cases call open() again, so each case gets a fresh screen and
        // controller.
        open();
    }

    void open(const QVariant &arguments = {})
    {
        stack({RouteNames::main, RouteNames::bindPhone}, arguments);
        // The controller is looked up only once the page is on the stack; if none is registered,
        // the test ends here.
        controller = DependencyRegistry::instance().find<BindPhoneController>();
        ASSERT_NE(controller, nullptr);
    }

    bool requestCode()
    {
        // EXPECT rather than ASSERT, so a request that never finishes is recorded and the helper
        // returns false instead of leaving the test.
        Pending<bool> request(controller->getVerificationCode());
        EXPECT_TRUE(waitUntil([&] { return request.done(); }));
        pump();
        // False when the request did not finish, and also when it finished with false.
        return request.done() && request.value();
    }

    void confirm()
    {
        Pending<void> done(controller->ocConfirm());
        // Waits for the bind attempt to finish; pumping afterwards lets toasts, dialogs and
        // navigation it queued take effect.
        ASSERT_TRUE(waitUntil([&] { return done.done(); }));
        pump();
    }

    // Guarded: the controller goes with its route once the screen closes.
    QPointer<BindPhoneController> controller;
};

// The countdown's labels after each of the 60 ticks.
template<typename Controller>
QStringList countdownLabels(vrel::async::ManualClock &clock, Controller *controller)
{
    QStringList labels;
    // One label per one-second tick, read after each advance. The label before the first tick is
    // not included.
    for (int tick = 1; tick <= 60; ++tick) {
        clock.advance(1s);
        labels << controller->codeButtonText();
    }
    return labels;
}

QStringList expectedLabels()
{
    QStringList labels;
    // 59 labels "59s".."1s" and then the code label, 60 in all, one per tick. After 1 s the button
    // shows "59s", after 59 s "1s", and after 60 s "获取验证码" again.
    for (int left = 59; left >= 1; --left)
        labels << QStringLiteral("%1s").arg(left);
    labels << QStringLiteral("获取验证码");
    return labels;
}

} // namespace

// ---- Binding a number ----

TEST_F(BindPhoneTest, TheCodeButtonChecksThePhoneThePermissionTheGapAndTheCountdown)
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
    // The refusal message serves as both the reply's message and the expected toast: the
    // controller shows the service's own text.
    const QString refusal = QStringLiteral("发送太频繁");
    const QString failed = QStringLiteral("验证码获取失败，请重试");
    // Rows with `first` make a first tap with that reply queued, wait `gap`, then tap again;
    // `requests` counts both taps. The 2900 ms rows expect one request and only the first toast,
    // while the 3000 ms rows expect two, so the second tap is held back until at least 3 s after a
    // refused or failed one. During the countdown the second tap toasts, except after retyping,
    // where it sends nothing and toasts nothing.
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
        {"during the countdown, phone typed again: log only", kPhone, {ServiceReply::ok()}, 5000ms, true, {}, 1},
        {"refused, again after 2.9 s: silent",
         kPhone,
         {ServiceReply::withCode(4100, refusal)},
         2900ms,
         false,
         {refusal},
         1},
        {"refused, again after 3 s: sent",
         kPhone,
         {ServiceReply::withCode(4100, refusal)},
         3000ms,
         false,
         {refusal},
         2},
        {"failed, again after 2.9 s: silent", kPhone, {unreadable()}, 2900ms, false, {failed}, 1},
        {"failed, again after 3 s: sent", kPhone, {unreadable()}, 3000ms, false, {failed}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen per case, with received bodies and toasts cleared, so the counts belong
        // to this case only.
        open();
        service.clearReceived();
        toasts.clear();
        controller->onPhoneChanged(c.phone);
        if (!c.first.empty()) {
            login.queue(FakeLogin::kSendPath, c.first);
            requestCode();
            // A refused or failed request leaves the button usable, without a countdown.
            const bool accepted = c.first.front().code == 0 && !c.first.front().rawBody;
            EXPECT_EQ(controller->isCountingDown(), accepted);
            EXPECT_EQ(controller->canSendCode(), !accepted);
            // Even when accepted, the label stays "获取验证码" until the first tick.
            EXPECT_EQ(controller->codeButtonText(), QStringLiteral("获取验证码"));
            // 5000 ms falls well inside the 60 s countdown. 2900 ms and 3000 ms are measured from
            // the first, refused or failed, tap.
            clock.advance(c.gap);
            if (c.retype) {
                controller->onPhoneChanged(QString());
                controller->onPhoneChanged(c.phone);
                EXPECT_TRUE(controller->canSendCode());
            }
        }
        requestCode();
        // Settling lets any request from the second tap reach the fake before the sends are
        // counted.
        settle();
        EXPECT_EQ(sent(), c.requests);
        EXPECT_EQ(toasts, c.toasts);
    }
    // After the loop, the last body comes from the final case, "failed, again after 3 s", whose
    // second tap was sent.
    const auto bodies = service.received(FakeLogin::kSendPath);
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.back().plain->value("phone", std::string()), kPhone.toStdString());
    // The code request for binding uses type 2; the bind request itself uses type 1.
    EXPECT_EQ(bodies.back().plain->value("type", 0), 2);
}

TEST_F(BindPhoneTest, TheCountdownStartsOnceTheServiceAcceptedAndShowsTheCodeLabelForItsFirstSecond)
{
    controller->onPhoneChanged(kPhone);
    std::function<void()> sendAnswer;
    ServiceReply deferred = ServiceReply::ok();
    // The fake hands its send function to `defer` instead of answering, so the answer arrives only
    // when the test calls `sendAnswer`.
    deferred.defer = [&sendAnswer](std::function<void()> send) { sendAnswer = std::move(send); };
    login.queue(FakeLogin::kSendPath, {deferred});
    Pending<bool> request(controller->getVerificationCode());
    // `sendAnswer` being set proves the request reached the fake.
    ASSERT_TRUE(waitUntil([&] { return bool(sendAnswer); }));
    // No countdown before the answer; a second tap within 3 s sends nothing.
    EXPECT_FALSE(controller->isCountingDown());
    // The clock has not moved, so this tap falls within 3 s of the first. It finishes with false
    // at once and sends nothing.
    EXPECT_FALSE(runSync(controller->getVerificationCode()));
    settle();
    EXPECT_EQ(sent(), 1);
    sendAnswer();
    ASSERT_TRUE(waitUntil([&] { return request.done(); }));
    EXPECT_TRUE(request.value());
    EXPECT_TRUE(controller->isCountingDown());
    EXPECT_FALSE(controller->canSendCode());
    EXPECT_EQ(controller->codeButtonText(), QStringLiteral("获取验证码"));
    // All 60 ticks from the accepted answer: "59s" through "1s", then the code label once more.
    EXPECT_EQ(countdownLabels(clock, controller.data()), expectedLabels());
    EXPECT_FALSE(controller->isCountingDown());
    EXPECT_TRUE(controller->canSendCode());
    // The countdown leaves no timer behind once it ends.
    EXPECT_EQ(clock.pendingTimers(), 0);
    // After the countdown the button sends again.
    EXPECT_TRUE(requestCode());
    EXPECT_EQ(sent(), 2);
}

TEST_F(BindPhoneTest, ClosingTheScreenStopsTheCountdown)
{
    controller->onPhoneChanged(kPhone);
    ASSERT_TRUE(requestCode());
    // The running countdown holds exactly one timer. Closing the screen with navBack removes it,
    // so nothing ticks for a screen that is gone.
    EXPECT_EQ(clock.pendingTimers(), 1);
    Navigator::instance().navBack();
    pump();
    EXPECT_EQ(routes(), QStringList{RouteNames::main});
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(BindPhoneTest, TheBindOutcomes)
{
    struct Case {
        const char *name;
        QString phone;
        QString code;
        std::vector<ServiceReply> queued;
        QStringList toasts;
        QString dialog; // the title of the dialog that opens
        bool confirmDialog;
        QStringList after;
        QString phoneAfter; // the user's number afterwards
        int requests;
    };
    // The fake's default code is the one it accepts; "000000" is a six-digit code it rejects.
    const QString code = QString::fromLatin1(FakeLogin::kDefaultCode);
    const QStringList bindStack{RouteNames::main, RouteNames::bindPhone};
    // Local checks come first: a bad number or a code shorter than six characters toasts without a
    // request. The other rows send one bind request. Rows with an empty queue leave the answer to
    // the fake phone service, decided by the phone and code.
    const std::vector<Case> cases = {
        {"not a mobile number",
         QStringLiteral("12800000001"),
         code,
         {},
         {QStringLiteral("请输入正确的手机号和验证码")},
         {},
         false,
         bindStack,
         {},
         0},
        {"short code",
         kPhone,
         QStringLiteral("12345"),
         {},
         {QStringLiteral("请输入正确的手机号和验证码")},
         {},
         false,
         bindStack,
         {},
         0},
        {"wrong code",
         kPhone,
         QStringLiteral("000000"),
         {},
         {QStringLiteral("验证码错误")},
         {},
         false,
         bindStack,
         {},
         1},
        {"refused otherwise",
         kPhone,
         code,
         {ServiceReply::withCode(5001, QStringLiteral("操作太频繁"))},
         {QStringLiteral("操作太频繁")},
         {},
         false,
         bindStack,
         {},
         1},
        {"bound to another account, cancel",
         QStringLiteral("13700000007"),
         code,
         {},
         {},
         QStringLiteral("该手机号已绑定"),
         false,
         bindStack,
         {},
         1},
        {"bound to another account, 登录其他账号",
         QStringLiteral("13700000007"),
         code,
         {},
         {},
         QStringLiteral("该手机号已绑定"),
         true,
         {RouteNames::main, RouteNames::settings},
         {},
         1},
        {"bound", kPhone, code, {}, {QStringLiteral("手机号绑定成功")}, {}, false, {RouteNames::main}, kPhone, 1},
    };
    // Makes 13700000007 belong to another account at the fake, which produces the "该手机号已绑定"
    // dialog.
    login.ensureAccount(QStringLiteral("13700000007"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case signs in again without a number, so the number bound in one case does not
        // carry into the next.
        signIn(std::nullopt);
        open();
        service.clearReceived();
        toasts.clear();
        phone.queue(c.queued);
        controller->onPhoneChanged(c.phone);
        controller->onCodeChanged(c.code);
        confirm();
        // A bound number closes the screen, and its controller with it.
        if (controller) {
            EXPECT_FALSE(controller->isBinding());
        }
        if (!c.dialog.isEmpty()) {
            // Opened on the next turn of the event loop.
            ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
            EXPECT_EQ(syncCard()->title(), c.dialog);
            EXPECT_EQ(syncCard()->content(),
                      QStringLiteral("请核对是否输入有误\n或解绑/注销原账号释放该手机号再做绑定"));
            EXPECT_EQ(syncCard()->confirmText(), QStringLiteral("登录其他账号"));
            EXPECT_EQ(syncCard()->cancelText(), QStringLiteral("取消"));
            // "登录其他账号" leads from the bind screen to "/settings" on top of "/main"; cancelling
            // leaves the bind screen in place.
            c.confirmDialog ? syncCard()->confirm() : syncCard()->cancel();
            settle();
            pump();
        } else {
            EXPECT_EQ(syncCard(), nullptr);
        }
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(routes(), c.after);
        // Only the "bound" row sets the user's number; every other outcome leaves it empty.
        EXPECT_EQ(user->userInfo().phoneNum.value_or(QString()), c.phoneAfter);
        const auto bodies = service.received(FakePhone::kBindPath);
        ASSERT_EQ(static_cast<int>(bodies.size()), c.requests);
        if (!bodies.empty()) {
            EXPECT_EQ(bodies[0].plain->value("type", 0), 1);
            EXPECT_EQ(bodies[0].plain->value("phone", std::string()), c.phone.toStdString());
            EXPECT_EQ(bodies[0].plain->value("code", std::string()), c.code.toStdString());
        }
        // Cleaned between cases, so the next case starts from the state RootReset restores.
        RootReset::clean();
    }
    // The service now knows the number as the account's.
    EXPECT_EQ(bootstrap.account(QStringLiteral("token-1")).value("phoneNum", std::string()), kPhone.toStdString());
}

TEST_F(BindPhoneTest, ASecondTapWhileTheBindRequestRunsSendsNothing)
{
    controller->onPhoneChanged(kPhone);
    controller->onCodeChanged(login.code());
    // The fake phone holds the bind answer until release(); waiting() counts the requests it is
    // holding.
    phone.hold();
    Pending<void> first(controller->ocConfirm());
    ASSERT_TRUE(waitUntil([&] { return phone.waiting() == 1; }));
    EXPECT_TRUE(controller->isBinding());
    // This second tap comes while isBinding() is true; the single body and single toast below show
    // it sent nothing.
    runSync(controller->ocConfirm());
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    pump();
    EXPECT_EQ(service.received(FakePhone::kBindPath).size(), 1u);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("手机号绑定成功")});
    EXPECT_EQ(routes(), QStringList{RouteNames::main});
}

TEST_F(BindPhoneTest, ASuccessWithoutAReadableAccountSaysSoAndKeepsTheScreen)
{
    // Both replies have code 0, but neither carries a readable account: one has no data, the other
    // an array.
    const std::vector<std::pair<const char *, std::optional<Json>>> cases = {
        {"no data", std::nullopt},
        {"not an account", Json::array({1, 2})},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        toasts.clear();
        // The screen stays open after each case, so the loop reuses the same controller without
        // reopening.
        phone.queue({ServiceReply::ok(data)});
        controller->onPhoneChanged(kPhone);
        controller->onCodeChanged(login.code());
        confirm();
        // Without an account there is only a toast, and the user's number stays empty.
        EXPECT_EQ(toasts, QStringList{QStringLiteral("操作失败")});
        EXPECT_FALSE(controller->isBinding());
        EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::bindPhone}));
        EXPECT_EQ(user->userInfo().phoneNum.value_or(QString()), QString());
    }
}

TEST_F(BindPhoneTest, ABindAnswerAfterTheScreenClosedStillAppliesTheAccountOnly)
{
    controller->onPhoneChanged(kPhone);
    controller->onCodeChanged(login.code());
    phone.hold();
    Pending<void> binding(controller->ocConfirm());
    ASSERT_TRUE(waitUntil([&] { return phone.waiting() == 1; }));
    // The screen is closed while the bind answer is held, so its controller may already be gone
    // when the answer arrives.
    Navigator::instance().navBack();
    pump();
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return binding.done(); }));
    pump();
    // The account still takes the new number, but no toast is shown and navigation is left alone:
    // the stack stays at "/main".
    EXPECT_EQ(user->userInfo().phoneNum.value_or(QString()), kPhone);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(routes(), QStringList{RouteNames::main});
}

TEST_F(BindPhoneTest, SkipIsOfferedOnlyAfterALogin)
{
    struct Case {
        const char *name;
        QVariant arguments;
        bool skip;
        bool force;
    };
    // Only isLogin set to true offers "跳过", and only isForce sets isForce(). A false isLogin
    // behaves like no arguments.
    const std::vector<Case> cases = {
        {"no arguments", QVariant(), false, false},
        {"isLogin", QVariantMap{{QStringLiteral("isLogin"), true}}, true, false},
        {"isForce", QVariantMap{{QStringLiteral("isForce"), true}}, false, true},
        {"isLogin false", QVariantMap{{QStringLiteral("isLogin"), false}}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.arguments);
        EXPECT_EQ(controller->showSkip(), c.skip);
        EXPECT_EQ(controller->isForce(), c.force);
    }
    open(QVariantMap{{QStringLiteral("isLogin"), true}});
    // Skipping pops back to "/main" and leaves the user signed in.
    controller->skip();
    pump();
    EXPECT_EQ(routes(), QStringList{RouteNames::main});
    EXPECT_TRUE(user->isLogin());
}

// ---- Changing the number ----

namespace {

// The change screen on top of "/main", the user signed in with kOwnPhone.
class ModifyPhoneTest : public PhoneTest {
protected:
    void SetUp() override
    {
        PhoneTest::SetUp();
        // Signs in again with kOwnPhone before opening, so the controller reads the number when
        // the screen opens.
        signIn(kOwnPhone);
        open();
    }

    void open()
    {
        stack({RouteNames::main, RouteNames::modifyPhone});
        controller = DependencyRegistry::instance().find<ModifyPhoneController>();
        ASSERT_NE(controller, nullptr);
    }

    bool requestCode()
    {
        Pending<bool> request(controller->getVerificationCode());
        EXPECT_TRUE(waitUntil([&] { return request.done(); }));
        pump();
        return request.done() && request.value();
    }

    // Guarded: the controller goes with its route once the screen closes.
    QPointer<ModifyPhoneController> controller;
};

} // namespace

TEST_F(ModifyPhoneTest, TheCodeGoesToTheCurrentNumberShownMasked)
{
    EXPECT_EQ(controller->currentPhone(), kOwnPhone);
    // The first three and the last four digits are kept and the middle four hidden: 13900000000
    // becomes "139" + "****" + "0000".
    EXPECT_EQ(controller->maskedPhone(), QStringLiteral("139****0000"));
    EXPECT_TRUE(controller->canSendCode());
    EXPECT_TRUE(requestCode());
    const auto bodies = service.received(FakeLogin::kSendPath);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].plain->value("phone", std::string()), kOwnPhone.toStdString());
    EXPECT_EQ(bodies[0].plain->value("type", 0), 2);
    // The countdown: the code label for the first second, then "59s".."1s".
    EXPECT_TRUE(controller->isCountingDown());
    EXPECT_EQ(controller->codeButtonText(), QStringLiteral("获取验证码"));
    clock.advance(5s);
    // 5 s into the countdown a tap finishes with false, sends nothing and, unlike the bind screen,
    // shows no toast.
    EXPECT_FALSE(requestCode());
    EXPECT_EQ(sent(), 1);
    EXPECT_TRUE(toasts.isEmpty());
    QStringList labels = countdownLabels(clock, controller.data());
    // Counting goes on from 5 s, so tick k lands at 5+k s. The first label ("54s" at 6 s) matches
    // expectedLabels() at index 5, and the 55th (60 s) is the code label. The last five labels are
    // not compared.
    EXPECT_EQ(labels.mid(0, 55), expectedLabels().mid(5, 55));
    EXPECT_FALSE(controller->isCountingDown());
    EXPECT_TRUE(controller->canSendCode());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(ModifyPhoneTest, ACodeRequestIsHeldBackWithoutANumberAndAfterARefusal)
{
    struct Case {
        const char *name;
        std::optional<QString> number;
        std::chrono::milliseconds gap; // after a refused request
        int requests;
    };
    // "12900000000" fails the mobile-number check on its second digit. Neither local rejection
    // toasts on this screen. After a refusal, the next request goes out only once 3 s have passed.
    const std::vector<Case> cases = {
        {"no number: nothing sent, no toast", std::nullopt, 0ms, 0},
        {"not a mobile number", QStringLiteral("12900000000"), 0ms, 0},
        {"refused, again after 2.9 s", kOwnPhone, 2900ms, 1},
        {"refused, again after 3 s", kOwnPhone, 3000ms, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.number);
        open();
        service.clearReceived();
        toasts.clear();
        // Only the kOwnPhone rows make a first, refused request; the other rows tap once with a
        // number the controller rejects.
        if (c.number == kOwnPhone) {
            login.queue(FakeLogin::kSendPath, {ServiceReply::withCode(4100, QStringLiteral("发送太频繁"))});
            EXPECT_FALSE(requestCode());
            EXPECT_FALSE(controller->isCountingDown());
            EXPECT_TRUE(controller->canSendCode());
            EXPECT_EQ(toasts, QStringList{QStringLiteral("发送太频繁")});
            clock.advance(c.gap);
            // The 3000 ms tap is sent and accepted; the 2900 ms tap finishes with false and sends
            // nothing.
            EXPECT_EQ(requestCode(), c.requests == 2);
        } else {
            EXPECT_FALSE(requestCode());
            EXPECT_TRUE(toasts.isEmpty());
        }
        settle();
        EXPECT_EQ(sent(), c.requests);
    }
}

TEST_F(ModifyPhoneTest, ASecondTapWhileTheCodeRequestRunsSendsNothing)
{
    std::function<void()> sendAnswer;
    ServiceReply deferred = ServiceReply::ok();
    deferred.defer = [&sendAnswer](std::function<void()> send) { sendAnswer = std::move(send); };
    login.queue(FakeLogin::kSendPath, {deferred});
    Pending<bool> first(controller->getVerificationCode());
    ASSERT_TRUE(waitUntil([&] { return bool(sendAnswer); }));
    // 5 s is past the 3 s gap, so the second tap below is held back only because the first request
    // has not been answered.
    clock.advance(5s);
    EXPECT_FALSE(runSync(controller->getVerificationCode()));
    settle();
    EXPECT_EQ(sent(), 1);
    sendAnswer();
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_TRUE(first.value());
    // Answering the first request sends nothing more; the second tap left nothing waiting.
    EXPECT_EQ(sent(), 1);
}

TEST_F(ModifyPhoneTest, AFailedCodeRequestOffersOneRetryThenTheContactDialog)
{
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies; // the first request's, then the retry's
        bool retry;                        // "重试", else "取消"
        bool contact;                      // the contact dialog follows
        bool result;
    };
    // An unreadable first reply opens the retry dialog. "取消" ends with false after one request.
    // "重试" sends again: success ends with true and a countdown, while a second failure opens the
    // contact dialog and ends with false.
    const std::vector<Case> cases = {
        {"cancel", {unreadable()}, false, false, false},
        {"retry succeeds", {unreadable(), ServiceReply::ok()}, true, false, true},
        {"retry fails too", {unreadable(), unreadable()}, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        service.clearReceived();
        login.queue(FakeLogin::kSendPath, c.replies);
        Pending<bool> request(controller->getVerificationCode());
        ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
        EXPECT_EQ(syncCard()->title(), QStringLiteral("验证码获取失败，请重试"));
        EXPECT_EQ(syncCard()->confirmText(), QStringLiteral("重试"));
        EXPECT_EQ(syncCard()->cancelText(), QStringLiteral("取消"));
        // While the retry dialog is open, one retry has been counted for the change screen's flag.
        EXPECT_EQ(CommonDialogErrorRetry::retryCount(ModifyPhoneController::kRetryFlag), 1);
        // The retry's request is not held back by the gap since the first.
        clock.advance(3s);
        if (!c.retry) {
            syncCard()->cancel();
        } else {
            syncCard()->confirm();
            if (c.contact) {
                ASSERT_TRUE(waitUntil([] {
                    return syncCard() != nullptr && syncCard()->title() == QStringLiteral("验证码获取失败，请联系客服");
                }));
                syncCard()->cancel();
            }
        }
        ASSERT_TRUE(waitUntil([&] { return request.done(); }));
        pump();
        EXPECT_EQ(request.value(), c.result);
        EXPECT_EQ(sent(), c.retry ? 2 : 1);
        EXPECT_EQ(controller->isCountingDown(), c.result);
        // Whatever the outcome, the retry count is back to 0 and no dialog is left open.
        EXPECT_EQ(CommonDialogErrorRetry::retryCount(ModifyPhoneController::kRetryFlag), 0);
        EXPECT_EQ(syncCard(), nullptr);
        RootReset::clean();
    }
}

TEST_F(ModifyPhoneTest, NextChecksTheNumberAndTheCodeThenOpensTheBindScreen)
{
    struct Case {
        const char *name;
        std::optional<QString> number;
        QString code;
        QStringList toasts;
        int requests;
        QStringList after;
    };
    const QStringList modifyStack{RouteNames::main, RouteNames::modifyPhone};
    // The missing-number row toasts about the sign-in state without sending. A five-character code
    // is rejected locally. A wrong six-digit code sends one verify request. The right code pushes
    // the bind screen on top of the change screen.
    const std::vector<Case> cases = {
        {"no number",
         std::nullopt,
         QStringLiteral("123456"),
         {QStringLiteral("登录状态异常，请重新登录")},
         0,
         modifyStack},
        {"short code", kOwnPhone, QStringLiteral("12345"), {QStringLiteral("请输入正确的验证码")}, 0, modifyStack},
        {"wrong code", kOwnPhone, QStringLiteral("000000"), {QStringLiteral("验证码错误")}, 1, modifyStack},
        {"right code",
         kOwnPhone,
         QString::fromLatin1(FakeLogin::kDefaultCode),
         {},
         1,
         {RouteNames::main, RouteNames::modifyPhone, RouteNames::bindPhone}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.number);
        open();
        service.clearReceived();
        toasts.clear();
        controller->onCodeChanged(c.code);
        // canConfirm() depends only on the code having six characters, so it is true even in the
        // row with no number.
        EXPECT_EQ(controller->canConfirm(), c.code.length() == 6);
        runSync(controller->ocConfirm());
        pump();
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(routes(), c.after);
        const auto bodies = service.received(FakeLogin::kVerifyPath);
        ASSERT_EQ(static_cast<int>(bodies.size()), c.requests);
        if (!bodies.empty()) {
            // The verify request carries the signed-in number, since the change screen has no
            // number field.
            EXPECT_EQ(bodies[0].plain->value("phone", std::string()), kOwnPhone.toStdString());
            EXPECT_EQ(bodies[0].plain->value("code", std::string()), c.code.toStdString());
        }
    }
    // The bind screen opens without arguments: no "跳过".
    EXPECT_FALSE(Navigator::instance().currentArguments().isValid());
    auto *bind = DependencyRegistry::instance().find<BindPhoneController>();
    ASSERT_NE(bind, nullptr);
    EXPECT_FALSE(bind->showSkip());
}

TEST_F(ModifyPhoneTest, ASecondTapOnNextWhileTheCheckRunsOpensTheBindScreenOnce)
{
    controller->onCodeChanged(login.code());
    std::function<void()> sendAnswer;
    // Both replies carry an empty object. The second is queued to show that it stays unused: only
    // one verify request reaches the fake.
    ServiceReply deferred = ServiceReply::ok(Json::object());
    deferred.defer = [&sendAnswer](std::function<void()> send) { sendAnswer = std::move(send); };
    login.queue(FakeLogin::kVerifyPath, {deferred, ServiceReply::ok(Json::object())});
    Pending<void> first(controller->ocConfirm());
    ASSERT_TRUE(waitUntil([&] { return bool(sendAnswer); }));
    // Made while the first check is still unanswered; both finish, but the bind screen is pushed
    // once.
    Pending<void> second(controller->ocConfirm());
    settle();
    sendAnswer();
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    settle();
    pump();
    EXPECT_EQ(service.received(FakeLogin::kVerifyPath).size(), 1u);
    EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::modifyPhone, RouteNames::bindPhone}));
}

// ---- The views, offscreen ----

namespace {

using page_views::part;
using page_views::shownTexts;

// Combines the fixture with a window that opens route pages offscreen. `warnings` collects Qt
// warnings, and each test expects none that are unexpected.
class PhoneViewsTest : public PhoneTest, protected page_views::RoutePageWindow {
protected:
    WarningCapture warnings;
};

} // namespace

TEST_F(PhoneViewsTest, TheBindScreenShowsItsTextsAndSkipOnlyAfterALogin)
{
    for (bool isLogin : {false, true}) {
        SCOPED_TRACE(isLogin);
        Navigator::instance().reset();
        Navigator::instance().jump2Page(RouteNames::main);
        // The bind page is opened on top of "/main", with isLogin only in the second pass.
        QQuickItem *page = open(RouteNames::bindPhone,
                                isLogin ? QVariant(QVariantMap{{QStringLiteral("isLogin"), true}}) : QVariant());
        ASSERT_NE(page, nullptr);
        for (const char *text :
             {"绑定手机号", "绑定后可多方式登录，保护账号安全", "+86", "获取验证码", "收不到验证码？", "确认"})
            EXPECT_TRUE(shownTexts(page).contains(QString::fromUtf8(text))) << text;
        EXPECT_EQ(shownTexts(page).contains(QStringLiteral("跳过")), isLogin);
        auto *controller = DependencyRegistry::instance().find<BindPhoneController>();
        ASSERT_NE(controller, nullptr);
        // The clear button is hidden while the number is empty. It appears once the controller
        // holds a number, and the field shows that number, so the view follows the controller
        // rather than the other way round.
        EXPECT_FALSE(page_views::shown(part(page, QStringLiteral("clearPhone"))));
        controller->onPhoneChanged(kPhone);
        pump();
        EXPECT_EQ(part(page, QStringLiteral("phoneField"))->property("text").toString(), kPhone);
        EXPECT_TRUE(page_views::shown(part(page, QStringLiteral("clearPhone"))));
        EXPECT_TRUE(page_views::spansItsBox(part(page, QStringLiteral("phoneField"))));
        EXPECT_TRUE(page_views::spansItsBox(part(page, QStringLiteral("codeField"))));
        EXPECT_TRUE(rendered());
    }
    // Joined into one string, so any unexpected warning appears in the failure message.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(PhoneViewsTest, TheChangeScreenShowsTheMaskedNumberAndFollowsTheCountdown)
{
    signIn(kOwnPhone);
    Navigator::instance().reset();
    Navigator::instance().jump2Page(RouteNames::main);
    QQuickItem *page = open(RouteNames::modifyPhone);
    ASSERT_NE(page, nullptr);
    for (const char *text : {"修改手机号", "请先验证你的手机号:139****0000", "获取验证码", "收不到验证码？", "下一步"})
        EXPECT_TRUE(shownTexts(page).contains(QString::fromUtf8(text))) << text;
    auto *controller = DependencyRegistry::instance().find<ModifyPhoneController>();
    ASSERT_NE(controller, nullptr);
    // The fake is expected to accept this request, so the countdown starts and one tick later the
    // button reads "59s".
    Pending<bool> request(controller->getVerificationCode());
    ASSERT_TRUE(waitUntil([&] { return request.done(); }));
    clock.advance(1s);
    pump();
    // The page's code-button label follows the controller's countdown text.
    EXPECT_EQ(part(page, QStringLiteral("codeButtonText"))->property("text").toString(), QStringLiteral("59s"));
    EXPECT_TRUE(page_views::spansItsBox(part(page, QStringLiteral("codeField"))));
    EXPECT_TRUE(rendered());
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

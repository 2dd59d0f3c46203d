// WeChat login and binding: the flow by the QR dialog's result (signing in,
// binding, a closed dialog, a callback without code or state or with a state
// the login page was not opened with), the address request's failures, a
// second start while one runs, the binding's outcomes, the WeChat unbinding
// with its guard, the pre-login screen's WeChat button, and the whole flow
// through the embedded browser on a fake WeChat page that sends it on to the
// callback by an HTTP redirect and by a script.

#include "account_test_support.h"
#include "core/seams/service_domains.h"
#include "fakes/test_tls.h"
#include "features_shared/login/wx_login_helper.h"
#include "pages/login/pre_login_controller.h"
#include "pages/qr_code/qr_code_dialog_controller.h"
#include "support/extra_authority.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrlQuery>

// Declared here so the browser fixture can register the module's QML types before it loads the QR
// dialog's body.
void qml_register_types_Vrel();

using namespace account_test;

namespace {

// Fixture for the WeChat flow driven through the QR dialog alone. The dialog's result is set by
// the test, and qrBody records the arguments the dialog was opened with.
class WxLoginTest : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        // The fake account hands this address out from its QR address endpoint. pageState later
        // reads the `state` query item of the address the dialog was given.
        account.setLoginPage(QStringLiteral("https://open.wx.test/connect/qrconnect"));
    }
    void TearDown() override
    {
        // A flow left waiting on its dialog ends with the dialog.
        while (OverlayService::instance().closeNewest()) {}
        pump();
        EXPECT_FALSE(WxLoginHelper::processing());
    }

    // Starts a flow and waits for its QR dialog; the dialog's address.
    Pending<void> start(bool isLogin, QString from = QString(), bool isNeedClose = false)
    {
        // The returned Pending keeps the flow's task running while the test answers the dialog.
        // The wait's result is not checked here, so a start that never opens a dialog surfaces in
        // the caller's later checks.
        Pending<void> flow(WxLoginHelper::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance()),
                                                     std::move(from), isLogin, isNeedClose));
        waitUntil([] { return newestDialog() != nullptr; });
        return flow;
    }
    // The state of the login page the dialog shows.
    QString pageState() const
    {
        // Read from qrBody's recorded arguments; the result is empty when no dialog was opened.
        const QUrl page(qrBody.arguments().value(QStringLiteral("address")).toString());
        return QUrlQuery(page).queryItemValue(QStringLiteral("state"));
    }
    // An empty result closes the dialog without a result, as when the user dismisses it. A map
    // closes it with a result, as the browser's callback does.
    static void answerDialog(std::optional<QVariantMap> result)
    {
        OverlayEntry *dialog = newestDialog();
        ASSERT_NE(dialog, nullptr);
        if (result)
            dialog->close(*result);
        else
            dialog->closeWithoutResult();
    }
    static QVariantMap scan(const QString &code, const QString &state)
    {
        return {{QStringLiteral("code"), code}, {QStringLiteral("state"), state}};
    }

    ScopedBody qrBody{FeatureDialog::qrCodeHandle};
};

TEST_F(WxLoginTest, TheDialogsResultSignsInBindsOrEndsTheFlow)
{
    // `result` receives the page's real state, so valid cases echo it back while the forged and
    // empty cases ignore it. `logins` and `binds` count the requests expected at the login and
    // bind endpoints.
    struct Case {
        const char *name;
        bool isLogin;
        std::function<std::optional<QVariantMap>(const QString &pageState)> result;
        QStringList toasts;
        int logins;
        int binds;
    };
    const std::vector<Case> cases = {
        {"closed by the user: silent", true, [](const QString &) { return std::nullopt; }, {}, 0, 0},
        {"login mode: the code and state go to the login",
         true,
         [](const QString &state) { return scan(QStringLiteral("wx-login"), state); },
         {},
         1,
         0},
        {"bind mode: the code and state go to the binding",
         false,
         [](const QString &state) { return scan(QStringLiteral("wx-bind"), state); },
         {QStringLiteral("微信绑定成功")},
         0,
         1},
        {"empty code",
         true,
         [](const QString &state) { return scan(QString(), state); },
         {QStringLiteral("扫码登录失败，请重试")},
         0,
         0},
        {"empty state",
         false,
         [](const QString &) { return scan(QStringLiteral("wx-a"), QString()); },
         {QStringLiteral("扫码登录失败，请重试")},
         0,
         0},
        {"a state the page was not opened with",
         true,
         [](const QString &) { return scan(QStringLiteral("wx-a"), QStringLiteral("st-forged")); },
         {QStringLiteral("扫码登录失败，请重试")},
         0,
         0},
        {"no map at all",
         true,
         [](const QString &) { return QVariantMap(); },
         {QStringLiteral("扫码登录失败，请重试")},
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn("13800000001", false);
        stack({RouteNames::main, RouteNames::account});
        service.clearReceived();
        toasts.clear();
        // Signed in with a phone and without WeChat, so a binding has something to add and a login
        // has another account to replace this one.
        Pending<void> flow = start(c.isLogin);
        ASSERT_TRUE(WxLoginHelper::processing());
        EXPECT_EQ(qrBody.arguments().value(QStringLiteral("title")).toString(), QStringLiteral("扫码登录"));
        EXPECT_EQ(qrBody.arguments().value(QStringLiteral("subtitle")).toString(),
                  QStringLiteral("使用微信扫一扫登录“Vrel加速器”"));
        EXPECT_FALSE(loadingShows());
        answerDialog(c.result(pageState()));
        waitFor(flow);
        // Waits for everything the case expects: the right number of login and bind requests,
        // processing cleared, enough toasts, a WeChat token after a login, and the WeChat flag
        // after a binding. The cases that send nothing settle as soon as processing ends.
        waitUntil([&] {
            return service.received(FakeAccount::kLoginPath).size() + service.received(FakeAccount::kBindPath).size() ==
                       size_t(c.logins + c.binds) &&
                   !WxLoginHelper::processing() && toasts.size() >= c.toasts.size() &&
                   (c.logins == 0 || user->token().startsWith(QStringLiteral("wx-token-"))) &&
                   (c.binds == 0 || user->isBindWx());
        });
        settle();
        EXPECT_FALSE(WxLoginHelper::processing());
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(WxLoginHelper::loginMode(), c.isLogin);
        ASSERT_EQ(service.received(FakeAccount::kLoginPath).size(), size_t(c.logins));
        ASSERT_EQ(service.received(FakeAccount::kBindPath).size(), size_t(c.binds));
        // These loops run only in cases that sent a request. Each body carries the code the dialog
        // returned and the state of the page it showed.
        for (const Json &body : bodiesOf(FakeAccount::kLoginPath)) {
            EXPECT_EQ(body["code"], "wx-login");
            EXPECT_EQ(body["state"], pageState().toStdString());
        }
        for (const Json &body : bodiesOf(FakeAccount::kBindPath)) {
            EXPECT_EQ(body["code"], "wx-bind");
            EXPECT_EQ(body["state"], pageState().toStdString());
        }
        if (c.binds > 0) {
            EXPECT_TRUE(user->isBindWx());
            EXPECT_EQ(user->uid(), QStringLiteral("u-a"));
            // Binding never navigates.
            EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::account}));
        }
        if (c.logins > 0) {
            // A login replaces the user with the WeChat account from the fake's answer, so the uid
            // is no longer "u-a".
            EXPECT_NE(user->uid(), QStringLiteral("u-a"));
            EXPECT_TRUE(user->isBindWx());
            EXPECT_EQ(user->token().left(9), QStringLiteral("wx-token-"));
        }
        // Neither the QR dialog nor a loading layer remains open.
        EXPECT_TRUE(OverlayService::instance().openEntries().empty());
        // Another flow can start at once.
        Pending<void> again = start(true);
        EXPECT_TRUE(WxLoginHelper::processing());
        answerDialog(std::nullopt);
        waitFor(again);
    }
}

TEST_F(WxLoginTest, AFailedAddressRequestEndsWithItsToast)
{
    // A refusal, a missing url, an empty url, a non-text url and a transport failure all end the
    // same way. runSync returns because each flow ends before any dialog opens.
    const std::vector<std::pair<const char *, ServiceReply>> cases = {
        {"refused", ServiceReply::withCode(5000, QStringLiteral("busy"))},
        {"no url", ServiceReply::ok(Json::object())},
        {"empty url", ServiceReply::ok(Json{{"url", ""}})},
        {"url not a text", ServiceReply::ok(Json{{"url", 7}})},
        {"transport", ServiceReply::httpError(502)},
    };
    for (const auto &[name, reply] : cases) {
        SCOPED_TRACE(name);
        toasts.clear();
        account.queue(FakeAccount::kUrlPath, {reply});
        runSync(WxLoginHelper::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance())));
        EXPECT_EQ(toasts, QStringList{QStringLiteral("登录二维码获取失败，请重试")});
        EXPECT_FALSE(WxLoginHelper::processing());
        EXPECT_FALSE(loadingShows());
        EXPECT_EQ(newestDialog(), nullptr);
    }
}

TEST_F(WxLoginTest, ASecondStartWhileOneRunsIsIgnoredAndKeepsTheRunningMode)
{
    signIn("13800000001", false);
    stack({RouteNames::main, RouteNames::account});
    // The binding flow waits on its dialog; a login start meanwhile changes nothing.
    Pending<void> binding = start(false);
    runSync(WxLoginHelper::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance()),
                                      QStringLiteral("my_page"), true));
    // The ignored start sent no second address request, opened no second dialog, and left the
    // running flow in bind mode.
    EXPECT_EQ(service.received(FakeAccount::kUrlPath).size(), 1u);
    EXPECT_EQ(openOf(OverlayEntry::Dialog).size(), 1u);
    EXPECT_FALSE(WxLoginHelper::loginMode());
    // Answering with the binding's own page state completes the binding, and no login request
    // follows from the ignored start.
    answerDialog(scan(QStringLiteral("wx-a"), pageState()));
    waitFor(binding);
    waitUntil([&] { return !toasts.isEmpty(); });
    EXPECT_EQ(service.received(FakeAccount::kBindPath).size(), 1u);
    EXPECT_TRUE(service.received(FakeAccount::kLoginPath).empty());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("微信绑定成功")});
    EXPECT_EQ(user->uid(), QStringLiteral("u-a"));
}

TEST_F(WxLoginTest, ALoginThatEndsAfterANewerFlowStartedLeavesThatFlowsGuard)
{
    std::function<void()> sendLogin;
    ServiceReply held = ServiceReply::ok(
        Json{{"token", "wx-token-held"},
             {"userInfo", {{"uid", "u-wx"}, {"tourist", 0}, {"phoneNum", "13800000009"}, {"wxBind", 1}}}});
    // `defer` captures the fake's send, so the login answer stays held until sendLogin is called.
    // Meanwhile the flow has already ended, and processing is clear once the dialog has been
    // answered.
    held.defer = [&](std::function<void()> send) { sendLogin = std::move(send); };
    account.queue(FakeAccount::kLoginPath, {held});
    stack({RouteNames::main});
    Pending<void> first = start(true);
    answerDialog(scan(QStringLiteral("wx-a"), pageState()));
    waitFor(first);
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendLogin); }));
    EXPECT_FALSE(WxLoginHelper::processing());

    // A binding starts while the login is under way; the login's end leaves its guard.
    Pending<void> second = start(false);
    ASSERT_TRUE(WxLoginHelper::processing());
    // Releasing the held answer applies the login (its token becomes the user's), but the binding
    // started after it keeps processing set and its dialog open. Only closing that dialog clears
    // the flag.
    sendLogin();
    ASSERT_TRUE(waitUntil([&] { return user->token() == QStringLiteral("wx-token-held"); }));
    settle();
    EXPECT_TRUE(WxLoginHelper::processing());
    EXPECT_NE(newestDialog(), nullptr);
    answerDialog(std::nullopt);
    waitFor(second);
    EXPECT_FALSE(WxLoginHelper::processing());
}

TEST_F(WxLoginTest, BindingOutcomesShowTheirToastAndClearProcessing)
{
    struct Case {
        const char *name;
        std::optional<ServiceReply> reply;
        QString toast;
        bool bound;
    };
    // Success uses the fake's default answer. The refusal shows the service's own message. A
    // success whose data is an array shows the generic binding failure.
    const std::vector<Case> cases = {
        {"success", std::nullopt, QStringLiteral("微信绑定成功"), true},
        {"refused", ServiceReply::withCode(FakeAccount::kAlreadyBound, QStringLiteral("该微信已绑定其他账号")),
         QStringLiteral("该微信已绑定其他账号"), false},
        {"unreadable success", ServiceReply::ok(Json::array({1})), QStringLiteral("微信绑定失败，请稍后重试或联系客服"),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn("13800000001", false);
        toasts.clear();
        if (c.reply)
            account.queue(FakeAccount::kBindPath, {*c.reply});
        Pending<void> flow = start(false);
        answerDialog(scan(QStringLiteral("wx-a"), pageState()));
        waitFor(flow);
        waitUntil([&] { return !toasts.isEmpty() && !WxLoginHelper::processing(); });
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_EQ(user->isBindWx(), c.bound);
        // In every outcome the uid stays "u-a": binding never switches the account.
        EXPECT_EQ(user->uid(), QStringLiteral("u-a"));
        EXPECT_FALSE(WxLoginHelper::processing());
    }
}

TEST_F(WxLoginTest, ARefusedLoginShowsTheServersMessageThenItsOwn)
{
    stack({RouteNames::main, RouteNames::preLogin});
    // Refused with the service's message, which is shown first and followed by the flow's own
    // toast.
    account.queue(FakeAccount::kLoginPath, {ServiceReply::withCode(4500, QStringLiteral("账号异常"))});
    Pending<void> flow = start(true, QStringLiteral("my_page"));
    answerDialog(scan(QStringLiteral("wx-a"), pageState()));
    waitFor(flow);
    waitUntil([&] { return toasts.size() >= 2; });
    EXPECT_EQ(toasts,
              (QStringList{QStringLiteral("账号异常"), QStringLiteral("微信登录失败，请尝试其他登录方式或联系客服")}));
    // The pre-login page stays open on failure, unlike a successful login started from it.
    EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::preLogin}));
    EXPECT_FALSE(WxLoginHelper::processing());
}

TEST_F(WxLoginTest, UnbindingAsksOnlyWithAPhoneAndAppliesTheAnswer)
{
    // WeChat alone: refused without a question or a request.
    signIn("", true);
    // Unbinding is called with the user found in the registry, and the same call serves every step
    // below.
    runSync(WxLoginHelper::unBind(DependencyRegistry::instance().find<UserManager>()));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("为了账号安全，请至少绑定手机号或微信")});
    EXPECT_EQ(newestDialog(), nullptr);
    EXPECT_TRUE(service.received(FakeAccount::kUnbindPath).empty());

    // "我再想想" closes the question only.
    signIn("13800000001", true);
    toasts.clear();
    runSync(WxLoginHelper::unBind(DependencyRegistry::instance().find<UserManager>()));
    DialogBaseController *question = card();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title(), QStringLiteral("解绑后 \n该微信将无法再登录本账号"));
    EXPECT_EQ(question->cancelText(), QStringLiteral("我再想想"));
    EXPECT_EQ(question->confirmText(), QStringLiteral("确认解绑"));
    question->cancel();
    settle();
    EXPECT_TRUE(service.received(FakeAccount::kUnbindPath).empty());

    // Refused: its toast, the user unchanged.
    account.queue(FakeAccount::kUnbindPath, {ServiceReply::withCode(5000, QStringLiteral("busy"))});
    runSync(WxLoginHelper::unBind(DependencyRegistry::instance().find<UserManager>()));
    card()->confirm();
    waitUntil([&] { return !toasts.isEmpty(); });
    EXPECT_EQ(toasts, QStringList{QStringLiteral("微信解绑失败，请重试")});
    EXPECT_TRUE(user->isBindWx());

    // Accepted: the toast comes before the user changes.
    toasts.clear();
    bool boundAtToast = false;
    // Records the WeChat flag at the moment any toast shows. A true value proves the success toast
    // appeared while the user was still bound.
    QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [&] {
        if (ToastUtils::instance().isShowing())
            boundAtToast = user->isBindWx();
    });
    runSync(WxLoginHelper::unBind(DependencyRegistry::instance().find<UserManager>()));
    card()->confirm();
    waitUntil([&] { return !user->isBindWx(); });
    EXPECT_EQ(toasts, QStringList{QStringLiteral("您已解绑该微信号")});
    EXPECT_TRUE(boundAtToast);
    // type 2 marks WeChat in the unbinding body.
    EXPECT_EQ(bodiesOf(FakeAccount::kUnbindPath).back()["type"], 2);
    // Unbinding WeChat keeps the phone number.
    EXPECT_EQ(user->userInfo().phoneNum, QStringLiteral("13800000001"));
}

// A failure closes the flow's loading layer and nothing else: no dialog of
// another feature, no page, also when nothing is open at all.
TEST_F(WxLoginTest, AFailureClosesOnlyTheLoadingLayer)
{
    struct Case {
        const char *name;
        bool otherDialog;
        bool loading;
    };
    // Every combination of another feature's dialog and a loading layer, each open before the flow
    // starts.
    const Case cases[] = {
        {"nothing open", false, false},
        {"a loading layer", false, true},
        {"another dialog", true, false},
        {"another dialog under a loading layer", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stack({RouteNames::main, RouteNames::account});
        toasts.clear();
        if (c.otherDialog)
            CommonDialog::showBaseDialog(
                QStringLiteral("取消"), [] {}, QStringLiteral("确认"), QStringLiteral("另一个弹窗"));
        if (c.loading)
            CommonDialog::showLoadingDialog();
        pump();
        // The flow fails before its page opens: the QR address is refused.
        account.queue(FakeAccount::kUrlPath, {ServiceReply::withCode(5000, QStringLiteral("busy"))});
        runSync(WxLoginHelper::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance())));
        settle();
        EXPECT_EQ(toasts, QStringList{QStringLiteral("登录二维码获取失败，请重试")});
        EXPECT_FALSE(WxLoginHelper::processing());
        EXPECT_FALSE(loadingShows());
        // A card remains exactly when another feature's dialog was opened, and it is that dialog,
        // identified by its title.
        ASSERT_EQ(card() != nullptr, c.otherDialog);
        if (c.otherDialog) {
            EXPECT_EQ(card()->title(), QStringLiteral("另一个弹窗"));
        }
        EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::account}));
        // Whatever the case left open is closed, so the next case starts with an empty overlay.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }
    // The dialog library's own dismiss with nothing open leaves the pages too.
    CommonDialog::dismiss();
    settle();
    EXPECT_EQ(routes(), (QStringList{RouteNames::main, RouteNames::account}));
}

TEST_F(WxLoginTest, ThePreLoginWechatButtonStartsALogin)
{
    // The stored agreement flag and onAgreedProtocol both mark the agreement as accepted before
    // the WeChat button is tapped.
    runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), true));
    Navigator::instance().reset();
    Navigator::instance().jump2Page(RouteNames::main);
    Navigator::instance().jump2Page(RouteNames::preLogin,
                                    QVariantMap{{QStringLiteral("jumpFrom"), QStringLiteral("my_page")}});
    pump();
    auto *controller = DependencyRegistry::instance().find<PreLoginController>();
    ASSERT_NE(controller, nullptr);
    controller->onAgreedProtocol();
    // The WeChat login type starts the flow in login mode, from the pre-login page opened with
    // jumpFrom "my_page".
    Pending<void> tapped(controller->login(LoginType::wechat));
    waitUntil([] { return newestDialog() != nullptr; });
    EXPECT_TRUE(WxLoginHelper::processing());
    EXPECT_TRUE(WxLoginHelper::loginMode());
    answerDialog(scan(QStringLiteral("wx-a"), pageState()));
    waitFor(tapped);
    // The account in the fake's login answer is bound to WeChat, so both the login and the binding
    // flag must hold.
    waitUntil([&] { return user->isLogin() && user->isBindWx(); });
    // Signed in from a page: the pre-login screen closes.
    waitUntil([&] { return routes() == QStringList{RouteNames::main}; });
    EXPECT_EQ(routes(), QStringList{RouteNames::main});
}

// ---- The whole flow through the embedded browser ----

// The service's web host: the service's own origin.
struct LoopbackHosts final : WebOrigins {
    QString origin;
    QString h5BaseUrl() const override { return origin; }
    bool isManagedH5Uri(const QUrl &url) const override
    {
        // A URL counts as managed only when its scheme and authority together equal the origin
        // exactly; the same host on another port does not match.
        return url.scheme() + QStringLiteral("://") + url.authority() == origin;
    }
};

class WxLoginBrowserTest : public AccountFixture {
protected:
    WxLoginBrowserTest()
    {
        // The static initializer runs the registration once per process, however many tests build
        // this fixture.
        static const bool registered = [] {
            qml_register_types_Vrel();
            return true;
        }();
        Q_UNUSED(registered);
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(400, 600);
        // The window is attached to UIAdapter while the test runs and detached in the destructor,
        // after the overlays have been closed.
        UIAdapter::instance().attach(&window);
    }
    ~WxLoginBrowserTest() override
    {
        // The body goes first, before the dialogs whose controllers it was created with are
        // closed.
        page.reset();
        while (OverlayService::instance().closeNewest()) {}
        pump();
        UIAdapter::instance().attach(nullptr);
        EXPECT_FALSE(WxLoginHelper::processing());
    }
    void SetUp() override
    {
        AccountFixture::SetUp();
        // The fake WeChat page runs as its own server, and the QR address endpoint hands out its
        // address. The service's origin counts as the managed web host.
        ASSERT_TRUE(wechat.start());
        hosts.origin = service.origin();
        account.setLoginPage(wechat.pageAddress());
    }

    // Draws the open QR dialog's body in the window.
    void drawDialog()
    {
        ASSERT_TRUE(waitUntil([] { return newestDialog() != nullptr; }));
        auto *dialog = controllerOf<DialogQRCodeHandleController>(newestDialog());
        ASSERT_NE(dialog, nullptr);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vrel/pages/qr_code/DialogQRCodeHandleWidget.qml")));
        page.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(dialog)}})));
        ASSERT_TRUE(page) << component.errorString().toStdString();
        page->setParentItem(window.contentItem());
        window.show();
        // The body goes before its dialog, as the overlay's host drops it.
        QObject::connect(dialog, &QObject::destroyed, &window, [this] { page.reset(); });
    }

    ScopedExtraAuthority extraAuthority{TestTls::instance().authority()};
    FakeWechatPage wechat;
    LoopbackHosts hosts;
    ScopedRegistration<WebOrigins> hostsScope{&hosts};
    // The login page's browser takes the fake WeChat page's certificate from
    // the extra authority.
    QrCodeDialogBodies bodies{QrCodeDialogBodies::Parts::fromRegistry(DependencyRegistry::instance())};
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;
};

TEST_F(WxLoginBrowserTest, TheCallbackAfterARedirectOrAScriptIsPickedUpInTheFlowsMode)
{
    struct Case {
        const char *name;
        FakeWechatPage::Redirect redirect;
        bool isLogin;
        bool stateFirst;
    };
    // One HTTP redirect, one page script, and a callback whose query puts the state before the
    // code. The flow's mode decides whether the login or the bind endpoint receives the code.
    const Case cases[] = {
        {"an HTTP redirect, binding", FakeWechatPage::Redirect::http, false, false},
        {"a page script, signing in", FakeWechatPage::Redirect::script, true, false},
        {"the state before the code, signing in", FakeWechatPage::Redirect::http, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn("13800000001", false);
        stack({RouteNames::main, RouteNames::account});
        service.clearReceived();
        wechat.setRedirect(c.redirect);
        wechat.setStateFirst(c.stateFirst);
        wechat.setCode(c.isLogin ? QStringLiteral("wx-login") : QStringLiteral("wx-bind"));
        Pending<void> flow(
            WxLoginHelper::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance()), QString(), c.isLogin));
        drawDialog();
        // Explicit longer limits give the browser time to load the WeChat page and follow it to
        // the callback.
        waitFor(flow, 30000);
        const QString path = c.isLogin ? FakeAccount::kLoginPath : FakeAccount::kBindPath;
        ASSERT_TRUE(waitUntil([&] { return !service.received(path).empty(); }, 10000));
        const Json body = bodiesOf(path).front();
        EXPECT_EQ(body["code"], wechat.code().toStdString());
        // The state sent is the last one the fake account issued for the page.
        EXPECT_EQ(body["state"], account.states().back().toStdString());
        EXPECT_TRUE(waitUntil([&] { return user->isBindWx(); }));
        // A login replaces "u-a"; a binding keeps it.
        EXPECT_EQ(user->uid() == QStringLiteral("u-a"), !c.isLogin);
        // The body is dropped before the next round draws a new one.
        page.reset();
    }
}

TEST_F(WxLoginBrowserTest, ACallbackWithAnotherStateSendsNothing)
{
    signIn("13800000001", false);
    // The fake page sends the callback with a state other than the one it was opened with. The
    // flow ends with the failure toast, and no bind request is sent.
    wechat.setStateOverride(QStringLiteral("st-other"));
    Pending<void> flow(
        WxLoginHelper::startLogin(LoginParts::fromRegistry(DependencyRegistry::instance()), QString(), false));
    drawDialog();
    waitFor(flow, 30000);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("扫码登录失败，请重试")});
    EXPECT_TRUE(service.received(FakeAccount::kBindPath).empty());
    EXPECT_FALSE(user->isBindWx());
}

} // namespace

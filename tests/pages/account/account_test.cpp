// The account screen and account deletion: the rows' texts from the current
// user, where each row leads, the phone unbinding's question and outcomes,
// and the deletion's confirmations, events, outcomes and signed-out end.

#include "account_test_support.h"
#include "core/seams/boost.h"
#include "extension/string_extension.h"
#include "fakes/fake_messages.h"
#include "features_shared/login/wx_login_helper.h"
#include "features_shared/message/message_state.h"
#include "page_views.h"
#include "pages/account/account_controller.h"
#include "pages/account/account_delete_actions.h"
#include "pages/account/phone_handler.h"
#include "support/log_capture.h"
#include "vrel_async/clock.h"

#include <stdexcept>

using namespace account_test;
using namespace std::chrono_literals;

namespace {

// Each disconnectVpn call is recorded as "disconnect" plus its flag, and the flag prints as 0 or
// 1. The deletion tests can then check that a deletion disconnects only while `connected` is true,
// and always with showEvaluation false ("disconnect 0").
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

// Fixture for the account screen. qrBody records the arguments of any QR dialog a row opens, and
// TearDown makes sure no WeChat flow started by a row outlives the test.
class AccountTest : public AccountFixture {
protected:
    void TearDown() override
    {
        // A WeChat flow left waiting on its dialog ends with the dialog.
        while (OverlayService::instance().closeNewest()) {}
        // The pump lets a flow whose dialog was just closed run to its end, so the processing
        // check sees its final state rather than a flow still unwinding.
        pump();
        EXPECT_FALSE(WxLoginHelper::processing());
    }

    // Each call resets the navigator and stacks main, settings and account anew. For that reason
    // the tests fetch the controller again after any step that may have navigated away. The result
    // is null when the opened page registered no AccountController.
    AccountController *openAccount()
    {
        stack({RouteNames::main, RouteNames::settings, RouteNames::account});
        return DependencyRegistry::instance().find<AccountController>();
    }

    ScopedBody qrBody{FeatureDialog::qrCodeHandle};
};

// hidePhoneNum keeps the first three and last four digits: "13812345678" becomes "138" + "****" +
// "5678". Signing in again without phone or WeChat must emit userChanged, and the open
// controller's texts must follow without the page being reopened.
TEST_F(AccountTest, TheRowsFollowTheCurrentUser)
{
    EXPECT_EQ(hidePhoneNum(QStringLiteral("13812345678")), QStringLiteral("138****5678"));
    signIn("13812345678", true);
    AccountController *controller = openAccount();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->phoneText(), QStringLiteral("138****5678"));
    EXPECT_EQ(controller->wechatText(), QStringLiteral("微信用户"));
    int changes = 0;
    // Using `context` as the receiver ties the connection to the fixture, so it cannot fire after
    // the test's locals are gone.
    QObject::connect(controller, &AccountController::userChanged, &context, [&] { ++changes; });
    signIn("", false);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(controller->phoneText(), QString());
    EXPECT_EQ(controller->wechatText(), QStringLiteral("未关联"));
}

TEST_F(AccountTest, EachRowLeadsWhereTheBoundMethodsAllow)
{
    // phoneRoute is empty only when both phone and WeChat are bound; then the phone row asks
    // instead of navigating. wechatAsks is true whenever WeChat is bound. Without a phone, that
    // case shows the guard toast rather than a question.
    struct Case {
        const char *name;
        std::string phone;
        bool wechat;
        QString phoneRoute; // empty: the unbinding question
        bool wechatAsks;    // the WeChat row asks to unbind, else a binding starts
    };
    const Case cases[] = {
        {"no phone, no WeChat", "", false, RouteNames::bindPhone, false},
        {"no phone, WeChat", "", true, RouteNames::bindPhone, true},
        {"phone only", "13800000001", false, RouteNames::modifyPhone, false},
        {"phone and WeChat", "13800000001", true, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn(c.phone, c.wechat);
        AccountController *controller = openAccount();
        ASSERT_NE(controller, nullptr);
        // Cleared each round so the guard toast of an earlier case cannot satisfy this case's
        // check.
        toasts.clear();
        controller->onPhoneClick();
        settle();
        // The question keeps the account page on top, and cancelling it closes it before the
        // WeChat row is tried.
        if (c.phoneRoute.isEmpty()) {
            ASSERT_NE(card(), nullptr);
            EXPECT_EQ(card()->title(), QStringLiteral("解绑后 \n该手机号将无法再登录本账号"));
            EXPECT_EQ(routes().back(), RouteNames::account);
            card()->cancel();
            settle();
        } else {
            EXPECT_EQ(card(), nullptr);
            EXPECT_EQ(routes().back(), c.phoneRoute);
            // Opening the bind or modify page passes no arguments.
            EXPECT_EQ(Navigator::instance().currentArguments(), QVariant());
        }
        // The phone row may have navigated away, so the account page is stacked again before the
        // WeChat row is tapped.
        controller = openAccount();
        // Cleared so the count below holds only the QR address request of this round's binding
        // start.
        service.clearReceived();
        controller->onWXin();
        settle();
        if (c.wechatAsks) {
            if (c.phone.empty()) {
                EXPECT_EQ(toasts, QStringList{QStringLiteral("为了账号安全，请至少绑定手机号或微信")});
                EXPECT_EQ(card(), nullptr);
            } else {
                ASSERT_NE(card(), nullptr);
                EXPECT_EQ(card()->title(), QStringLiteral("解绑后 \n该微信将无法再登录本账号"));
            }
        } else {
            // An unbound WeChat row starts a binding: a QR dialog opens, the helper is processing
            // in bind mode (loginMode false), and exactly one QR address request reached the fake
            // service.
            waitUntil([] { return newestDialog() != nullptr; });
            EXPECT_TRUE(WxLoginHelper::processing());
            EXPECT_FALSE(WxLoginHelper::loginMode());
            EXPECT_EQ(service.received(FakeAccount::kUrlPath).size(), 1u);
        }
        // Closing every overlay ends the question or the binding flow. Waiting until processing
        // clears keeps the next round's start from being ignored as a second start while one runs.
        while (OverlayService::instance().closeNewest()) {}
        waitUntil([] { return !WxLoginHelper::processing(); });
        controller = openAccount();
        // Whatever methods are bound, the delete row leads to the deletion page.
        controller->onDeleteAccount();
        EXPECT_EQ(routes().back(), RouteNames::accountDelete);
    }
}

TEST_F(AccountTest, PhoneUnbindingOutcomes)
{
    struct Case {
        const char *name;
        // An empty reply leaves the fake's own answer, which accepts the unbinding. A queued reply
        // refuses it by code or fails at the transport; both keep the phone, still masked as
        // "138****0001".
        std::optional<ServiceReply> reply;
        QString toast;
        QString phoneAfter;
    };
    const std::vector<Case> cases = {
        {"accepted", std::nullopt, QStringLiteral("您已解绑该手机号"), QString()},
        {"refused", ServiceReply::withCode(FakeAccount::kLastMethod, QStringLiteral("x")),
         QStringLiteral("手机号解绑失败，请重试"), QStringLiteral("138****0001")},
        {"transport", ServiceReply::httpError(502), QStringLiteral("手机号解绑失败，请重试"),
         QStringLiteral("138****0001")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn("13800000001", true);
        AccountController *controller = openAccount();
        ASSERT_NE(controller, nullptr);
        toasts.clear();
        service.clearReceived();
        if (c.reply)
            account.queue(FakeAccount::kUnbindPath, {*c.reply});
        controller->onPhoneClick();
        settle();
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(card()->cancelText(), QStringLiteral("我再想想"));
        EXPECT_EQ(card()->confirmText(), QStringLiteral("确认解绑"));
        // The mask does not close this question.
        newestDialog()->maskTapped();
        settle();
        ASSERT_NE(card(), nullptr);
        card()->confirm();
        // The second wait lets an accepted unbinding empty the phone text. For the failures the
        // text already matches, so that wait returns at once.
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        waitUntil([&] { return controller->phoneText() == c.phoneAfter; });
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_EQ(controller->phoneText(), c.phoneAfter);
        const std::vector<Json> bodies = bodiesOf(FakeAccount::kUnbindPath);
        ASSERT_EQ(bodies.size(), 1u);
        // type 1 marks the phone in the unbinding body; the WeChat unbinding sends 2.
        EXPECT_EQ(bodies.front()["type"], 1);
        // No outcome of the phone unbinding touches the WeChat binding.
        EXPECT_TRUE(user->isBindWx());
    }
}

// Also a RoutePageWindow, so routes open as real QML pages in a window. `warnings` collects Qt
// warnings, and the test checks at its end that none of them was unexpected.
class AccountViewsTest : public AccountTest, protected page_views::RoutePageWindow {
protected:
    WarningCapture warnings;
};

TEST_F(AccountViewsTest, BothPagesShowTheirRowsTermsAndButton)
{
    signIn("13812345678", true);
    // Both pages must compile before either is opened; a failure prints the component's error
    // text.
    for (const char *name : {"AccountPage", "AccountDeletePage"}) {
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Vrel/pages/account/%1.qml").arg(QLatin1String(name))));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
    }
    QQuickItem *page = open(RouteNames::account);
    ASSERT_NE(page, nullptr);
    // shownTexts gathers the texts of the page's visible items, so a hidden row would not count.
    QStringList texts = page_views::shownTexts(page);
    for (const char *text : {"账号管理", "手机号", "138****5678", "微信", "微信用户", "删除账号"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // The rows follow the user without reopening.
    signIn("", false);
    pump();
    texts = page_views::shownTexts(page);
    EXPECT_TRUE(texts.contains(QStringLiteral("未关联")));
    EXPECT_FALSE(texts.contains(QStringLiteral("138****5678")));
    EXPECT_TRUE(rendered());

    QQuickItem *deletion = open(RouteNames::accountDelete);
    ASSERT_NE(deletion, nullptr);
    texts = page_views::shownTexts(deletion);
    EXPECT_TRUE(texts.contains(QStringLiteral("删除账号确认书")));
    // The terms: the heading, a blank line, the seven points in their order,
    // a blank line and the closing sentence.
    const QString heading = QStringLiteral("删除账号前请认真阅读以下内容：");
    // The texts item that starts with the heading is taken as the terms. If none does, `terms`
    // stays empty, splits into one line, and the size assertion fails with the text printed.
    QString terms;
    for (const QString &text : texts) {
        if (text.startsWith(heading))
            terms = text;
    }
    const QStringList lines = terms.split(QLatin1Char('\n'));
    // Eleven lines: heading, blank, seven points, blank, and closing sentence. The points
    // therefore sit at lines[2] through lines[8].
    ASSERT_EQ(lines.size(), 11) << terms.toStdString();
    EXPECT_EQ(lines[0], heading);
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_TRUE(lines[9].isEmpty());
    EXPECT_EQ(lines[10],
              QStringLiteral("请认真阅读本《删除账号确认书》，点击“删除账号”即表示您阅读并同意本《删除账号确认书》。"));
    // For each point, in order, the phrases its line must contain. Entry 0 belongs to the line
    // starting "1.", entry 6 to the line starting "7.".
    const QStringList pointSays[] = {
        {QStringLiteral("无法再登录"), QStringLiteral("头像"), QStringLiteral("使用记录"), QStringLiteral("加速时长"),
         QStringLiteral("优惠券")},
        {QStringLiteral("不可撤销"), QStringLiteral("永久删除"), QStringLiteral("备份")},
        {QStringLiteral("会员"), QStringLiteral("超级会员"), QStringLiteral("不可转移"), QStringLiteral("退款")},
        {QStringLiteral("重新注册")},
        {QStringLiteral("手机号"), QStringLiteral("解除绑定"), QStringLiteral("其他账号")},
        {QStringLiteral("微信"), QStringLiteral("iCloud"), QStringLiteral("自行解除")},
        {QStringLiteral("自动续费"), QStringLiteral("自行取消"), QStringLiteral("不承担")},
    };
    for (int point = 0; point < 7; ++point) {
        const QString &line = lines[2 + point];
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.startsWith(QString::number(point + 1) + QLatin1Char('.')));
        for (const QString &says : pointSays[point])
            EXPECT_TRUE(line.contains(says)) << says.toStdString();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("删除账号")));
    QQuickItem *button = page_views::part(deletion, QStringLiteral("deleteButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(page_views::shown(button));
    // The button's bottom edge, mapped to scene coordinates, must lie no lower than 812 - 40 + 1 =
    // 773.
    EXPECT_LE(button->mapToScene(QPointF(0, button->height())).y(), 812 - 40 + 1);
    EXPECT_TRUE(rendered());
    // Comparing the joined unexpected warnings with an empty text makes a failure print every one
    // of them.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

// ---- Account deletion ----

class AccountDeleteTest : public AccountTest {
protected:
    // Every deletion test starts signed in with a phone and without WeChat, with the deletion page
    // on top of main, settings and account.
    void SetUp() override
    {
        AccountTest::SetUp();
        signIn("13800000001", false);
        stack({RouteNames::main, RouteNames::settings, RouteNames::account, RouteNames::accountDelete});
    }

    // Through both confirmations; the deletion is under way after this.
    void confirmBoth()
    {
        // The first question is the plain "确认" one. The second is left-aligned and confirmed with
        // "确认删除". The helper returns once the deletion request has reached the fake service,
        // before its answer is applied.
        actions.onDeleteAccount();
        settle();
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(card()->title(), QStringLiteral("确认要删除账号吗？"));
        EXPECT_EQ(card()->confirmText(), QStringLiteral("确认"));
        card()->confirm();
        settle();
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(card()->title(), QStringLiteral("删除账号将不可恢复"));
        EXPECT_EQ(card()->confirmText(), QStringLiteral("确认删除"));
        EXPECT_EQ(card()->textAlign(), int(Qt::AlignLeft));
        card()->confirm();
        ASSERT_TRUE(waitUntil([&] { return !service.received(FakeAccount::kCancelPath).empty(); }));
    }

    // The unread totals belong to the account: a deletion asks for the new
    // session's.
    int unreadRequests() const { return static_cast<int>(service.received(FakeMessages::kUnreadPath).size()); }

    // The message state is built on the fixture's user and registered, so the actions can find it
    // through the registry lookup. `actions` is declared last, so the user, boost control and
    // registrations it is given already exist when it is built.
    MessageState messages{MessageState::Parts{user.get()}};
    ScopedRegistration<MessageState> messagesScope{&messages};
    // With the manual clock in scope, the deletion's one-second delay passes only through
    // clock.advance, which lets the tests stop just before and just at the second.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock clockScope{clock};
    FakeBoostControl boost;
    ScopedRegistration<BoostControl> boostScope{&boost};
    AccountDeleteActions actions{
        LoginParts{user.get(), &boost, nullptr, Lookup<MessageState>::in(DependencyRegistry::instance())}};
};

TEST_F(AccountDeleteTest, AGuestsTapOnlyReportsItsEvent)
{
    // Signing in without phone or WeChat and then signing out leaves no logged-in user. The tap
    // then only reports its start event and opens no question.
    signIn("", false);
    runSync(user->signOut(std::nullopt));
    ASSERT_FALSE(user->isLogin());
    actions.onDeleteAccount();
    settle();
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("account_delete_start")});
    EXPECT_EQ(newestDialog(), nullptr);
}

TEST_F(AccountDeleteTest, CancellingTheConfirmations)
{
    // The first question's "取消": no event beyond the start.
    actions.onDeleteAccount();
    settle();
    card()->cancel();
    settle();
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("account_delete_start")});
    // The second question's "取消" and its mask: "cancel".
    for (bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        // Cleared each round, so only this round's start and click events are compared.
        events.events.clear();
        actions.onDeleteAccount();
        settle();
        card()->confirm();
        settle();
        ASSERT_NE(card(), nullptr);
        if (mask)
            newestDialog()->maskTapped();
        else
            card()->cancel();
        settle();
        EXPECT_EQ(newestDialog(), nullptr);
        EXPECT_EQ(events.names(),
                  (QStringList{QStringLiteral("account_delete_start"), QStringLiteral("account_delete_click")}));
        EXPECT_EQ(events.paramsOf(QStringLiteral("account_delete_click")),
                  QStringList{QStringLiteral(R"({"action":"cancel"})")});
    }
    // After the first question's cancel and both cancels of the second, no deletion request was
    // sent and the session is unchanged.
    EXPECT_TRUE(service.received(FakeAccount::kCancelPath).empty());
    EXPECT_TRUE(user->isLogin());
}

TEST_F(AccountDeleteTest, AnAcceptedDeletionSignsOutAndReturnsHomeASecondLater)
{
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected);
        signIn("13800000001", false);
        stack({RouteNames::main, RouteNames::settings, RouteNames::account, RouteNames::accountDelete});
        events.events.clear();
        toasts.clear();
        boost.calls.clear();
        boost.connected = connected;
        service.clearReceived();
        confirmBoth();
        // The fake's default answer names a guest whose token starts with "guest-token-"; the wait
        // lasts until that guest has been applied.
        ASSERT_TRUE(waitUntil([&] { return user->token().startsWith(QStringLiteral("guest-token-")); }));
        settle();
        EXPECT_EQ(events.names(),
                  (QStringList{QStringLiteral("account_delete_start"), QStringLiteral("account_delete_click")}));
        EXPECT_EQ(events.paramsOf(QStringLiteral("account_delete_click")),
                  QStringList{QStringLiteral(R"({"action":"delete"})")});
        // The answer's guest is the user now.
        EXPECT_EQ(user->token().left(12), QStringLiteral("guest-token-"));
        EXPECT_EQ(user->userInfo().tourist, 1);
        // The boost is disconnected only when it reports connected, and then once, with the
        // evaluation flag false.
        EXPECT_EQ(boost.calls, connected ? QStringList{QStringLiteral("disconnect 0")} : QStringList());
        ASSERT_TRUE(waitUntil([&] { return unreadRequests() == 1; }));
        EXPECT_EQ(service.received(FakeMessages::kUnreadPath)[0].authorization, user->token());
        // The overlay stays for the second.
        clock.advance(999ms);
        settle();
        EXPECT_TRUE(loadingShows());
        EXPECT_TRUE(toasts.isEmpty());
        EXPECT_EQ(routes().back(), RouteNames::accountDelete);
        clock.advance(1ms);
        settle();
        EXPECT_FALSE(loadingShows());
        EXPECT_EQ(toasts, QStringList{QStringLiteral("账号删除中，7 天内登录可恢复")});
        EXPECT_EQ(routes(), QStringList{RouteNames::main});
    }
}

// An accepted deletion ends the session whatever its data holds: the account
// is gone on the service's side, so its token must not stay in use here.
TEST_F(AccountDeleteTest, AnAnswerWithoutAGuestStillEndsSignedOut)
{
    // Answers that name no usable guest: missing token, missing user, empty object, an array, or
    // no data at all. Each must still end signed out, with a guest fetched through a fresh
    // bootstrap.
    const std::vector<std::pair<const char *, std::optional<Json>>> cases = {
        {"no token", Json{{"userInfo", {{"uid", "g-1"}, {"tourist", 1}}}}},
        {"no user", Json{{"token", "guest-x"}}},
        {"nothing", Json::object()},
        {"not a login payload", Json::array({1, 2})},
        {"no data", std::nullopt},
    };
    for (const auto &[name, data] : cases) {
        SCOPED_TRACE(name);
        signIn("13800000001", false);
        stack({RouteNames::main, RouteNames::settings, RouteNames::account, RouteNames::accountDelete});
        toasts.clear();
        // The refresh count is taken before the deletion, so exactly one GuestInit refresh per
        // round can be checked.
        const int refreshes = init.refreshes;
        account.queue(FakeAccount::kCancelPath, {ServiceReply::ok(data)});
        confirmBoth();
        // The guest comes from a new start-up request.
        ASSERT_TRUE(waitUntil([&] { return !user->token().isEmpty() && user->token() != QStringLiteral("token-a"); }));
        settle();
        EXPECT_FALSE(user->isLogin());
        EXPECT_NE(user->token(), QStringLiteral("token-a"));
        EXPECT_FALSE(user->token().isEmpty());
        EXPECT_EQ(init.refreshes, refreshes + 1);
        clock.advance(1s);
        settle();
        EXPECT_EQ(toasts, QStringList{QStringLiteral("账号删除中，7 天内登录可恢复")});
        EXPECT_EQ(routes(), QStringList{RouteNames::main});
    }
}

// The service confirmed the deletion but named no guest, and the request for
// a fresh one fails: still a deletion, with no account left on this device
// until the next start or call brings a guest.
TEST_F(AccountDeleteTest, AFailedGuestRequestAfterTheDeletionStillEndsAsADeletion)
{
    // Each failure is thrown from GuestInit::refreshInitInfo before its init request is posted:
    // once as the bootstrap's time-out and once as any other error.
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"times out", [] { throw InitTimeoutError(); }},
        {"fails otherwise", [] { throw std::runtime_error("the answer is not readable as init info"); }},
    };
    for (const auto &[name, failure] : cases) {
        SCOPED_TRACE(name);
        signIn("13800000001", false);
        stack({RouteNames::main, RouteNames::settings, RouteNames::account, RouteNames::accountDelete});
        toasts.clear();
        const int refreshes = init.refreshes;
        init.failure = failure;
        account.queue(FakeAccount::kCancelPath, {ServiceReply::ok(Json::object())});
        confirmBoth();
        // The refresh count is the only sign that the failing bootstrap ran, since no token
        // arrives to wait for.
        ASSERT_TRUE(waitUntil([&] { return init.refreshes == refreshes + 1; }));
        settle();
        // Cleared after the failing refresh has run, so the next round's bootstrap does not throw.
        init.failure = nullptr;
        EXPECT_FALSE(user->isLogin());
        // Empty token and uid: the deleted account is signed out with no guest in its place.
        EXPECT_TRUE(user->token().isEmpty());
        EXPECT_TRUE(user->uid().isEmpty());
        // The toast still waits for the one-second delay, exactly as in the accepted deletion.
        EXPECT_TRUE(toasts.isEmpty());
        EXPECT_TRUE(loadingShows());
        clock.advance(1s);
        settle();
        EXPECT_FALSE(loadingShows());
        EXPECT_EQ(toasts, QStringList{QStringLiteral("账号删除中，7 天内登录可恢复")});
        EXPECT_EQ(routes(), QStringList{RouteNames::main});
    }
}

TEST_F(AccountDeleteTest, ARefusedOrFailedDeletionClosesTheOverlayWithItsToast)
{
    // One refusal by service code and one transport failure. Both keep the session and show the
    // same toast.
    const std::vector<std::pair<const char *, ServiceReply>> cases = {
        {"refused", ServiceReply::withCode(5000, QStringLiteral("busy"))},
        {"transport", ServiceReply::httpError(502)},
    };
    for (const auto &[name, reply] : cases) {
        SCOPED_TRACE(name);
        toasts.clear();
        service.clearReceived();
        account.queue(FakeAccount::kCancelPath, {reply});
        confirmBoth();
        ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
        settle();
        // No unread totals are requested, because the account and its session did not change.
        EXPECT_EQ(unreadRequests(), 0);
        EXPECT_FALSE(loadingShows());
        EXPECT_EQ(toasts, QStringList{QStringLiteral("账号删除失败，请联系客服")});
        EXPECT_TRUE(user->isLogin());
        EXPECT_EQ(user->token(), QStringLiteral("token-a"));
        EXPECT_EQ(routes().back(), RouteNames::accountDelete);
        // Advancing well past the one second shows that a failed deletion leaves no delayed return
        // home pending.
        clock.advance(2s);
        settle();
        EXPECT_EQ(routes().back(), RouteNames::accountDelete);
    }
}

} // namespace

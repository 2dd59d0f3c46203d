// The redemption screen: the amount the success message shows for each
// answer (never less than granted), blank input, a guest sent to the login
// with the time spent, a refusal with its toast and event, a success whose
// user refresh fails, the input's limit and the drawn page.

#include "common/dialog/widget/dialog_icon_controller.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_redeem.h"
#include "models/init_info.h"
#include "models/startup_config_model.h"
#include "page_views.h"
#include "pages/redemption/redemption_code_controller.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"
#include "utils/agreement_key.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "wiring/main_route.h"

#include <QColor>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Builds the signed-in state from a token and a user object. A failed parse is recorded by the
// EXPECT, and value_or then hands back an empty InitInfo so the test goes on rather than throwing.
InitInfo signedInAs(Json user, const char *token)
{
    std::optional<InitInfo> info = InitInfo::fromJson(Json{{"token", token}, {"userInfo", std::move(user)}});
    EXPECT_TRUE(info);
    return info.value_or(InitInfo());
}

// The user refresh after a redemption: counted; it answers `answer`, or
// fails when `throws`.
struct CountingInit final : ServiceInit {
    // Bumped on each updateUserInfo call; the tests compare it with the number of successful
    // redemptions.
    int refreshes = 0;
    bool answer = true;
    // The throw comes after the count is bumped, so a refresh that fails is still counted.
    bool throws = false;
    // The remaining overrides give fixed answers; only updateUserInfo is varied by the tests.
    QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken) override { co_return false; }
    bool isNotReviewing() const override { return false; }
    bool hasCachedInitInfo() const override { return true; }
    QCoro::Task<bool> updateUserInfo() override
    {
        ++refreshes;
        if (throws)
            throw std::runtime_error("refresh failed");
        co_return answer;
    }
    QCoro::Task<bool> refreshInitInfo() override { co_return false; }
    const StartupConfigModel &startupConfig() const override { return config; }
    QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool, int) override { co_return std::nullopt; }
    StartupConfigModel config = StartupConfigModel::defConfig();
};

// A signed-in user, the fake service, consent given; events, toasts and the
// user refresh recorded.
class RedemptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // runSync waits for the stored consent to be written before the service and the controller
        // start.
        runSync(SPUtils::setBool(kAgreementKey, true));
        ASSERT_TRUE(service.start());
        // The registered FixedOrigin points the service domains at the fake service, so the
        // controller's requests reach it.
        origin.origin = service.origin();
        // Each shown toast is kept as "text @alignX,alignY", so tests check its position as well
        // as its words. A change that hides a toast adds nothing. Using context as the receiver
        // ends the connection with the fixture.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << QStringLiteral("%1 @%2,%3")
                              .arg(ToastUtils::instance().text())
                              .arg(ToastUtils::instance().alignX())
                              .arg(ToastUtils::instance().alignY());
        });
        // A non-guest user (tourist 0). Its token is the one the redemption request must carry as
        // authorization.
        runSync(user->updateAppInfo(signedInAs(Json{{"uid", "u-1"}, {"tourist", 0}}, "user-token")));
        // Parts::fromRegistry takes its collaborators from the registry, so the controller is
        // built only after the member registrations below exist.
        controller = DependencyRegistry::instance().put<RedemptionCodeController>([] {
            return new RedemptionCodeController(
                RedemptionCodeController::Parts::fromRegistry(DependencyRegistry::instance()));
        });
    }
    void TearDown() override { DependencyRegistry::instance().remove<RedemptionCodeController>(); }

    // The success message's text, or empty when none is open.
    QString successText()
    {
        // The first open dialog with a DialogIconController is taken to be the success card, and
        // its title and button are checked on the way. Tags are removed so that, for example,
        // "<b>x</b>" compares as "x".
        for (OverlayEntry *entry : openOf(OverlayEntry::Dialog)) {
            if (auto *card = controllerOf<DialogIconController>(entry)) {
                EXPECT_EQ(card->title(), QStringLiteral("兑换成功"));
                EXPECT_EQ(card->buttonText(), QStringLiteral("确认"));
                QString text = card->content();
                text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
                return text;
            }
        }
        // Empty means no card is open; the tests' waitUntil polls for a non-empty result.
        return QString();
    }

    // Members are built in this order and destroyed in reverse. Each ScopedRegistration takes the
    // address of a member declared above it, so it is undone before that member goes away.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    // FakeRedeem is given the service, so its queued replies and added codes answer on the
    // service's redeem path.
    FakeRedeem redeem{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    CountingInit init;
    ScopedRegistration<ServiceInit> serviceInit{&init};
    QObject context;
    QStringList toasts;
    RedemptionCodeController *controller = nullptr;
};

} // namespace

// Each case answers one redemption with its own success payload and expects the card's text once
// markup is stripped. Below 48 the amount is shown in hours, so 47 stays 47 hours rather than
// dropping to one day. 48 and 720 are shown as 2 and 30 days. Zero, absent, null, text, fractional
// or missing data give the message with no amount at all.
TEST_F(RedemptionTest, TheSuccessMessageNeverShowsLessTimeThanGranted)
{
    struct Case {
        const char *name;
        std::optional<Json> data;
        QString text;
    };
    const std::vector<Case> cases = {
        {"1 hour", Json{{"hours", 1}}, QStringLiteral("恭喜您获得1小时加速时长")},
        {"24 hours", Json{{"hours", 24}}, QStringLiteral("恭喜您获得24小时加速时长")},
        {"25 hours", Json{{"hours", 25}}, QStringLiteral("恭喜您获得25小时加速时长")},
        {"47 hours", Json{{"hours", 47}}, QStringLiteral("恭喜您获得47小时加速时长")},
        {"48 hours", Json{{"hours", 48}}, QStringLiteral("恭喜您获得2天加速时长")},
        {"720 hours", Json{{"hours", 720}}, QStringLiteral("恭喜您获得30天加速时长")},
        // No amount the answer does not name.
        {"0 hours", Json{{"hours", 0}}, QStringLiteral("恭喜您获得加速时长")},
        {"hours absent", Json::object(), QStringLiteral("恭喜您获得加速时长")},
        {"hours null", Json{{"hours", nullptr}}, QStringLiteral("恭喜您获得加速时长")},
        {"hours as text", Json{{"hours", "48"}}, QStringLiteral("恭喜您获得加速时长")},
        {"hours as a fraction", Json{{"hours", 1.5}}, QStringLiteral("恭喜您获得加速时长")},
        {"no data", std::nullopt, QStringLiteral("恭喜您获得加速时长")},
    };
    controller->onChange(QStringLiteral("  GIFT-1  "));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the previous case's overlays, so successText sees only this case's card.
        RootReset::clean();
        // Cleared so that each case sees exactly one request of its own.
        service.clearReceived();
        redeem.queue({ServiceReply::ok(c.data)});
        // Pending keeps the redemption running without waiting for it. It stays unfinished while
        // the card is open and ends only once the card is closed.
        Pending<void> redeeming(controller->requestRedemption());
        ASSERT_TRUE(waitUntil([&] { return !successText().isEmpty(); }));
        EXPECT_EQ(successText(), c.text);
        // The loading overlay is gone by the time the success card shows.
        EXPECT_FALSE(OverlayService::instance().isLoadingShowing());
        // Sent trimmed, with the user's token.
        const auto requests = service.received(FakeRedeem::kRedeemPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].plain.value_or(Json()).value("code", std::string()), "GIFT-1");
        EXPECT_EQ(requests[0].authorization, QStringLiteral("user-token"));
        EXPECT_FALSE(redeeming.done());
        OverlayService::instance().closeNewest();
        ASSERT_TRUE(waitUntil([&] { return redeeming.done(); }));
    }
    // One user refresh per case, since every case here is a success.
    EXPECT_EQ(init.refreshes, static_cast<int>(cases.size()));
    EXPECT_EQ(controller->code(), QStringLiteral("  GIFT-1  "));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(RedemptionTest, BlankInputIsNeverSent)
{
    // The controller asks for the focus to leave the input on each attempt, including refused
    // blank ones, hence three for three blanks.
    QSignalSpy unfocus(controller, &RedemptionCodeController::unfocusRequested);
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t \n")}) {
        toasts.clear();
        controller->onChange(blank);
        // Whitespace alone, tabs and breaks included, does not count as input.
        EXPECT_FALSE(controller->hasInput());
        runSync(controller->requestRedemption());
        // The blank-input toast sits at y 0.6, unlike the refusal's -0.2 further down.
        EXPECT_EQ(toasts, QStringList{QStringLiteral("请输入兑换码 @0,0.6")});
    }
    EXPECT_EQ(unfocus.count(), 3);
    EXPECT_TRUE(service.received(FakeRedeem::kRedeemPath).empty());
    // With the blanks trimmed, one letter remains, which is input.
    controller->onChange(QStringLiteral(" a "));
    EXPECT_TRUE(controller->hasInput());
    // Longer input is cut to 20 characters.
    controller->onChange(QString(25, QLatin1Char('x')));
    EXPECT_EQ(controller->code(), QString(20, QLatin1Char('x')));
}

TEST_F(RedemptionTest, AGuestIsSentToTheLoginWithTheTimeSpentHere)
{
    // ScopedClock makes the controller read the manual clock, so the 1500 ms advanced below is
    // exactly the "stay" reported.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    StandInMain standIn;
    // tourist 1 marks this user as a guest with its own token.
    runSync(user->updateAppInfo(signedInAs(Json{{"uid", "g-1"}, {"tourist", 1}}, "guest-token")));
    // The controller is replaced so that the one under test is built with the guest already signed
    // in.
    DependencyRegistry::instance().remove<RedemptionCodeController>();
    controller = DependencyRegistry::instance().put<RedemptionCodeController>([] {
        return new RedemptionCodeController(
            RedemptionCodeController::Parts::fromRegistry(DependencyRegistry::instance()));
    });
    // The stack is main, then this page. The time spent is counted from here, after pump lets the
    // navigation settle.
    jump2Page(RouteNames::main);
    jump2Page(RouteNames::redemptionCode);
    pump();
    clock.advance(1500ms);
    controller->onChange(QStringLiteral("GIFT-1"));
    runSync(controller->requestRedemption());
    // The navigation may land after requestRedemption returns, so the route is polled.
    ASSERT_TRUE(waitUntil([] { return Navigator::instance().currentRoute() == RouteNames::preLogin; }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("登录后才能兑换哦 @0,0.6")});
    // A guest's code never reaches the service.
    EXPECT_TRUE(service.received(FakeRedeem::kRedeemPath).empty());
    // The login screens replace every page above "/main", this one included.
    EXPECT_EQ(Navigator::instance().routeNames(), (QStringList{RouteNames::main, RouteNames::preLogin}));
    // The arguments name the page the login came from and the milliseconds spent there, as text.
    EXPECT_EQ(Navigator::instance().currentArguments().toMap(),
              (QVariantMap{{QStringLiteral("jumpFrom"), RouteNames::redemptionCode},
                           {QStringLiteral("stay"), QStringLiteral("1500")}}));
}

TEST_F(RedemptionTest, ARefusalIsShownAboveTheCentreAndReported)
{
    // "WRONG" was never added with addCode. The event below shows the fake's refusal carries code
    // 4001 and its unknown message.
    controller->onChange(QStringLiteral("WRONG"));
    runSync(controller->requestRedemption());
    // The refusal's message is the toast, at y -0.2.
    EXPECT_EQ(toasts, QStringList{FakeRedeem::kUnknownMessage + QStringLiteral(" @0,-0.2")});
    // The event's parameters are one JSON text with the service's code and message, compared
    // exactly.
    EXPECT_EQ(events.paramsOf(QStringLiteral("redemption_fail")),
              QStringList{QStringLiteral("{\"error_code\":4001,\"error_description\":\"") +
                          FakeRedeem::kUnknownMessage + QStringLiteral("\"}")});
    EXPECT_FALSE(OverlayService::instance().isLoadingShowing());
    EXPECT_EQ(successText(), QString());
    // A refusal asks for no user refresh.
    EXPECT_EQ(init.refreshes, 0);
    // The input stays for another try.
    EXPECT_EQ(controller->code(), QStringLiteral("WRONG"));
}

TEST_F(RedemptionTest, ASuccessIsShownWhateverTheUserRefreshAnswers)
{
    // With the code added, the fake answers it with 48 hours each time, shown as 2 days; nothing
    // needs queuing.
    redeem.addCode(QStringLiteral("VREL2026"), Json{{"hours", 48}});
    controller->onChange(QStringLiteral("VREL2026"));
    // First the refresh answers false. Then it throws, and the answer flag no longer matters.
    for (const auto &[answer, throws] : std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}) {
        RootReset::clean();
        init.answer = answer;
        init.throws = throws;
        Pending<void> redeeming(controller->requestRedemption());
        ASSERT_TRUE(waitUntil([&] { return !successText().isEmpty(); }));
        EXPECT_EQ(successText(), QStringLiteral("恭喜您获得2天加速时长"));
        OverlayService::instance().closeNewest();
        ASSERT_TRUE(waitUntil([&] { return redeeming.done(); }));
        // A throwing refresh does not make the redemption fail.
        EXPECT_FALSE(redeeming.failed());
    }
    EXPECT_EQ(init.refreshes, 2);
    // Neither success reports any event.
    EXPECT_TRUE(events.names().isEmpty());
}

namespace {

// Adds the route window, which gives this fixture open() and a window to draw in.
class RedemptionViewTest : public RedemptionTest, protected page_views::RoutePageWindow {};

} // namespace

TEST_F(RedemptionViewTest, TheInputTheButtonAndTheNotes)
{
    // Removed so that opening the page registers a fresh controller, which find() then returns as
    // the page's own.
    DependencyRegistry::instance().remove<RedemptionCodeController>();
    QQuickItem *page = open(RouteNames::redemptionCode);
    ASSERT_NE(page, nullptr);
    auto *shown = DependencyRegistry::instance().find<RedemptionCodeController>();
    ASSERT_NE(shown, nullptr);
    const QStringList texts = page_views::shownTexts(page);
    for (const QString &text : {QStringLiteral("兑换码"), QStringLiteral("请输入兑换码"), QStringLiteral("兑换"),
                                QStringLiteral("兑换说明"), RedemptionCodeController::note()})
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    EXPECT_TRUE(RedemptionCodeController::note().startsWith(QStringLiteral("1.请输入您获取的兑换码")));
    // Three breaks make the note four lines.
    EXPECT_EQ(RedemptionCodeController::note().count(QLatin1Char('\n')), 3);

    QQuickItem *field = page_views::part(page, QStringLiteral("codeField"));
    QQuickItem *face = page_views::part(page, QStringLiteral("redeemButtonFace"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(face, nullptr);
    // The button face colour with no input.
    EXPECT_EQ(face->property("color").value<QColor>(), QColor(0x13, 0x50, 0x34));
    // Blanks keep the button dark; a paste of 25 characters keeps 20.
    field->setProperty("text", QStringLiteral("   "));
    pump();
    EXPECT_EQ(face->property("color").value<QColor>(), QColor(0x13, 0x50, 0x34));
    field->setProperty("text", QString());
    // Calling the field's insert method sends 25 characters through the field's own editing,
    // unlike setting its text.
    QMetaObject::invokeMethod(field, "insert", Q_ARG(int, 0), Q_ARG(QString, QString(25, QLatin1Char('7'))));
    pump();
    EXPECT_EQ(field->property("text").toString(), QString(20, QLatin1Char('7')));
    EXPECT_EQ(shown->code(), QString(20, QLatin1Char('7')));
    EXPECT_EQ(face->property("color").value<QColor>(), QColor(0x30, 0xD8, 0x76));
    // A non-null grab shows the page was drawn.
    EXPECT_FALSE(window.grabWindow().isNull());
}

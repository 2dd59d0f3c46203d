// The home screen's controller against the fake service and a recording boost
// engine: the connect gates in order, the stop confirmation, the rating
// prompt, the free-trial end, the bootstrap (listener once, its event), the
// init failure prompt, the deferred reconnect, the membership notices, the
// gift, the member-tips toast, a stop while starting, the connect failures
// and the connecting dots. The screen's value tables, the page offscreen in
// each status (its grab, the throttled power button), and the line and mode
// pickers with their loading states.

#include "common/dialog/common_dialog_error_retry.h"
#include "extension/string_extension.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_service.h"
#include "features_shared/boost/boost_entry.h"
#include "features_shared/boost/boost_presenter.h"
#include "home_support.h"
#include "pages/home/home_screen_model.h"
#include "pages/home/route_picker_controllers.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "service/init_service.h"
#include "support/home_parts.h"
#include "user_support.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

// Registers the module's QML types. HomePageTest calls it before loading HomePage.qml.
void qml_register_types_Vrel();

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// The stored consent flag. SetUp sets it to true, so the gates pass consent unless a case clears
// it.
const QString kAgreementKey = QStringLiteral("is_agree_agreement");
// The init endpoint on the fake service that tests script with the user's data or an error code.
const QString kInitPath = QStringLiteral("/s/v1/init");

Json lineJson(qint64 id, qint64 inLine = 0)
{
    return Json{{"id", id},        {"name", "线路" + std::to_string(id)}, {"ip", "10.1.2." + std::to_string(id)},
                {"port", "10443"}, {"vpnRegionEnd", "中国香港"},          {"inLine", inLine},
                {"sortId", id}};
}

RouteInfo lineOf(qint64 id, qint64 inLine = 0)
{
    // Dereferences the parse result without a check; the JSON above has every field the parse
    // reads.
    return *RouteInfo::fromJson(lineJson(id, inLine));
}

// The bootstrap the home's start-up is handed: the test's InitSerVice, with
// the user's refresh through the recording slot when one is set.
struct HomeInit final : ServiceInit {
    // Forwards every bootstrap call to the test's InitSerVice. The one exception is the user
    // refresh, which can be redirected to the shell's slot.
    HomeInit(InitSerVice *service, const ShellSlots &shell) : service(service), shell(shell) {}
    QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken token) override
    {
        return service->loadStartupConfig(std::move(token));
    }
    const StartupConfigModel &startupConfig() const override { return service->startupConfig(); }
    QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool isForce, int retries) override
    {
        return service->loadInitInfo(isForce, retries);
    }
    bool isNotReviewing() const override { return service->isNotReviewing(); }
    bool hasCachedInitInfo() const override { return service->hasCachedInitInfo(); }
    QCoro::Task<bool> updateUserInfo() override
    {
        // The fixture's constructor sets this slot, so HomeTest refreshes are recorded as
        // "updateUserInfo" in calls instead of reaching the service.
        return shell.updateUserInfo ? shell.updateUserInfo() : service->updateUserInfo();
    }
    QCoro::Task<bool> refreshInitInfo() override { return service->refreshInitInfo(); }
    QMetaObject::Connection watchStartupConfig(QObject *context, std::function<void()> changed) override
    {
        return service->watchStartupConfig(context, std::move(changed));
    }

    // Not owned. The bootstrap test points it at a fresh service for each case.
    InitSerVice *service;
    // Held by reference, so the shell must outlive this object. The fixture declares shell before
    // homeInit.
    const ShellSlots &shell;
};

// A default user for the tests. The extra object replaces keys of the same name or adds new ones:
// member({{"vip", 0}}) keeps every other field and changes only "vip".
Json member(Json extra = Json::object())
{
    Json user{{"status", 1},
              {"uid", "u-1"},
              {"tourist", 0},
              {"vip", 2},
              {"freeTrial", 0},
              {"vipNum", 0},
              {"phoneNum", "13800000000"}};
    // The overrides can also add keys the default lacks, such as "freePop" and "giftTime".
    for (auto &[key, value] : extra.items())
        user[key] = value;
    return user;
}

// Members are built in their declared order, and many rely on earlier ones. The clock comes before
// anything that reads time, shell before homeInit, and the login registration before the boost
// entry. home is made last, in the constructor body, after the shell's slots are set.
class HomeTest : public ::testing::Test {
protected:
    HomeTest()
    {
        // What the session asked of its engine when it was made.
        engine.calls.clear();
        // Routes the shell's event reporting into the recorder, which the tests read through
        // events.named and events.lines.
        events.attach(*shell);
        // The lambdas copy the shared pointer, so each shell slot keeps the list alive and appends
        // to the same list the tests read.
        auto out = calls;
        // Reads the fixture's flag at each call, so a test can switch the network on or off
        // between steps.
        shell->isNoNetwork = [this]() -> QCoro::Task<bool> { co_return noNetwork; };
        shell->jumpToHelp = [out]() -> QCoro::Task<> {
            out->append(QStringLiteral("help"));
            co_return;
        };
        // Records the page each pop was asked for, for example "pop:/main" after a successful
        // bootstrap or connect.
        shell->handlePop = [out](const QString &page) { out->append(QStringLiteral("pop:") + page); };
        shell->updateUserInfo = [out]() -> QCoro::Task<bool> {
            out->append(QStringLiteral("updateUserInfo"));
            co_return true;
        };
        // Built only after every slot above is set, so the controller is given the fully prepared
        // parts.
        home = std::make_unique<HomeController>(homeParts(boost.session, &homeInit));
    }

    void SetUp() override
    {
        // The fake service must be listening before its origin is published to the domain lookup.
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // Consent given by default; the gate and bootstrap tests change it case by case.
        runSync(SPUtils::setBool(kAgreementKey, true));
    }

    void TearDown() override
    {
        // The init-failure prompt counts its retries under this flag. Resetting it stops one
        // test's count from limiting the prompts in the next.
        CommonDialogErrorRetry::resetRetryCount(HomeController::kInitRetryFlag);
        // Closes overlays newest first until none are left, so no card or sheet leaks into the
        // next test.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    void setUser(const Json &user)
    {
        // Installs the user through the same updateAppInfo path an init answer takes, with a
        // token.
        runSync(users->updateAppInfo(InitInfo::fromJson(Json{{"token", "token-1"}, {"userInfo", user}})));
    }

    void setLines(const std::vector<RouteInfo> &lines)
    {
        // Gives the session its lines and selects the first, as a successful line fetch would.
        boost.session.lines().setLines(lines);
        if (!lines.empty())
            boost.catalogue.updateSelectedRoute(lines.front());
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    ScopedSequence sequence;
    RootReset reset;
    ShellParts shell;
    EventRecorder events;
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    bool noNetwork = false;
    FakeService service;
    FakeBootstrap bootstrap{service};
    FakeLineList lineList{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    ScopedInitService initService;
    HomeInit homeInit{initService.get(), *shell};
    FixedConnectivity connectivity;
    ScopedRegistration<ConnectivitySource> connectivityScope{&connectivity};
    ScopedUserManager users;
    TestBoost boost;
    FakeConnector &engine = boost.engine;
    BoostPresenter presenter{boost.session, BoostPresenter::Parts::fromRegistry(DependencyRegistry::instance())};
    // The login entry, built before the connect gates as the composition
    // root builds it.
    RecordingLogin login;
    ScopedRegistration<LoginEntry> loginScope{&login};
    // The way into the boost the composition root owns: the connect gates.
    BoostEntry entry{boost.session, presenter, BoostEntry::Parts::fromRegistry(DependencyRegistry::instance())};
    ScopedRegistration<PowerButton> entryScope{&entry};
    RecordingTabs tabs;
    ScopedRegistration<TabSwitcher> tabsScope{&tabs};
    AllBodies bodies;
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    RecordingClicks clicks;
    ScopedRegistration<ClickTargets> clicksScope{&clicks};
    LogCapture log;
    StorePages storePages;
    // Made once the shell's parts above answer.
    std::unique_ptr<HomeController> home;
    // The home screen as "/main" registers it: a lookup of its controller.
    ScopedRegistration<HomeScreen> homeScope{std::function<HomeScreen *()>([this] { return home.get(); })};
};

// ---- The connect gates ----

TEST_F(HomeTest, GatesRunInOrderAndEachRefusalReportsItsReason)
{
    // How a test closes the card a gate shows: none means no card is expected.
    enum class Answer { none, cancel, confirm };
    struct Case {
        const char *name;
        bool consent;
        std::vector<bool> consentAnswers; // the agreement and its retention dialog
        Json user;
        QStringList connectivity;
        bool lastUserStored;
        bool inLineLine;
        QString card;  // the card the gate shows, empty for none
        Answer answer; // how the test closes it
        int reason;    // accelerate_fail_not_qualified code, 0 for none
        bool connects;
        QStringList calls;  // help, pop, ...
        QStringList logins; // startLogin's jumpFrom
        bool storeOpened;
    };
    const QStringList wifi{ConnectivitySource::kWifi};
    // For example, "no time, guest with a stored account" uses vip 0, tourist 1 and a stored last
    // user. It shows the login tip: cancel starts a login from "/main", while confirm opens the
    // store. "consent declined" cancels both consent dialogs and is refused with 1001.
    const Case cases[] = {
        {"consent declined",
         false,
         {false, false},
         member(),
         wifi,
         false,
         false,
         {},
         Answer::none,
         1001,
         false,
         {},
         {},
         false},
        {"blocked account, help",
         true,
         {},
         member({{"status", 2}}),
         wifi,
         false,
         false,
         QStringLiteral("账号已被限制使用"),
         Answer::cancel,
         1002,
         false,
         {QStringLiteral("help")},
         {},
         false},
        {"blocked account, dismissed",
         true,
         {},
         member({{"status", 2}}),
         wifi,
         false,
         false,
         QStringLiteral("账号已被限制使用"),
         Answer::confirm,
         1002,
         false,
         {},
         {},
         false},
        {"another VPN runs",
         true,
         {},
         member(),
         {ConnectivitySource::kWifi, ConnectivitySource::kVpn},
         false,
         false,
         QStringLiteral("运行冲突"),
         Answer::confirm,
         1007,
         false,
         {},
         {},
         false},
        {"no time, signed in: the store",
         true,
         {},
         member({{"vip", 0}}),
         wifi,
         false,
         false,
         {},
         Answer::none,
         1004,
         false,
         {},
         {},
         true},
        {"no time, guest without a stored account: the store",
         true,
         {},
         member({{"vip", 0}, {"tourist", 1}}),
         wifi,
         false,
         false,
         {},
         Answer::none,
         1004,
         false,
         {},
         {},
         true},
        {"no time, guest with a stored account: the login tip, login",
         true,
         {},
         member({{"vip", 0}, {"tourist", 1}}),
         wifi,
         true,
         false,
         QStringLiteral("开通会员可加速"),
         Answer::cancel,
         1004,
         false,
         {},
         {QStringLiteral("/main")},
         false},
        {"no time, guest with a stored account: the login tip, buy",
         true,
         {},
         member({{"vip", 0}, {"tourist", 1}}),
         wifi,
         true,
         false,
         QStringLiteral("开通会员可加速"),
         Answer::confirm,
         1004,
         false,
         {},
         {},
         true},
        {"phone binding asked",
         true,
         {},
         member({{"vipNum", 2}, {"phoneNum", ""}}),
         wifi,
         false,
         false,
         QStringLiteral("为保障账号安全，请先绑定手机号"),
         Answer::cancel,
         0,
         false,
         {},
         {},
         false},
        {"phone binding not needed with an in-line line",
         true,
         {},
         member({{"vipNum", 2}, {"phoneNum", ""}}),
         wifi,
         false,
         true,
         {},
         Answer::none,
         0,
         true,
         {},
         {},
         false},
        {"consent agreed, member passes",
         false,
         {true},
         member(),
         wifi,
         false,
         false,
         {},
         Answer::none,
         0,
         true,
         {QStringLiteral("pop:/main")},
         {},
         false},
        {"free trial passes",
         true,
         {},
         member({{"vip", 0}, {"freeTrial", 60}}),
         wifi,
         false,
         false,
         {},
         Answer::none,
         0,
         true,
         {},
         {},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the shared state between cases and makes a new controller on an idle session, so
        // each gate run starts from scratch.
        RootReset::clean();
        boost.session.setBoostState(BoostState::idle);
        home = std::make_unique<HomeController>(homeParts(boost.session, &homeInit));
        engine.calls.clear();
        events.lines->clear();
        calls->clear();
        login.starts.clear();
        log.lines.clear();
        storePages.clear();
        setUser(c.user);
        // Stores the default member as the last account for the cases that need one, and clears it
        // for the rest.
        runSync(SPUtils::setString(QLatin1String(UserManager::kUserInfoLastKey),
                                   c.lastUserStored ? QString::fromStdString(member().dump()) : QString()));
        runSync(SPUtils::setBool(kAgreementKey, c.consent));
        // The connect may fetch init info again, so the endpoint answers with the case's own user.
        service.script(kInitPath, {ServiceReply::ok(Json{{"token", "token-1"}, {"userInfo", c.user}})});
        lineList.setLines(Json::array({lineJson(1)}));
        connectivity.kinds = c.connectivity;
        // The in-line flag of the only line decides whether phone binding is asked.
        setLines({lineOf(1, c.inLineLine ? 1 : 0)});

        // Runs the connect in the background, so the loops below can answer the cards it opens.
        Pending<void> done(home->handleConnect());
        pump();
        // The consent dialogs come one after another; each answer is followed by a pump so the
        // next can open.
        for (bool agree : c.consentAnswers) {
            DialogBaseController *card = systemCard();
            ASSERT_NE(card, nullptr);
            if (agree)
                card->confirm();
            else
                card->cancel();
            pump();
        }
        if (!c.card.isEmpty()) {
            // On failure, the streamed message lists the titles of the open cards, to show which
            // gate stopped instead.
            ASSERT_TRUE(waitUntil([&] { return cardTitled(c.card) != nullptr; }))
                << openCardTitles().join(',').toStdString();
            if (c.answer == Answer::cancel)
                cardTitled(c.card)->cancel();
            else
                cardTitled(c.card)->confirm();
            pump();
        }
        ASSERT_TRUE(waitUntil([&] { return done.done(); }));

        // A refused connect reports exactly one event, with its reason as "error_code" inside the
        // JSON params.
        const QStringList refusals = events.named(QStringLiteral("accelerate_fail_not_qualified"));
        if (c.reason == 0) {
            EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
        } else {
            ASSERT_EQ(refusals.size(), 1);
            EXPECT_TRUE(refusals[0].contains(QStringLiteral("\"error_code\":%1").arg(c.reason)))
                << refusals[0].toStdString();
        }
        // Only a connect that passes every gate reaches the engine, once.
        EXPECT_EQ(engine.count(QStringLiteral("connectVpn")), c.connects ? 1 : 0);
        // The fake engine never reports connected here, so a passing connect leaves the status at
        // starting.
        EXPECT_EQ(home->status(), c.connects ? StatusCode::starting : StatusCode::idle);
        for (const QString &call : c.calls)
            EXPECT_TRUE(calls->contains(call)) << call.toStdString();
        // Help must only be opened by the blocked-account case whose cancel button leads there.
        if (!c.calls.contains(QStringLiteral("help"))) {
            EXPECT_FALSE(calls->contains(QStringLiteral("help")));
        }
        EXPECT_EQ(login.starts, c.logins);
        EXPECT_EQ(storePages.opened(), c.storeOpened ? 1 : 0);
        // Only the phone-binding case opens the binding page, and it opens it with isForce set.
        const bool bindOpened = Navigator::instance().routeNames().contains(QStringLiteral("/bindPhone"));
        EXPECT_EQ(bindOpened, c.card == QStringLiteral("为保障账号安全，请先绑定手机号"));
        if (bindOpened) {
            EXPECT_EQ(Navigator::instance().currentArguments().toMap(),
                      (QVariantMap{{QStringLiteral("isForce"), true}}));
        }
    }
}

TEST_F(HomeTest, ATapWhileConnectedOnlyAsksAndStopsOnConfirm)
{
    setUser(member());
    setLines({lineOf(7)});
    // The engine's success time is now, and 90 s then pass. The stop event below reports
    // accelerate_time 90, and 90 s is one whole minute.
    engine.successTime = QString::number(clock.epochMs());
    engine.reportConnected();
    clock.advance(90s);

    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirm" : "cancel");
        events.lines->clear();
        // The tap only opens the stop card and finishes; the disconnect waits for the card's
        // answer.
        Pending<void> tap(home->handleConnect());
        pump();
        ASSERT_TRUE(tap.done());
        EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 0);
        DialogCardController *card = cardTitled(HomeController::kStopTitle);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->content(), QString());
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("确认"));
        if (!confirm) {
            card->cancel();
            pump();
            // A cancelled card reports nothing and leaves the boost connected.
            EXPECT_TRUE(events.lines->isEmpty());
            EXPECT_EQ(home->status(), StatusCode::connected);
            continue;
        }
        card->confirm();
        pump();
        // The stop event carries the mode, the line's id and name, the masked ip and the connected
        // seconds.
        EXPECT_EQ(*events.lines,
                  QStringList{QStringLiteral("accelerate_stop {\"mode\":\"smart\",\"line\":7,\"line_name\":\"线路7\","
                                             "\"ip\":\"") +
                              desensitizeIp(QStringLiteral("10.1.2.7")) +
                              QStringLiteral("\",\"accelerate_time\":90}")});
        // The engine is told that the user asked for the stop before the disconnect, and the stop
        // watchdog starts.
        EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("markUserRequested"), QStringLiteral("disConnectVpn")}));
        EXPECT_TRUE(boost.session.stopWatchdogRunning());
        EXPECT_EQ(home->status(), StatusCode::stopping);
        EXPECT_FALSE(home->isConnected());
        EXPECT_EQ(boost.session.lastBoostMinutes(), 1);
    }
}

// ---- The rating prompt ----

TEST_F(HomeTest, RatingPromptAfterAStopOncePerDayOnlyAfterAMinute)
{
    // storedDate is the date stored as the last prompt: an empty string means never, nullopt means
    // today.
    struct Case {
        const char *name;
        std::chrono::seconds boosted;
        std::optional<QString> storedDate; // nullopt: today
        bool showEvaluation;
        bool shown;
    };
    const QString yesterday = clock.now().toLocalTime().date().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    // The boost must have lasted at least 60 s: 60 s qualifies and 59 s does not. A prompt already
    // shown today, or a stop made without the prompt, shows nothing.
    const Case cases[] = {
        {"a minute, never asked", 60s, QString(), true, true},
        {"a minute, asked yesterday", 61s, yesterday, true, true},
        {"a minute, asked today", 120s, std::nullopt, true, false},
        {"under a minute", 59s, QString(), true, false},
        {"a stop without the prompt", 300s, QString(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        bodies.opened.clear();
        events.lines->clear();
        const QString today = clock.now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        // Stores the case's date, or today's date for nullopt.
        runSync(SPUtils::setString(HomeController::kEvaluationDateKey, c.storedDate.value_or(today)));
        engine.reportConnected();
        clock.advance(c.boosted);
        // The flag passed to stop decides whether a prompt may follow at all.
        Pending<void> stop(boost.session.stop(c.showEvaluation));
        pump();
        ASSERT_TRUE(stop.done());
        // At 199 ms nothing is open; the prompt opens 200 ms after the stop.
        clock.advance(199ms);
        pump();
        EXPECT_TRUE(bodies.opened.empty());
        clock.advance(1ms);
        pump();
        ASSERT_EQ(bodies.opened.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_EQ(bodies.opened[0].kind, FeatureDialog::evaluate);
            // The prompt is given the boosted whole minutes: 61 s gives 1 and 120 s gives 2.
            EXPECT_EQ(bodies.opened[0].arguments.value(QStringLiteral("minutes")).toInt(), int(c.boosted.count() / 60));
            // A submission that is not "很不错": no run of positives builds up
            // towards the five-star prompt.
            newestFeature()->close(QVariant::fromValue(DialogDismissArea::cancelButton));
            pump();
            // Answering stores today's date, which blocks another prompt on the same day.
            EXPECT_EQ(SPUtils::getString(HomeController::kEvaluationDateKey), today);
            EXPECT_EQ(events.named(QStringLiteral("accelerate_comment_action")),
                      QStringList{QStringLiteral("accelerate_comment_action {\"action\":\"submit\"}")});
            // The last boost's minutes are reset once the prompt has taken them.
            EXPECT_EQ(boost.session.lastBoostMinutes(), 0);
        }
        // Ends the stop, so the next case connects from idle.
        engine.reportIdle();
        pump();
    }

    // Two boosts on one day: a prompt after the first only.
    runSync(SPUtils::setString(HomeController::kEvaluationDateKey, QString()));
    // The stored date is cleared first. Run 0 then prompts and stores today; run 1, on the same
    // day, gets no prompt.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        bodies.opened.clear();
        events.lines->clear();
        engine.reportConnected();
        clock.advance(10min);
        runSync(boost.session.stop(true));
        clock.advance(1s);
        pump();
        ASSERT_EQ(bodies.opened.size(), run == 0 ? 1u : 0u);
        if (run == 0) {
            // The close button reports the action "cancel", while the cancel button above reports
            // "submit".
            newestFeature()->close(QVariant::fromValue(DialogDismissArea::closeButton));
            pump();
            EXPECT_EQ(events.named(QStringLiteral("accelerate_comment_action")),
                      QStringList{QStringLiteral("accelerate_comment_action {\"action\":\"cancel\"}")});
        }
        engine.reportIdle();
        pump();
    }
}

// ---- The free-trial end ----

TEST_F(HomeTest, FreeTrialEndingWhileConnectedStopsWithoutRatingAndOffersTheStore)
{
    // A non-member with a 120-second trial, and no rating date stored, so only the trial logic can
    // stop a rating prompt.
    setUser(member({{"vip", 0}, {"freeTrial", 120}}));
    setLines({lineOf(1)});
    runSync(SPUtils::setString(HomeController::kEvaluationDateKey, QString()));
    boost.session.presetFreeTrial(120);
    // The fake reports connected during the connect itself, so handleConnect ends with the boost
    // up.
    engine.onConnect = [this](RouteInfo) -> QCoro::Task<> {
        engine.reportConnected();
        co_return;
    };
    Pending<void> connect(home->handleConnect());
    ASSERT_TRUE(waitUntil([&] { return connect.done(); }));
    ASSERT_TRUE(home->isConnected());

    // At 119 s the boost still runs and the user still has 120 s; the trial is only cut when it
    // runs out.
    clock.advance(119s);
    pump();
    EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 0);
    EXPECT_EQ(users->freeTrial(), 120);
    // At 120 s the trial hits zero. The user's trial is set to 0, the no-time dialog opens and the
    // countdown stops, all before any disconnect.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !bodies.opened.empty(); }));
    EXPECT_EQ(users->freeTrial(), 0);
    EXPECT_EQ(bodies.kinds(), std::vector<FeatureDialog>{FeatureDialog::noFreeTime});
    EXPECT_FALSE(boost.session.freeTrialCountDown().isRunning());
    EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 0);
    // The disconnect follows 200 ms after the dialog opened. The two minutes of boost are
    // recorded.
    clock.advance(200ms);
    pump();
    EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 1);
    EXPECT_EQ(boost.session.lastBoostMinutes(), 2);

    // The store from the dialog; still no rating prompt after the stop.
    newestFeature()->close(true);
    pump();
    EXPECT_EQ(tabs.switches, QStringList{QStringLiteral("1:no_time_popup")});
    // The no-time dialog stays the only dialog: this stop never offers a rating.
    clock.advance(1s);
    pump();
    EXPECT_EQ(bodies.kinds(), std::vector<FeatureDialog>{FeatureDialog::noFreeTime});
}

// ---- The bootstrap ----

TEST_F(HomeTest, BootstrapAttachesTheListenerOnceAndReportsItsResults)
{
    struct Case {
        const char *name;
        bool initAnswers;
        bool lines;
        const char *result;
    };
    // In all three cases the fake answers the start-up configuration and nothing for banners or
    // update checks. The init answer and the line list vary.
    const Case cases[] = {
        {"all there", true, true,
         R"({"init":"success","startConfigResult":"success","lineList":"success","bannerList":"failed","checkUpdate":"failed"})"},
        {"no lines", true, false,
         R"({"init":"success","startConfigResult":"success","lineList":"failed","bannerList":"failed","checkUpdate":"failed"})"},
        {"init refused", false, false,
         R"({"init":"failed","startConfigResult":"success","lineList":"failed","bannerList":"failed","checkUpdate":"failed"})"},
    };
    // Node probing is scheduled with every loaded configuration.
    struct RecordingProbes final : NodeProbes {
        QList<qint64> intervals;
        void markColdStart() override {}
        void schedule(const StartupConfigModel &config) override
        {
            // A configuration without an interval would be recorded as -1.
            intervals.append(config.probeInterval.value_or(-1));
        }
    } probes;
    ScopedRegistration<NodeProbes> probesScope{&probes};
    // Each loaded configuration carries this interval, which the probes must receive on every run.
    bootstrap.setStartupConfig(Json{{"reviewStatus", false}, {"probe_interval", 7200}});
    // The status listener is the session's, attached once when it was made.
    {
        // A new session asks its engine for the status listener once, while it is being built.
        TestBoost fresh;
        EXPECT_EQ(fresh.engine.calls, QStringList{QStringLiteral("listener")});
    }
    // A fresh InitSerVice per case, so cached init info from one case cannot answer the next. The
    // old one is released before the new one is made.
    std::unique_ptr<ScopedInitService> freshInit;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probes.intervals.clear();
        RootReset::clean();
        CommonDialogErrorRetry::resetRetryCount(HomeController::kInitRetryFlag);
        freshInit.reset();
        freshInit = std::make_unique<ScopedInitService>();
        // Points the bootstrap at the fresh service; HomeInit holds it as a plain pointer.
        homeInit.service = freshInit->get();
        home = std::make_unique<HomeController>(homeParts(boost.session, &homeInit));
        engine.calls.clear();
        events.lines->clear();
        calls->clear();
        service.script(
            kInitPath,
            {c.initAnswers ? ServiceReply::ok(Json{{"token", "token-1"}, {"userInfo", member()}, {"copyWrite", "公告"}})
                           : ServiceReply::withCode(5000)});
        lineList.setLines(c.lines ? Json::array({lineJson(1), lineJson(2)}) : Json::array());
        // Runs the bootstrap twice, first unforced and then forced. Both runs report and pop
        // "/main".
        for (int run = 0; run < 2; ++run) {
            Pending<void> done(home->initAppInfo(run == 1));
            ASSERT_TRUE(waitUntil([&] { return done.done(); }));
            // Closes whatever the bootstrap opened, such as a failure prompt, so the next run is
            // not blocked by it.
            while (OverlayService::instance().closeNewest()) {}
            pump();
        }
        // The bootstrap attaches no listener of its own, because the session's engine already has
        // one.
        EXPECT_EQ(engine.count(QStringLiteral("listener")), 0) << "the session's engine listens from the start";
        const QStringList reported = events.named(QStringLiteral("!homepage_init"));
        ASSERT_EQ(reported.size(), 2);
        // The event line is its name, a space and its JSON params; this takes the params of the
        // first run.
        const Json params = Json::parse(reported[0].section(QLatin1Char(' '), 1).toStdString());
        // The manual clock never moved, so the reported time is 0.
        EXPECT_EQ(params["time"], 0);
        EXPECT_EQ(params["result"].dump(), std::string(c.result));
        EXPECT_EQ(home->noticeText(), c.initAnswers ? QStringLiteral("公告") : QString());
        EXPECT_EQ(std::size_t(home->lines()->count()), c.lines ? 2u : 0u);
        EXPECT_EQ(calls->count(QStringLiteral("pop:/main")), 2);
        // Each run schedules probing with the loaded interval, 7200 both times.
        EXPECT_EQ(probes.intervals, (QList<qint64>{7200, 7200}));
    }

    // Without consent nothing runs.
    engine.calls.clear();
    events.lines->clear();
    home = std::make_unique<HomeController>(homeParts(boost.session, &homeInit));
    runSync(SPUtils::setBool(kAgreementKey, false));
    probes.intervals.clear();
    // Without consent, initAppInfo returns without touching the engine, reporting, or scheduling
    // probes.
    runSync(home->initAppInfo(false));
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_TRUE(events.lines->isEmpty());
    EXPECT_TRUE(probes.intervals.isEmpty());
}

TEST_F(HomeTest, InitFailureReportsAndPromptsByCause)
{
    enum class Cause { noNetwork, timeout, other };
    struct Case {
        const char *name;
        Cause cause;
        QString event;
        QString title;
        QString cancel;
        QString confirm;
        QString subtitle;
    };
    const QString checkNetwork = QStringLiteral("请检查网络连接，或前往“系统设置 - WLAN/移动网络”开启网络后重试");
    const QString checkService =
        QStringLiteral("请检查网络状况，若网络良好请点击“我的-设置-强制终止应用-确认”后重启应用重试");
    // Each cause has its own code (-1, -2 or -3), title and buttons. Only the no-network prompt
    // has both a cancel and a retry button.
    const Case cases[] = {
        {"no network", Cause::noNetwork, QStringLiteral(R"({"error_code":-1,"error_description":"无网络"})"),
         QStringLiteral("当前设备网络异常"), QStringLiteral("取消"), QStringLiteral("重试"), checkNetwork},
        {"timeout", Cause::timeout, QStringLiteral(R"({"error_code":-2,"error_description":"请求超时"})"),
         QStringLiteral("服务器响应超时"), QString(), QStringLiteral("我知道了"), checkService},
        {"refused", Cause::other, QStringLiteral(R"({"error_code":-3,"error_description":"初始化请求异常"})"),
         QStringLiteral("应用初始化失败"), QString(), QStringLiteral("我知道了"), checkService},
    };
    // Accepts TCP connections and never answers, so a TLS request to it hangs until the client's
    // own timeout ends it.
    QTcpServer silent; // accepts and never completes TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> accepted;
    // Keeps the accepted sockets, so they can be aborted after each case.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.push_back(silent.nextPendingConnection()); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        CommonDialogErrorRetry::resetRetryCount(HomeController::kInitRetryFlag);
        events.lines->clear();
        noNetwork = c.cause == Cause::noNetwork;
        // Only the timeout case points the client at the silent server; the others use the fake
        // service, which answers 5000.
        origin.origin = c.cause == Cause::timeout ? QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort())
                                                  : service.origin();
        service.script(kInitPath, {ServiceReply::withCode(5000)});
        service.clearReceived();
        // A forced init through the test access, so the failure path runs directly.
        Pending<std::optional<InitInfo>> init(HomeControllerTestAccess::init(*home, true));
        if (c.cause == Cause::timeout) {
            // Waits until the connection is accepted, then moves the manual clock 10 s, which the
            // test expects to end the hanging request.
            ASSERT_TRUE(waitUntil([&] { return !accepted.empty(); }));
            clock.advance(10s);
        }
        ASSERT_TRUE(waitUntil([&] { return init.done(); }));
        EXPECT_FALSE(init.value().has_value());
        // A failed init leaves the user as a tourist.
        EXPECT_EQ(home->userStatus(), UserStatus::tourist);
        const QStringList failures = events.named(QStringLiteral("homepage_init_fail"));
        ASSERT_FALSE(failures.isEmpty());
        // The failure reports several events; the last one must carry this cause's code and
        // description.
        EXPECT_EQ(failures.back(), QStringLiteral("homepage_init_fail ") + c.event);
        pump();
        DialogCardController *prompt = cardTitled(c.title);
        ASSERT_NE(prompt, nullptr) << openCardTitles().join(',').toStdString();
        EXPECT_EQ(prompt->content(), c.subtitle);
        EXPECT_EQ(prompt->cancelText(), c.cancel);
        EXPECT_EQ(prompt->confirmText(), c.confirm);

        // The right button: with a network it only closes; without one the
        // bootstrap runs again (and fails again) at most three prompts in a row.
        const int requestsBefore = int(service.received(kInitPath).size());
        int prompts = 0;
        // Confirms the prompt as long as a new one with the same title opens.
        while (DialogCardController *open = cardTitled(c.title)) {
            ++prompts;
            // Stops the test if the retry prompt comes back more than three times.
            ASSERT_LE(prompts, 3);
            open->confirm();
            pump();
            // In the no-network case each confirm runs the bootstrap again. The wait lasts until
            // that run has reported, so the next prompt is the retry's own.
            if (c.cause == Cause::noNetwork) {
                ASSERT_TRUE(waitUntil(
                    [&] { return events.named(QStringLiteral("!homepage_init")).size() == qsizetype(prompts); }));
            }
            pump();
        }
        // Without a network the prompt comes back until its third showing; otherwise one confirm
        // closes it.
        EXPECT_EQ(prompts, c.cause == Cause::noNetwork ? 3 : 1);
        // The retries run with no network, so none of them reaches the service.
        EXPECT_EQ(int(service.received(kInitPath).size()), requestsBefore);
        EXPECT_EQ(events.named(QStringLiteral("!homepage_init")).size(), c.cause == Cause::noNetwork ? 3 : 0);
        // Drops the hanging connections, so the next case starts clean.
        for (QTcpSocket *socket : accepted)
            socket->abort();
        accepted.clear();
    }
}

// ---- Line and mode changes ----

TEST_F(HomeTest, LineOrModeChangeWhileConnectedReconnectsOnceAtIdle)
{
    using Action = BoostSession::PendingReconnect;
    setUser(member());
    setLines({lineOf(1), lineOf(2)});
    // hold keeps a reconnect's connectVpn unfinished until the step that completes it, so the
    // starting state can be tested.
    auto hold = Completion<void>::create();
    engine.onConnect = [&hold](RouteInfo) -> QCoro::Task<> { co_await hold->wait(); };

    struct Step {
        const char *name;
        std::function<void()> act;
        int status;
        Action action;
        bool switching;
        bool running;
        int connects;
        int stops;
        QString toast;
    };
    Pending<void> *lastTap = nullptr;
    std::vector<std::unique_ptr<Pending<void>>> taps;
    // Each tap is kept alive in taps until the test ends, since many are still pending when the
    // next step runs.
    auto tap = [&](QCoro::Task<> task) {
        taps.push_back(std::make_unique<Pending<void>>(std::move(task)));
        lastTap = taps.back().get();
        pump();
    };
    // Closes the newest overlay with the value given, then waits for the tap that opened it to
    // finish.
    auto answerPicker = [&](QVariant value) {
        OverlayEntry *picker = newestFeature();
        ASSERT_NE(picker, nullptr);
        picker->close(value);
        ASSERT_TRUE(waitUntil([&] { return lastTap->done(); }));
    };
    // The status codes follow the screen model's table: 1 idle, 2 starting, 3 connected, 5
    // stopping. A line or mode change while connected stops the boost and leaves one pending
    // reconnect. That reconnect runs at the next idle report unless the watchdog drops it first.
    const Step steps[] = {
        {"connected", [&] { engine.reportConnected(); }, 3, Action::none, false, false, 0, 0, {}},
        {"a line change stops the boost",
         [&] {
             tap(home->selectLine());
             answerPicker(QVariant::fromValue(qint64(2)));
         },
         5,
         Action::selectLine,
         true,
         false,
         0,
         1,
         {}},
        {"a line tap while stopping is refused", [&] { tap(home->selectLine()); }, 5, Action::selectLine, true, false,
         0, 1, QStringLiteral("加速断开中，暂时无法切换")},
        {"a mode tap while stopping is refused", [&] { tap(home->changeMode()); }, 5, Action::selectLine, true, false,
         0, 1, QStringLiteral("加速断开中，暂时无法切换")},
        {"the reconnect waits while stopping",
         [&] { tap(boost.session.handlePendingReconnect()); },
         5,
         Action::selectLine,
         true,
         false,
         0,
         1,
         {}},
        {"idle runs the reconnect once", [&] { engine.reportIdle(); }, 2, Action::none, false, true, 1, 1, {}},
        {"a second call runs none",
         [&] { tap(boost.session.handlePendingReconnect()); },
         2,
         Action::none,
         false,
         true,
         1,
         1,
         {}},
        {"a mode tap while starting is refused", [&] { tap(home->changeMode()); }, 2, Action::none, false, true, 1, 1,
         QStringLiteral("加速启动中，暂时无法切换")},
        {"the connect ends",
         [&] {
             // Lets the held connectVpn return, so the reconnect stops running.
             hold->complete();
             pump();
         },
         2,
         Action::none,
         false,
         false,
         1,
         1,
         {}},
        {"connected again", [&] { engine.reportConnected(); }, 3, Action::none, false, false, 1, 1, {}},
        {"a mode change stops the boost",
         [&] {
             tap(home->changeMode());
             // Answering mode 1 while connected stops the boost again and marks a mode reconnect.
             // This mode change is the one mode_action event.
             answerPicker(1);
         },
         5,
         Action::changeMode,
         true,
         false,
         1,
         2,
         {}},
        {"the stop watchdog drops the reconnect",
         [&] {
             // Does what the stop watchdog would do: it forces the state to idle and drops the
             // pending reconnect, so the idle report that follows connects nothing.
             boost.session.setBoostState(BoostState::idle);
             boost.session.clearPendingReconnect();
             engine.reportIdle();
         },
         1,
         Action::none,
         false,
         false,
         1,
         2,
         {}},
        {"connected a third time", [&] { engine.reportConnected(); }, 3, Action::none, false, false, 1, 2, {}},
        {"a server-ordered stop",
         [&] { boost.session.setBoostState(BoostState::stopping); },
         5,
         Action::none,
         false,
         false,
         1,
         2,
         {}},
        {"a line tap during it is refused", [&] { tap(home->selectLine()); }, 5, Action::none, false, false, 1, 2,
         QStringLiteral("加速断开中，暂时无法切换")},
        {"idle after it", [&] { engine.reportIdle(); }, 1, Action::none, false, false, 1, 2, {}},
        {"a line change while idle only selects",
         [&] {
             tap(home->selectLine());
             answerPicker(QVariant::fromValue(qint64(1)));
         },
         1,
         Action::none,
         false,
         false,
         1,
         2,
         {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Clears any toast, so each step is checked only against the toast it caused.
        ToastUtils::instance().dismiss();
        step.act();
        pump();
        EXPECT_EQ(home->status(), step.status);
        EXPECT_EQ(boost.session.pendingReconnect(), step.action);
        EXPECT_EQ(boost.session.isSwitching(), step.switching);
        EXPECT_EQ(boost.session.isReconnectRunning(), step.running);
        EXPECT_EQ(engine.count(QStringLiteral("connectVpn")), step.connects);
        EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), step.stops);
        // An empty expected toast means none may be showing.
        EXPECT_EQ(ToastUtils::instance().isShowing() ? ToastUtils::instance().text() : QString(), step.toast);
    }
    ASSERT_EQ(engine.routes.size(), 1u);
    EXPECT_EQ(engine.routes[0].id, 2);
    EXPECT_EQ(boost.catalogue.selectedRoute().id, 1);
    EXPECT_EQ(SPUtils::getString(RouteCatalogue::kCurrentNodeKey), QStringLiteral("1"));
    EXPECT_EQ(users->selectModel(), 1);
    EXPECT_EQ(events.named(QStringLiteral("mode_action")),
              QStringList{QStringLiteral("mode_action {\"mode_to\":\"global\"}")});
}

// ---- Membership notices, gift, member-tips toast ----

TEST_F(HomeTest, MembershipNoticesAtMostOncePerKindAndDay)
{
    struct Case {
        const char *name;
        Json notice;
        std::optional<FeatureDialog> dialog;
        int days;
        bool answer;
        QStringList switches;
    };
    // Types 2 and 3 open a dialog; other types open nothing. Each kind opens at most once per day,
    // so the repeats at the end stay silent. With the unit "day", the dialog's days come from the
    // notice's time.
    const Case cases[] = {
        {"another type", Json{{"type", 1}, {"unit", "day"}, {"time", 3}}, std::nullopt, 0, false, {}},
        {"type 0", Json{{"type", 0}, {"unit", "day"}, {"time", 3}}, std::nullopt, 0, false, {}},
        {"expired", Json{{"type", 3}, {"unit", "day"}, {"time", 5}}, FeatureDialog::memberExpiredTips, 5, false, {}},
        {"ending, to the store",
         Json{{"type", 2}, {"unit", "day"}, {"time", 3}},
         FeatureDialog::memberEndTips,
         3,
         true,
         {QStringLiteral("1:-")}},
        {"expired again the same day", Json{{"type", 3}, {"unit", "day"}, {"time", 5}}, std::nullopt, 0, false, {}},
        {"ending again the same day", Json{{"type", 2}, {"unit", "hour"}, {"time", 3}}, std::nullopt, 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bodies.opened.clear();
        tabs.switches.clear();
        // Runs the notice step of the start-up on its own, through the test access.
        Pending<void> done(
            HomeControllerTestAccess::memberNotice(*home, *InitInfo::fromJson(Json{{"vipNotice", c.notice}})));
        pump();
        ASSERT_EQ(bodies.opened.size(), c.dialog ? 1u : 0u);
        if (c.dialog) {
            EXPECT_EQ(bodies.opened[0].kind, *c.dialog);
            EXPECT_EQ(bodies.opened[0].arguments.value(QStringLiteral("days")).toInt(), c.days);
            // Confirming opens tab 1 with "-" as the source; closing switches nothing.
            newestFeature()->close(
                QVariant::fromValue(c.answer ? DialogDismissArea::confirmButton : DialogDismissArea::closeButton));
            pump();
        }
        ASSERT_TRUE(done.done());
        EXPECT_EQ(tabs.switches, c.switches);
    }

    // The next day each kind shows again; a notice that counts hours gives 0 days.
    clock.advance(24h);
    // After 24 hours each kind shows once more. A notice in minutes passes 0 days, since only a
    // count in days becomes days.
    for (qint64 type : {3, 2}) {
        bodies.opened.clear();
        Pending<void> done(HomeControllerTestAccess::memberNotice(
            *home, *InitInfo::fromJson(Json{{"vipNotice", {{"type", type}, {"unit", "minute"}, {"time", 30}}}})));
        pump();
        ASSERT_EQ(bodies.opened.size(), 1u);
        EXPECT_EQ(bodies.opened[0].arguments.value(QStringLiteral("days")).toInt(), 0);
        newestFeature()->close(QVariant::fromValue(DialogDismissArea::closeButton));
        pump();
        EXPECT_TRUE(done.done());
    }
}

TEST_F(HomeTest, GiftMembershipAtStartUpAndItsClaim)
{
    // The endpoint of the gift claim request.
    const QString path = HomeBootstrap::kGiftClaimPath;
    struct Case {
        const char *name;
        Json user;
        std::optional<bool> automatic; // the dialog's form; nullopt: none
        bool claim;
        std::optional<ServiceReply> reply;
        QString toast;
        bool refreshed;
    };
    // Only non-members with gift time get a dialog. freePop 1 opens the automatic form, a gift
    // already granted, and refreshes the user. freePop 2 opens the claim form, and only a
    // confirmed claim sends a request. A refusal toasts the server's message, or a fallback text
    // when the message is empty.
    const Case cases[] = {
        {"a member", member({{"freePop", 2}, {"giftTime", 3600}}), std::nullopt, false, std::nullopt, {}, false},
        {"no gift time",
         member({{"vip", 0}, {"freePop", 2}, {"giftTime", 0}}),
         std::nullopt,
         false,
         std::nullopt,
         {},
         false},
        {"granted", member({{"vip", 0}, {"freePop", 1}, {"giftTime", 3600}}), true, false, std::nullopt, {}, true},
        {"claim declined",
         member({{"vip", 0}, {"freePop", 2}, {"giftTime", 3600}}),
         false,
         false,
         std::nullopt,
         {},
         false},
        {"claimed", member({{"vip", 0}, {"freePop", 2}, {"giftTime", 3600}}), false, true, ServiceReply::ok(),
         QStringLiteral("领取成功，仅可领取一次"), true},
        {"refused with a message", member({{"vip", 0}, {"freePop", 2}, {"giftTime", 3600}}), false, true,
         ServiceReply::withCode(4100, QStringLiteral("已领取过")), QStringLiteral("已领取过"), false},
        {"refused without a message", member({{"vip", 0}, {"freePop", 2}, {"giftTime", 3600}}), false, true,
         ServiceReply::withCode(4100, QString()), QStringLiteral("领取失败，请稍后重试"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bodies.opened.clear();
        calls->clear();
        ToastUtils::instance().dismiss();
        service.clearReceived();
        // Replies are scripted only for the cases that claim.
        if (c.reply)
            service.script(path, {*c.reply});
        Pending<void> done(
            HomeControllerTestAccess::giftMember(*home, *InitInfo::fromJson(Json{{"userInfo", c.user}})));
        pump();
        ASSERT_EQ(bodies.opened.size(), c.automatic ? 1u : 0u);
        if (c.automatic) {
            EXPECT_EQ(bodies.opened[0].kind, FeatureDialog::giftClaim);
            EXPECT_EQ(bodies.opened[0].arguments.value(QStringLiteral("automatic")).toBool(), *c.automatic);
            EXPECT_EQ(bodies.opened[0].arguments.value(QStringLiteral("duration")).toInt(), 3600);
            // Closing with true is the confirm that sends a claim; false declines.
            newestFeature()->close(c.claim);
        }
        ASSERT_TRUE(waitUntil([&] { return done.done(); }));
        EXPECT_EQ(int(service.received(path).size()), c.claim ? 1 : 0);
        EXPECT_EQ(ToastUtils::instance().isShowing() ? ToastUtils::instance().text() : QString(), c.toast);
        // The user is refreshed only after a granted gift or an accepted claim.
        EXPECT_EQ(calls->count(QStringLiteral("updateUserInfo")), c.refreshed ? 1 : 0);
    }

    // A claim while another claim's request runs does nothing.
    bodies.opened.clear();
    service.clearReceived();
    // A 200 ms delay keeps the first claim's request in flight while the second one is tried.
    ServiceReply slow = ServiceReply::ok();
    slow.delayMs = 200;
    service.script(path, {slow});
    Pending<void> first(home->claimGiftMember(60));
    pump();
    newestFeature()->close(true);
    ASSERT_TRUE(waitUntil([&] { return service.received(path).size() == 1; }));
    // While a claim request runs, another claim returns at once and opens no dialog.
    Pending<void> second(home->claimGiftMember(60));
    pump();
    EXPECT_TRUE(second.done());
    EXPECT_EQ(bodies.opened.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    // Once the first claim has finished, a new claim opens its dialog again.
    Pending<void> third(home->claimGiftMember(60));
    pump();
    EXPECT_EQ(bodies.opened.size(), 2u);
    // Dismissing the dialog without claiming lets the third call finish.
    CommonDialog::dismiss();
    pump();
    EXPECT_TRUE(third.done());
}

TEST_F(HomeTest, MemberTipsToastOncePerUserAndTheTargetEveryTime)
{
    // A member-tips banner; plain is the same banner with another type, which never toasts.
    const QVariantMap tips{{QStringLiteral("id"), 9},
                           {QStringLiteral("type"), QStringLiteral("member_tips")},
                           {QStringLiteral("desc"), QStringLiteral("开通会员享更多")},
                           {QStringLiteral("clickType"), 1},
                           {QStringLiteral("clickUrl"), QStringLiteral("https://example.test/a")},
                           {QStringLiteral("clickPage"), 0}};
    QVariantMap plain = tips;
    plain[QStringLiteral("type")] = QStringLiteral("activity");
    struct Case {
        const char *name;
        Json user;
        QVariantMap banner;
        bool toast;
    };
    // The toast needs a member-tips banner, freePop 0, no past membership and a uid. It is shown
    // once per uid: "second time" stays silent and a new uid shows it again.
    const Case cases[] = {
        {"other banner", member({{"vip", 0}, {"freePop", 0}}), plain, false},
        {"free pop 1", member({{"vip", 0}, {"freePop", 1}}), tips, false},
        {"has been a member", member({{"vip", 0}, {"freePop", 0}, {"vipNum", 1}}), tips, false},
        {"no uid", member({{"vip", 0}, {"freePop", 0}, {"uid", ""}}), tips, false},
        {"first time", member({{"vip", 0}, {"freePop", 0}}), tips, true},
        {"second time", member({{"vip", 0}, {"freePop", 0}}), tips, false},
        {"another user", member({{"vip", 0}, {"freePop", 0}, {"uid", "u-2"}}), tips, true},
    };
    // Every click follows the banner's target and reports banner_click, toast or not.
    int clicked = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToastUtils::instance().dismiss();
        events.lines->clear();
        setUser(c.user);
        home->bannerClick(c.banner);
        pump();
        ++clicked;
        EXPECT_EQ(ToastUtils::instance().isShowing(), c.toast);
        if (c.toast) {
            EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("开通会员享更多"));
        }
        // The banner id is reported as a string.
        EXPECT_EQ(*events.lines, QStringList{QStringLiteral("banner_click {\"banner_id\":\"9\"}")});
        EXPECT_EQ(clicks.followed.size(), clicked);
    }
    // The target is followed as clickType, clickUrl and clickPage joined with '|'.
    EXPECT_EQ(clicks.followed.front(), QStringLiteral("1|https://example.test/a|0"));
    // The once-per-user flag is stored under the prefix followed by the uid.
    EXPECT_TRUE(SPUtils::getBool(HomeController::kMemberTipsToastKeyPrefix + QStringLiteral("u-1")));
}

// ---- Stops and failures around a start ----

TEST_F(HomeTest, AStopWhileStartingCancelsTheAttemptAndStopsALateBoost)
{
    setUser(member());
    setLines({lineOf(1)});
    auto hold = Completion<void>::create();
    // Keeps connectVpn unfinished, so the boost stays in starting while the stop arrives.
    engine.onConnect = [&hold](RouteInfo) -> QCoro::Task<> { co_await hold->wait(); };
    Pending<void> connect(home->handleConnect());
    ASSERT_TRUE(waitUntil([&] { return engine.count(QStringLiteral("connectVpn")) == 1; }));
    ASSERT_EQ(home->status(), StatusCode::starting);
    // Clears the calls, so the stop's own calls can be checked in order.
    engine.calls.clear();

    // A logout stops the boost while it starts.
    Pending<void> stop(boost.session.stop(true));
    pump();
    ASSERT_TRUE(stop.done());
    // A stop during a start cancels the attempt and then disconnects. The user-requested mark
    // comes first.
    EXPECT_EQ(engine.calls, (QStringList{QStringLiteral("markUserRequested"), QStringLiteral("cancel"),
                                         QStringLiteral("disConnectVpn")}));
    EXPECT_TRUE(boost.session.stopWatchdogRunning());
    EXPECT_EQ(home->status(), StatusCode::stopping);
    EXPECT_FALSE(log.has(QStringLiteral("[HomeController] 当前已处于断开状态")));

    // The proxy still comes up: it is stopped at once, without a prompt.
    hold->complete();
    engine.reportConnected();
    pump();
    EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 2);
    EXPECT_EQ(home->status(), StatusCode::stopping);
    // The stop ends and a second passes, with no rating prompt and no other dialog.
    engine.reportIdle();
    clock.advance(1s);
    pump();
    EXPECT_TRUE(bodies.opened.empty());

    // The next boost is not stopped.
    engine.onConnect = {};
    engine.calls.clear();
    Pending<void> again(home->handleConnect());
    ASSERT_TRUE(waitUntil([&] { return again.done(); }));
    engine.reportConnected();
    pump();
    // The late-boost stop was used up, so this connected report is kept.
    EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 0);
    EXPECT_TRUE(home->isConnected());
}

TEST_F(HomeTest, ConnectFailuresResetToIdleAndReport)
{
    struct Case {
        const char *name;
        bool lines;
        bool throws;
        QString card;
        QString event;
    };
    // Without lines the failure has code -901 and null line fields. An engine exception has code
    // -999, with its message added to the description, and carries the line's details.
    const Case cases[] = {
        {"no lines", false, false, QStringLiteral("线路获取失败"),
         QStringLiteral(R"(accelerate_fail_connection {"mode":"smart","line":null,"line_name":null,"ip":null,)"
                        R"("error_code":-901,"error_description":"创建加速时线路列表为空"})")},
        {"the engine throws", true, true, QStringLiteral("加速启动异常"),
         QStringLiteral(R"(accelerate_fail_connection {"mode":"smart","line":3,"line_name":"线路3","ip":")") +
             desensitizeIp(QStringLiteral("10.1.2.3")) +
             QStringLiteral(
                 R"(","error_code":-999,"error_description":"加速代码抛出异常：config接口返回的关键字段为空"})")},
    };
    setUser(member());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        events.lines->clear();
        home = std::make_unique<HomeController>(homeParts(boost.session, &homeInit));
        // The line fetch returns nothing, so the "no lines" case has no line to connect with.
        lineList.setLines(Json::array());
        if (c.lines)
            setLines({lineOf(3)});
        // Throws before its first suspension. The co_return only makes the lambda a coroutine.
        engine.onConnect = [](RouteInfo) -> QCoro::Task<> {
            throw std::runtime_error("config接口返回的关键字段为空");
            co_return;
        };
        Pending<void> connect(home->handleConnect());
        ASSERT_TRUE(waitUntil([&] { return cardTitled(c.card) != nullptr; }))
            << openCardTitles().join(',').toStdString();
        DialogCardController *card = cardTitled(c.card);
        EXPECT_EQ(card->content(), QStringLiteral("请点击“关闭应用”后重新打开"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("关闭应用"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("我知道了"));
        // Confirming the failure card ends the connect and leaves the status idle.
        card->confirm();
        ASSERT_TRUE(waitUntil([&] { return connect.done(); }));
        EXPECT_EQ(home->status(), StatusCode::idle);
        EXPECT_FALSE(home->isConnected());
        EXPECT_EQ(events.named(QStringLiteral("accelerate_fail_connection")), QStringList{c.event});
    }
}

// The pickers' visibility is read from the bootstrap the home is handed: a
// start-up configuration applied later tells the screen to read it again,
// and a home without a bootstrap shows them.
TEST_F(HomeTest, TheBootstrapsStartupConfigurationRefreshesThePickersVisibility)
{
    pump();
    // Counts the signal that tells the screen to read the pickers' visibility again.
    QSignalSpy changed(home.get(), &HomeController::showLineAndModeChanged);
    bootstrap.setStartupConfig(Json{{"reviewStatus", true}, {"probe_interval", 7200}});
    // Loading the configuration through the home's bootstrap reaches the home's watch, and the
    // signal is emitted once.
    ASSERT_TRUE(runSync(homeInit.loadStartupConfig(vrel::async::CancelToken())));
    EXPECT_EQ(changed.count(), 1);
    // The test's build channel is none of those that hide them under review.
    EXPECT_TRUE(home->showLineAndMode());

    // A home made with no bootstrap shows the pickers.
    HomeController alone(homeParts(boost.session, nullptr));
    pump();
    EXPECT_TRUE(alone.showLineAndMode());
}

TEST_F(HomeTest, ConnectingDotsAndLabelsFollowTheStatus)
{
    struct Case {
        BoostState state;
        bool connected;
        QStringList labels; // at 0, 300, 600, 900 and 1200 ms
        QString statusText;
    };
    // While starting or stopping, the label gains one dot every 300 ms and goes back to none after
    // three. Connected and idle keep a fixed label. The status text shows time only while
    // connected.
    const Case cases[] = {
        {BoostState::starting,
         false,
         {QStringLiteral("启动中"), QStringLiteral("启动中."), QStringLiteral("启动中.."), QStringLiteral("启动中..."),
          QStringLiteral("启动中")},
         QStringLiteral("未加速")},
        {BoostState::stopping,
         false,
         {QStringLiteral("断开中"), QStringLiteral("断开中."), QStringLiteral("断开中.."), QStringLiteral("断开中..."),
          QStringLiteral("断开中")},
         QStringLiteral("未加速")},
        {BoostState::connected, true, QStringList(5, QStringLiteral("点击停止")), QStringLiteral("加速中 00:01")},
        {BoostState::idle, false, QStringList(5, QStringLiteral("点击加速")), QStringLiteral("未加速")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(boostStatusCode(c.state));
        boost.session.setBoostState(c.state);
        // The connected time comes from the session's stopwatch, so it must be started for the
        // connected case.
        if (c.connected) {
            boost.session.connectedStopWatch().reset();
            boost.session.connectedStopWatch().start();
        }
        for (const QString &label : c.labels) {
            EXPECT_EQ(home->powerLabel(), label);
            // Five labels move the clock 1500 ms, so the connected case ends at one second:
            // "00:01".
            clock.advance(300ms);
        }
        EXPECT_EQ(home->statusText(), c.statusText);
        // Stopping the stopwatch keeps the next case from reading time left over from this one.
        boost.session.connectedStopWatch().stop();
    }

    // The connected time: minutes and seconds below an hour, then with hours.
    boost.session.setBoostState(BoostState::connected);
    boost.session.connectedStopWatch().reset();
    boost.session.connectedStopWatch().start();
    // One second below an hour shows minutes and seconds; reaching the hour adds the hours.
    clock.advance(59min + 59s);
    EXPECT_EQ(home->statusText(), QStringLiteral("加速中 59:59"));
    clock.advance(1s);
    EXPECT_EQ(home->statusText(), QStringLiteral("加速中 01:00:00"));
}

} // namespace

// ---- The home tab ----

namespace {

class HomePageTest : public HomeTest {
protected:
    HomePageTest()
    {
        qml_register_types_Vrel();
        // Lets the engine find the module's QML under the qrc root.
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
    }

    QString textOf(const char *name) const
    {
        QObject *item = page->findChild<QObject *>(QString::fromLatin1(name));
        // A missing item gives "<missing>", so the comparison fails and shows the name's absence
        // rather than an empty text.
        return item != nullptr ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    QString cardValue(const char *name) const
    {
        QObject *card = page->findChild<QObject *>(QString::fromLatin1(name));
        // A card's shown value is its child named "value".
        QObject *value = card != nullptr ? card->findChild<QObject *>(QStringLiteral("value")) : nullptr;
        return value != nullptr ? value->property("text").toString() : QStringLiteral("<missing>");
    }

    WarningCapture warnings;
    QQmlEngine qmlEngine;
    std::unique_ptr<QObject> page;
};

} // namespace

TEST_F(HomePageTest, TheTabShowsTheControllersState)
{
    setUser(member());
    setLines({lineOf(4)});
    QQmlComponent component(&qmlEngine, QUrl(QStringLiteral("qrc:/Vrel/pages/home/HomePage.qml")));
    // The page gets the controller as its initial property, so every binding reads from this home.
    page.reset(
        component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(home.get())}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();

    struct Case {
        BoostState state;
        QString label;
        QString statusText;
    };
    const Case cases[] = {
        {BoostState::idle, QStringLiteral("点击加速"), QStringLiteral("未加速")},
        {BoostState::starting, QStringLiteral("启动中"), QStringLiteral("未加速")},
        {BoostState::connected, QStringLiteral("点击停止"), QStringLiteral("加速中 ")},
        {BoostState::stopping, QStringLiteral("断开中"), QStringLiteral("未加速")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(boostStatusCode(c.state));
        boost.session.setBoostState(c.state);
        EXPECT_EQ(textOf("powerLabel"), c.label);
        EXPECT_EQ(textOf("statusText"), c.statusText);
    }
    boost.session.setBoostState(BoostState::starting);
    // 600 ms into starting, two dots have been added.
    clock.advance(600ms);
    EXPECT_EQ(textOf("powerLabel"), QStringLiteral("启动中.."));

    EXPECT_EQ(cardValue("lineCard"), QStringLiteral("中国香港"));
    EXPECT_EQ(cardValue("modeCard"), QStringLiteral("智能"));
    boost.session.setBoostState(BoostState::idle);
    Pending<void> change(home->changeMode());
    pump();
    ASSERT_NE(newestFeature(), nullptr);
    // Answering 1 in the mode picker changes the mode card to global.
    newestFeature()->close(1);
    ASSERT_TRUE(waitUntil([&] { return change.done(); }));
    EXPECT_EQ(cardValue("modeCard"), QStringLiteral("全局"));
    // The page must load and update without a single QML warning.
    EXPECT_EQ(WarningCapture::text(), std::string());
}

// ---- The home screen's values ----

namespace {

// Codes 4, 6, 7 and -1 are not boost states; only 4 gets a transition label. The status text, glow
// and dot colour depend only on the connected flag.
TEST(HomeScreenModelTest, EachStatusGivesItsLabelIconGlowPillAndTap)
{
    using Icon = HomeScreenModel::StatusIcon;
    struct Case {
        int status;
        QString label;
        Icon icon;
        QString picture;
        bool tapConnects;
    };
    // The dots are passed in, so the label table can be checked without a clock.
    const QString dots = QStringLiteral("..");
    const Case cases[] = {
        {1, QStringLiteral("点击加速"), Icon::idle, QStringLiteral("icon_home_2"), true},
        {2, QStringLiteral("启动中.."), Icon::starting, QStringLiteral("icon_home_3"), false},
        {3, QStringLiteral("点击停止"), Icon::speedAnimation, QString(), true},
        {4, QStringLiteral("重连中.."), Icon::idle, QStringLiteral("icon_home_2"), false},
        {5, QStringLiteral("断开中.."), Icon::idle, QStringLiteral("icon_home_2"), false},
        {6, QStringLiteral("点击加速"), Icon::idle, QStringLiteral("icon_home_2"), true},
        {7, QStringLiteral("点击加速"), Icon::idle, QStringLiteral("icon_home_2"), true},
        {-1, QStringLiteral("点击加速"), Icon::idle, QStringLiteral("icon_home_2"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const bool connected = c.status == StatusCode::connected;
        EXPECT_EQ(HomeScreenModel::powerLabel(c.status, dots), c.label);
        EXPECT_EQ(HomeScreenModel::statusIcon(c.status), c.icon);
        EXPECT_EQ(HomeScreenModel::statusPicture(c.status), c.picture);
        EXPECT_EQ(HomeScreenModel::tapConnects(c.status), c.tapConnects);
        EXPECT_EQ(HomeScreenModel::glows(connected), connected);
        EXPECT_EQ(HomeScreenModel::statusText(connected, 0),
                  connected ? QStringLiteral("加速中 ") : QStringLiteral("未加速"));
        EXPECT_EQ(HomeScreenModel::dotColor(connected),
                  connected ? QStringLiteral("#FF30D876") : QStringLiteral("#FF8A8A8A"));
    }
}

// Under a second the time is empty. It shows mm:ss under an hour and hh:mm:ss from an hour on, and
// the hours can go past 99, as 100:00:01 shows. Milliseconds are dropped: 59:59.999 shows 59:59.
TEST(HomeScreenModelTest, ConnectedTimeHasMinutesBelowAnHourAndHoursFromOne)
{
    struct Case {
        qint64 ms;
        QString text;
    };
    const Case cases[] = {
        {0, QString()},
        {999, QString()},
        {1000, QStringLiteral("00:01")},
        {(9 * 60 + 5) * 1000, QStringLiteral("09:05")},
        {(59 * 60 + 59) * 1000 + 999, QStringLiteral("59:59")},
        {3600 * 1000, QStringLiteral("01:00:00")},
        {(10 * 3600 + 61) * 1000, QStringLiteral("10:01:01")},
        {(100 * 3600 + 1) * 1000, QStringLiteral("100:00:01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(HomeScreenModel::connectedTime(c.ms), c.text);
        EXPECT_EQ(HomeScreenModel::statusText(true, c.ms), QStringLiteral("加速中 ") + c.text);
        EXPECT_EQ(HomeScreenModel::statusText(false, c.ms), QStringLiteral("未加速"));
    }
    // A negative remainder is shown as zero.
    EXPECT_EQ(HomeScreenModel::clockText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(HomeScreenModel::clockText(-5), QStringLiteral("00:00:00"));
    EXPECT_EQ(HomeScreenModel::clockText(3661), QStringLiteral("01:01:01"));
}

TEST(HomeScreenModelTest, InfoCardTakesTheFirstCaseThatApplies)
{
    using Card = HomeScreenModel::InfoCard;
    const QString vipTime = QStringLiteral("2030-05-01 10:00:00");
    // Builds a user. freePop and giftTime default to absent rather than zero, and vipTime is
    // fixed, so member cases show the same date.
    auto user = [&](qint64 vip, qint64 freeTrial, std::optional<qint64> freePop = std::nullopt,
                    std::optional<qint64> giftTime = std::nullopt) {
        UserInfo info;
        info.vip = vip;
        info.freeTrial = freeTrial;
        info.freePop = freePop;
        info.giftTime = giftTime;
        info.vipTime = vipTime;
        return info;
    };
    auto notice = [](qint64 type, const char *unit, qint64 time) {
        return std::optional<VipNotice>(VipNotice{type, QString::fromLatin1(unit), time});
    };
    struct Case {
        const char *name;
        UserInfo user;
        std::optional<VipNotice> notice;
        bool agreed;
        Card card;
    };
    // Each call passes 3661 seconds of trial left, shown as 01:01:01. A gift needs vip 0 and
    // freePop 2, and three days of gift time is shown as "3天会员". The trial needs consent, and an
    // expired notice shows its day count only when its unit is day.
    const Case cases[] = {
        {"a claimable gift wins over the trial", user(0, 600, 2, 3 * 86400), std::nullopt, true,
         Card{Card::gift, QStringLiteral("3天会员"), QString(), 3 * 86400}},
        {"no gift without freePop 2", user(0, 600, 1, 3 * 86400), std::nullopt, true,
         Card{Card::trial, QStringLiteral("VIP体验时长："), QStringLiteral("01:01:01"), 0}},
        {"a member sees no gift", user(2, 0, 2, 3600), std::nullopt, true,
         Card{Card::tips, QStringLiteral("会员有效期至"), QStringLiteral("2030-05-01"), 0}},
        {"the trial needs consent", user(0, 600), std::nullopt, false, Card{}},
        {"an expired notice with trial time shows nothing", user(0, 600), notice(3, "day", 3), false, Card{}},
        {"an expired notice in days", user(0, 0), notice(3, "day", 3), true,
         Card{Card::tips, QStringLiteral("您的会员"), QStringLiteral("已过期3天"), 0}},
        {"an expired notice in hours has no count", user(0, 0), notice(3, "hour", 5), true,
         Card{Card::tips, QStringLiteral("您的会员"), QStringLiteral("已过期"), 0}},
        {"an ending notice", user(0, 600), notice(2, "day", 2), false,
         Card{Card::tips, QStringLiteral("会员有效期至"), QStringLiteral("2030-05-01"), 0}},
        {"a member", user(2, 0), std::nullopt, true,
         Card{Card::tips, QStringLiteral("会员有效期至"), QStringLiteral("2030-05-01"), 0}},
        {"nobody special", user(0, 0), std::nullopt, true, Card{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Card card = HomeScreenModel::infoCard(c.user, c.notice, c.agreed, 3661);
        EXPECT_EQ(card.kind, c.card.kind);
        EXPECT_EQ(card.prefix, c.card.prefix);
        EXPECT_EQ(card.value, c.card.value);
        EXPECT_EQ(card.giftTime, c.card.giftTime);
    }
}

} // namespace

// ---- The home screen offscreen ----

namespace {

class HomeScreenTest : public HomePageTest {
protected:
    // The derived destructor runs before its window member is destroyed, so the adapter lets go of
    // a window that still exists.
    ~HomeScreenTest() override { UIAdapter::instance().attach(nullptr); }

    void showPage()
    {
        QQmlComponent component(&qmlEngine, QUrl(QStringLiteral("qrc:/Vrel/pages/home/HomePage.qml")));
        page.reset(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(home.get())}}));
        ASSERT_TRUE(page) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(page.get());
        ASSERT_NE(item, nullptr);
        // The design size; the page is sized to match.
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(375, 812));
        window.show();
        // Waits until the window is on screen, so grabWindow returns a rendered image.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QQuickItem *itemNamed(const char *name) const { return page->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    // The grab's colour at the centre of a named item.
    QColor colourAt(const QImage &shot, const char *name) const
    {
        QQuickItem *item = itemNamed(name);
        if (item == nullptr)
            return {};
        // Maps the item's centre to scene coordinates and scales by the device pixel ratio to find
        // the grab's pixel. A missing item returns an invalid colour, which fails the comparison.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const qreal ratio = shot.devicePixelRatio();
        return shot.pixelColor(int(centre.x() * ratio), int(centre.y() * ratio));
    }
    void clickPowerButton()
    {
        QQuickItem *button = itemNamed("powerButton");
        ASSERT_NE(button, nullptr);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        // Clicks at the button's centre, in window coordinates.
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        pump();
    }

    QQuickWindow window;
};

TEST_F(HomeScreenTest, EachStatusShowsItsPillButtonIconAndGlow)
{
    setUser(member());
    setLines({lineOf(4)});
    showPage();

    struct Case {
        BoostState state;
        QString pill;
        QString label;
        QString picture; // empty: the speed animation
        bool glow;
        QColor dot;
    };
    const QColor grey(0x8A, 0x8A, 0x8A);
    const QColor green(0x30, 0xD8, 0x76);
    // The codes the boost never takes (4, 7) are the screen model's table's.
    const Case cases[] = {
        {BoostState::idle, QStringLiteral("未加速"), QStringLiteral("点击加速"), QStringLiteral("icon_home_2"), false,
         grey},
        {BoostState::starting, QStringLiteral("未加速"), QStringLiteral("启动中"), QStringLiteral("icon_home_3"), false,
         grey},
        {BoostState::connected, QStringLiteral("加速中 01:01"), QStringLiteral("点击停止"), QString(), true, green},
        {BoostState::stopping, QStringLiteral("未加速"), QStringLiteral("断开中"), QStringLiteral("icon_home_2"), false,
         grey},
    };
    // Each state is checked on a fresh grab after the loaders have settled.
    for (const Case &c : cases) {
        SCOPED_TRACE(boostStatusCode(c.state));
        const bool connected = c.state == BoostState::connected;
        boost.session.setBoostState(c.state);
        pump(); // a loader that went inactive deletes its item later
        if (connected) {
            boost.session.connectedStopWatch().reset();
            boost.session.connectedStopWatch().start();
            // 61 s on the stopwatch gives the pill text "加速中 01:01".
            clock.advance(61s);
        }
        const QImage shot = window.grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(textOf("statusText"), c.pill);
        EXPECT_EQ(textOf("powerLabel"), c.label);
        // The dot's colour is read from the rendered pixels, not from a property.
        EXPECT_EQ(colourAt(shot, "statusDot"), c.dot);
        EXPECT_EQ(itemNamed("glowRing")->isVisible(), c.glow);

        QQuickItem *picture = itemNamed("statusPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->isVisible(), !c.picture.isEmpty());
        QObject *lottie = page->findChild<QObject *>(QStringLiteral("speedLottie"));
        if (c.picture.isEmpty()) {
            ASSERT_NE(lottie, nullptr);
            // Waits until the animation's status leaves 1, then expects its enum key to be
            // "Ready".
            ASSERT_TRUE(waitUntil([&] { return lottie->property("status").toInt() != 1; }));
            const QMetaProperty status =
                lottie->metaObject()->property(lottie->metaObject()->indexOfProperty("status"));
            EXPECT_STREQ(status.enumerator().valueToKey(lottie->property("status").toInt()), "Ready");
        } else {
            EXPECT_EQ(lottie, nullptr);
            EXPECT_EQ(picture->property("source").toUrl(),
                      QUrl(QStringLiteral("qrc:/assets/svg/") + c.picture + QStringLiteral(".svg")));
            EXPECT_EQ(picture->property("status").toInt(), 1) << "the picture is loaded (Image.Ready)";
        }
        boost.session.connectedStopWatch().stop();
    }
    // The marquee text is empty, yet the strip still takes space.
    EXPECT_EQ(textOf("marqueeText"), QString());
    EXPECT_GT(itemNamed("marquee")->height(), 0) << "the strip keeps its height when empty";
    EXPECT_TRUE(itemNamed("lineAndMode")->isVisible());
    EXPECT_EQ(cardValue("lineCard"), QStringLiteral("中国香港"));
    EXPECT_EQ(WarningCapture::text(), std::string());
}

TEST_F(HomeScreenTest, TheConnectedAnimationsPlayOnlyWhileTheWindowIsInView)
{
    setUser(member());
    setLines({lineOf(4)});
    showPage();
    boost.session.setBoostState(BoostState::connected);
    AppLifecycle &lifecycle = DependencyRegistry::instance().required<AppLifecycle>();
    // A window out of view when the home starts: nothing plays.
    lifecycle.setState(AppLifecycleState::hidden);
    home->onInit();
    pump();
    EXPECT_FALSE(home->windowInView());
    EXPECT_EQ(page->findChild<QObject *>(QStringLiteral("speedLottie")), nullptr);
    QObject *pulse = page->findChild<QObject *>(QStringLiteral("glowPulse"));
    ASSERT_NE(pulse, nullptr);
    QQuickItem *ring = itemNamed("glowRing");
    ASSERT_NE(ring, nullptr);

    // What the window's states mean for the screen: out of view, the rings'
    // clock stops and the speed animation is unloaded; back in view, both return.
    const struct {
        AppLifecycleState state;
        bool inView;
    } cases[] = {
        {AppLifecycleState::resumed, true}, {AppLifecycleState::hidden, false}, {AppLifecycleState::resumed, true},
        {AppLifecycleState::paused, false}, {AppLifecycleState::resumed, true},
    };
    // Goes back and forth between in-view and out-of-view states. Both hidden and paused count as
    // out of view.
    for (const auto &c : cases) {
        SCOPED_TRACE(::toString(c.state).toStdString());
        lifecycle.setState(c.state);
        pump(); // a loader that went inactive deletes its item later
        EXPECT_EQ(home->windowInView(), c.inView);
        EXPECT_EQ(pulse->property("running").toBool(), c.inView);
        EXPECT_EQ(page->findChild<QObject *>(QStringLiteral("speedLottie")) != nullptr, c.inView);
        EXPECT_TRUE(itemNamed("glowRing")->isVisible()) << "the rings stay where they are";
        if (c.inView) {
            const qreal scale = ring->scale();
            // The pulse must move the ring within five seconds of coming back into view.
            EXPECT_TRUE(waitUntil([&] { return ring->scale() != scale; }, 5000)) << "the pulse moves the ring";
            // The speed animation does not play on a timer of its own: it
            // shows the frame the rings' clock has reached (30 frames a
            // second, 60 frames from 0), so one redraw serves both.
            QObject *lottie = page->findChild<QObject *>(QStringLiteral("speedLottie"));
            ASSERT_NE(lottie, nullptr);
            EXPECT_FALSE(lottie->property("autoPlay").toBool());
            ASSERT_TRUE(waitUntil([&] { return lottie->property("clockFrame").toInt() >= 0; }, 5000));
            const int frame = lottie->property("clockFrame").toInt();
            const double elapsed = pulse->property("elapsed").toDouble();
            // The frame follows from the clock's elapsed ms at 30 frames a second, wrapped at 60.
            // For example, 2500 ms gives 75, which shows frame 15.
            EXPECT_EQ(frame, static_cast<int>(elapsed * 30 / 1000) % 60) << elapsed;
            EXPECT_TRUE(waitUntil([&] { return lottie->property("clockFrame").toInt() != frame; }, 5000))
                << "the clock moves the speed animation";
            // And what it shows moves with it.
            auto *speed = qobject_cast<QQuickItem *>(lottie);
            ASSERT_NE(speed, nullptr);
            const QRect area = speed->mapRectToScene(QRectF(0, 0, speed->width(), speed->height())).toAlignedRect();
            const QImage shown = window.grabWindow().copy(area);
            // The animation's area in two grabs must differ, so the frames really change on
            // screen.
            EXPECT_TRUE(waitUntil([&] { return window.grabWindow().copy(area) != shown; }, 5000))
                << "the speed animation stays on one frame";
        }
    }

    // Both rings pulse once every 2 s, the second 1 s behind the first, with a
    // cubic ease-out: at the clock's `elapsed` ms, each ring's scale and opacity.
    lifecycle.setState(AppLifecycleState::hidden);
    pump();
    QQuickItem *late = itemNamed("glowRingLate");
    ASSERT_NE(late, nullptr);
    // With the window hidden, the pulse clock is stopped and elapsed can be set by hand. Each ring
    // grows by 0.1 over 2 s while its opacity falls from 0.8. At 500 ms the first ring is a
    // quarter through, and the cubic ease-out 1-(0.75)^3 gives 0.578125. So its scale is 1.0578125
    // and its opacity 0.8×0.421875 = 0.3375. The late ring starts at 1000 ms, so at 2500 ms it is
    // at 3/4.
    const struct {
        double elapsed;
        qreal scale, opacity, lateScale, lateOpacity;
    } pulses[] = {
        {0, 1.0, 0.8, 1.0, 0.0},
        {500, 1.0578125, 0.3375, 1.0, 0.0},           // the second has not begun
        {1000, 1.0875, 0.1, 1.0, 0.8},                // the second begins
        {2500, 1.0578125, 0.3375, 1.0984375, 0.0125}, // the first again, the second at 3/4
        {4000, 1.0, 0.8, 1.0875, 0.1},
    };
    for (const auto &p : pulses) {
        SCOPED_TRACE(p.elapsed);
        pulse->setProperty("elapsed", p.elapsed);
        EXPECT_NEAR(ring->scale(), p.scale, 1e-6);
        EXPECT_NEAR(ring->opacity(), p.opacity, 1e-6);
        EXPECT_NEAR(late->scale(), p.lateScale, 1e-6);
        EXPECT_NEAR(late->opacity(), p.lateOpacity, 1e-6);
    }
    // Resumes, so the pulse clock runs again before the warning check.
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_EQ(WarningCapture::text(), std::string());
}

TEST_F(HomeScreenTest, TheInfoCardFollowsTheUserAndTheTrialCountDown)
{
    // 7200 s of gift time is shown as "2小时会员".
    setUser(member({{"vip", 0}, {"freeTrial", 600}, {"freePop", 2}, {"giftTime", 7200}}));
    showPage();
    EXPECT_TRUE(itemNamed("giftEntry")->isVisible());
    EXPECT_EQ(textOf("giftText"), QStringLiteral("2小时会员"));

    setUser(member({{"vip", 0}, {"freeTrial", 600}}));
    // The preset 600 s is shown as 00:10:00 until the countdown runs.
    boost.session.presetFreeTrial(600);
    EXPECT_FALSE(itemNamed("giftEntry")->isVisible());
    EXPECT_EQ(textOf("infoPrefix"), QStringLiteral("VIP体验时长："));
    EXPECT_EQ(textOf("infoValue"), QStringLiteral("00:10:00"));
    boost.session.freeTrialCountDown().start();
    // One second of the running countdown takes it to 00:09:59.
    clock.advance(1s);
    EXPECT_EQ(textOf("infoValue"), QStringLiteral("00:09:59"));
    boost.session.freeTrialCountDown().stop();

    setUser(member({{"vipTime", "2030-05-01 10:00:00"}}));
    EXPECT_EQ(textOf("infoPrefix"), QStringLiteral("会员有效期至"));
    EXPECT_EQ(textOf("infoValue"), QStringLiteral("2030-05-01"));
    EXPECT_EQ(WarningCapture::text(), std::string());
}

TEST_F(HomeScreenTest, PowerButtonTapsAreThrottledReportedAndConnectOnlyOutsideTransitions)
{
    // Turns logging on, so the tap and connect log lines can be counted.
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    setUser(member());
    setLines({lineOf(4)});
    showPage();
    const QString tapped = QStringLiteral("PowerButtonWidget tapped: isInTransition=");
    const QString connects = QStringLiteral("[HomeController] handleConnect: isConnected=");

    boost.session.setBoostState(BoostState::starting);
    clickPowerButton();
    // The second click comes within 300 ms and is dropped. The log, the report and the connect all
    // ignore it.
    clickPowerButton();
    EXPECT_EQ(log.count(tapped), 1) << "a second tap within 300 ms counts for nothing";
    EXPECT_EQ(log.count(connects), 0) << "starting: the tap only reports";
    // 301 ms is past the throttle, so the next click counts.
    clock.advance(301ms);
    boost.session.setBoostState(BoostState::stopping);
    clickPowerButton();
    EXPECT_EQ(log.count(tapped), 2);
    EXPECT_EQ(log.count(connects), 0);

    clock.advance(301ms);
    boost.session.setBoostState(BoostState::connected);
    clickPowerButton();
    EXPECT_EQ(log.count(tapped), 3);
    // Only a tap outside a transition calls handleConnect. Here the boost is connected, so the tap
    // opens the stop card.
    EXPECT_EQ(log.count(connects), 1) << "connected: the tap asks to stop";
    EXPECT_TRUE(waitUntil([&] { return cardTitled(HomeController::kStopTitle) != nullptr; }));

    // One accelerate_click per counted tap. Each one reports the connected flag and the status at
    // the moment of the tap.
    ASSERT_TRUE(waitUntil([&] { return events.named(QStringLiteral("accelerate_click")).size() == 3; }));
    const QStringList clicks = events.named(QStringLiteral("accelerate_click"));
    EXPECT_TRUE(
        clicks[0].startsWith(QStringLiteral(R"(accelerate_click {"is_connected":false,"status":2,"geo_ver":")")))
        << clicks[0].toStdString();
    EXPECT_TRUE(clicks[2].startsWith(QStringLiteral(R"(accelerate_click {"is_connected":true,"status":3,"geo_ver":")")))
        << clicks[2].toStdString();
}

} // namespace

// ---- The line and mode pickers ----

namespace {

class PickerTest : public HomePageTest {
protected:
    template<typename Controller>
    Controller *openPicker()
    {
        // Lets the picker open, then takes the controller of the newest overlay and waits until it
        // is done loading. The result of the wait is ignored; callers check the state.
        pump();
        OverlayEntry *entry = newestFeature();
        Controller *controller = controllerOf<Controller>(entry);
        if (controller != nullptr)
            waitUntil([&] { return controller->state() != LoadingState::loading; });
        return controller;
    }
    // The sheet's QML built on the open entry's controller, checked to load.
    std::unique_ptr<QObject> buildSheet()
    {
        OverlayEntry *entry = newestFeature();
        if (entry == nullptr)
            return nullptr;
        // Builds the entry's QML body with the entry's own properties, as the overlay would.
        QQmlComponent component(&qmlEngine, entry->body());
        std::unique_ptr<QObject> sheet(component.createWithInitialProperties(entry->properties()));
        EXPECT_TRUE(sheet) << component.errorString().toStdString();
        if (auto *item = qobject_cast<QQuickItem *>(sheet.get())) {
            // In a window of the design size, as the overlay shows it.
            sheetWindow.resize(375, 812);
            UIAdapter::instance().attach(&sheetWindow);
            item->setParentItem(sheetWindow.contentItem());
            // The sheet is 600 high inside the 812-high window.
            item->setSize(QSizeF(375, 600));
            sheetWindow.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheetWindow));
            pump();
        }
        return sheet;
    }
    // An entry that has started closing counts as closed.
    static bool isOpen(OverlayEntry *entry) { return entry != nullptr && !entry->isClosing(); }
    // An item of the sheet's visual tree (list delegates are not its QObject
    // children).
    static QQuickItem *visualChild(QObject *root, const QString &name)
    {
        // A depth-first search through childItems that returns the first item with the name.
        // Anything that is not an item returns null.
        auto *item = qobject_cast<QQuickItem *>(root);
        if (item == nullptr)
            return nullptr;
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = visualChild(child, name))
                return found;
        }
        return nullptr;
    }

    ~PickerTest() override { UIAdapter::instance().attach(nullptr); }

    QQuickWindow sheetWindow;
    // Registered as the dialog bodies, so picker openings use the real picker controllers instead
    // of the recording bodies.
    PickerDialogBodies pickers{boost.session, DependencyRegistry::instance().find<NetworkStatus>()};
    ScopedRegistration<DialogBodies> pickersScope{&pickers};
    ScopedRegistration<HomeController> homeScope{home.get()};
};

TEST_F(PickerTest, LinePickerMarksTheStoredLineAndAnswersOnlyAnotherOne)
{
    setUser(member());
    setLines({lineOf(1), lineOf(2), lineOf(3)});
    runSync(SPUtils::setString(RouteCatalogue::kCurrentNodeKey, QStringLiteral("1")));
    boost.catalogue.updateSelectedRoute(lineOf(2));

    // Opened and cancelled: the selected line stays what it was.
    Pending<void> cancelled(home->selectLine());
    auto *picker = openPicker<LinePickerController>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->state(), LoadingState::success);
    LineListModel *rows = picker->lines();
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows, home->lines()) << "the picker shows the home's lines";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QModelIndex row = rows->index(i);
        EXPECT_EQ(rows->data(row, LineListModel::bestRole).toBool(), i == 0);
        EXPECT_EQ(rows->data(row, LineListModel::sortIdRole).toLongLong() == picker->markedSortId(), i == 0);
    }
    std::unique_ptr<QObject> sheet = buildSheet();
    ASSERT_TRUE(sheet);
    // Row delegates are only in the visual tree, hence visualChild.
    EXPECT_NE(visualChild(sheet.get(), QStringLiteral("lineRow2")), nullptr);
    EXPECT_FALSE(sheet->findChild<QQuickItem *>(QStringLiteral("loading"))->isVisible());
    sheet.reset();
    // Tapping the mask closes the picker without an answer.
    newestFeature()->maskTapped();
    ASSERT_TRUE(waitUntil([&] { return cancelled.done(); }));
    EXPECT_EQ(boost.catalogue.selectedRoute().id, 2) << "opening the picker selects nothing";

    // The marked line keeps the sheet open; another line closes it, is
    // selected and stored, and while connected the boost reconnects on it once
    // the stop has ended.
    engine.reportConnected();
    Pending<void> picked(home->selectLine());
    picker = openPicker<LinePickerController>();
    ASSERT_NE(picker, nullptr);
    OverlayEntry *entry = newestFeature();
    picker->tapLine(0);
    pump();
    EXPECT_TRUE(isOpen(entry)) << "the marked line answers nothing";
    picker->tapLine(2);
    ASSERT_TRUE(waitUntil([&] { return picked.done(); }));
    EXPECT_FALSE(isOpen(entry));
    EXPECT_EQ(boost.catalogue.selectedRoute().id, 3);
    EXPECT_EQ(SPUtils::getString(RouteCatalogue::kCurrentNodeKey), QStringLiteral("3"));
    EXPECT_EQ(boost.session.pendingReconnect(), BoostSession::PendingReconnect::selectLine);
    EXPECT_EQ(engine.count(QStringLiteral("disConnectVpn")), 1);
    engine.reportIdle();
    ASSERT_TRUE(waitUntil([&] { return engine.count(QStringLiteral("connectVpn")) == 1; }));
    EXPECT_EQ(engine.routes.back().id, 3);
}

TEST_F(PickerTest, LinePickerFailsWithoutLinesOrNetworkAndItsRetryLoadsAgain)
{
    setUser(member());
    // The home has no lines and the fetch returns none, so the first load fails.
    lineList.setLines(Json::array());
    Pending<void> open(home->selectLine());
    auto *picker = openPicker<LinePickerController>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->state(), LoadingState::failed) << "no home lines and an empty fetch";
    std::unique_ptr<QObject> sheet = buildSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->findChild<QQuickItem *>(QStringLiteral("loading"))->isVisible());

    noNetwork = true;
    // A retry without a network shows the no-network state and sends no fetch.
    const int requests = lineList.requests();
    picker->retry()->trigger();
    ASSERT_TRUE(waitUntil([&] { return picker->state() == LoadingState::noNetWork; }));
    EXPECT_EQ(lineList.requests(), requests);

    noNetwork = false;
    lineList.setLines(Json::array({lineJson(5), lineJson(6)}));
    picker->retry()->trigger();
    ASSERT_TRUE(waitUntil([&] { return picker->state() == LoadingState::success; }));
    EXPECT_EQ(picker->lines()->count(), 2);
    // The picker and the home share one line model, so the fetched lines appear in both.
    EXPECT_EQ(home->lines()->count(), 2) << "the lines fetched for the picker are the home's";
    EXPECT_FALSE(sheet->findChild<QQuickItem *>(QStringLiteral("loading"))->isVisible());
    picker->tapClose();
    ASSERT_TRUE(waitUntil([&] { return open.done(); }));
    EXPECT_EQ(WarningCapture::text(), std::string());
}

TEST_F(PickerTest, ModePickerMarksTheModeAndSpeaksOfTheLinesDirection)
{
    setUser(member());
    // Mode 1 is stored, so the global item starts selected.
    runSync(users->updateMode(1));
    struct Case {
        qint64 inLine;
        QString smart;
        QString global;
    };
    // inLine 1 describes acceleration back into the country, inLine 0 acceleration abroad. Item 0
    // is always the recommended smart mode (mode 2) and item 1 the global mode.
    const Case cases[] = {
        {1, QStringLiteral("仅国内应用/网站|加速回中国"), QStringLiteral("全部应用/网站|都加速回中国")},
        {0, QStringLiteral("仅海外应用/网站|加速到国外"),
         QStringLiteral("全部应用/网站|都加速到国外，部分应用可能变慢")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inLine);
        boost.catalogue.updateSelectedRoute(lineOf(7, c.inLine));
        Pending<void> change(home->changeMode());
        auto *picker = openPicker<ModePickerController>();
        ASSERT_NE(picker, nullptr);
        ASSERT_EQ(picker->state(), LoadingState::success);
        const QVariantList items = picker->items();
        ASSERT_EQ(items.size(), 2);
        auto text = [](const QVariant &item) {
            return item.toMap().value(QStringLiteral("green")).toString() + QLatin1Char('|') +
                   item.toMap().value(QStringLiteral("white")).toString();
        };
        EXPECT_EQ(items[0].toMap().value(QStringLiteral("mode")).toInt(), 2);
        EXPECT_EQ(items[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("智能加速"));
        EXPECT_TRUE(items[0].toMap().value(QStringLiteral("recommend")).toBool());
        EXPECT_EQ(text(items[0]), c.smart);
        EXPECT_EQ(items[1].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("全局加速"));
        EXPECT_EQ(text(items[1]), c.global);
        EXPECT_FALSE(items[0].toMap().value(QStringLiteral("selected")).toBool());
        EXPECT_TRUE(items[1].toMap().value(QStringLiteral("selected")).toBool()) << "opened in mode 1";
        std::unique_ptr<QObject> sheet = buildSheet();
        ASSERT_TRUE(sheet);
        EXPECT_NE(visualChild(sheet.get(), QStringLiteral("modeItem2")), nullptr);

        OverlayEntry *entry = newestFeature();
        // Tapping the current mode keeps the sheet open and answers nothing.
        picker->tapMode(1);
        pump();
        EXPECT_TRUE(isOpen(entry)) << "the current mode answers nothing";
        // inLine 1 closes the sheet and keeps mode 1; inLine 0 picks mode 2, which is stored.
        if (c.inLine == 1) {
            picker->tapClose();
            ASSERT_TRUE(waitUntil([&] { return change.done(); }));
            EXPECT_EQ(users->selectModel(), 1);
        } else {
            picker->tapMode(2);
            ASSERT_TRUE(waitUntil([&] { return change.done(); }));
            EXPECT_EQ(users->selectModel(), 2);
        }
    }
    EXPECT_EQ(WarningCapture::text(), std::string());
}

TEST_F(PickerTest, ModePickerWithoutALineFetchesOneAndRetriesAfterAFailure)
{
    setUser(member());
    lineList.setLines(Json::array());
    Pending<void> change(home->changeMode());
    auto *picker = openPicker<ModePickerController>();
    ASSERT_NE(picker, nullptr);
    // With no selected line the picker fetches the list; an empty list fails the load.
    EXPECT_EQ(picker->state(), LoadingState::failed) << "no line: the list is fetched, and nothing came";

    noNetwork = true;
    picker->retry()->trigger();
    ASSERT_TRUE(waitUntil([&] { return picker->state() == LoadingState::noNetWork; }));
    noNetwork = false;
    // The fetched line is in-line, so after the retry the picker takes its direction from it.
    lineList.setLines(Json::array({lineJson(8, 1)}));
    picker->retry()->trigger();
    ASSERT_TRUE(waitUntil([&] { return picker->state() == LoadingState::success; }));
    EXPECT_TRUE(picker->inLine());
    picker->tapClose();
    ASSERT_TRUE(waitUntil([&] { return change.done(); }));
}

} // namespace

// The settings screen against the fake service: signing out of the user store
// whatever the answer holds, the logout with its confirmation, the boost stop
// it waits for and its outcomes, the hidden developer gate on a manual clock,
// the rows that follow the signed-in state, the version row's dot and the
// update check, the document and account entries, and the page offscreen.

#include "common/dialog/widget/dialog_base_controller.h"
#include "core/seams/boost.h"
#include "core/seams/service_init.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_settings.h"
#include "features_shared/message/message_state.h"
#include "features_shared/update/app_update_server.h"
#include "page_views.h"
#include "pages/developer_tools/test_page_controller.h"
#include "pages/settings/settings_controller.h"
#include "pages/settings/settings_routes.h"
#include "pages/update/update_dialog_controller.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "service/init_service.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "support/test_settings.h"
#include "user_support.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/sp_utils.h"
#include "utils/utils_support.h"
#include "vpn/boost_roles.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QColor>
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// Taken from the fake, so the requests the service records can be looked up under the same path
// the fake answers on.
const QString kLogout = FakeSettings::kLogoutPath;
// Requests on this path are how the tests tell whether a fresh guest was fetched; the logout cases
// expect zero or one of them.
const QString kInit = QStringLiteral("/s/v1/init");

// Builds the login answer for a registered user: "tourist" is 0 here, while the guests in this
// file use 1. The dereference assumes this fixed JSON always parses.
InitInfo signedIn(const char *uid, const char *token)
{
    InitInfo info;
    info.userInfo = *UserInfo::fromJson(Json{{"uid", uid}, {"tourist", 0}, {"phone", "13800005678"}});
    info.token = QString::fromLatin1(token);
    return info;
}

// A route with one fixed placeholder page, so that navigation to it can be checked by its name
// alone.
RouteDefinition stubRoute(const QString &name)
{
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/test/Stub.qml"));
    return route;
}

// The page under the settings screen. Leaving settings should leave a stack of just this name,
// which the logout tests wait for.
const QString kBase = QStringLiteral("/settingsTestBase");

// The client's boost as the logout sees it: its status and connected flag,
// and its stop, which waits for `release()` while held.
struct FakeHome final : BoostControl {
    // Read by isStarting(); the cases set it directly before each logout.
    BoostState state = BoostState::idle;
    bool connected = false;
    // When set, each stop parks on a new completion until the test calls release().
    bool holdStop = false;
    // Checked after any hold, so a held stop can also fail once it is released.
    bool failStop = false;
    // Each stop logs "stop evaluation=N" when it begins and "stopped" only when it succeeds. A
    // held or failed stop therefore shows only the first entry.
    QStringList calls;
    // Replaced by every held stop; release() completes only the most recent one.
    std::shared_ptr<vrel::async::Completion<void>> stopped;

    bool isConnected() const override { return connected; }
    bool isStarting() const override { return state == BoostState::starting; }
    QCoro::Task<> disconnectVpn(bool showEvaluation) override
    {
        // A false flag is written as 0, as the expected call lists show.
        calls << QStringLiteral("stop evaluation=%1").arg(showEvaluation);
        if (holdStop) {
            stopped = vrel::async::Completion<void>::create();
            // The local copy keeps this stop's completion alive while it waits, even if a later
            // held stop replaces `stopped`.
            auto wait = stopped;
            co_await wait->wait();
        }
        // The throw comes before the reset, so `connected` and `state` keep their values and
        // "stopped" is never logged.
        if (failStop)
            throw std::runtime_error("engine gone");
        connected = false;
        state = BoostState::idle;
        calls << QStringLiteral("stopped");
    }
    // Call only after a held stop has begun; it resumes the waiting disconnectVpn().
    void release() { stopped->complete(); }
};

// One setting of the settings file for the scope.
class ScopedSetting {
public:
    // Writes a settings file with this single key into the temporary folder and loads it,
    // replacing the app's settings until the scope ends.
    ScopedSetting(const char *key, const QString &value)
    {
        const QString path = _folder.filePath(QStringLiteral("settings.json"));
        writeTestSettings(path, {{key, value.toStdString()}});
        AppSettings::instance().load(path);
    }
    // Loads the app's own settings file again, so later code sees the usual values.
    ~ScopedSetting() { AppSettings::instance().load(AppSettings::settingsFilePath()); }

private:
    // A member, so it exists before the constructor body writes into it and is removed only after
    // the destructor body has reloaded the normal file.
    QTemporaryDir _folder;
};

// The newest standard card and its overlay entry, or null.
OverlayEntry *newestCardEntry()
{
    // Walks the open dialogs from the back, so the last matching one is returned. Dialogs whose
    // controller is not a DialogBaseController are skipped.
    const auto open = openOf(OverlayEntry::Dialog);
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (controllerOf<DialogBaseController>(*it) != nullptr)
            return *it;
    }
    return nullptr;
}

DialogBaseController *newestCard()
{
    // Tests compare this with nullptr after closing a confirmation to see that no card is left
    // open.
    return controllerOf<DialogBaseController>(newestCardEntry());
}

// The signed-in user "u-old" with the token "token-old", known to the fake
// bootstrap; the fake service with the logout; the real bootstrap as the
// registry's ServiceInit; recorded events and toasts.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The agreement flag is stored first, before any screen is opened.
        runSync(SPUtils::setBool(kAgreementKey, true));
        // The service has to be running before its origin is read on the next line.
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // The connection hangs on `context`, so it ends with the fixture. Only a toast that is
        // showing is recorded, so hiding one adds nothing.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        Navigator &navigator = Navigator::instance();
        // The Navigator is a singleton shared across tests, so a route is added only when it is
        // not there yet.
        for (const QString &name : {kBase, RouteNames::account, RouteNames::preLogin})
            if (!navigator.hasRoute(name))
                navigator.addRoute(stubRoute(name));
        // token-old belongs to u-old in the fake bootstrap, which makes the signed-in user below a
        // known account.
        bootstrap.addAccount(QStringLiteral("token-old"), Json{{"uid", "u-old"}, {"tourist", 0}});
        runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
    }

    void TearDown() override
    {
        // Closes the newest overlay until none is left, then pumps so the closings finish before
        // the next test starts.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    // "/settings" above a base page, and its controller.
    SettingsController *openSettings()
    {
        // Clearing the stack first means each call yields exactly kBase under settings, even when
        // a test opens the screen again.
        Navigator::instance().reset();
        jump2Page(kBase);
        jump2Page(RouteNames::settings);
        pump();
        // Looked up after the pump. A test that calls this twice gets the controller of the second
        // screen.
        return DependencyRegistry::instance().find<SettingsController>();
    }

    // Stack names from the bottom up, as the expectations {kBase, settings} show.
    static QStringList routes() { return Navigator::instance().routeNames(); }

    // Members are built in this order and destroyed in reverse. The fakes that take `service` come
    // after it, and each ScopedRegistration comes after the object it points at, so no
    // registration outlives its target.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    FakeBootstrap bootstrap{service};
    FakeSettings settings{service, bootstrap};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    ScopedRegistration<ServiceInit> init{static_cast<ServiceInit *>(&InitSerVice::instance())};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    QObject context;
    QStringList toasts;
};

} // namespace

// ---- Signing out of the user store ----

TEST_F(SettingsTest, SigningOutEndsTheSessionWhateverTheAnswerHolds)
{
    const Json guestUser{{"uid", "g-1"}, {"tourist", 1}};
    struct Case {
        const char *name;
        std::optional<Json> answer; // the answer's InitInfo as JSON; none: no answer
        bool bootstrap;             // a fresh guest from /s/v1/init
    };
    // Only a full answer, with both a token and a user, is used as it is. Every answer that lacks
    // one of them, and a missing answer, falls back to a single bootstrap request.
    const std::vector<Case> cases = {
        {"a full answer: its guest", Json{{"token", "guest-token"}, {"userInfo", guestUser}}, false},
        {"no token", Json{{"userInfo", guestUser}}, true},
        {"an empty token", Json{{"token", ""}, {"userInfo", guestUser}}, true},
        {"no user", Json{{"token", "guest-token"}}, true},
        {"no answer", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case signs in again, because the case before it signed out.
        runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
        ASSERT_TRUE(user->isLogin());
        // Clearing the recorded requests makes the count of bootstrap requests belong to this case
        // alone.
        service.clearReceived();
        int changes = 0;
        // The lambda captures the local `changes` by reference. It is disconnected right after the
        // sign-out, so later cases never touch a dead variable.
        const auto watch = QObject::connect(user.get(), &UserManager::userStateChanged, [&changes] { ++changes; });
        const std::optional<InitInfo> answer = c.answer ? InitInfo::fromJson(*c.answer) : std::nullopt;
        // Guards against a case whose JSON fails to parse and would silently act as "no answer".
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        EXPECT_TRUE(runSync(user->signOut(answer)));
        QObject::disconnect(watch);

        EXPECT_FALSE(user->isLogin());
        EXPECT_GT(changes, 0);
        EXPECT_EQ(service.received(kInit).size(), c.bootstrap ? 1u : 0u);
        if (c.bootstrap) {
            // The bootstrap went out without the old token and its guest is in place.
            EXPECT_EQ(service.received(kInit)[0].authorization.value_or(QString()), QString());
            EXPECT_EQ(user->token(), bootstrap.lastGuestToken());
        } else {
            EXPECT_EQ(user->token(), QStringLiteral("guest-token"));
            EXPECT_EQ(user->uid(), QStringLiteral("g-1"));
        }
        EXPECT_NE(user->token(), QStringLiteral("token-old"));
        // What a restart would load is the guest too.
        UserManager reloaded(registryCollaborators());
        reloaded.initAppInfo();
        EXPECT_EQ(reloaded.token(), user->token());
        EXPECT_EQ(reloaded.uid(), user->uid());
    }
}

TEST_F(SettingsTest, SigningOutWithoutAGuestStillClearsTheSession)
{
    // The bootstrap refuses: signed out, no token left, and false.
    ShellParts parts;
    // The bootstrap answers false. signOut() then returns false too, yet still clears the session.
    parts->refreshInitInfo = []() -> QCoro::Task<bool> { co_return false; };
    EXPECT_FALSE(runSync(user->signOut(std::nullopt)));
    EXPECT_FALSE(user->isLogin());
    EXPECT_TRUE(user->token().isEmpty());
    EXPECT_TRUE(user->uid().isEmpty());

    // The bootstrap times out (it throws): the same, and the failure stays
    // inside the sign-out.
    runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
    // The co_return makes this lambda a coroutine, so the throw ends the returned task rather than
    // the call that creates it.
    parts->refreshInitInfo = []() -> QCoro::Task<bool> {
        throw InitTimeoutError();
        co_return false;
    };
    EXPECT_FALSE(runSync(user->signOut(std::nullopt)));
    EXPECT_FALSE(user->isLogin());
    EXPECT_TRUE(user->token().isEmpty());
    EXPECT_TRUE(user->uid().isEmpty());

    // No bootstrap at all: the same.
    runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
    // For the rest of the test no ServiceInit is registered.
    ScopedRegistration<ServiceInit> none = registerNone<ServiceInit>();
    EXPECT_FALSE(runSync(user->signOut(std::nullopt)));
    EXPECT_FALSE(user->isLogin());
    EXPECT_TRUE(user->token().isEmpty());
}

// ---- Logout ----

TEST_F(SettingsTest, TheConfirmationReportsEachWayItCloses)
{
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    struct Case {
        const char *name;
        void (*close)(OverlayEntry *);
        const char *action;
    };
    // Each close is a captureless lambda, so it fits the plain function pointer in Case.
    const std::vector<Case> cases = {
        {"取消", [](OverlayEntry *entry) { controllerOf<DialogBaseController>(entry)->cancel(); }, "cancel"},
        {"the mask", [](OverlayEntry *entry) { entry->maskTapped(); }, "mask"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so exactly one view and one click event are expected each time.
        events.events.clear();
        controller->logout();
        DialogBaseController *card = newestCard();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), QStringLiteral("确认退出"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("确认"));
        EXPECT_EQ(card->contentWidget(), QUrl(QStringLiteral("qrc:/Vrel/pages/settings/LogoutNotice.qml")));
        c.close(newestCardEntry());
        pump();
        EXPECT_EQ(newestCard(), nullptr);
        EXPECT_EQ(events.names(), (QStringList{EventConst::logoutPopupView.first, EventConst::logoutPopupClick.first}));
        // The click's parameters are the JSON text {"action": ...}, which names how the card was
        // closed.
        EXPECT_EQ(events.paramsOf(EventConst::logoutPopupClick.first),
                  QStringList{QString::fromStdString(Json{{"action", c.action}}.dump())});
    }
    // After both closings, nothing was sent: no logout request, still signed in, and the stack
    // unchanged.
    settle();
    EXPECT_TRUE(service.received(kLogout).empty());
    EXPECT_TRUE(user->isLogin());
    EXPECT_EQ(routes(), (QStringList{kBase, RouteNames::settings}));
}

TEST_F(SettingsTest, ConfirmedLogoutBecomesTheAnswersGuestAndLeavesTheScreen)
{
    // The message store of "/main", whose unread totals follow the new guest.
    struct ScopedMessages {
        // Registers a factory for the message store, so it can be created once a guest is in
        // place. The destructor removes it again.
        ScopedMessages()
        {
            DependencyRegistry::instance().put<MessageState>(
                [] { return new MessageState(MessageState::Parts::fromRegistry(DependencyRegistry::instance())); });
        }
        ~ScopedMessages() { DependencyRegistry::instance().remove<MessageState>(); }
    } messages;
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    controller->logout();
    ASSERT_NE(newestCard(), nullptr);
    newestCard()->confirm();
    // The stack shrinking to kBase is the sign that the confirmed logout has finished and left the
    // screen.
    ASSERT_TRUE(waitUntil([&] { return routes() == QStringList{kBase}; }));
    EXPECT_EQ(events.paramsOf(EventConst::logoutPopupClick.first),
              QStringList{QString::fromStdString(Json{{"action", "logout"}}.dump())});
    ASSERT_EQ(service.received(kLogout).size(), 1u);
    // The logout request still carries the old token as its authorization.
    EXPECT_EQ(service.received(kLogout)[0].authorization, QStringLiteral("token-old"));
    EXPECT_EQ(settings.endedTokens(), std::vector<QString>{QStringLiteral("token-old")});
    EXPECT_FALSE(user->isLogin());
    // The guest comes from the logout answer itself, which is why no bootstrap request was made.
    EXPECT_EQ(user->token(), settings.lastGuestToken());
    EXPECT_TRUE(service.received(kInit).empty());
    EXPECT_TRUE(toasts.isEmpty());
    // The unread request is made some time after the logout. The check below shows it already uses
    // the new guest's token.
    ASSERT_TRUE(waitUntil([&] { return !service.received(FakeMessages::kUnreadPath).empty(); }));
    EXPECT_EQ(service.received(FakeMessages::kUnreadPath).back().authorization, settings.lastGuestToken());
}

TEST_F(SettingsTest, LogoutOutcomes)
{
    const Json guestUser{{"uid", "g-7"}, {"tourist", 1}};
    struct Case {
        const char *name;
        ServiceReply reply;
        bool signedOut;
        bool bootstrap; // a fresh guest fetched
        QStringList toasts;
    };
    // Two groups of outcomes. A refusal or a transport failure keeps the user signed in, shows the
    // retry toast and fetches nothing. A success with incomplete or unreadable data still signs
    // out and fetches one guest.
    const std::vector<Case> cases = {
        {"a refusal",
         ServiceReply::withCode(5000, QStringLiteral("服务繁忙")),
         false,
         false,
         {QStringLiteral("退出登录失败，请重试")}},
        {"a transport failure", ServiceReply::httpError(502), false, false, {QStringLiteral("退出登录失败，请重试")}},
        {"success without a token", ServiceReply::ok(Json{{"userInfo", guestUser}}), true, true, {}},
        {"success without a user", ServiceReply::ok(Json{{"token", "t-g7"}}), true, true, {}},
        {"success without data", ServiceReply::ok(), true, true, {}},
        {"success with unreadable data", ServiceReply::ok(Json{{"token", 5}}), true, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sign in again before each case and clear the recorded requests and toasts, so each
        // outcome is judged on its own.
        runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
        service.clearReceived();
        toasts.clear();
        SettingsController *controller = openSettings();
        ASSERT_NE(controller, nullptr);
        // Queued as the answer to the next logout request only.
        settings.queue({c.reply});
        // performLogout() runs the logout directly, without the confirmation card.
        runSync(controller->performLogout());
        settle();
        EXPECT_EQ(toasts, c.toasts);
        EXPECT_EQ(!user->isLogin(), c.signedOut);
        EXPECT_EQ(service.received(kInit).size(), c.bootstrap ? 1u : 0u);
        if (c.signedOut) {
            // Each success case lacks a usable guest, so the token comes from the bootstrap.
            EXPECT_EQ(user->token(), bootstrap.lastGuestToken());
            EXPECT_EQ(routes(), QStringList{kBase});
        } else {
            EXPECT_EQ(user->token(), QStringLiteral("token-old"));
            EXPECT_EQ(user->uid(), QStringLiteral("u-old"));
            EXPECT_EQ(routes(), (QStringList{kBase, RouteNames::settings}));
        }
    }
}

TEST_F(SettingsTest, LogoutStopsAConnectedOrStartingBoostAndWaitsForTheStop)
{
    FakeHome home;
    ScopedRegistration<BoostControl> control{static_cast<BoostControl *>(&home)};
    struct Case {
        const char *name;
        BoostState status;
        bool connected;
        bool stops;
    };
    // Only a connected or starting boost needs a stop. An idle or stopping one is left alone.
    const std::vector<Case> cases = {
        {"connected", BoostState::connected, true, true},
        {"starting", BoostState::starting, false, true},
        {"idle", BoostState::idle, false, false},
        {"stopping", BoostState::stopping, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
        service.clearReceived();
        home.calls.clear();
        home.state = c.status;
        home.connected = c.connected;
        // Holding the stop lets the test look at the state between the stop's start and its end.
        home.holdStop = c.stops;
        SettingsController *controller = openSettings();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->boostNeedsStop(), c.stops);
        controller->logout();
        ASSERT_NE(newestCard(), nullptr);
        newestCard()->confirm();
        if (c.stops) {
            // Nothing goes out while the stop runs.
            ASSERT_TRUE(waitUntil([&] { return home.calls.size() == 1; }));
            EXPECT_EQ(home.calls, QStringList{QStringLiteral("stop evaluation=0")});
            // Settling here gives an early logout request time to show up if one were sent.
            settle();
            EXPECT_TRUE(service.received(kLogout).empty());
            EXPECT_TRUE(user->isLogin());
            home.release();
        }
        ASSERT_TRUE(waitUntil([&] { return routes() == QStringList{kBase}; }));
        EXPECT_EQ(service.received(kLogout).size(), 1u);
        EXPECT_EQ(home.calls, c.stops ? (QStringList{QStringLiteral("stop evaluation=0"), QStringLiteral("stopped")})
                                      : QStringList());
        EXPECT_FALSE(user->isLogin());
    }

    // A stop that fails: the contact toast, no logout request, still signed in.
    runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
    service.clearReceived();
    toasts.clear();
    // Without a hold, the failing stop throws at once.
    home.holdStop = false;
    home.failStop = true;
    home.connected = true;
    home.state = BoostState::connected;
    SettingsController *controller = openSettings();
    runSync(controller->performLogout());
    // This toast differs from the retry toast shown for a refused logout.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("退出登录失败，请联系客服")});
    EXPECT_TRUE(service.received(kLogout).empty());
    EXPECT_TRUE(user->isLogin());
    EXPECT_EQ(routes(), (QStringList{kBase, RouteNames::settings}));
}

TEST_F(SettingsTest, TheBoostIsJudgedWhenTheLogoutIsConfirmed)
{
    FakeHome home;
    ScopedRegistration<BoostControl> control{static_cast<BoostControl *>(&home)};
    home.state = BoostState::connected;
    home.connected = true;
    SettingsController *controller = openSettings();
    controller->logout();
    // The boost goes idle while the card is still showing. Confirming then stops nothing, which
    // shows the state is read at confirmation, not when the card opened.
    home.state = BoostState::idle;
    home.connected = false;
    newestCard()->confirm();
    ASSERT_TRUE(waitUntil([&] { return routes() == QStringList{kBase}; }));
    EXPECT_TRUE(home.calls.isEmpty());
    EXPECT_EQ(service.received(kLogout).size(), 1u);

    // Started while the confirmation showed: stopped.
    runSync(user->updateAppInfo(signedIn("u-old", "token-old")));
    controller = openSettings();
    controller->logout();
    // `connected` is still false from the first part, so only the starting state calls for the
    // stop here.
    home.state = BoostState::starting;
    newestCard()->confirm();
    ASSERT_TRUE(waitUntil([&] { return routes() == QStringList{kBase}; }));
    EXPECT_EQ(home.calls, (QStringList{QStringLiteral("stop evaluation=0"), QStringLiteral("stopped")}));
    // The recorded requests were not cleared, so the count covers both logouts.
    EXPECT_EQ(service.received(kLogout).size(), 2u);
}

// ---- The hidden gate ----

namespace {

// The gate on a manual clock: taps at the given offsets from the first.
class GateTest : public SettingsTest {
protected:
    // A tap `offset` after the start of the series (the clock only moves on).
    void tapAt(SettingsController &controller, std::chrono::milliseconds offset)
    {
        // Advances only by the gap since the previous tap, so offsets must not decrease.
        clock.advance(offset - elapsed);
        elapsed = offset;
        // Each tap's task is kept until the test clears `pending`, so it is not destroyed while it
        // may still be running.
        pending.emplace_back(std::make_unique<Pending<void>>(controller.onRecordTap()));
    }
    // The next taps count from now.
    void newSeries()
    {
        // A gap of ten seconds, longer than any tap window, so earlier taps cannot count toward
        // the next series.
        clock.advance(10s);
        elapsed = 0ms;
    }

    ManualClock clock;
    // Installs the manual clock for the fixture's lifetime. It is declared after `clock`, so it is
    // removed before the clock is destroyed.
    ScopedClock useClock{clock};
    std::chrono::milliseconds elapsed{0};
    std::vector<std::unique_ptr<Pending<void>>> pending;
};

} // namespace

TEST_F(GateTest, FiveTapsWithinThreeWholeSecondsOfTheFirstOpenTheInput)
{
    struct Case {
        const char *name;
        std::vector<std::chrono::milliseconds> taps;
        bool opens;
        int count; // the series' count afterwards
    };
    // The fifth tap must come less than 4000 ms after the series' first tap. At 3999 ms the input
    // opens and the count goes back to 0. At 4000 ms that tap starts a new series with count 1. In
    // the last case, 5000 ms starts a new series, and its five taps by 5400 ms open the input.
    const std::vector<Case> cases = {
        {"fifth at 3.9 s", {0ms, 1000ms, 2000ms, 3000ms, 3999ms}, true, 0},
        {"fifth at 4.0 s starts a new series", {0ms, 1000ms, 2000ms, 3000ms, 4000ms}, false, 1},
        {"counted from the first tap, not the previous one", {0ms, 2500ms, 3500ms, 3900ms, 4100ms}, false, 1},
        {"four quick taps", {0ms, 100ms, 200ms, 300ms}, false, 4},
        {"a late tap, then five quick ones", {0ms, 5000ms, 5100ms, 5200ms, 5300ms, 5400ms}, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller for each case, built from the registry's parts without any page.
        SettingsController controller(SettingsController::Parts::fromRegistry(DependencyRegistry::instance()));
        newSeries();
        for (std::chrono::milliseconds tap : c.taps)
            tapAt(controller, tap);
        EXPECT_EQ(controller.inputDialogOpen(), c.opens);
        EXPECT_EQ(controller.recordTapCount(), c.count);
        // Closes whatever input is open, so the next case starts closed, before the tasks are
        // dropped.
        controller.finishInput(false, QString());
        settle();
        pending.clear();
    }
}

TEST_F(GateTest, OnlyTheAccessCodeOpensTheDeveloperTools)
{
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    const QStringList settingsStack{kBase, RouteNames::settings};
    auto openInput = [&] {
        newSeries();
        for (int i = 0; i < 5; ++i)
            tapAt(*controller, std::chrono::milliseconds(i * 100));
        EXPECT_TRUE(controller->inputDialogOpen());
    };
    struct Case {
        const char *name;
        bool confirmed;
        QString text;
    };
    // Only the exact code opens anything. A cancelled card with the code typed, an empty text, a
    // near match and the code with a trailing space are all ignored without a toast.
    const std::vector<Case> silent = {
        {"取消 with the code typed", false, QStringLiteral("582714#")},
        {"an empty text", true, QString()},
        {"another text", true, QStringLiteral("582714")},
        {"the code with a space", true, QStringLiteral("582714# ")},
    };
    for (const Case &c : silent) {
        SCOPED_TRACE(c.name);
        openInput();
        controller->finishInput(c.confirmed, c.text);
        settle();
        EXPECT_FALSE(controller->inputDialogOpen());
        // Finishing the input resets the tap count, whatever the outcome.
        EXPECT_EQ(controller->recordTapCount(), 0);
        EXPECT_EQ(routes(), settingsStack);
        EXPECT_TRUE(toasts.isEmpty());
    }

    // The code is a setting.
    {
        // While the setting holds another code, the code that otherwise works no longer opens the
        // tools.
        ScopedSetting code("developer.accessCode", QStringLiteral("135790#"));
        openInput();
        controller->finishInput(true, QStringLiteral("582714#"));
        settle();
        EXPECT_EQ(routes(), settingsStack);
    }

    // The right code opens the client's debug page.
    ASSERT_TRUE(Navigator::instance().hasRoute(RouteNames::developerTools));
    openInput();
    controller->finishInput(true, QStringLiteral("582714#"));
    settle();
    EXPECT_EQ(routes(), (QStringList{kBase, RouteNames::settings, RouteNames::developerTools}));
    // Opening the debug page also puts its controller in the registry.
    EXPECT_NE(DependencyRegistry::instance().find<TestPageController>(), nullptr);
}

TEST_F(GateTest, AnInputStillOpenWhenTheScreenClosesEndsWithoutAResult)
{
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    newSeries();
    for (int i = 0; i < 5; ++i)
        tapAt(*controller, std::chrono::milliseconds(i * 100));
    ASSERT_TRUE(controller->inputDialogOpen());
    // Leaving the screen with the input open ends the last tap's task. The stack then holds only
    // the base page.
    navBack();
    ASSERT_TRUE(waitUntil([&] { return pending.back()->done(); }));
    EXPECT_EQ(routes(), QStringList{kBase});
}

// ---- Rows, the version row and the entries ----

TEST_F(SettingsTest, TheSignedInStateFollowsTheUserStore)
{
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    // Counts the controller's change signals, one for the sign-out and one for the sign-in at
    // least.
    QSignalSpy changes(controller, &SettingsController::isLoginChanged);
    EXPECT_TRUE(controller->isLogin());
    runSync(user->clearAllUserData());
    EXPECT_FALSE(controller->isLogin());
    runSync(user->updateAppInfo(signedIn("u-new", "token-new")));
    EXPECT_TRUE(controller->isLogin());
    EXPECT_GE(changes.count(), 2);
}

TEST_F(SettingsTest, TheVersionDotIsTheStoredFlagAtEntryAndAfterAManualCheck)
{
    FakeUpdateCheck updates{service};
    // The update dialog's bodies are registered as DialogBodies, so an offered update can open its
    // dialog.
    UpdateDialogBodies updateBodies{UpdateDialogBodies::Parts::fromRegistry(DependencyRegistry::instance())};
    ScopedRegistration<DialogBodies> bodies{&updateBodies};
    // For both stored values, the dot on entry equals the stored flag, with no update request and
    // no event.
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        runSync(SPUtils::setBool(AppUpdateServer::kVersionUpdateKey, stored));
        SettingsController *controller = openSettings();
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller->hasNewVersion() == stored; }));
        EXPECT_EQ(updates.requests(), 0);
        EXPECT_TRUE(events.events.empty());
    }

    // A manual check answered 4801: the dot goes off with the toast.
    runSync(SPUtils::setBool(AppUpdateServer::kVersionUpdateKey, true));
    SettingsController *controller = openSettings();
    ASSERT_TRUE(waitUntil([&] { return controller->hasNewVersion(); }));
    updates.setReply(ServiceReply::withCode(AppUpdateServer::kNoNewVersionCode));
    // Only the manual check reports the version click; it turns the dot off and shows the
    // up-to-date toast.
    runSync(controller->checkUpdate());
    EXPECT_FALSE(controller->hasNewVersion());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("当前已是最新版本")});
    EXPECT_EQ(events.names(), QStringList{EventConst::settingVersionClick.first});

    // An offered update: the dot comes on once its dialog has closed.
    updates.setReply(
        ServiceReply::ok(FakeUpdateCheck::optionalUpdate(service.origin() + QStringLiteral("/download.html"))));
    // The check stays unfinished while the update dialog is open. The dot comes on only after the
    // dialog closes.
    Pending<void> check(controller->checkUpdate());
    ASSERT_TRUE(waitUntil([] { return !openOf(OverlayEntry::Dialog).empty(); }));
    EXPECT_FALSE(check.done());
    EXPECT_FALSE(controller->hasNewVersion());
    OverlayService::instance().closeNewest();
    ASSERT_TRUE(waitUntil([&] { return check.done(); }));
    EXPECT_TRUE(controller->hasNewVersion());
}

TEST_F(SettingsTest, TheVersionRowRunsOneCheckAtATime)
{
    FakeUpdateCheck updates{service};
    UpdateDialogBodies updateBodies{UpdateDialogBodies::Parts::fromRegistry(DependencyRegistry::instance())};
    ScopedRegistration<DialogBodies> bodies{&updateBodies};
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    settle();
    updates.setReply(
        ServiceReply::ok(FakeUpdateCheck::optionalUpdate(service.origin() + QStringLiteral("/download.html"))));

    // A second tap while the first check waits for its answer, another while
    // its dialog is open: one request, one dialog; each tap is reported.
    controller->tapVersion();
    controller->tapVersion();
    ASSERT_TRUE(waitUntil([] { return !openOf(OverlayEntry::Dialog).empty(); }));
    // A third tap while the dialog is open: still one request and one dialog, though three click
    // events are reported.
    controller->tapVersion();
    settle();
    EXPECT_EQ(updates.requests(), 1);
    EXPECT_EQ(openOf(OverlayEntry::Dialog).size(), 1u);
    EXPECT_EQ(events.names(), QStringList(3, EventConst::settingVersionClick.first));

    // Once the dialog has closed the row checks again.
    OverlayService::instance().closeNewest();
    settle();
    controller->tapVersion();
    ASSERT_TRUE(waitUntil([] { return !openOf(OverlayEntry::Dialog).empty(); }));
    // Once the first dialog has closed, a new tap sends a second request.
    EXPECT_EQ(updates.requests(), 2);
    OverlayService::instance().closeNewest();
    settle();
}

// The one check at a time holds across screens: a check still waiting for its
// answer when the screen was left is the one a tap on the next screen waits
// for (one request, one dialog). A check that ends in an error leaves the row
// working.
TEST_F(SettingsTest, TheVersionRowWaitsForACheckOfAnEarlierScreenAndOutlivesAFailedOne)
{
    FakeUpdateCheck updates{service};
    UpdateDialogBodies updateBodies{UpdateDialogBodies::Parts::fromRegistry(DependencyRegistry::instance())};
    ScopedRegistration<DialogBodies> bodies{&updateBodies};
    const ServiceReply offer =
        ServiceReply::ok(FakeUpdateCheck::optionalUpdate(service.origin() + QStringLiteral("/download.html")));
    std::vector<std::function<void()>> held;
    ServiceReply heldOffer = offer;
    // The deferred reply stores the send step instead of sending, so each answer goes out only
    // when the test calls it.
    heldOffer.defer = [&held](std::function<void()> send) { held.push_back(std::move(send)); };
    updates.setReply(heldOffer);

    SettingsController *first = openSettings();
    ASSERT_NE(first, nullptr);
    settle();
    first->tapVersion();
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));

    // Away and back while the answer is on its way, and a tap there.
    SettingsController *second = openSettings();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->hasNewVersion());
    second->tapVersion();
    settle();
    // Releases the first screen's answer. The second screen's tap waited on that same check.
    held[0]();
    ASSERT_TRUE(waitUntil([] { return !openOf(OverlayEntry::Dialog).empty(); }));
    settle();
    EXPECT_EQ(openOf(OverlayEntry::Dialog).size(), 1u);
    OverlayService::instance().closeNewest();
    // The second tap's wait ended with the first check: its dot shows the offer.
    EXPECT_TRUE(waitUntil([&] { return second->hasNewVersion(); }));
    settle();
    EXPECT_EQ(updates.requests(), 1);
    EXPECT_TRUE(openOf(OverlayEntry::Dialog).empty());
    // Sends any answers still held, so none stays pending into the next part.
    for (size_t i = 1; i < held.size(); ++i)
        held[i]();
    settle();
    while (OverlayService::instance().closeNewest()) {}

    // A check that ends in an error: the failure's toast and the dot off.
    updates.setReply(offer);
    toasts.clear();
    {
        // While this origin is registered, the check fails. The registration ends with the block,
        // before the next tap.
        UnusableOrigin unusable;
        ScopedRegistration<ServiceDomains> unusableScope{&unusable};
        second->tapVersion();
        EXPECT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    }
    EXPECT_EQ(toasts, QStringList{QStringLiteral("检查版本更新失败")});
    EXPECT_TRUE(waitUntil([&] { return !second->hasNewVersion(); }));
    // The next tap checks again.
    second->tapVersion();
    ASSERT_TRUE(waitUntil([] { return !openOf(OverlayEntry::Dialog).empty(); }));
    EXPECT_EQ(updates.requests(), 2);
    OverlayService::instance().closeNewest();
    EXPECT_TRUE(waitUntil([&] { return second->hasNewVersion(); }));
}

TEST_F(SettingsTest, EntriesOpenTheirScreensAndPages)
{
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    struct Case {
        const char *name;
        void (SettingsController::*tap)();
        QString route;
        QString title;
        QString url;
    };
    // Each entry is a member function pointer. The web page entries also pass a title and a URL in
    // the route's arguments.
    const std::vector<Case> cases = {
        {"account", &SettingsController::openAccount, RouteNames::account, {}, {}},
        {"devices", &SettingsController::openDevices, RouteNames::deviceManagement, {}, {}},
        {"user agreement", &SettingsController::navigateToUserAgreement, RouteNames::webView,
         QStringLiteral("用户协议"), CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/terms.html"))},
        {"privacy", &SettingsController::navigateToPrivacyPolicy, RouteNames::webView, QStringLiteral("隐私政策"),
         CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/privacy.html"))},
        {"personal information", &SettingsController::navigateToPersonalInformation, RouteNames::webView,
         QStringLiteral("个人信息收集清单"),
         CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/personal_information.html"))},
        {"third parties", &SettingsController::navigateToThirdPartyService, RouteNames::webView,
         QStringLiteral("第三方服务共享清单"),
         CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/third_party_service.html"))},
        {"filing query", &SettingsController::openFilingQuery, RouteNames::webView, QStringLiteral("备案系统查询"),
         AppSettings::instance().filingQueryUrl()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (controller->*c.tap)();
        pump();
        EXPECT_EQ(routes(), (QStringList{kBase, RouteNames::settings, c.route}));
        // Only the web page cases have a title, so only they check the arguments.
        if (!c.title.isEmpty()) {
            const QVariantMap arguments = Navigator::instance().currentArguments().toMap();
            EXPECT_EQ(arguments.value(QStringLiteral("title")).toString(), c.title);
            EXPECT_EQ(arguments.value(QStringLiteral("url")).toString(), c.url);
        }
        // Back to settings, so every case starts from the same stack.
        navBack();
        pump();
    }
}

TEST_F(SettingsTest, LogInOpensThePreLoginScreenFromSettings)
{
    ManualClock clock;
    ScopedClock useClock{clock};
    runSync(user->clearAllUserData());
    SettingsController *controller = openSettings();
    ASSERT_NE(controller, nullptr);
    // The clock moves 1234 ms after the screen opened, so the "stay" argument, the time spent on
    // the screen, reads "1234".
    clock.advance(1234ms);
    controller->logIn();
    ASSERT_TRUE(waitUntil([] { return Navigator::instance().currentRoute() == RouteNames::preLogin; }));
    const QVariantMap arguments = Navigator::instance().currentArguments().toMap();
    EXPECT_EQ(arguments.value(QStringLiteral("jumpFrom")).toString(), RouteNames::settings);
    EXPECT_EQ(arguments.value(QStringLiteral("stay")).toString(), QStringLiteral("1234"));
}

// ---- The page, offscreen ----

using page_views::part;
using page_views::shown;
using page_views::shownTexts;

class SettingsViewsTest : public SettingsTest, protected page_views::RoutePageWindow {
protected:
    // Collects warnings during the test. The last check expects none that count as unexpected.
    WarningCapture warnings;
};

TEST_F(SettingsViewsTest, RowsButtonFooterAndInputFollowTheController)
{
    // With the stored flag set, the version row shows its dot.
    runSync(SPUtils::setBool(AppUpdateServer::kVersionUpdateKey, true));
    jump2Page(kBase);
    QQuickItem *page = open(RouteNames::settings);
    ASSERT_NE(page, nullptr);
    auto *controller = DependencyRegistry::instance().find<SettingsController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->hasNewVersion(); }));
    pump();

    QStringList texts = shownTexts(page);
    // Every row title, the footer labels and the logout button are expected for a signed-in user.
    for (const char *text : {"设置", "账号管理", "设备管理", "用户协议", "隐私政策", "个人信息收集清单",
                             "第三方服务共享清单", "版本更新", "退出登录", "查询链接："})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(texts.contains(QStringLiteral("App备案号:") + AppSettings::instance().filingNumber()));
    EXPECT_TRUE(texts.contains(AppSettings::instance().filingQueryUrl()));
    EXPECT_TRUE(texts.contains(AppSettings::instance().ownershipNotice()));
    EXPECT_TRUE(texts.contains(controller->versionText()));
    EXPECT_TRUE(part(page, QStringLiteral("versionRow"))->property("redDot").toBool());
    EXPECT_TRUE(rendered());

    // Signed out while the page shows: the account rows go and the button
    // turns into the login.
    runSync(user->clearAllUserData());
    pump();
    texts = shownTexts(page);
    EXPECT_FALSE(texts.contains(QStringLiteral("账号管理")));
    EXPECT_FALSE(texts.contains(QStringLiteral("设备管理")));
    EXPECT_FALSE(texts.contains(QStringLiteral("退出登录")));
    EXPECT_TRUE(texts.contains(QStringLiteral("注册/登录")));

    // The gate's input: shown while asked for, its text handed back.
    Pending<std::optional<QString>> input(controller->showInputDialog());
    pump();
    // The field is looked up from the window's content item, not the page item.
    QQuickItem *field = part(window.contentItem(), QStringLiteral("inputField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(shown(field));
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("请输入文本"));
    // Sets the text the way typing would, so confirming hands it back.
    field->setProperty("text", QStringLiteral("abc"));
    // In the dialog cards' look: their dark card and mask, their buttons.
    auto *dialog = page->findChild<QObject *>(QStringLiteral("inputDialog"));
    ASSERT_NE(dialog, nullptr);
    auto *background = dialog->property("background").value<QQuickItem *>();
    ASSERT_NE(background, nullptr);
    // The card's background color, compared as an exact ARGB value.
    EXPECT_EQ(background->property("color").value<QColor>(), QColor(0xFF2A2A2E));
    auto *popupItem = dialog->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(popupItem, nullptr);
    EXPECT_TRUE(shownTexts(popupItem).contains(QStringLiteral("请输入内容")));
    QQuickItem *confirm = part(window.contentItem(), QStringLiteral("inputConfirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->property("color").value<QColor>(), QColor(0xFF30D876));
    // Fires the confirm button's "tapped" signal, which finishes the input with the field's text.
    QMetaObject::invokeMethod(confirm, "tapped");
    ASSERT_TRUE(waitUntil([&] { return input.done(); }));
    EXPECT_EQ(input.value(), std::optional<QString>(QStringLiteral("abc")));
    pump();
    EXPECT_FALSE(controller->inputDialogOpen());
    // Joining the unexpected warnings gives an empty string only when there were none.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

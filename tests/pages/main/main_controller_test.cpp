/*
 * Tests MainController, the shell on "/main", by replacing each part it calls with a hook that
 * appends a name to a shared list, then comparing that list, in order, after tab switches, back
 * presses and lifecycle changes. openMain navigates, pumps, and looks the controller up in the
 * registry. Table-driven tests reset the root and the store before every case so no state carries
 * over. The stored agreement flag decides whether switching to the store or profile tab first
 * raises a consent dialog, and switchTo answers those dialogs. The manual clock drives the exit
 * toast's timing.
 */
#include "loopback_service.h"
#include "pages/main/main_controller.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "support/test_boost.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// When this stored flag is false, switching to the store or profile tab first raises consent
// dialogs, as the SwitchToTab cases show. The home tab needs none.
const QString kAgreementKey = QStringLiteral("is_agree_agreement");

// The shell on "/main" with hooks that record what the tab switches and the
// lifecycle ask of the other parts.
class MainTest : public ::testing::Test {
protected:
    // Hooks that capture out share one list, and each copy of the shared pointer keeps it alive.
    // Hooks that capture this read fields at call time, so a test can change cachedInitInfo,
    // staleLines or holdRefresh after construction.
    MainTest()
    {
        events.attach(*hooks);
        // Points the shell's API origin at the loopback service.
        service.attach(*hooks);
        auto out = calls;
        hooks->initAppInfo = [out]() -> QCoro::Task<> {
            out->append(QStringLiteral("initAppInfo"));
            co_return;
        };
        hooks->homePageVisible = [out] { out->append(QStringLiteral("homeVisible")); };
        // An absent source is recorded as "-", as in "storeSource:-" when the store is reached
        // from the profile tab.
        hooks->setMembershipPageSource = [out](std::optional<QString> source) {
            out->append(QStringLiteral("storeSource:") + source.value_or(QStringLiteral("-")));
        };
        hooks->membershipPageVisible = [out] { out->append(QStringLiteral("storeVisible")); };
        hooks->membershipPageHidden = [out] { out->append(QStringLiteral("storeHidden")); };
        hooks->resetMembershipAfterNavigation = [out] { out->append(QStringLiteral("storeReset")); };
        // While holdRefresh is set, the profile switch suspends here until the completion fires,
        // which lets a test hold one switch half done.
        hooks->refreshOnProfileVisible = [this, out]() -> QCoro::Task<> {
            out->append(QStringLiteral("refreshMessages"));
            if (holdRefresh)
                co_await holdRefresh->wait();
        };
        // When false, a switch to the profile tab calls initAppInfo instead of updateUserInfo.
        hooks->hasCachedInitInfo = [this] { return cachedInitInfo; };
        hooks->updateUserInfo = [out]() -> QCoro::Task<bool> {
            out->append(QStringLiteral("updateUserInfo"));
            co_return true;
        };
        hooks->handlePop = [out](const QString &page) { out->append(QStringLiteral("pop:") + page); };
        hooks->checkPaymentStatus = [out]() -> QCoro::Task<> {
            out->append(QStringLiteral("payment"));
            co_return;
        };
        hooks->checkPrimaryRecovery = [out]() -> QCoro::Task<> {
            out->append(QStringLiteral("recovery"));
            co_return;
        };
        hooks->initNetworkObserver = [out] { out->append(QStringLiteral("networkObserver")); };
        // Decides whether a return to the foreground also refreshes the line list.
        hooks->shouldUpdateRouteList = [this] { return staleLines; };
        hooks->updateLineList = [out]() -> QCoro::Task<> {
            out->append(QStringLiteral("lineList"));
            co_return;
        };
    }

    // pump() lets the page and its controller be built; find returns null if no controller was
    // registered.
    MainController *openMain()
    {
        jump2Page(RouteNames::main);
        pump();
        return DependencyRegistry::instance().find<MainController>();
    }

    // Switches and answers a consent dialog when one shows.
    void switchTo(MainController *main, int index, std::optional<QString> from = std::nullopt,
                  std::vector<bool> consent = {})
    {
        // The switch may stop at a dialog, so each answer is given and pumped in turn. The task
        // must be done only after the last answer, which means a case has to supply exactly as
        // many answers as dialogs appear. A failed ASSERT here leaves only this helper, not the
        // test.
        Pending<void> done(main->switchToTab(index, from));
        pump();
        for (bool answer : consent) {
            DialogBaseController *card = systemCard();
            ASSERT_NE(card, nullptr);
            if (answer)
                card->confirm();
            else
                card->cancel();
            pump();
        }
        EXPECT_TRUE(done.done());
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    ScopedSequence sequence;
    RootReset reset;
    // The client's boost, which the home screen of "/main" shows (the shell's
    // stand-ins below answer in its place).
    TestBoost boost;
    ShellParts hooks;
    LoopbackService service; // the home screen's bootstrap on "/main"
    EventRecorder events;
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    bool cachedInitInfo = true;
    bool staleLines = false;
    // Null by default, so the profile refresh finishes at once.
    std::shared_ptr<Completion<void>> holdRefresh;
};

TEST_F(MainTest, OnInitWatchesAndChecks)
{
    MainController *main = openMain();
    ASSERT_NE(main, nullptr);
    // Opening main starts only the network observer and then the payment check, in that order.
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("networkObserver"), QStringLiteral("payment")}));
    EXPECT_EQ(main->selectedIndex(), 0);
    EXPECT_FALSE(CommonDialog::membershipPageActive());
    // The shell and the home screen.
    EXPECT_EQ(AppLifecycle::instance().observerCount(), 2);
}

TEST_F(MainTest, SwitchToTab)
{
    struct Case {
        const char *name;
        bool consentStored;
        // Applied in order: the first answer goes to the consent dialog and the second to the
        // retention dialog that follows a refusal.
        std::vector<bool> consent; // answers to the consent and retention dialogs
        int fromIndex;
        int toIndex;
        std::optional<QString> from;
        bool cached;
        int selected;
        QStringList calls;
    };
    const QString pop0 = QStringLiteral("pop:/main");
    const QString pop1 = QStringLiteral("pop:/membership");
    const QString pop2 = QStringLiteral("pop:/profile");
    const Case cases[] = {
        {"home to store",
         true,
         {},
         0,
         1,
         std::nullopt,
         true,
         1,
         {QStringLiteral("storeSource:home_tab"), QStringLiteral("storeVisible"), pop1}},
        {"profile to store",
         true,
         {},
         2,
         1,
         std::nullopt,
         true,
         1,
         {QStringLiteral("storeSource:-"), QStringLiteral("storeVisible"), pop1}},
        {"store from a popup",
         true,
         {},
         0,
         1,
         QStringLiteral("no_time_popup"),
         true,
         1,
         {QStringLiteral("storeSource:no_time_popup"), QStringLiteral("storeVisible"), pop1}},
        {"store to home",
         true,
         {},
         1,
         0,
         std::nullopt,
         true,
         0,
         {QStringLiteral("storeHidden"), QStringLiteral("storeReset"), QStringLiteral("homeVisible"), pop0}},
        {"store to profile",
         true,
         {},
         1,
         2,
         std::nullopt,
         true,
         2,
         {QStringLiteral("storeHidden"), QStringLiteral("storeReset"), QStringLiteral("refreshMessages"),
          QStringLiteral("updateUserInfo"), pop2}},
        {"profile with an init answer",
         true,
         {},
         0,
         2,
         std::nullopt,
         true,
         2,
         {QStringLiteral("refreshMessages"), QStringLiteral("updateUserInfo"), pop2}},
        {"profile without an init answer",
         true,
         {},
         0,
         2,
         std::nullopt,
         false,
         2,
         {QStringLiteral("refreshMessages"), QStringLiteral("initAppInfo"), pop2}},
        {"same tab again", true, {}, 0, 0, std::nullopt, true, 0, {QStringLiteral("homeVisible"), pop0}},
        {"no consent: home needs none", false, {}, 0, 0, std::nullopt, true, 0, {QStringLiteral("homeVisible"), pop0}},
        {"no consent: agreed",
         false,
         {true},
         0,
         1,
         std::nullopt,
         true,
         1,
         {QStringLiteral("initAppInfo"), QStringLiteral("storeSource:home_tab"), QStringLiteral("storeVisible"), pop1}},
        {"no consent: agreed on retention",
         false,
         {false, true},
         0,
         2,
         std::nullopt,
         true,
         2,
         {QStringLiteral("initAppInfo"), QStringLiteral("refreshMessages"), QStringLiteral("updateUserInfo"), pop2}},
        {"no consent: declined", false, {false, false}, 0, 2, std::nullopt, true, 0, {}},
    };
    // Each case starts from a clean root and its own fresh store. Agreement is first stored as
    // true so that fromIndex can be reached without dialogs, and then set to the case's value just
    // before the switch under test.
    for (const Case &c : cases) {
        RootReset::clean();
        ScopedStore fresh(memoryStore());
        runSync(SPUtils::setBool(kAgreementKey, true));
        MainController *main = openMain();
        ASSERT_NE(main, nullptr) << c.name;
        // Set after openMain, so opening main is not affected by it.
        cachedInitInfo = c.cached;
        if (c.fromIndex != 0)
            switchTo(main, c.fromIndex);
        runSync(SPUtils::setBool(kAgreementKey, c.consentStored));
        calls->clear();
        switchTo(main, c.toIndex, c.from, c.consent);
        EXPECT_EQ(main->selectedIndex(), c.selected) << c.name;
        EXPECT_EQ(*calls, c.calls) << c.name;
        EXPECT_EQ(CommonDialog::membershipPageActive(), c.selected == 1) << c.name;
        // Consent ends up stored if it already was or if the last answer agreed: {false, true}
        // stores true, while {false, false} leaves it false.
        EXPECT_EQ(SPUtils::getBool(kAgreementKey), c.consentStored || (!c.consent.empty() && c.consent.back()))
            << c.name;
    }
}

TEST_F(MainTest, TabsAreBuiltAtFirstSelectionAndKept)
{
    runSync(SPUtils::setBool(kAgreementKey, true));
    MainController *main = openMain();
    // Tab 0 is built when main opens. Tabs 1 and 2 are built only on first selection and are kept
    // after it.
    EXPECT_TRUE(main->isTabBuilt(0));
    EXPECT_FALSE(main->isTabBuilt(1));
    EXPECT_FALSE(main->isTabBuilt(2));
    switchTo(main, 2);
    switchTo(main, 0);
    EXPECT_TRUE(main->isTabBuilt(2));
    EXPECT_FALSE(main->isTabBuilt(1));
    EXPECT_EQ(main->lazyTabIndex(), 0);
}

TEST_F(MainTest, TheLastSwitchToSetTheIndexWins)
{
    runSync(SPUtils::setBool(kAgreementKey, true));
    MainController *main = openMain();
    holdRefresh = Completion<void>::create();
    calls->clear();
    // Stops inside refreshMessages because holdRefresh is pending, yet the index is already 2.
    Pending<void> profile(main->switchToTab(2));
    EXPECT_EQ(main->selectedIndex(), 2);
    Pending<void> store(main->switchToTab(1));
    // The store switch runs to the end while the profile switch is still suspended.
    EXPECT_TRUE(store.done());
    EXPECT_FALSE(profile.done());
    holdRefresh->complete();
    // Releasing the refresh lets the profile switch finish updateUserInfo and its pop. The index
    // stays 1, because the store switch set it later.
    EXPECT_TRUE(profile.done());
    EXPECT_EQ(main->selectedIndex(), 1);
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("refreshMessages"), QStringLiteral("storeSource:-"),
                                   QStringLiteral("storeVisible"), QStringLiteral("pop:/membership"),
                                   QStringLiteral("updateUserInfo"), QStringLiteral("pop:/profile")}));
}

TEST_F(MainTest, BackOnHomeShowsTheExitToastAtMostOncePer3s)
{
    MainController *main = openMain();
    main->attachToEntry(*Navigator::instance().currentEntryId(), &Navigator::instance());
    struct Press {
        qint64 atMs;
        bool toast;
    };
    // A toast shows only when more than 3 s have passed since the last toast shown, and presses
    // that show none do not restart the window. 3000 - 0 is not over 3 s, 4000 - 0 is, and 7001 -
    // 4000 = 3001 is again.
    const Press presses[] = {{0, true}, {1000, false}, {3000, false}, {4000, true}, {4500, false}, {7001, true}};
    qint64 now = 0;
    for (const Press &press : presses) {
        // Advances by the gap since the previous press, so atMs values are absolute times.
        clock.advance(std::chrono::milliseconds(press.atMs - now));
        now = press.atMs;
        // Cleared before each press, so isShowing reflects only this press.
        ToastUtils::instance().dismiss();
        Navigator::instance().handleBackRequest();
        EXPECT_EQ(ToastUtils::instance().isShowing(), press.toast) << press.atMs;
        if (press.toast) {
            EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("再按一次退出"));
        }
        // The shell is never left by a back request.
        EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::main});
    }
    // The toast shows for 3 s.
    Navigator::instance().handleBackRequest();
    clock.advance(10s);
    ToastUtils::instance().dismiss();
    Navigator::instance().handleBackRequest();
    ASSERT_TRUE(ToastUtils::instance().isShowing());
    // Still showing at 2999 ms and gone at exactly 3000 ms.
    clock.advance(2999ms);
    EXPECT_TRUE(ToastUtils::instance().isShowing());
    clock.advance(1ms);
    EXPECT_FALSE(ToastUtils::instance().isShowing());
}

TEST_F(MainTest, BackOnOtherTabsGoesHome)
{
    runSync(SPUtils::setBool(kAgreementKey, true));
    MainController *main = openMain();
    main->attachToEntry(*Navigator::instance().currentEntryId(), &Navigator::instance());
    for (int tab : {1, 2}) {
        switchTo(main, tab);
        // From tab 1 or 2, back selects home and shows no toast.
        Navigator::instance().handleBackRequest();
        pump();
        EXPECT_EQ(main->selectedIndex(), 0) << tab;
        EXPECT_FALSE(ToastUtils::instance().isShowing()) << tab;
    }
}

TEST_F(MainTest, ReturningToTheForeground)
{
    using V = QWindow::Visibility;
    struct Case {
        const char *name;
        std::vector<V> visibilities;
        bool stale;
        int hotLaunches;
        QStringList checks;
    };
    const QStringList resumeChecks{QStringLiteral("payment"), QStringLiteral("recovery")};
    // A hot launch is logged when the window shows again after being hidden or minimised, and
    // maximising from windowed logs none. Minimised then hidden then shown counts once. A
    // maximised window also counts as a return, which gives the 2 in the fourth case. A stale list
    // adds lineList after the resume checks.
    const Case cases[] = {
        {"shown, nothing else", {V::Windowed}, false, 0, {}},
        {"maximised and back", {V::Maximized, V::Windowed}, false, 0, {}},
        {"hidden to the tray and shown", {V::Hidden, V::Windowed}, false, 1, resumeChecks},
        {"minimised and restored", {V::Minimized, V::Windowed}, false, 1, resumeChecks},
        {"minimised, hidden, shown", {V::Minimized, V::Hidden, V::Windowed}, false, 1, resumeChecks},
        {"hidden, shown twice",
         {V::Hidden, V::Windowed, V::Hidden, V::Maximized},
         false,
         2,
         resumeChecks + resumeChecks},
        {"stale line list", {V::Hidden, V::Windowed}, true, 1, resumeChecks + QStringList{QStringLiteral("lineList")}},
        {"hidden, not back", {V::Hidden}, false, 0, {}},
    };
    for (const Case &c : cases) {
        RootReset::clean();
        MainController *main = openMain();
        ASSERT_NE(main, nullptr);
        staleLines = c.stale;
        calls->clear();
        // Lines recorded while opening main are dropped, so only this case's launches are counted.
        events.lines->clear();
        for (V visibility : c.visibilities)
            AppLifecycle::instance().windowVisibilityChanged(visibility);
        pump();
        EXPECT_EQ(events.lines->count(QStringLiteral(R"(app_launch {"launch_type":"hot"})")), c.hotLaunches) << c.name;
        EXPECT_EQ(*calls, c.checks) << c.name;
        // The controller's foreground flag must agree with the lifecycle state, whatever the final
        // visibility.
        EXPECT_EQ(main->isForeground(), AppLifecycle::instance().state() == AppLifecycleState::resumed) << c.name;
    }
}

TEST_F(MainTest, ResumedWhileInForegroundChecksWithoutAHotLaunch)
{
    MainController *main = openMain();
    calls->clear();
    // Already in the foreground, so resuming runs the checks but logs no launch.
    main->didChangeAppLifecycleState(AppLifecycleState::resumed);
    pump();
    EXPECT_TRUE(events.lines->isEmpty());
    EXPECT_EQ(*calls, (QStringList{QStringLiteral("payment"), QStringLiteral("recovery")}));
    main->didChangeAppLifecycleState(AppLifecycleState::inactive);
    EXPECT_FALSE(main->isForeground());
    main->didChangeAppLifecycleState(AppLifecycleState::resumed);
    // Only a resume that follows a departure from the foreground logs a hot launch.
    EXPECT_EQ(*events.lines, QStringList{QStringLiteral(R"(app_launch {"launch_type":"hot"})")});
}

TEST_F(MainTest, AFailingLineListRefreshChangesNothing)
{
    MainController *main = openMain();
    staleLines = true;
    // The refresh throws before doing anything, so any recorded call would have to come from the
    // controller itself.
    hooks->updateLineList = []() -> QCoro::Task<> {
        throw std::runtime_error("offline");
        co_return;
    };
    LogCapture log;
    calls->clear();
    Pending<void> done(MainControllerTestAccess::updateLineList(*main));
    ASSERT_TRUE(done.done());
    // The exception is caught and logged after the controller's prefix, so the task ends without
    // an error.
    EXPECT_FALSE(done.error());
    EXPECT_TRUE(calls->isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("[MainController] 热启动，更新线路列表异常: offline")));
}

TEST_F(MainTest, HomeVisibilityIsReportedOnlyForTheHomeTab)
{
    runSync(SPUtils::setBool(kAgreementKey, true));
    MainController *main = openMain();
    calls->clear();
    main->onTabVisibility(true);
    EXPECT_EQ(*calls, QStringList{QStringLiteral("homeVisible")});
    // With no hook, reporting home visibility records nothing.
    hooks->homePageVisible = nullptr; // no HomeController: nothing
    calls->clear();
    main->onTabVisibility(true);
    EXPECT_TRUE(calls->isEmpty());
}

TEST_F(MainTest, TabContentFallsBackToTheEmptyPage)
{
    MainController *main = openMain();
    const QUrl empty(QStringLiteral("qrc:/Vrel/pages/main/EmptyTabPage.qml"));
    // Tabs without a content hook fall back to the empty page. Setting the store hook changes only
    // tab 1.
    EXPECT_EQ(main->tabContent(1).value(QStringLiteral("source")).toUrl(), empty);
    hooks->membershipTab = [] { return TabContent{QUrl(QStringLiteral("qrc:/test/Store.qml")), {}}; };
    EXPECT_EQ(main->tabContent(1).value(QStringLiteral("source")).toUrl(), QUrl(QStringLiteral("qrc:/test/Store.qml")));
    EXPECT_EQ(main->tabContent(2).value(QStringLiteral("source")).toUrl(), empty);
}

} // namespace

// The profile tab: the membership text, the header and card by user state,
// the login from the tab, the menu by the route table with each entry's event
// and navigation, the copies and the store button; the tab built only when it
// is first shown, and drawn for a guest, a member and a non-member.

#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "loopback_service.h"
#include "my_app.h"
#include "page_views.h"
#include "pages/main/main_controller.h"
#include "pages/profile/profile_controller.h"
#include "pages_support.h"
#include "root_window.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"
#include "vrel_async/clock.h"
#include "wiring/home_tab_pages.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Registration function of the Vrel QML types, declared here for the QML parts of the tests below.
void qml_register_types_Vrel();

using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// The membership end "today" by the installed clock, at 18:30.
QString todayAt1830()
{
    // Uses the same Clock::instance() the tests install a ManualClock into, in local time, so the
    // result has the form "yyyy-MM-dd 18:30:00" with the clock's own day, and the code under test
    // counts it as today.
    return vrel::async::Clock::instance().now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" 18:30:00");
}

// A UserInfo with only vip and vipTime set; nullopt leaves a field absent.
UserInfo member(std::optional<qint64> vip, std::optional<QString> vipTime)
{
    UserInfo user;
    user.vip = vip;
    user.vipTime = std::move(vipTime);
    return user;
}

// Wraps the notice in an optional so that the cases with and without a notice fit the same table
// column.
std::optional<VipNotice> notice(qint64 type, const char *unit, qint64 time)
{
    return VipNotice{type, QString::fromLatin1(unit), time};
}

} // namespace

TEST(ProfileTextTest, MembershipTextByNoticeMembershipAndEndTime)
{
    ManualClock clock;
    ScopedClock useClock{clock};
    // Computed after the manual clock is installed, so "today" is that clock's day.
    const QString today = todayAt1830();
    const QString otherDay = QStringLiteral("2031-05-06 10:00:00");
    struct Case {
        const char *name;
        std::optional<VipNotice> notice;
        UserInfo user;
        QString text;
    };
    // The rows show how the text is chosen. A type 3 notice wins over membership. A type 2 notice
    // falls back to the end-date text even for a non-member. Any other type is ignored. Only a
    // "day" notice shows its count, and another unit such as "week" shows its number as days. An
    // end on today's date gets the today form with the time. A date without a time still shows the
    // date, and a member with no end gets the prefix alone.
    const std::vector<Case> cases = {
        {"no notice, not a member", std::nullopt, member(0, otherDay), QStringLiteral("开通VIP享不限时加速")},
        {"no notice, no vip at all", std::nullopt, member(std::nullopt, std::nullopt),
         QStringLiteral("开通VIP享不限时加速")},
        {"member ending today", std::nullopt, member(2, today), QStringLiteral("有效期至今天18:30")},
        {"member ending another day", std::nullopt, member(2, otherDay), QStringLiteral("有效期至2031-05-06")},
        {"member, end of another length", std::nullopt, member(2, QStringLiteral("2031-05-06")),
         QStringLiteral("有效期至2031-05-06")},
        {"member without an end", std::nullopt, member(2, std::nullopt), QStringLiteral("有效期至")},
        {"ending notice, not a member", notice(2, "day", 3), member(0, otherDay), QStringLiteral("有效期至2031-05-06")},
        {"ending notice, member today", notice(2, "hour", 5), member(2, today), QStringLiteral("有效期至今天18:30")},
        {"expired 5 days", notice(3, "day", 5), member(0, otherDay), QStringLiteral("您的会员已过期5天")},
        {"expired, another unit counts days", notice(3, "week", 2), member(0, std::nullopt),
         QStringLiteral("您的会员已过期2天")},
        {"expired hours ago", notice(3, "hour", 3), member(0, otherDay), QStringLiteral("您的会员已过期")},
        {"expired minutes ago, still vip", notice(3, "minute", 30), member(2, otherDay),
         QStringLiteral("您的会员已过期")},
        {"another notice type", notice(1, "day", 5), member(0, otherDay), QStringLiteral("开通VIP享不限时加速")},
    };
    // memberDescText is static here: it takes the notice and the user directly, with no
    // controller.
    for (const Case &c : cases)
        EXPECT_EQ(ProfileController::memberDescText(c.notice, c.user), c.text) << c.name;
}

namespace {

InitInfo account(Json user, const char *token = "token-1", std::optional<Json> vipNotice = std::nullopt)
{
    // The JSON that InitInfo::fromJson parses, with vipNotice added only when given.
    Json json{{"token", token}, {"userInfo", std::move(user)}};
    if (vipNotice)
        json["vipNotice"] = *vipNotice;
    std::optional<InitInfo> info = InitInfo::fromJson(json);
    // A failed parse fails the test but still returns a default InitInfo, so the caller goes on.
    EXPECT_TRUE(info);
    return info.value_or(InitInfo());
}

// The tab's parts as the main route finds them in the registry.
ProfileController::Parts registryParts()
{
    // Reads the global DependencyRegistry at call time. A controller therefore sees whatever is
    // registered when it is constructed, which is why TheStoreOpensAfterConsentWithItsSource
    // builds a new controller after each registration change.
    return ProfileController::Parts::fromRegistry(DependencyRegistry::instance());
}

// Counts only openHelp; the other two return at once, and openVpnSettings reports false.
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

// Keeps each source passed to openSecondaryPage, in order.
struct RecordingStore final : MembershipStore {
    QStringList sources;
    void openSecondaryPage(const QString &from) override { sources << from; }
    void refreshSkuList() override {}
};

// Consent given, a guest, recorded events, logins and toasts.
class ProfileTest : public ::testing::Test {
protected:
    // Stores consent as given, so actions that ask for it proceed. SetUp then records each toast
    // and signs in a guest with uid g-1.
    void SetUp() override
    {
        runSync(SPUtils::setBool(kAgreementKey, true));
        // `context` is the connection's context object, so the connection ends when the fixture
        // destroys it. While a toast is showing, it is recorded as "text @alignX,alignY".
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << QStringLiteral("%1 @%2,%3")
                              .arg(ToastUtils::instance().text())
                              .arg(ToastUtils::instance().alignX())
                              .arg(ToastUtils::instance().alignY());
        });
        runSync(user->updateAppInfo(account(Json{{"uid", "g-1"}, {"tourist", 1}, {"vip", 0}}, "guest-token")));
    }

    // Members are destroyed in reverse order, so each ScopedRegistration ends before the object it
    // registered is destroyed.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    RecordingLogin login;
    ScopedRegistration<LoginEntry> loginEntry{&login};
    CountingHelp help;
    ScopedRegistration<SupportPages> supportPages{&help};
    QObject context;
    QStringList toasts;
};

} // namespace

TEST_F(ProfileTest, HeaderAndCardFollowEveryUserState)
{
    ManualClock clock;
    ScopedClock useClock{clock};
    // One controller serves all cases, so each case checks that it follows the user manager's
    // updates rather than its state at construction.
    ProfileController controller(registryParts());
    QSignalSpy changed(&controller, &ProfileController::userChanged);
    struct Case {
        const char *name;
        Json user;
        bool login;
        bool vip;
        QString displayName;
        QString text;
        QString button;
    };
    // tourist 1 means not logged in, even for a member. A phone number is masked, keeping its
    // first 3 and last 4 digits (13812345678 becomes 138****5678). A nickname of 16 characters is
    // cut to its first 12 plus "...". The button text depends only on membership.
    const std::vector<Case> cases = {
        {"guest", Json{{"uid", "g-1"}, {"tourist", 1}, {"vip", 0}}, false, false, QStringLiteral("游客"),
         QStringLiteral("开通VIP享不限时加速"), QStringLiteral("开通")},
        {"guest who is a member", Json{{"uid", "g-2"}, {"tourist", 1}, {"vip", 2}, {"vipTime", "2031-05-06 10:00:00"}},
         false, true, QStringLiteral("游客"), QStringLiteral("有效期至2031-05-06"), QStringLiteral("续费")},
        {"signed in, not a member", Json{{"uid", "u-1"}, {"tourist", 0}, {"vip", 0}, {"phoneNum", "13812345678"}}, true,
         false, QStringLiteral("138****5678"), QStringLiteral("开通VIP享不限时加速"), QStringLiteral("开通")},
        {"signed in, member",
         Json{{"uid", "u-2"},
              {"tourist", 0},
              {"vip", 2},
              {"nickname", "一个非常非常长的昵称超过十二个字"},
              {"vipTime", todayAt1830().toStdString()}},
         true, true, QStringLiteral("一个非常非常长的昵称超过..."), QStringLiteral("有效期至今天18:30"),
         QStringLiteral("续费")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        runSync(user->updateAppInfo(account(c.user)));
        // Each update emits userChanged at least once; the exact count is not fixed.
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(controller.isLogin(), c.login);
        EXPECT_EQ(controller.isMember(), c.vip);
        EXPECT_EQ(controller.displayName(), c.displayName);
        EXPECT_EQ(controller.uid(), QString::fromStdString(c.user["uid"].get<std::string>()));
        EXPECT_EQ(controller.memberDescText(), c.text);
        EXPECT_EQ(controller.memberButtonText(), c.button);
    }
    // A notice alone changes the card's text at once.
    changed.clear();
    // A type 3 notice for 5 days on a non-member changes the text at once, while the button keeps
    // the non-member text.
    runSync(user->updateAppInfo(account(Json{{"uid", "u-1"}, {"tourist", 0}, {"vip", 0}}, "token-1",
                                        Json{{"type", 3}, {"unit", "day"}, {"time", 5}})));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(controller.memberDescText(), QStringLiteral("您的会员已过期5天"));
    EXPECT_EQ(controller.memberButtonText(), QStringLiteral("开通"));
}

TEST_F(ProfileTest, OnlyAGuestIsSentToTheLogin)
{
    ProfileController controller(registryParts());
    // As a guest, the login starts with the source "my_page".
    controller.handleLogin();
    EXPECT_EQ(login.starts, QStringList{QStringLiteral("my_page")});
    runSync(user->updateAppInfo(account(Json{{"uid", "u-1"}, {"tourist", 0}})));
    // After the update to tourist 0, a second call starts no login.
    controller.handleLogin();
    EXPECT_EQ(login.starts, QStringList{QStringLiteral("my_page")});
}

TEST_F(ProfileTest, TheMenuFollowsTheRouteTableAndEachEntryReportsThenOpens)
{
    ProfileController controller(registryParts());
    // menuCards() is static: a list of cards, each an ordered list of entries, reduced here to
    // their labels.
    auto labels = [] {
        QList<QStringList> out;
        for (const auto &card : ProfileController::menuCards()) {
            QStringList row;
            for (const ProfileController::Entry &entry : card)
                row << entry.label;
            out << row;
        }
        return out;
    };
    // Every screen the menu names is in the route table: every entry shows.
    for (const QString &name :
         {RouteNames::order, RouteNames::refundApply, RouteNames::refundRecord, RouteNames::networkPathDiagnosis})
        ASSERT_TRUE(Navigator::instance().hasRoute(name)) << name.toStdString();
    // Stand-ins for the screens the taps below open.
    for (const QString &name : {RouteNames::refundRecord, RouteNames::settings}) {
        // A route with a QML page is added for refundRecord and settings, so taps on those entries
        // can push a named route.
        RouteDefinition route;
        route.name = name;
        route.page = QUrl(QStringLiteral("qrc:/test/Stand.qml"));
        Navigator::instance().addRoute(std::move(route));
    }
    // The four cards and their labels, in order; every entry shows because each route the menu
    // names exists.
    const QList<QStringList> all = {
        {QStringLiteral("消息中心"), QStringLiteral("我的订单"), QStringLiteral("退款申请"),
         QStringLiteral("退款记录")},
        {QStringLiteral("推荐给朋友"), QStringLiteral("兑换码")},
        {QStringLiteral("网络检测")},
        {QStringLiteral("意见反馈"), QStringLiteral("帮助与客服"), QStringLiteral("设置")},
    };
    EXPECT_EQ(labels(), all);
    // Only the message entry carries the badge.
    const QVariantList first = controller.menu().at(0).toList();
    EXPECT_TRUE(first.at(0).toMap().value(QStringLiteral("badge")).toBool());
    EXPECT_FALSE(first.at(1).toMap().value(QStringLiteral("badge")).toBool());

    struct Case {
        QString key;
        QString event; // empty: none
        QString route; // empty: no navigation
    };
    // Orders and settings navigate without an event. Help reports an event and pushes no route,
    // calling SupportPages::openHelp instead. Refund apply is left out of the table.
    const std::vector<Case> cases = {
        {ProfileController::kMessages, QStringLiteral("mine_msg_entry_click"), RouteNames::messageCenter},
        {ProfileController::kOrders, QString(), RouteNames::order},
        // The refund entry asks the service first (RefundFormTest).
        {ProfileController::kRefundRecord, QStringLiteral("mine_refund_history_click"), RouteNames::refundRecord},
        {ProfileController::kRedemption, QStringLiteral("mine_redemption_click"), RouteNames::redemptionCode},
        {ProfileController::kNetwork, QStringLiteral("mine_network_click"), RouteNames::networkPathDiagnosis},
        {ProfileController::kFeedback, QStringLiteral("feedback_click"), RouteNames::helpAndFeedback},
        {ProfileController::kSettings, QString(), RouteNames::settings},
        {ProfileController::kHelp, QStringLiteral("mine_help_click"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Each case starts with no pushed routes and no recorded events.
        RootReset::clean();
        events.events.clear();
        controller.tapEntry(c.key);
        // Lets the navigation that tapEntry started take place before the checks.
        pump();
        EXPECT_EQ(events.names(), c.event.isEmpty() ? QStringList() : QStringList{c.event});
        if (!c.event.isEmpty()) {
            // Each event carries exactly one parameter string, and it is empty.
            EXPECT_EQ(events.paramsOf(c.event), QStringList{QString()});
        }
        EXPECT_EQ(Navigator::instance().routeNames(), c.route.isEmpty() ? QStringList() : QStringList{c.route});
        // No entry pushes arguments with its route.
        EXPECT_TRUE(Navigator::instance().currentArguments().isNull());
    }
    // Of all the taps, only the help entry reaches openHelp, and only once.
    EXPECT_EQ(help.help, 1);
}

TEST_F(ProfileTest, CopiesTheUidAndTheRecommendation)
{
    ProfileController controller(registryParts());
    // Puts the guest's uid on the clipboard and shows a toast aligned at 0,0.
    controller.copyUid();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("复制成功 @0,0")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("g-1"));

    toasts.clear();
    // The share entry reports its event, copies the recommendation text with its link, shows a
    // toast at 0,0.6 and pushes no route.
    controller.tapEntry(ProfileController::kShare);
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("mine_recommend_click")});
    EXPECT_EQ(toasts, QStringList{QStringLiteral("文案已复制，直接发送给朋友就可以哦！ @0,0.6")});
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text,
              QStringLiteral("给你推荐我正在用的加速器，可以加速国外游戏、应用、网站，免费体验，没广告，没套路，你试试"
                             "https://www.vrel.invalid/redirect/load.html"));
    EXPECT_TRUE(Navigator::instance().routeNames().isEmpty());

    // The home rating flow's jump has no store to open here.
    toasts.clear();
    // Here the store jump only shows a toast at 0,0.6.
    controller.jumpToAppStore();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("当前系统暂不支持 @0,0.6")});
}

TEST_F(ProfileTest, TheStoreOpensAfterConsentWithItsSource)
{
    // The card's buy button follows the store's route in the table.
    ASSERT_TRUE(Navigator::instance().hasRoute(RouteNames::membership));
    // canBuy is true because the membership route is in the table.
    EXPECT_TRUE(ProfileController(registryParts()).canBuy());

    // Without the store's part the page is pushed as the pushed store.
    {
        // registerNone registers no MembershipStore for this scope. A controller built inside it
        // finds none, so onBuyVIP pushes the membership route with isJump true.
        ScopedRegistration<MembershipStore> none = registerNone<MembershipStore>();
        ProfileController storeless(registryParts());
        runSync(storeless.onBuyVIP());
        EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::membership});
        EXPECT_EQ(Navigator::instance().currentArguments().toMap(), (QVariantMap{{QStringLiteral("isJump"), true}}));
        RootReset::clean();
    }

    RecordingStore store;
    ScopedRegistration<MembershipStore> storePart{&store};
    // Built after the store is registered, so this controller uses it, and the source it passes is
    // "mine_vip".
    ProfileController controller(registryParts());
    runSync(controller.onBuyVIP());
    EXPECT_EQ(store.sources, QStringList{QStringLiteral("mine_vip")});

    // Without consent the tab stays as it is.
    RootReset::clean();
    store.sources.clear();
    // With consent withdrawn, onBuyVIP asks for consent first. It is held in a Pending, not run
    // synchronously, because the test must answer the dialogs while it waits.
    runSync(SPUtils::setBool(kAgreementKey, false));
    Pending<void> buying(controller.onBuyVIP());
    // The consent dialog, then its retention dialog, both refused.
    for (int i = 0; i < 2; ++i) {
        // Each refusal can lead to the next card, so the test waits for a card before cancelling
        // it.
        ASSERT_TRUE(waitUntil([] { return systemCard() != nullptr; }));
        systemCard()->cancel();
        pump();
    }
    // After both refusals, onBuyVIP finishes without reaching the store or pushing any route.
    ASSERT_TRUE(waitUntil([&] { return buying.done(); }));
    EXPECT_TRUE(store.sources.isEmpty());
    EXPECT_TRUE(Navigator::instance().routeNames().isEmpty());
}

namespace {

// Only the profile tab has a page: the real one, from the home tab pages.
struct ProfileTabOnly final : MainTabPages {
    // Index 2 gets the real profile content from HomeTabPages, and every other index gets empty
    // content, so only the profile tab builds a page.
    TabContent tabContent(int index) const override { return index == 2 ? HomeTabPages().tabContent(2) : TabContent{}; }
};

// The app root in its offscreen window (RootWindow) on "/main", the profile
// tab's page by the real tab pages.
class ProfileViewTest : public ::testing::Test {
protected:
    void build() { app.build(); }

    // Finds a part under the app root by objectName; null when it is absent.
    QQuickItem *named(const QString &name) { return page_views::part(root.get(), name); }

    // Saved under $VREL_TEST_SHOTS when set, for a look at the drawn tab.
    void keepShot(const QString &name) { page_views::keepShot(window, name); }

    // Members are built in declaration order: the clock is installed before the store, user and
    // window. hooks and service exist before `app`, which takes both. `window` and `root` are
    // references into `app`.
    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    ScopedSequence sequence;
    RootReset reset;
    ShellParts hooks;
    LoopbackService service;
    ScopedUserManager user;
    ScopedRegistration<MainTabPages> tabs{std::make_shared<ProfileTabOnly>()};
    RecordingLogin login;
    ScopedRegistration<LoginEntry> loginEntry{&login};
    RootWindow app{hooks, service};
    QQuickWindow &window = app.window;
    std::unique_ptr<QQuickItem> &root = app.root;
};

} // namespace

TEST_F(ProfileViewTest, TheTabIsBuiltWhenFirstShownAndDrawsEachUserState)
{
    // The guest is in place before "/main" is pushed and the root is built.
    runSync(user->updateAppInfo(account(Json{{"uid", "g-1"}, {"tourist", 1}, {"vip", 0}}, "guest-token")));
    jump2Page(RouteNames::main);
    build();
    // Found in the registry once the root is built; the tab tap below goes through it.
    auto *main = DependencyRegistry::instance().find<MainController>();
    ASSERT_NE(main, nullptr);
    pump();
    // Registered with "/main", made only when the tab is first shown.
    EXPECT_TRUE(DependencyRegistry::instance().isRegistered<ProfileController>());
    EXPECT_FALSE(DependencyRegistry::instance().isCreated<ProfileController>());
    EXPECT_EQ(named(QStringLiteral("profilePage")), nullptr);

    // Index 2 is the profile tab. The page appears only after some turns of the event loop, hence
    // the wait.
    main->tabTapped(2);
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("profilePage")) != nullptr; }));
    EXPECT_TRUE(DependencyRegistry::instance().isCreated<ProfileController>());
    QQuickItem *page = named(QStringLiteral("profilePage"));
    pump();

    struct Case {
        const char *name;
        Json user;
        QStringList texts;
        bool loginButton;
        bool badge;
    };
    // The guest shows the login button and no badge. The member with a phone shows the masked
    // number and the badge. The non-member with a nickname shows it unchanged.
    const std::vector<Case> cases = {
        {"guest",
         Json{{"uid", "g-1"}, {"tourist", 1}, {"vip", 0}},
         {QStringLiteral("我的"), QStringLiteral("游客"), QStringLiteral("账号:g-1"), QStringLiteral("复制"),
          QStringLiteral("去登录"), QStringLiteral("开通VIP享不限时加速")},
         true,
         false},
        {"member",
         Json{{"uid", "u-2"},
              {"tourist", 0},
              {"vip", 2},
              {"vipTime", "2031-05-06 10:00:00"},
              {"phoneNum", "13812345678"}},
         {QStringLiteral("138****5678"), QStringLiteral("账号:u-2"), QStringLiteral("有效期至2031-05-06")},
         false,
         true},
        {"not a member",
         Json{{"uid", "u-1"}, {"tourist", 0}, {"vip", 0}, {"nickname", "小明"}},
         {QStringLiteral("小明"), QStringLiteral("账号:u-1"), QStringLiteral("开通VIP享不限时加速")},
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runSync(user->updateAppInfo(account(c.user)));
        pump();
        // The checks below use contains(), so the page may show other texts as well.
        const QStringList texts = page_views::shownTexts(page);
        for (const QString &text : c.texts)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        // These entries show in every state, whatever routes exist.
        for (const char *label : {"消息中心", "推荐给朋友", "兑换码", "意见反馈", "帮助与客服", "设置"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(label))) << label;
        // Screens this client does not have: their entries and the buy
        // button only with their routes.
        const std::vector<std::pair<const char *, QString>> optional = {
            {"我的订单", RouteNames::order},
            {"退款申请", RouteNames::refundApply},
            {"退款记录", RouteNames::refundRecord},
            {"网络检测", RouteNames::networkPathDiagnosis},
            {c.badge ? "续费" : "开通", RouteNames::membership},
        };
        // Each of these labels shows exactly when its route exists. The buy button's label follows
        // membership, so the member case looks for the renewal text.
        for (const auto &[label, route] : optional)
            EXPECT_EQ(texts.contains(QString::fromUtf8(label)), Navigator::instance().hasRoute(route)) << label;
        // The version line is the last text on the page.
        EXPECT_TRUE(texts.last().startsWith(QStringLiteral("版本号 v "))) << texts.last().toStdString();
        EXPECT_EQ(page_views::shown(named(QStringLiteral("loginButton"))), c.loginButton);
        EXPECT_EQ(page_views::shown(named(QStringLiteral("vipBadge"))), c.badge);
        EXPECT_EQ(page_views::shown(named(QStringLiteral("headCrown"))), c.badge);
        // A member's name takes the same colour as a vip's head ring in AppHeaderViewTest; anyone
        // else's is white.
        EXPECT_EQ(named(QStringLiteral("displayName"))->property("color").value<QColor>(),
                  c.badge ? QColor(0xFD, 0xD9, 0xA5) : QColor(Qt::white));
        // The shot name comes from the case name with spaces turned into dashes, e.g.
        // "profile-not-a-member".
        keepShot(QStringLiteral("profile-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
    }

    // The menu entry and the head act through the controller.
    runSync(user->updateAppInfo(account(Json{{"uid", "g-1"}, {"tourist", 1}, {"vip", 0}})));
    pump();
    // A click at the centre of headTap, as a guest, starts the login with the same "my_page"
    // source that handleLogin uses.
    QQuickItem *head = named(QStringLiteral("headTap"));
    ASSERT_NE(head, nullptr);
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      head->mapToScene(QPointF(head->width() / 2, head->height() / 2)).toPoint());
    pump();
    EXPECT_EQ(login.starts, QStringList{QStringLiteral("my_page")});
}

namespace {

// AppHeaderView alone, with its four inputs.
QQuickItem *headerOf(QQmlEngine &engine, QQuickWindow &window, const QVariantMap &inputs)
{
    // Builds AppHeaderView from inline QML with `inputs` as its initial properties and parents it
    // to the window's content item. On failure it reports the errors and returns null. The caller
    // owns the returned item.
    QQmlComponent component(&engine);
    component.setData("import Vrel\nAppHeaderView {}\n", QUrl(QStringLiteral("qrc:/test/Header.qml")));
    auto *item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(inputs));
    EXPECT_NE(item, nullptr) << component.errorString().toStdString();
    if (item != nullptr)
        item->setParentItem(window.contentItem());
    return item;
}

} // namespace

TEST(AppHeaderViewTest, TheHeadPictureRingAndCrownByTheInputs)
{
    // Provides the engine and the window that each header is built in.
    page_views::RoutePageWindow view;
    // The avatar URL is the same file as `normal`, so the cases differ only by whether avatarUrl
    // is empty and the user is logged in.
    const QString avatar = QStringLiteral("qrc:/assets/svg/icon_mine_head_normal.svg");
    const QString normal = QStringLiteral("qrc:/assets/svg/icon_mine_head_normal.svg");
    const QString noLogin = QStringLiteral("qrc:/assets/svg/icon_mine_head_no_login.svg");
    struct Case {
        QString avatarUrl;
        bool isLogin;
        bool avatarShown;
        QString picture; // when the avatar is not shown
    };
    // The avatar shows only when it is non-empty and the user is logged in. Otherwise the picture
    // shows: `normal` when logged in without an avatar, `noLogin` when logged out whatever the
    // avatar.
    const std::vector<Case> cases = {
        {avatar, true, true, QString()},
        {avatar, false, false, noLogin},
        {QString(), true, false, normal},
        {QString(), false, false, noLogin},
    };
    // Every case runs for both vip values; vip changes only the ring colour and the crown.
    for (bool vip : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 login=%2 vip=%3").arg(c.avatarUrl).arg(c.isLogin).arg(vip).toStdString());
            std::unique_ptr<QQuickItem> header(headerOf(view.engine, view.window,
                                                        {{QStringLiteral("avatarUrl"), c.avatarUrl},
                                                         {QStringLiteral("isLogin"), c.isLogin},
                                                         {QStringLiteral("isVip"), vip},
                                                         {QStringLiteral("boxHeight"), 72}}));
            ASSERT_NE(header, nullptr);
            // The header's implicit height follows its boxHeight input of 72.
            EXPECT_EQ(header->implicitHeight(), 72);
            QQuickItem *shownAvatar = page_views::part(header.get(), QStringLiteral("headAvatar"));
            QQuickItem *picture = page_views::part(header.get(), QStringLiteral("headPicture"));
            EXPECT_EQ(shownAvatar->isVisible(), c.avatarShown);
            // A hidden avatar has an empty path instead of keeping the URL.
            EXPECT_EQ(shownAvatar->property("path").toString(), c.avatarShown ? c.avatarUrl : QString());
            EXPECT_EQ(picture->isVisible(), !c.avatarShown);
            if (!c.avatarShown) {
                EXPECT_EQ(picture->property("source").toUrl(), QUrl(c.picture));
            }
            QQuickItem *ring = page_views::part(header.get(), QStringLiteral("headRing"));
            // The ring's border is transparent for a non-vip, so it draws nothing.
            EXPECT_EQ(ring->property("border").value<QObject *>()->property("color").value<QColor>(),
                      vip ? QColor(0xFD, 0xD9, 0xA5) : QColor(Qt::transparent));
            EXPECT_EQ(page_views::part(header.get(), QStringLiteral("headCrown"))->isVisible(), vip);
        }
    }
}

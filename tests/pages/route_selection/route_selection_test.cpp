// The line screens: "/routeSelection" and "/proRoute" load from the route
// table and render with empty lists; the line choice's arguments, its result
// on leaving, and the line-switch prompt while the boost is connected.

#include "common/dialog/widget/dialog_card_controller.h"
#include "page_views.h"
#include "pages/route_selection/route_selection_controller.h"
#include "pages/route_selection/route_selection_routes.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/test_boost.h"
#include "utils/ui_adapter.h"
#include "widgets/chrome/async_action.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

void qml_register_types_Vrel();

namespace {

// The home screen's power button, counted.
struct CountingPowerButton final : PowerButton {
    int connects = 0;
    QCoro::Task<> handleConnect() override
    {
        ++connects;
        co_return;
    }
};

// Scans the open dialog overlays for the first whose controller is a DialogCardController with
// this title, and returns null when none matches, which the tests use to check that a card has
// closed.
DialogCardController *cardTitled(const QString &title)
{
    for (OverlayEntry *entry : openOf(OverlayEntry::Dialog)) {
        auto *card = controllerOf<DialogCardController>(entry);
        if (card != nullptr && card->title() == title)
            return card;
    }
    return nullptr;
}

// Walks the item tree depth first and collects the text of each visible item that has a text
// property; it still descends into items without one, so nested labels are found.
QStringList texts(QQuickItem *item)
{
    QStringList out;
    if (item->metaObject()->indexOfProperty("text") >= 0 && item->isVisible())
        out.append(item->property("text").toString());
    for (QQuickItem *child : item->childItems())
        out.append(texts(child));
    return out;
}

// A line screen in a 375×812 offscreen window.
class LineScreensTest : public ::testing::Test {
protected:
    // The memory store member is built before this body runs, so the record_log flag set here goes
    // to that store; the window is sized to the design size so scaled units are pixels.
    LineScreensTest()
    {
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    }
    ~LineScreensTest() override
    {
        // Drops the page before detaching the adapter, so the page is gone before the window stops
        // being the adapter's target.
        page.reset();
        UIAdapter::instance().attach(nullptr);
    }

    // Opens `route` with `arguments` and shows its page as the route table builds it.
    QQuickItem *open(const QString &route, const QVariant &arguments = {})
    {
        // Navigates, then pumps so the navigator's back entry exists; the page is then built from
        // that entry's route and properties, as the route table would build it.
        jump2Page(route, arguments);
        pump();
        const Navigator::Entry &entry = Navigator::instance().entries().back();
        const RouteContext context{DependencyRegistry::instance(), entry.name, entry.arguments};
        return page_views::buildAndShow(engine, window, page, entry.route->page, entry.route->pageProperties(context));
    }

    // Finds a named part among the page's descendant objects; returns null when the page has none.
    QQuickItem *part(const char *name) const { return page->findChild<QQuickItem *>(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: the page, window and engine go first, and the store
    // and warning capture last.
    WarningCapture warnings;
    ScopedStore store{memoryStore()};
    RootReset reset;
    LogCapture log;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;
};

TEST_F(LineScreensTest, RouteSelectionRendersTheAutomaticCardAndNoRows)
{
    ASSERT_NE(open(RouteNames::routeSelection), nullptr);
    auto *controller = DependencyRegistry::instance().find<RouteSelectionController>();
    ASSERT_NE(controller, nullptr);
    const QStringList shown = texts(page.get());
    for (const char *text :
         {"IP归属选择", "注：若您选择其他地区的IP，那么将会替换掉现有IP，请慎重选择", "自动选择最佳路线", "选择IP归属"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    // The automatic card is selected; the lists show no rows.
    ASSERT_NE(part("autoMark"), nullptr);
    // The automatic card counts as selected when its mark shows the controller's selected icon.
    EXPECT_EQ(part("autoMark")->property("source").toUrl(), controller->selectedIcon());
    for (const char *list : {"pro_routes", "routes_list"}) {
        ASSERT_NE(part(list), nullptr) << list;
        // A child with a size but no text property would be a drawn row, so none may appear in
        // either list.
        for (QQuickItem *child : part(list)->childItems())
            EXPECT_FALSE(child->width() > 0 && child->height() > 0 && child->property("text").isNull()) << list;
    }
    EXPECT_TRUE(controller->routes().isEmpty());
    EXPECT_TRUE(controller->proRoutes().isEmpty());
    EXPECT_EQ(WarningCapture::unexpected(), QStringList{}) << WarningCapture::text();
}

TEST_F(LineScreensTest, ProRouteHeadingNamesTheLevel)
{
    struct Case {
        const char *name;
        QVariant arguments;
        const char *heading;
    };
    const QVariantMap vip{{QStringLiteral("vip_level"), QStringLiteral("VIP")}};
    // Only a vip_level argument changes the heading; no arguments or unrelated ones give the
    // default text.
    for (const Case &c :
         {Case{"no arguments", QVariant(), "SVIP专属独享IP选择"}, Case{"a level", vip, "VIP专属独享IP选择"},
          Case{"other arguments", QVariantMap{{QStringLiteral("route"), 1}}, "SVIP专属独享IP选择"}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty page and cleaned root state, so the controller found
        // below belongs to this case.
        page.reset();
        RootReset::clean();
        ASSERT_NE(open(RouteNames::proRoute, c.arguments), nullptr);
        ASSERT_NE(part("heading"), nullptr);
        EXPECT_EQ(part("heading")->property("text").toString(), QString::fromUtf8(c.heading));
        ASSERT_NE(part("pro_route_list"), nullptr);
        auto *controller = DependencyRegistry::instance().find<ProRouteController>();
        ASSERT_NE(controller, nullptr);
        EXPECT_TRUE(controller->routes().isEmpty());
    }
    EXPECT_EQ(WarningCapture::unexpected(), QStringList{}) << WarningCapture::text();
}

TEST_F(LineScreensTest, LeavingGivesTheAutomaticChoice)
{
    // The pro line screen goes on the stack first, so leaving the line choice must return to it.
    jump2Page(RouteNames::proRoute);
    const QVariantMap arguments{{QStringLiteral("route"), 3}, {QStringLiteral("pro_route"), 5}};
    ASSERT_NE(open(RouteNames::routeSelection, arguments), nullptr);
    auto *controller = DependencyRegistry::instance().find<RouteSelectionController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->route(), 3);
    EXPECT_EQ(controller->proRoute(), 5);
    EXPECT_TRUE(log.has(QStringLiteral("接收到参数 - route: 3, pro_route: 5")));

    const QVariantMap result = controller->result();
    // QVariantMap keeps its keys sorted, so this order holds whatever order the result was filled
    // in.
    EXPECT_EQ(result.keys(), (QStringList{"auto_selected", "country", "pro_country"}));
    EXPECT_EQ(result.value(QStringLiteral("auto_selected")), QVariant(true));
    EXPECT_TRUE(result.value(QStringLiteral("country")).isNull());
    EXPECT_TRUE(result.value(QStringLiteral("pro_country")).isNull());

    // The back guard leaves the page itself and refuses the default pop.
    const QVariant approved = runSync(controller->backGuard()->run());
    // A false result stops the navigator's own pop; the page has already popped itself, leaving
    // only the pro line screen.
    EXPECT_EQ(approved, QVariant(false));
    pump();
    EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::proRoute});
}

TEST_F(LineScreensTest, TheAutomaticCardWhileConnectedAsksFirst)
{
    // The session is set to connected before the page opens, so the automatic choice must ask
    // before switching lines.
    TestBoost boost;
    boost.session.setBoostState(BoostState::connected);
    CountingPowerButton home;
    // The counting button is registered so that confirming reaches it in place of a real home
    // screen.
    ScopedRegistration<PowerButton> registration{&home};
    ASSERT_NE(open(RouteNames::routeSelection), nullptr);
    auto *controller = DependencyRegistry::instance().find<RouteSelectionController>();
    ASSERT_NE(controller, nullptr);
    int changes = 0;
    // Counts selection changes, so the test can show that cancelling changes nothing and
    // confirming changes it exactly once.
    QObject::connect(controller, &RouteSelectionController::selectionChanged, [&changes] { ++changes; });

    // "取消" changes nothing.
    controller->selectAutoRoute();
    pump();
    DialogCardController *card = cardTitled(QStringLiteral("切换线路"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->content(), QStringLiteral("当前VPN已连接，切换线路将会断开当前连接，是否继续？"));
    EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
    EXPECT_EQ(card->confirmText(), QStringLiteral("确认"));
    // Cancelling closes the card without a selection, a connect or the selection log line.
    card->cancel();
    pump();
    EXPECT_EQ(cardTitled(QStringLiteral("切换线路")), nullptr);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(home.connects, 0);
    EXPECT_FALSE(log.has(QStringLiteral("选择自动选择最佳路线")));

    // "确认" selects and then runs the home's connect.
    controller->selectAutoRoute();
    pump();
    card = cardTitled(QStringLiteral("切换线路"));
    ASSERT_NE(card, nullptr);
    // Confirming makes the selection, then runs the home's connect once and logs the reconnect.
    card->confirm();
    pump();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(home.connects, 1);
    EXPECT_TRUE(log.has(QStringLiteral("选择自动选择最佳路线")));
    EXPECT_TRUE(log.has(QStringLiteral("RouteSelectionController: VPN重连完成")));
    EXPECT_TRUE(controller->autoSelected());

    // Not connected: the selection runs at once.
    boost.session.setBoostState(BoostState::idle);
    controller->selectAutoRoute();
    pump();
    EXPECT_EQ(cardTitled(QStringLiteral("切换线路")), nullptr);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(home.connects, 1);
}

} // namespace

/*
 * Drives the shell's QML views in a real QQuickWindow and checks what they draw. Each test builds
 * a ViewBench, which registers the Vrel types, sizes and attaches the window, and captures
 * warnings; it then loads Root.qml or inline QML and acts through the Navigator, OverlayService
 * and CommonDialog singletons. Helpers walk the visual item tree (itemsUnder, visibleTexts,
 * layerOf, buttonIn) so the checks look at depth, visibility, positions and shown texts. Those
 * singletons outlive each test, so every test destroys its root item before asserting that no
 * warnings were logged. Cases inside a test are separated by ShellReset::clean, and time-bound
 * overlay steps move only through clock.advance on a ManualClock installed by ScopedClock.
 */
#include "common/dialog/common_dialog.h"
#include "common/dialog/widget/dialog_icon_controller.h"
#include "common/toast_utils.h"
#include "routes_support.h"
#include "support/layout_checks.h"
#include "utils/ui_adapter.h"
#include "vrel_async/clock.h"
#include "vrel_async/shared_task.h"
#include "widgets/chrome/loading_state.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Declared here so ViewBench can register the Vrel module's types before any component is created
// on its engine.
void qml_register_types_Vrel();

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// A window with the library's QML types, warnings captured.
struct ViewBench {
    // Declared first, so it is constructed before and destroyed after every other member; members
    // are destroyed in reverse order, so the engine goes before the window.
    WarningCapture capture;
    ShellReset reset;
    QQuickWindow window;
    QQmlEngine engine;

    ViewBench()
    {
        // Registration must precede load/loadText, since each creates a QQmlComponent that imports
        // Vrel.
        qml_register_types_Vrel();
        window.resize(375, 812);
        // The window is attached to the UIAdapter singleton here and detached in the destructor,
        // so the singleton never keeps a pointer to a destroyed window.
        UIAdapter::instance().attach(&window);
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
    ~ViewBench()
    {
        // Runs in the destructor body, before the members are torn down, so shell state is cleared
        // while the window and engine still exist.
        ShellReset::clean();
        UIAdapter::instance().attach(nullptr);
    }

    // Creates the component from `url` and casts it to an item. On failure it records a non-fatal
    // gtest failure carrying the QML error text and returns null, so callers ASSERT on the result.
    // setParentItem only sets the visual parent, so the returned unique_ptr still owns the item
    // and resetting it destroys the item.
    std::unique_ptr<QQuickItem> load(const QUrl &url)
    {
        QQmlComponent component(&engine, url);
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item)
            item->setParentItem(window.contentItem());
        return item;
    }

    std::unique_ptr<QQuickItem> loadText(const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        // Prepends the two imports so callers pass only the object body; the empty URL gives the
        // text no base location.
        component.setData("import QtQuick\nimport Vrel\n" + qml, QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item)
            item->setParentItem(window.contentItem());
        return item;
    }

    // Showing and grabbing renders a frame. Tests also call this to get fresh items polished and
    // laid out before they measure them, and a null image means rendering failed.
    QImage frame()
    {
        window.show();
        return window.grabWindow();
    }
};

// Every item drawn under `root` (its visual children, recursively).
QList<QQuickItem *> itemsUnder(QQuickItem *root)
{
    // Depth-first and pre-order: each child comes before its own descendants. Hidden items are
    // included and `root` itself is not.
    QList<QQuickItem *> items;
    for (QQuickItem *child : root->childItems()) {
        items.append(child);
        items.append(itemsUnder(child));
    }
    return items;
}

bool isClass(const QQuickItem *item, const char *className)
{
    // QObject::inherits also matches subclasses, so "QQuickText" matches any type derived from it.
    return item->inherits(className);
}

QQuickItem *findByClass(QQuickItem *root, const char *className)
{
    // Returns the first match in itemsUnder's pre-order, or null.
    for (QQuickItem *item : itemsUnder(root)) {
        if (isClass(item, className))
            return item;
    }
    return nullptr;
}

// The texts of the visible Text items under `root` (not those of hidden branches).
QStringList visibleTexts(QQuickItem *root)
{
    QStringList texts;
    for (QQuickItem *child : root->childItems()) {
        // A hidden item cuts off its whole branch, since nothing under it is drawn.
        if (!child->isVisible())
            continue;
        if (isClass(child, "QQuickText"))
            texts.append(child->property("text").toString());
        // A visible Text item's own children are searched as well.
        texts.append(visibleTexts(child));
    }
    return texts;
}

QUrl writePage(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // The file lives inside `dir` and goes away when the QTemporaryDir is destroyed at the end of
    // the test. A failed open is reported but does not stop the test, and the URL is still
    // returned.
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nimport Vrel\n" + body);
    return QUrl::fromLocalFile(file.fileName());
}

// A route whose binding registers its own PageController type.
template<typename PageController>
RouteDefinition pageRoute(const QString &name, const QUrl &page)
{
    // The binding registers a factory for PageController in the route's registry. pageProperties
    // then looks the controller up, names it "页面 " followed by the route name, and hands it to the
    // page as its required `controller`; for "/settings" the page title becomes "页面 /settings".
    // Transition none makes pushes and pops take effect at once.
    RouteDefinition route = plainRoute(
        name, [](const RouteContext &c) { c.registry.put<PageController>([] { return new PageController; }); }, page);
    route.pageProperties = [](const RouteContext &c) {
        // Depends on the binding above having put the controller in the registry before page
        // properties are requested.
        PageController *controller = c.registry.template find<PageController>();
        controller->setObjectName(QStringLiteral("页面 ") + c.name);
        return QVariantMap{{"controller", QVariant::fromValue<QObject *>(controller)}};
    };
    route.transition = RouteDefinition::Transition::none;
    return route;
}

TEST(ShellViews, RootMirrorsTheNavigatorStack)
{
    ViewBench bench;
    QTemporaryDir dir;
    // The title binds to controller.objectName, so each page shows the name that pageRoute gave
    // its controller.
    const QUrl page = writePage(dir, "Page.qml",
                                "CommonAppBar { required property QtObject controller; title: controller.objectName }");
    // Same page, but backLock lets the app bar keep the page when a back request arrives.
    const QUrl locked = writePage(
        dir, "Locked.qml",
        "CommonAppBar { required property QtObject controller; title: controller.objectName; backLock: true }");
    Navigator &navigator = Navigator::instance();
    // Each route gets its own Recorded<N> type. N is the id that events() logs when that
    // controller is deleted, which the "delete 6" and "delete 5" checks rely on.
    navigator.addRoute(pageRoute<Recorded<5>>("/main", page));
    navigator.addRoute(pageRoute<Recorded<6>>("/settings", page));
    navigator.addRoute(pageRoute<Recorded<7>>("/locked", locked));
    navigator.jump2Page("/main"); // before the view: it takes the stack as it is

    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);
    // findChild searches QObject children by objectName, not the visual tree.
    auto *stack = root->findChild<QQuickItem *>(QStringLiteral("routeStack"));
    ASSERT_NE(stack, nullptr);
    // The view picked up the single page already pushed before it was loaded.
    EXPECT_EQ(stack->property("depth").toInt(), 1);

    // A push made while the view is live is mirrored at once, giving depth 2.
    navigator.jump2Page("/settings");
    EXPECT_EQ(stack->property("depth").toInt(), 2);
    auto *current = stack->property("currentItem").value<QQuickItem *>();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(visibleTexts(current).contains("页面 /settings"));
    EXPECT_FALSE(bench.frame().isNull());

    // Cleared so that only deletions caused by the pop below are seen.
    events().clear();
    navigator.handleBackRequest(); // as Esc does: the page without a guard pops
    EXPECT_EQ(stack->property("depth").toInt(), 1);
    EXPECT_EQ(navigator.routeNames(), QStringList({"/main"}));
    // The settings page's controller goes once its page is gone from the view.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            // deleteLater'd objects are freed only when DeferredDelete events are delivered.
            // Sending them on each poll lets the controller's deletion appear within the 2000 ms
            // wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return events().contains("delete 6");
        },
        2000));
    // The /main page is still in the view, so its controller must survive.
    EXPECT_FALSE(events().contains("delete 5"));

    // The locked page's app bar receives the back request and keeps the page.
    navigator.jump2Page("/locked", {}, JumpType::off);
    navigator.handleBackRequest();
    EXPECT_EQ(navigator.routeNames(), QStringList({"/locked"}));
    // offAll empties the stack and leaves only /main, so the view drops back to depth 1.
    navigator.jump2Page("/main", {}, JumpType::offAll);
    EXPECT_EQ(stack->property("depth").toInt(), 1);
    EXPECT_EQ(navigator.routeNames(), QStringList({"/main"}));

    // Destroying the root before the check means warnings raised during teardown are caught too.
    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

// Pages slide: in from the right over the page they cover, out to the right
// over the page they uncover. Only the top page shows once a slide ends, and a
// page that left goes (with its controllers) when its slide ends; a new change
// ends a running slide first.
TEST(ShellViews, PagesSlideInAndOutAndOnlyTheTopStaysShown)
{
    ViewBench bench;
    QTemporaryDir dir;
    const QUrl page = writePage(dir, "Page.qml", "Item { required property QtObject controller }");
    Navigator &navigator = Navigator::instance();
    // Sets a right-to-left slide lasting 40 ms on the routes that use it.
    auto sliding = [](RouteDefinition route) {
        route.transition = RouteDefinition::Transition::rightToLeft;
        route.duration = 40ms;
        return route;
    };
    navigator.addRoute(pageRoute<Recorded<11>>("/main", page));
    navigator.addRoute(sliding(pageRoute<Recorded<12>>("/a", page)));
    navigator.addRoute(sliding(pageRoute<Recorded<13>>("/b", page)));
    navigator.addRoute(sliding(pageRoute<Recorded<14>>("/c", page)));
    navigator.jump2Page("/main");
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);
    bench.frame();
    // The window must be exposed for the stack to get its width and for animations to run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.window));
    auto *stack = root->findChild<QQuickItem *>(QStringLiteral("routeStack"));
    ASSERT_NE(stack, nullptr);
    const qreal width = stack->width();
    ASSERT_GT(width, 0);
    // Reads the stack's `hosts` list; index 0 is the bottom page and the last index is the top
    // page.
    const auto hosts = [stack] {
        QList<QQuickItem *> out;
        for (const QVariant &host : stack->property("hosts").toList())
            out << host.value<QQuickItem *>();
        return out;
    };
    // Jumps a running slide to its end, so states can be checked without waiting out the 40 ms.
    const auto finish = [stack] { QMetaObject::invokeMethod(stack, "finishSlide"); };
    const auto deleted = [](int id) {
        // Flushes pending deferred deletes before looking for the controller's deletion event.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return events().contains(QStringLiteral("delete %1").arg(id));
    };

    // Push: the new page starts at the right edge; the page under it stays shown.
    navigator.jump2Page("/a");
    QList<QQuickItem *> now = hosts();
    ASSERT_EQ(now.size(), 2);
    EXPECT_TRUE(now[0]->isVisible());
    EXPECT_TRUE(now[1]->isVisible());
    // x equal to the stack width means the incoming page begins just off the right edge.
    EXPECT_EQ(now[1]->x(), width);
    finish();
    // Once the slide ends, the covered page is hidden and the top page rests at x 0.
    EXPECT_FALSE(now[0]->isVisible());
    EXPECT_TRUE(now[1]->isVisible());
    EXPECT_EQ(now[1]->x(), 0);

    // Replace while a push runs: the push ends first; the replaced page stays
    // shown under the new one until its slide ends, then goes.
    events().clear();
    navigator.jump2Page("/b");
    // Replaces /b while its push is still running. The list then holds /main, /a and /c; /b is no
    // longer listed but stays drawn until the slide of /c ends.
    navigator.jump2Page("/c", {}, JumpType::off);
    now = hosts();
    ASSERT_EQ(now.size(), 3);
    // The push of /b was ended first, so the /a beneath it is already hidden.
    EXPECT_FALSE(now[1]->isVisible());
    EXPECT_EQ(now[2]->x(), width);
    finish();
    // 13 is /b's controller, which goes only after the replacing slide has finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return deleted(13); }, 2000));
    EXPECT_EQ(navigator.routeNames(), QStringList({"/main", "/a", "/c"}));

    // Pop: the top page slides out over the one it uncovers, and goes after.
    events().clear();
    // Captured before the pop, because the outgoing page leaves the hosts list straight away.
    QQuickItem *top = hosts().last();
    navigator.handleBackRequest();
    now = hosts();
    ASSERT_EQ(now.size(), 2);
    EXPECT_TRUE(now[1]->isVisible());
    // The popped page is out of the list yet still drawn while it slides out, and its controller
    // (14) is still alive.
    EXPECT_TRUE(top->isVisible());
    EXPECT_FALSE(deleted(14));
    finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return deleted(14); }, 2000));
    EXPECT_TRUE(now[1]->isVisible());
    // After the slide, only the uncovered /a shows and /main beneath it is hidden.
    EXPECT_FALSE(now[0]->isVisible());

    // A slide left to run its course ends the same way.
    navigator.jump2Page("/main", {}, JumpType::offAll);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hosts().size() == 1 && hosts()[0]->isVisible(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return deleted(12); }, 5000));

    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

TEST(ShellViews, OverlayDrawsEveryDialogBody)
{
    ViewBench bench;
    ManualClock clock;
    // Installs the manual clock for this scope, so the overlay's exit limit passes only through
    // clock.advance.
    ScopedClock use(clock);
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);

    CommonDialog::showSystemBaseDialog({}, QStringLiteral("不同意"), {}, QStringLiteral("同意"), DialogContentWidget{},
                                       QStringLiteral("用户协议"));
    BaseDialogOptions base;
    // Thirty lines are more than the content box can hold, which the scroll check below uses.
    base.content = QStringLiteral("很长的内容\n").repeated(30);
    base.icon = QStringLiteral("assets/images/ic_dialog_time.webp");
    base.showCloseButton = true;
    base.textAlign = Qt::AlignLeft;
    CommonDialog::showBaseDialog(QStringLiteral("取消"), {}, QStringLiteral("确定"), QStringLiteral("提示"), base);
    SyncDialogOptions sync;
    sync.cancelString = QStringLiteral("取消");
    sync.content = QStringLiteral("最小化到托盘还是退出？");
    // The never-again option makes the dialog draw the "不再提示" text checked below, even though the
    // test never passes that text.
    sync.showNeverAgain = true;
    CommonDialog::showSyncBaseDialog(QStringLiteral("好的"), QStringLiteral("关闭窗口"), sync);
    auto *icon = new DialogIconController(QStringLiteral("兑换成功"), QStringLiteral("获得<b>7天</b>会员"),
                                          QStringLiteral("确认"));
    OverlayDialog iconDialog;
    iconDialog.body = CommonDialog::iconDialogBody();
    iconDialog.properties = {{"controller", QVariant::fromValue(icon)}};
    iconDialog.owned = {icon};
    OverlayService::instance().show(iconDialog);
    // The fifth entry. The loading layer is used below as the entry that leaves without an exit
    // animation.
    CommonDialog::showLoadingDialog();

    const QImage frame = bench.frame();
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(OverlayService::instance().model()->rowCount(), 5);
    const QStringList texts = visibleTexts(root.get());
    for (const char *text : {"用户协议", "提示", "关闭窗口", "不再提示", "兑换成功", "确认"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

    // A long text scrolls inside its box; the card stays within its limits.
    for (QQuickItem *item : itemsUnder(root.get())) {
        // The long content is a TextEdit. It must be taller than 182 while its grandparent box
        // stays at or under 182.5, so the text overflows its box and scrolls.
        if (isClass(item, "QQuickTextEdit") && item->property("text").toString().startsWith("很长")) {
            EXPECT_LE(item->parentItem()->parentItem()->height(), 182.5);
            EXPECT_GT(item->height(), 182);
        }
    }

    // Closing plays out before the entry leaves; the host has at most a second.
    CommonDialog::dismiss();
    // The two dismisses close the two top entries, the loading layer and the icon card. openCount
    // drops from 5 to 3 at once.
    CommonDialog::dismiss();
    EXPECT_EQ(OverlayService::instance().openCount(), 3);
    // The loading layer leaves the model at once. The icon card stays in the model while it
    // closes, so 4 rows remain.
    EXPECT_EQ(OverlayService::instance().model()->rowCount(), 4); // the loading layer is not animated
    clock.advance(OverlayService::kExitLimit);
    // Once kExitLimit has passed, the closing card is removed no matter how its animation went.
    EXPECT_EQ(OverlayService::instance().model()->rowCount(), 3);

    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

TEST(ShellViews, PageChromeAndLoadingStates)
{
    ViewBench bench;
    // One column holds every chrome widget. The CommonLoadingView starts at loadingState 2, which
    // shows the same failure text as the LoadingState::failed case below, built from its name
    // "订单".
    auto view = bench.loadText(R"(
Column {
    width: 375
    property alias loadingView: loadingView
    property alias panel: panel
    property alias button: button
    CommonAppBar {
        width: 375; height: 200
        title: "设置"
        actionElement: Component { Text { text: "保存"; color: "white" } }
        SimpleRowView { width: 375; title: "账号与安全"; redDot: true
            valueElement: Component { Text { text: "已绑定"; color: "gray" } } }
    }
    CommonLoadingView { id: loadingView; width: 375; height: 300; name: "订单"; loadingState: 2
        Rectangle { anchors.fill: parent; color: "navy" } }
    LoadingWidget { id: panel; width: 375; height: 200; loadingText: "线路加载中"; loadingState: 1 }
    QuickButton { id: button; width: 200; title: "确定" }
    QuickButton { width: 200; title: "粗体"; isBold: true; buttonHeight: 30; titleSize: 12 }
    DialogCloseBtn { }
    LoadingAnimation { color: "#FFDB67" }
}
)");
    ASSERT_TRUE(view);
    EXPECT_FALSE(bench.frame().isNull());
    QStringList texts = visibleTexts(view.get());
    for (const char *text :
         {"设置", "保存", "账号与安全", "已绑定", "订单加载失败，请重试", "重试", "线路加载中", "确定"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

    auto *button = view->property("button").value<QQuickItem *>();
    // The first button sets neither height nor titleSize, so these are its defaults; the second
    // button overrides both.
    EXPECT_DOUBLE_EQ(button->height(), 44);
    EXPECT_DOUBLE_EQ(button->property("titleSize").toDouble(), 16);

    auto *loadingView = view->property("loadingView").value<QQuickItem *>();
    struct Case {
        LoadingState state;
        QString shown;
    };
    // Each state's message is built from the view's name, for example "暂无订单" for noData.
    const Case cases[] = {{LoadingState::noData, "暂无订单"},
                          {LoadingState::noNetWork, "网络不可用，请检查您的网络设置"},
                          {LoadingState::failed, "订单加载失败，请重试"}};
    for (const Case &c : cases) {
        // The enum is passed as an int, because the QML property is set through the meta-object.
        loadingView->setProperty("loadingState", static_cast<int>(c.state));
        EXPECT_TRUE(visibleTexts(loadingView).contains(c.shown)) << c.shown.toStdString();
    }
    auto *panel = view->property("panel").value<QQuickItem *>();
    panel->setProperty("loadingState", static_cast<int>(LoadingState::noNetWork));
    EXPECT_TRUE(visibleTexts(panel).contains("网络不可用，请检查您的网络设置"));
    panel->setProperty("loadingState", static_cast<int>(LoadingState::success));
    EXPECT_TRUE(visibleTexts(panel).isEmpty()); // the picker's list stays visible

    // The recoloured animation loads from its patched document.
    QQuickItem *lottie = findByClass(view.get(), "LottieAnimation");
    ASSERT_NE(lottie, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([lottie] { return lottie->property("status").toInt() == 2; }, 2000));
    bench.frame();

    view.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

// The overlay layer that draws `entry` (a delegate of OverlayHost).
QQuickItem *layerOf(QQuickItem *root, const OverlayEntry *entry)
{
    for (QQuickItem *item : itemsUnder(root)) {
        // Finds the OverlayHost delegate whose `entry` property points at this entry; items
        // without that property give null and are skipped.
        if (item->property("entry").value<OverlayEntry *>() == entry)
            return item;
    }
    return nullptr;
}

// The open overlay entry `below` places under the top one (0: the top one).
QQuickItem *openLayer(QQuickItem *root, size_t below)
{
    const auto open = OverlayService::instance().openEntries();
    // The open entries run from bottom to top, so the index counts back from the end. With 3 open,
    // below 1 picks open[1], and below 3 returns null.
    return open.size() > below ? layerOf(root, open[open.size() - 1 - below]) : nullptr;
}

// The button of a dialog card labelled `label`, under `root`.
QQuickItem *buttonIn(QQuickItem *root, const QString &label)
{
    // Accepting a null root lets callers chain this directly onto openLayer, which can return
    // null.
    if (root == nullptr)
        return nullptr;
    for (QQuickItem *item : itemsUnder(root)) {
        // The button is taken to be the direct parent of the Text that carries its label; the
        // first match in tree order wins.
        if (isClass(item, "QQuickText") && item->property("text").toString() == label)
            return item->parentItem();
    }
    return nullptr;
}

QQuickItem *closeButtonIn(QQuickItem *root)
{
    if (root == nullptr)
        return nullptr;
    for (QQuickItem *item : itemsUnder(root)) {
        // Matches on a name prefix, because a type declared in QML gets a generated class name
        // that starts with its type name. Only an item that is itself visible is accepted.
        if (QByteArray(item->metaObject()->className()).startsWith("DialogCloseBtn") && item->isVisible())
            return item;
    }
    return nullptr;
}

QRectF sceneRect(QQuickItem *item)
{
    // The item's bounds mapped into window coordinates, so rectangles from different layers can be
    // compared.
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &qml)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the text exactly as given, unlike writePage, which adds the two imports first.
    file.write(qml);
    return QUrl::fromLocalFile(file.fileName());
}

// An awaited card whose outcome is told to `heard` as "<tag> <button>".
QCoro::Task<> awaitedCard(QString tag, std::shared_ptr<QStringList> heard)
{
    // Waits for the card to close. Confirming appends "<tag> 确定"; any other way of closing appends
    // "<tag> -".
    const DialogDismissArea area =
        co_await CommonDialog::showSyncBaseDialog(QStringLiteral("确定"), QStringLiteral("关闭窗口"));
    heard->append(tag + (area == DialogDismissArea::confirmButton ? QStringLiteral(" 确定") : QStringLiteral(" -")));
}

// One click where a target of the top overlay entry lies over a target of
// what is under it: only the top entry takes it.
TEST(ShellViews, OnlyTheTopOverlayEntryTakesAClick)
{
    ViewBench bench;
    ManualClock clock;
    ScopedClock use(clock);
    QTemporaryDir dir;
    // A consent-like dialog tall enough that its buttons lie under the ⓧ of a
    // short dialog above it.
    const QUrl tallContent = writeFile(dir, "Tall.qml", "import QtQuick\nItem { implicitHeight: 130 }\n");
    const QUrl tapPage = writePage(dir, "TapPage.qml", R"(
Rectangle {
    required property QtObject controller
    color: "navy"
    TapHandler { onTapped: controller.objectName = "tapped" }
}
)");
    Navigator &navigator = Navigator::instance();
    navigator.addRoute(pageRoute<Recorded<8>>("/tap", tapPage));
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);
    bench.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.window));

    auto heard = std::make_shared<QStringList>();
    // Builds a callback that logs `what` into the shared list each time it runs.
    auto say = [heard](const char *what) { return [heard, what] { heard->append(QString::fromUtf8(what)); }; };
    // Each case opens its entries, names a target in the top entry and one in the layer below, and
    // gives the expected log and open count after one click on their overlap.
    struct Case {
        const char *name;
        std::function<void()> open;
        std::function<QQuickItem *()> topTarget;
        std::function<QQuickItem *()> lowerTarget;
        QStringList heard;
        int openAfter;
    };
    QQuickItem *view = root.get();
    const Case cases[] = {
        {"ⓧ of a dialog above the consent dialog's 不同意",
         [&] {
             // The lower dialog. Its buttons log what they say, so a click that leaks through to
             // it shows up in heard.
             CommonDialog::showSystemBaseDialog(say("不同意"), QStringLiteral("不同意"), say("同意"),
                                                QStringLiteral("同意"), DialogContentWidget{tallContent, {}},
                                                QStringLiteral("用户协议"));
             BaseDialogOptions options;
             options.content = QStringLiteral("最小化到托盘还是退出？");
             options.showCloseButton = true;
             options.cancelPressed = say("取消");
             CommonDialog::showBaseDialog(QStringLiteral("取消"), say("确定"), QStringLiteral("确定"),
                                          QStringLiteral("关闭窗口"), options);
         },
         [&] { return closeButtonIn(openLayer(view, 0)); },
         [&] { return buttonIn(openLayer(view, 1), QStringLiteral("不同意")); },
         {},
         1},
        {"确定 of one of two stacked awaited cards",
         [&] {
             // The returned tasks are dropped. Both cards open here, and only their outcomes are
             // reported into heard.
             awaitedCard(QStringLiteral("lower"), heard);
             awaitedCard(QStringLiteral("top"), heard);
         },
         [&] { return buttonIn(openLayer(view, 0), QStringLiteral("确定")); },
         [&] { return buttonIn(openLayer(view, 1), QStringLiteral("确定")); },
         {"top 确定"},
         1},
        {"确定 of a dialog above a page",
         [&] {
             navigator.jump2Page("/tap");
             // If the page's TapHandler took the click, it would rename this controller and log
             // "页面".
             QObject *controller = DependencyRegistry::instance().find<Recorded<8>>();
             QObject::connect(controller, &QObject::objectNameChanged, controller, say("页面"));
             CommonDialog::showBaseDialog(QStringLiteral("取消"), say("确定"), QStringLiteral("确定"),
                                          QStringLiteral("提示"));
         },
         [&] { return buttonIn(openLayer(view, 0), QStringLiteral("确定")); },
         [&] {
             auto *stack = view->findChild<QQuickItem *>(QStringLiteral("routeStack"));
             auto *page = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
             return page;
         },
         {"确定"},
         0},
    };
    for (const Case &c : cases) {
        heard->clear();
        c.open();
        // The grab lays out the new entries, so the targets have real geometry before they are
        // measured.
        bench.window.grabWindow(); // lays the new entries out
        QQuickItem *top = c.topTarget();
        QQuickItem *lower = c.lowerTarget();
        ASSERT_TRUE(top && lower) << c.name;
        // Clicking at the centre of the two targets' common area would hit both if the top layer
        // let the click through.
        const QRectF both = sceneRect(top).intersected(sceneRect(lower));
        ASSERT_FALSE(both.isEmpty()) << c.name << ": the targets do not overlap";
        QTest::mouseClick(&bench.window, Qt::LeftButton, {}, both.center().toPoint());
        EXPECT_EQ(heard->join(", ").toStdString(), c.heard.join(", ").toStdString()) << c.name;
        EXPECT_EQ(OverlayService::instance().openCount(), c.openAfter) << c.name;
        // Clears the shell between cases, so each case's openLayer indices count only its own
        // entries.
        ShellReset::clean();
    }

    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

// A page opened from a dialog for reading shows above it and takes the
// clicks; the dialog comes back as it was when the page closes.
TEST(ShellViews, APageOpenedFromADialogShowsAboveItUntilItCloses)
{
    ViewBench bench;
    ManualClock clock;
    ScopedClock use(clock);
    QTemporaryDir dir;
    const QUrl tapPage = writePage(dir, "TapPage.qml", R"(
Rectangle {
    required property QtObject controller
    color: "navy"
    TapHandler { onTapped: controller.objectName = "tapped" }
}
)");
    const QUrl plainPage = writePage(dir, "PlainPage.qml", R"(
Rectangle {
    required property QtObject controller
    color: "black"
}
)");
    Navigator &navigator = Navigator::instance();
    navigator.addRoute(pageRoute<Recorded<9>>("/read", tapPage));
    navigator.addRoute(pageRoute<Recorded<10>>("/under", plainPage));
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);
    bench.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.window));
    navigator.jump2Page("/under");

    auto heard = std::make_shared<QStringList>();
    CommonDialog::showSystemBaseDialog(
        [heard] { heard->append(QStringLiteral("不同意")); }, QStringLiteral("不同意"),
        [heard] { heard->append(QStringLiteral("同意")); }, QStringLiteral("同意"),
        DialogContentWidget{writeFile(dir, "Content.qml", "import QtQuick\nItem { implicitHeight: 130 }\n"), {}},
        QStringLiteral("温馨提示"));
    bench.window.grabWindow();
    // The consent dialog is the only open entry, so it is the top layer.
    QQuickItem *dialogLayer = openLayer(root.get(), 0);
    ASSERT_NE(dialogLayer, nullptr);
    // The button's position is kept so the same spot can be clicked while the page covers it and
    // again once the page is gone.
    const QPointF agree = sceneRect(buttonIn(dialogLayer, QStringLiteral("同意"))).center();

    // Opens the /read route above the dialog. The dialog is hidden but still counted as open.
    OverlayService::instance().showPageAbove(QStringLiteral("/read"), {});
    bench.window.grabWindow();
    ASSERT_EQ(navigator.currentRoute(), QStringLiteral("/read"));
    EXPECT_FALSE(dialogLayer->isVisible());
    EXPECT_EQ(OverlayService::instance().openCount(), 1);
    QObject *page = DependencyRegistry::instance().find<Recorded<9>>();
    ASSERT_NE(page, nullptr);
    // The click lands where the agree button lay, but it reaches the page's TapHandler, which
    // renames the controller to "tapped".
    QTest::mouseClick(&bench.window, Qt::LeftButton, {}, agree.toPoint());
    EXPECT_EQ(page->objectName(), QStringLiteral("tapped"));
    EXPECT_TRUE(heard->isEmpty());

    // Back closes the page, not the dialog, which is there again to answer.
    navigator.handleBackRequest();
    // Lets any timed steps of the page closing run their course on the manual clock.
    clock.advance(1s);
    bench.window.grabWindow();
    EXPECT_EQ(navigator.currentRoute(), QStringLiteral("/under"));
    // The very same layer object comes back, so the dialog is shown as it was, not rebuilt.
    ASSERT_EQ(openLayer(root.get(), 0), dialogLayer);
    EXPECT_TRUE(dialogLayer->isVisible());
    QTest::mouseClick(&bench.window, Qt::LeftButton, {}, agree.toPoint());
    EXPECT_EQ(*heard, QStringList{QStringLiteral("同意")});

    ShellReset::clean();
    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

// Every card holds its parts, whatever it shows; a card held at its least
// height (a title and buttons only) leaves no band under its buttons; the
// round close button lies under the card.
TEST(ShellViews, DialogCardsHoldTheirPartsWithoutABandUnderTheButtons)
{
    ViewBench bench;
    ManualClock clock;
    ScopedClock use(clock);
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);
    bench.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.window));
    bench.frame();

    // Returns an opener that starts the awaited dialog detached, so the loop does not wait for it
    // to close.
    const auto awaited = [](const char *title, SyncDialogOptions options) {
        return [title, options] {
            vrel::async::startDetached(
                CommonDialog::showSyncBaseDialog(QStringLiteral("确定"), QString::fromUtf8(title), options));
        };
    };
    SyncDialogOptions twoButtons;
    twoButtons.cancelString = QStringLiteral("取消");
    SyncDialogOptions neverAgain = twoButtons;
    neverAgain.content = QStringLiteral("隐藏到任务栏托盘后，可从托盘图标回到主窗口。");
    neverAgain.showNeverAgain = true;
    neverAgain.showCloseButton = true;
    BaseDialogOptions withIcon;
    withIcon.icon = QStringLiteral("assets/images/ic_dialog_time.webp");
    withIcon.content = QStringLiteral("很长的内容\n").repeated(30);
    withIcon.showCloseButton = true;
    struct Case {
        const char *name;
        std::function<void()> open;
        // True for cards that show only a title and buttons, which must sit at their least height
        // of 166.
        bool heldAtLeastHeight;
    };
    const Case cases[] = {
        {"title and two buttons", awaited("确定要停止加速吗?", twoButtons), true},
        {"title and one button", awaited("确认要删除账号吗?", {}), true},
        {"standard card, title and two buttons",
         [] {
             CommonDialog::showBaseDialog(QStringLiteral("取消"), {}, QStringLiteral("解绑"),
                                          QStringLiteral("解绑后将无法使用该手机号登录"));
         },
         true},
        {"content, never-again box and close button", awaited("点击关闭按钮后", neverAgain), false},
        {"picture, long content and close button",
         [withIcon] {
             CommonDialog::showBaseDialog(QStringLiteral("取消"), {}, QStringLiteral("确定"), QStringLiteral("提示"),
                                          withIcon);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        bench.frame();
        QQuickItem *layer = openLayer(root.get(), 0);
        ASSERT_NE(layer, nullptr);
        auto *card = layer->findChild<QQuickItem *>(QStringLiteral("dialogCard"));
        auto *column = layer->findChild<QQuickItem *>(QStringLiteral("dialogCardColumn"));
        ASSERT_TRUE(card && column);
        // partsOutside lists any part of the card that lies outside it. The message prints the
        // card's rectangle in scene coordinates.
        EXPECT_EQ(partsOutside(card).join(QLatin1Char('\n')).toStdString(), "")
            << "card at " << sceneRectOf(card).x() << "," << sceneRectOf(card).y() << " " << sceneRectOf(card).width()
            << "x" << sceneRectOf(card).height();
        const QRectF cardRect = sceneRectOf(card);
        const QRectF parts = sceneRectOf(column);
        // The gaps between the card's edges and its column of parts. Below must not exceed above
        // by more than 1 px: for example, above 24 with below 30 is a band.
        const qreal above = parts.top() - cardRect.top();
        const qreal below = cardRect.bottom() - parts.bottom();
        EXPECT_GE(below, 0);
        if (c.heldAtLeastHeight) {
            EXPECT_NEAR(card->height(), 166, 0.5);
            EXPECT_LE(below, above + 1) << "a band under the buttons";
        }
        if (QQuickItem *close = closeButtonIn(layer)) {
            // The round close button must start at or below the card's bottom edge, within 0.5 px.
            EXPECT_GE(sceneRectOf(close).top(), cardRect.bottom() - 0.5);
        }
        ShellReset::clean();
        bench.frame();
    }

    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

// The never-again box and its text are one control: a tap on either flips it.
TEST(ShellViews, NeverAgainTogglesOnItsBoxAndItsText)
{
    ViewBench bench;
    ManualClock clock;
    ScopedClock use(clock);
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);
    bench.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench.window));
    bench.frame();

    auto heard = std::make_shared<QList<bool>>();
    SyncDialogOptions options;
    options.showNeverAgain = true;
    // Receives the box's new ticked state after each flip.
    options.neverPressed = [heard](bool ticked) { heard->append(ticked); };
    vrel::async::startDetached(
        CommonDialog::showSyncBaseDialog(QStringLiteral("确定"), QStringLiteral("点击关闭按钮后"), options));
    bench.frame();
    QQuickItem *layer = openLayer(root.get(), 0);
    ASSERT_NE(layer, nullptr);
    auto *text = layer->findChild<QQuickItem *>(QStringLiteral("neverAgainText"));
    auto *row = layer->findChild<QQuickItem *>(QStringLiteral("neverAgainRow"));
    ASSERT_TRUE(text && row);
    const QPoint onText = sceneRectOf(text).center().toPoint();
    // 4 px in from the row's left edge, at its vertical middle, where the box itself is drawn.
    const QPoint onBox = QPointF(sceneRectOf(row).left() + 4, sceneRectOf(row).center().y()).toPoint();
    QTest::mouseClick(&bench.window, Qt::LeftButton, {}, onText);
    bench.frame();
    QTest::mouseClick(&bench.window, Qt::LeftButton, {}, onBox);
    bench.frame();
    // The tap on the text ticks the box and the tap on the box unticks it. The dialog stays open
    // throughout.
    EXPECT_EQ(*heard, (QList<bool>{true, false}));
    EXPECT_EQ(OverlayService::instance().openCount(), 1);

    ShellReset::clean();
    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

// Texts that may come from the service (toasts, dialog titles, contents and
// buttons, page titles) are shown as they are, never read as markup.
TEST(ShellViews, OutsideTextsAreShownLiterally)
{
    ViewBench bench;
    ManualClock clock;
    ScopedClock use(clock);
    auto root = bench.load(QUrl("qrc:/Vrel/Root.qml"));
    ASSERT_TRUE(root);

    // As rich text each would show its word bold and fetch its picture.
    auto markup = [](const char *word) {
        // Each word is wrapped in bold tags and followed by an image reference. Shown literally,
        // the string's width is that of all its characters.
        return QStringLiteral("<b>%1</b><img src=\"http://127.0.0.1:9/%1.png\">").arg(QString::fromUtf8(word));
    };
    // Declared outside the lambdas so the page item lives through the checks; it is reset after
    // each case.
    std::unique_ptr<QQuickItem> chrome;
    struct Case {
        const char *name;
        std::function<void()> show;
        QStringList texts;
    };
    const Case cases[] = {
        {"toast", [&] { ToastUtils::showToast(markup("提示")); }, {markup("提示")}},
        {"standard card",
         [&] {
             BaseDialogOptions options;
             options.content = markup("内容");
             CommonDialog::showBaseDialog(markup("取消"), {}, markup("确定"), markup("标题"), options);
         },
         {markup("标题"), markup("内容"), markup("取消"), markup("确定")}},
        {"icon card",
         [&] {
             auto *icon = new DialogIconController(markup("兑换"), QStringLiteral("内容"), markup("确认"));
             OverlayDialog dialog;
             dialog.body = CommonDialog::iconDialogBody();
             dialog.properties = {{"controller", QVariant::fromValue(icon)}};
             dialog.owned = {icon};
             OverlayService::instance().show(dialog);
         },
         {markup("兑换"), markup("确认")}},
        {"page title and button",
         [&] {
             chrome = bench.loadText(R"(
Column {
    width: 375
    property string barTitle
    property string buttonTitle
    CommonAppBar { width: 375; height: 100; title: parent.barTitle }
    QuickButton { width: 200; title: parent.buttonTitle }
}
)");
             chrome->setProperty("barTitle", markup("设置"));
             chrome->setProperty("buttonTitle", markup("保存"));
         },
         {markup("设置"), markup("保存")}},
    };
    for (const Case &c : cases) {
        c.show();
        for (const QString &text : c.texts) {
            // The Text or TextEdit that shows `text` (a rich TextEdit gives
            // back its document as HTML instead).
            QQuickItem *shown = nullptr;
            // Every match is visited and the last one is kept.
            for (QQuickItem *item : itemsUnder(bench.window.contentItem())) {
                if ((isClass(item, "QQuickText") || isClass(item, "QQuickTextEdit")) &&
                    item->property("text").toString() == text)
                    shown = item;
            }
            ASSERT_NE(shown, nullptr) << c.name << ": " << text.toStdString();
            // As wide as the same characters in plain text of the same font.
            const bool edit = isClass(shown, "QQuickTextEdit");
            // A plain-text item of the same kind and font is the reference. If the markup were
            // rendered, the shown width would differ from the width of the literal characters by
            // more than 1 px.
            auto plain = bench.loadText(edit ? "TextEdit { textFormat: TextEdit.PlainText }"
                                             : "Text { textFormat: Text.PlainText }");
            plain->setProperty("font", shown->property("font"));
            plain->setProperty("text", text);
            EXPECT_NEAR(shown->implicitWidth(), plain->implicitWidth(), 1.0) << c.name << ": " << text.toStdString();
        }
        // Dismisses the toast and clears the shell, so the next case's search finds only its own
        // texts.
        ToastUtils::instance().dismiss();
        ShellReset::clean();
        chrome.reset();
    }

    root.reset();
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::text();
}

} // namespace

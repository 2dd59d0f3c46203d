/*
 * Exercises the desktop close flow over fakes: the close dialog's answer, the tray that a hide
 * builds, the tray's click and menu events, the exit path that stops the boost before the tray and
 * window go, the remembered-choice dialog, and the terminator's timed end of the run. FakeTray and
 * FakeHome stand in for the status-area icon and the home screen's boost, and together with
 * JournalWindow they append to one shared journal so tests can assert the order of disconnect,
 * tray removal and window destruction. CloseBench wires a TrayManager, TrayService and
 * AppWindowListener to these fakes, with a canned dialog answer in `choice`. Most tests build a
 * fresh bench, register a FakeHome through ScopedHome, and first hide to the tray before driving
 * events. Case tables under SCOPED_TRACE keep each scenario's inputs and expectations side by
 * side.
 */
#include "desktop_support.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "desktop/app_terminator.h"
#include "desktop/app_window_listener.h"
#include "desktop/desktop_exit_remind.h"
#include "desktop/exit_radio_controller.h"
#include "desktop/tray_manager.h"
#include "desktop/tray_service.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// One ordered record of what every fake saw.
QStringList &journal()
{
    // Function-local static, so every fake and every test shares one list; CloseBench's
    // constructor clears it, and some tests clear it again just before the phase they check.
    static QStringList list;
    return list;
}

// Records what the tray manager asks of the status-area icon and lets tests fire events and menu
// clicks; `available` and `createFails` choose which of the manager's fallback paths runs.
class FakeTray : public TrayBackend {
public:
    // Returned by isAvailable; false makes the manager skip the tray, which the case table expects
    // to end in a minimise.
    bool available = true;
    // When set, create throws before recording anything, so a refused icon leaves `created` false
    // and journals nothing; the exception text appears in the manager's failure log line.
    bool createFails = false;
    // True between create and destroy; tests read it as "the tray is shown".
    bool created = false;
    QString iconPath;
    QString toolTip;
    std::vector<MenuItem> menu;
    // Counts popUpContextMenu calls; of all the tray events, only the right-click is expected to
    // raise it.
    int menuPopUps = 0;

    bool isAvailable() const override { return available; }
    // The trailing bool is unnamed and ignored.
    void create(const QString &id, const QString &title, const QString &icon, const QString &tip, bool) override
    {
        if (createFails)
            throw std::runtime_error("no status area");
        EXPECT_FALSE(id.isEmpty());
        EXPECT_EQ(title, QStringLiteral("Vrel加速器"));
        created = true;
        iconPath = icon;
        toolTip = tip;
        journal() << QStringLiteral("tray created");
    }
    void setToolTip(const QString &tip) override { toolTip = tip; }
    void setContextMenu(std::vector<MenuItem> items) override { menu = std::move(items); }
    void popUpContextMenu() override { ++menuPopUps; }
    void destroy() override
    {
        // The real menu and its items are widgets: taking them down while one
        // of them still delivers its click corrupts the program's heap.
        EXPECT_FALSE(deliveringClick) << "the tray was removed from inside its own menu's click";
        created = false;
        journal() << QStringLiteral("tray destroyed");
    }

    // Sends an event name such as "click" or "right-click" through the backend's own emitter, as
    // the platform tray would.
    void fire(const QString &event) { emitEvent(event); }
    // Separators render as "-", so a whole menu compares against a single list.
    QStringList menuLabels() const
    {
        QStringList labels;
        for (const MenuItem &item : menu)
            labels << (item.separator ? QStringLiteral("-") : item.label);
        return labels;
    }
    // Raises deliveringClick around the handlers so destroy can detect teardown from inside a
    // click; every non-separator item whose label matches runs, so duplicate labels would all
    // fire.
    void click(const QString &label)
    {
        deliveringClick = true;
        for (const MenuItem &item : menu) {
            if (!item.separator && item.label == label)
                item.onClick();
        }
        deliveringClick = false;
    }
    bool deliveringClick = false;
};

// The home screen's boost as the tray sees it.
class FakeHome final : public BoostControl {
public:
    // Read by isConnected; writing it directly does not emit connectedChanged, while setConnected
    // does.
    bool connected = false;
    bool disconnectFails = false;
    std::shared_ptr<Completion<void>> hold; // set: disconnecting waits for it

    bool isConnected() const override { return connected; }

    // Journals the call with its flag before waiting, so order tests see the disconnect while it
    // is held; a failure throws after the wait and leaves `connected` true with no "disconnected"
    // entry.
    QCoro::Task<> disconnectVpn(bool showEvaluation) override
    {
        journal() << QStringLiteral("disconnect(%1)").arg(showEvaluation ? "true" : "false");
        if (hold) {
            // A local copy of the shared pointer keeps the completion alive across the suspension
            // even if a test resets `hold`.
            auto wait = hold;
            co_await wait->wait();
        }
        if (disconnectFails)
            throw std::runtime_error("stop failed");
        connected = false;
        journal() << QStringLiteral("disconnected");
    }

    // Emits connectedChanged, which is what the tray service turns into a new tooltip.
    void setConnected(bool value)
    {
        connected = value;
        emit connectedChanged(value);
    }

    // Who listens to the connected flag.
    int watchers() const { return receivers(SIGNAL(connectedChanged(bool))); }
};

// Registers the boost as the tray finds it: `home`, or a lookup that finds
// none yet (null), or none at all (noHomeScreen).
class ScopedHome {
public:
    // Three states: a real boost; a lookup that returns null (registered but not present yet); or
    // no registration at all. Example: homeRegistered false and noHomeScreen false gives the null
    // lookup, which the table expects to fail the service and minimise; noHomeScreen true
    // registers nothing, and the service still starts.
    explicit ScopedHome(FakeHome *home, bool noHomeScreen = false)
    {
        if (home != nullptr)
            _registration.emplace(static_cast<BoostControl *>(home));
        else if (!noHomeScreen)
            _registration.emplace(std::function<BoostControl *()>([]() -> BoostControl * { return nullptr; }));
    }

private:
    // Optional so the no-registration case holds nothing; the registration ends when the
    // ScopedHome goes out of scope.
    std::optional<ScopedRegistration<BoostControl>> _registration;
};

// Counts listener notifications, so a test can see how many close requests got through.
class CountingCloses : public WindowListener {
public:
    int count = 0;
    void onWindowClose() override { ++count; }
};

// Calls the recording base first and then journals, so "window destroyed" lands after the base has
// recorded the call.
class JournalWindow : public RecordingWindow {
public:
    void destroy() override
    {
        RecordingWindow::destroy();
        journal() << QStringLiteral("window destroyed");
    }
};

// The tray, its service and the close listener over fakes.
struct CloseBench {
    ScopedStore store{loggingStore()};
    // The temporary directory and the icon inside it are removed together with the bench.
    QTemporaryDir assets;
    // Declared after `assets` because members initialise in declaration order, so the directory
    // exists when this path is formed.
    QString icon = assets.filePath(QStringLiteral("app_icon.ico"));
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    std::shared_ptr<JournalWindow> window = std::make_shared<JournalWindow>();
    // Captures the shared pointer by value, so the window stays alive as long as any holder of
    // this function does.
    std::function<WindowFacility &()> windowRef = [w = window]() -> WindowFacility & { return *w; };
    // The icon lookup yields this single path, so removing the file leaves the manager with no
    // candidate, as in the "no icon file" case.
    TrayManager manager{tray, windowRef, [this] { return QStringList{icon}; }};
    // Declared after `manager`, which it takes by reference, so the manager is already built.
    TrayService service{manager, windowRef};
    // The answer the canned dialog gives; nullopt stands for a dialog closed without a choice.
    std::optional<ExitType> choice;
    // The lambda reads `choice` when the dialog is asked, not at construction, so tests set
    // bench.choice afterwards.
    AppWindowListener listener{service, windowRef,
                               [this]() -> QCoro::Task<std::optional<ExitType>> { return answer(choice); }};

    // Clears the journal so a previous bench's entries do not leak in, writes a non-empty icon
    // file, and starts the window visible so a hide is observable.
    CloseBench()
    {
        journal().clear();
        QFile file(icon);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("icon");
        window->visible = true;
    }

    // Static and taking the choice by value, so the result does not depend on the bench once the
    // coroutine is suspended.
    static QCoro::Task<std::optional<ExitType>> answer(std::optional<ExitType> choice) { co_return choice; }
};

TEST(CloseFlow, AnswersOfTheCloseDialog)
{
    struct Case {
        const char *name;
        std::optional<ExitType> choice;
        bool homeRegistered;
        bool connected;
        bool trayAvailable;
        bool iconPresent;
        bool createFails;
        QStringList windowCalls;
        bool trayShown;
        QString toolTip;
        QStringList lines; // each must be logged
        // Empty means no absence is checked for this case.
        QString absentLine;
        // Last and defaulted, so only the row that needs it spells it out.
        bool noHomeScreen = false;
    };
    // Logged when a hide reaches the tray; rows that fall back to a minimise list it as absent.
    const QString hidden = QStringLiteral("onWindowClose：应用已隐藏到系统托盘");
    const QString minimised = QStringLiteral("onWindowClose：系统托盘不可用，窗口已最小化");
    // Example trace, "no system tray": tray choice, trayAvailable false, so the window gets
    // "minimize", no tray is created, the minimised line is logged and the hidden line is not.
    const Case cases[] = {
        {"dialog closed",
         std::nullopt,
         true,
         false,
         true,
         true,
         false,
         {},
         false,
         {},
         {QStringLiteral("onWindowClose：exitPop result=null"), QStringLiteral("onWindowClose：取消隐藏或关闭")},
         {}},
        {"tray while connected",
         ExitType::tray,
         true,
         true,
         true,
         true,
         false,
         {QStringLiteral("hide")},
         true,
         QStringLiteral("Vrel加速器 - 正在加速"),
         {QStringLiteral("onWindowClose：exitPop result=隐藏到任务栏托盘"),
          QStringLiteral("TrayManager: 系统托盘初始化成功"), QStringLiteral("TrayService: 托盘服务初始化成功"),
          QStringLiteral("TrayManager: 应用已隐藏到托盘"), hidden},
         {}},
        {"tray while idle",
         ExitType::tray,
         true,
         false,
         true,
         true,
         false,
         {QStringLiteral("hide")},
         true,
         QStringLiteral("Vrel加速器"),
         {hidden},
         {}},
        {"no system tray",
         ExitType::tray,
         true,
         false,
         false,
         true,
         false,
         {QStringLiteral("minimize")},
         false,
         {},
         {QStringLiteral("TrayManager: 当前桌面没有系统托盘，跳过托盘初始化"), minimised},
         hidden},
        {"no icon file",
         ExitType::tray,
         true,
         false,
         true,
         false,
         false,
         {QStringLiteral("minimize")},
         false,
         {},
         {QStringLiteral("TrayManager: 无法找到任何合适的图标文件"),
          QStringLiteral("TrayManager: 无法找到合适的图标文件，跳过托盘初始化"), minimised},
         hidden},
        {"icon cannot be made",
         ExitType::tray,
         true,
         false,
         true,
         true,
         true,
         {QStringLiteral("minimize")},
         false,
         {},
         {QStringLiteral("TrayManager: 初始化失败 - no status area"), minimised},
         hidden},
        {"boost not there yet",
         ExitType::tray,
         false,
         false,
         true,
         true,
         false,
         {QStringLiteral("minimize")},
         false,
         {},
         {QStringLiteral("TrayService: 初始化失败 - BoostSession 尚未注册"), minimised},
         hidden},
        {"library without a boost",
         ExitType::tray,
         false,
         false,
         true,
         true,
         false,
         {QStringLiteral("hide")},
         true,
         QStringLiteral("Vrel加速器"),
         {QStringLiteral("TrayService: 托盘服务初始化成功"), hidden},
         {},
         true},
        {"exit",
         ExitType::exit,
         true,
         false,
         true,
         true,
         false,
         {QStringLiteral("destroy")},
         false,
         {},
         {QStringLiteral("onWindowClose：exitPop result=关闭客户端"), QStringLiteral("onWindowClose：开始处理退出应用"),
          QStringLiteral("onWindowClose：窗口销毁结束")},
         QStringLiteral("onWindowClose：VPN已连接，正在断开连接")},
        {"exit while connected",
         ExitType::exit,
         true,
         true,
         true,
         true,
         false,
         {QStringLiteral("destroy")},
         false,
         {},
         {QStringLiteral("onWindowClose：VPN已连接，正在断开连接"), QStringLiteral("onWindowClose：窗口销毁结束")},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bench per case restarts the journal, the icon file and the tray state.
        CloseBench bench;
        FakeHome home;
        home.connected = c.connected;
        // homeRegistered false with the default noHomeScreen gives the null lookup rather than no
        // registration.
        ScopedHome useHome(c.homeRegistered ? &home : nullptr, c.noHomeScreen);
        bench.choice = c.choice;
        bench.tray->available = c.trayAvailable;
        bench.tray->createFails = c.createFails;
        // Removes the only icon candidate the manager is given.
        if (!c.iconPresent)
            QFile::remove(bench.icon);
        LogCapture log;

        runSync(bench.listener.handleClose());
        EXPECT_EQ(bench.window->calls, c.windowCalls);
        EXPECT_EQ(bench.tray->created, c.trayShown);
        // Tooltip, icon and menu are only checked when a tray was actually made.
        if (c.trayShown) {
            EXPECT_EQ(bench.tray->toolTip, c.toolTip);
            EXPECT_EQ(bench.tray->iconPath, bench.icon);
            EXPECT_EQ(bench.tray->menuLabels(),
                      (QStringList{QStringLiteral("打开主窗口"), QStringLiteral("-"), QStringLiteral("退出")}));
        }
        for (const QString &line : c.lines)
            EXPECT_TRUE(log.has(line)) << line.toStdString() << "\n" << log.lines.join('\n').toStdString();
        if (!c.absentLine.isEmpty()) {
            EXPECT_FALSE(log.has(c.absentLine));
        }
        // The boost is stopped only when exit is chosen while connected, and always with false;
        // e.g. the "exit" row is not connected, so no disconnect entry is expected.
        EXPECT_EQ(journal().contains(QStringLiteral("disconnect(false)")), c.choice == ExitType::exit && c.connected);
    }
}

TEST(CloseFlow, ExitStopsTheBoostBeforeTheTrayAndTheWindowGo)
{
    // Runs the exit once through the tray menu and once through the listener's exit handler.
    for (bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "tray menu" : "close dialog");
        CloseBench bench;
        FakeHome home;
        ScopedHome useHome(&home);
        bench.choice = ExitType::tray;
        // Hiding to the tray first makes sure there is a tray for the exit to remove.
        runSync(bench.listener.handleClose());
        ASSERT_TRUE(bench.tray->created);
        home.connected = true;
        // A held completion stalls the disconnect so the test can check that nothing else is torn
        // down while it waits.
        home.hold = Completion<void>::create();
        // Cleared after the hide so only the exit's entries remain.
        journal().clear();
        LogCapture log;

        // Holds the listener's pending exit; the tray path starts its exit from the menu click, so
        // there is no handle to keep.
        std::optional<Pending<void>> exiting;
        if (fromTray)
            bench.tray->click(QStringLiteral("退出"));
        else
            exiting.emplace(AppWindowListenerTestAccess::handleExit(bench.listener));
        // While the disconnect waits, its entry must be the only one and the tray must still
        // exist.
        settle();
        EXPECT_EQ(journal(), QStringList{QStringLiteral("disconnect(false)")});
        EXPECT_TRUE(bench.tray->created);
        // Releasing the hold lets the disconnect finish, after which the tray and then the window
        // are expected to go, in that order.
        home.hold->complete();
        settle();
        EXPECT_EQ(journal(), (QStringList{QStringLiteral("disconnect(false)"), QStringLiteral("disconnected"),
                                          QStringLiteral("tray destroyed"), QStringLiteral("window destroyed")}));
        EXPECT_FALSE(bench.tray->created);
        if (fromTray) {
            EXPECT_TRUE(log.has(QStringLiteral("TrayManager: 用户选择退出应用")));
            EXPECT_TRUE(log.has(QStringLiteral("TrayService: VPN已连接，正在断开连接")));
        } else {
            EXPECT_TRUE(log.has(QStringLiteral("onWindowClose：托盘服务已销毁")));
            // The listener's exit also leaves the service uninitialised.
            EXPECT_FALSE(bench.service.isInitialized());
        }
    }
}

TEST(CloseFlow, AFailedStopStillEndsTheWindow)
{
    for (bool fromTray : {false, true}) {
        SCOPED_TRACE(fromTray ? "tray menu" : "close dialog");
        CloseBench bench;
        FakeHome home;
        home.connected = true;
        home.disconnectFails = true;
        ScopedHome useHome(&home);
        bench.choice = ExitType::tray;
        runSync(bench.listener.handleClose());
        LogCapture log;
        if (fromTray)
            runSync(TrayServiceTestAccess::handleExit(bench.service, ExitType::exit));
        else
            runSync(AppWindowListenerTestAccess::handleExit(bench.listener));
        // The disconnect throws, yet the window must still be destroyed and the failure logged
        // with the exception's message.
        EXPECT_TRUE(bench.window->calls.contains(QStringLiteral("destroy")));
        EXPECT_TRUE(log.has(fromTray ? QStringLiteral("TrayService: 退出处理失败 - stop failed")
                                     : QStringLiteral("onWindowClose：发生错误 stop failed")));
    }
}

TEST(TrayEvents, ClickTogglesDoubleClickShowsRightClickOpensTheMenu)
{
    CloseBench bench;
    FakeHome home;
    ScopedHome useHome(&home);
    bench.choice = ExitType::tray;
    // The window starts hidden to the tray, so the first click is expected to show it.
    runSync(bench.listener.handleClose());
    ASSERT_FALSE(bench.window->visible);
    bench.window->calls.clear();
    LogCapture log;

    struct Step {
        const char *event;
        QStringList calls;
        bool visibleAfter;
    };
    // A click toggles between shown and hidden; a double-click only ever shows; a right-click pops
    // up the menu and a middle-click does nothing to the window, yet every event is logged.
    const Step steps[] = {
        {"click", {QStringLiteral("show"), QStringLiteral("focus")}, true},
        {"click", {QStringLiteral("hide")}, false},
        {"double-click", {QStringLiteral("show"), QStringLiteral("focus")}, true},
        {"double-click", {QStringLiteral("show"), QStringLiteral("focus")}, true},
        {"right-click", {}, true},
        {"middle-click", {}, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.event);
        bench.window->calls.clear();
        bench.tray->fire(QString::fromLatin1(step.event));
        EXPECT_EQ(bench.window->calls, step.calls);
        EXPECT_EQ(bench.window->visible, step.visibleAfter);
        EXPECT_TRUE(log.has(QStringLiteral("TrayManager: 托盘事件 - ") + QString::fromLatin1(step.event)));
    }
    // Of the six events, only the right-click opened the menu.
    EXPECT_EQ(bench.tray->menuPopUps, 1);

    // Hiding through the window directly makes the menu item's show and focus observable.
    bench.window->hide();
    bench.window->calls.clear();
    bench.tray->click(QStringLiteral("打开主窗口"));
    EXPECT_EQ(bench.window->calls, (QStringList{QStringLiteral("show"), QStringLiteral("focus")}));
}

// Minimised, restored from the taskbar, then hidden to the tray: the window
// may still count as minimised. A click brings it into view, never hides a
// window the user cannot see.
TEST(TrayEvents, AMinimisedWindowCountsAsOutOfView)
{
    struct Case {
        const char *name;
        bool visible;
        bool minimized;
        QStringList calls;
    };
    const QStringList shown{QStringLiteral("show"), QStringLiteral("focus")};
    // Only a window that is both visible and not minimised counts as in view and gets hidden; e.g.
    // "mapped minimised" is visible but minimised, so a click shows it.
    const Case cases[] = {
        {"in view", true, false, {QStringLiteral("hide")}},
        {"mapped minimised", true, true, shown},
        {"hidden after a minimise", false, true, shown},
        {"hidden", false, false, shown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloseBench bench;
        FakeHome home;
        ScopedHome useHome(&home);
        bench.choice = ExitType::tray;
        runSync(bench.listener.handleClose());
        ASSERT_TRUE(bench.tray->created);
        bench.window->visible = c.visible;
        bench.window->minimized = c.minimized;
        bench.window->calls.clear();

        bench.tray->fire(QStringLiteral("click"));
        EXPECT_EQ(bench.window->calls, c.calls);
        // A show must also clear the minimised state, or the window would stay out of view.
        if (c.calls == shown) {
            EXPECT_TRUE(bench.window->visible);
            EXPECT_FALSE(bench.window->minimized);
        }
    }
}

TEST(TrayEvents, MenuExitRunsOnceTheMenuIsDoneWithTheClick)
{
    CloseBench bench;
    FakeHome home;
    ScopedHome useHome(&home);
    bench.choice = ExitType::tray;
    runSync(bench.listener.handleClose());
    ASSERT_TRUE(bench.tray->created);
    journal().clear();
    LogCapture log;

    // The menu item's handler only logs; the exit itself must not run while the click is still
    // being delivered, or FakeTray::destroy would see deliveringClick set.
    bench.tray->click(QStringLiteral("退出"));
    EXPECT_TRUE(log.has(QStringLiteral("TrayManager: 用户选择退出应用")));
    EXPECT_TRUE(journal().isEmpty()) << journal().join('\n').toStdString();
    // After settle the deferred exit has run; the boost is not connected, so no disconnect entries
    // come before the teardown.
    settle();
    EXPECT_EQ(journal(), (QStringList{QStringLiteral("tray destroyed"), QStringLiteral("window destroyed")}));
    EXPECT_TRUE(log.has(QStringLiteral("TrayService: 处理退出应用")));
}

TEST(TrayEvents, ToolTipFollowsTheBoostWhileHidden)
{
    CloseBench bench;
    FakeHome home;
    ScopedHome useHome(&home);
    bench.choice = ExitType::tray;
    runSync(bench.listener.handleClose());
    ASSERT_EQ(bench.tray->toolTip, QStringLiteral("Vrel加速器"));
    LogCapture log;
    // setConnected emits, and the service rewrites the tooltip from the new state.
    home.setConnected(true);
    EXPECT_EQ(bench.tray->toolTip, QStringLiteral("Vrel加速器 - 正在加速"));
    EXPECT_TRUE(log.has(QStringLiteral("TrayService: VPN状态更新 - 连接状态: true")));
    home.setConnected(false);
    EXPECT_EQ(bench.tray->toolTip, QStringLiteral("Vrel加速器"));

    // A second hide reuses the tray made by the first.
    bench.window->show();
    // A second hide while the tray exists must reuse it; a single watcher shows the service did
    // not connect connectedChanged again.
    runSync(bench.listener.handleClose());
    EXPECT_EQ(home.watchers(), 1);
    EXPECT_FALSE(bench.window->visible);
}

// A desktop whose tray comes up after the client (a panel that starts late):
// the hide without it minimises, the next hide makes the icon.
TEST(CloseFlow, ATrayThatComesLaterIsUsedAtTheNextHide)
{
    struct Case {
        const char *name;
        bool trayAvailable;
        bool createFails;
        bool iconPresent;
    };
    const Case cases[] = {
        {"no system tray yet", false, false, true},
        {"icon not made", true, true, true},
        {"no icon file yet", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloseBench bench;
        FakeHome home;
        ScopedHome useHome(&home);
        bench.choice = ExitType::tray;
        bench.tray->available = c.trayAvailable;
        bench.tray->createFails = c.createFails;
        // A spare name in the same temporary directory, so the icon can be moved aside and
        // restored.
        const QString icon = bench.icon + QStringLiteral(".saved");
        if (!c.iconPresent) {
            ASSERT_TRUE(QFile::rename(bench.icon, icon));
        }
        LogCapture log;

        // Without a usable tray the first hide minimises and the service stays uninitialised,
        // logging that no tray icon was created.
        runSync(bench.listener.handleClose());
        EXPECT_EQ(bench.window->calls, QStringList{QStringLiteral("minimize")});
        EXPECT_FALSE(bench.service.isInitialized());
        EXPECT_TRUE(log.has(QStringLiteral("TrayService: 初始化失败 - 托盘图标未创建")))
            << log.lines.join('\n').toStdString();
        EXPECT_FALSE(log.has(QStringLiteral("TrayService: 托盘服务初始化成功")));

        // Restores the tray and the icon, then shows the window again so the second hide is
        // observable.
        bench.tray->available = true;
        bench.tray->createFails = false;
        if (!c.iconPresent) {
            ASSERT_TRUE(QFile::rename(icon, bench.icon));
        }
        bench.window->show();
        bench.window->calls.clear();
        runSync(bench.listener.handleClose());
        EXPECT_EQ(bench.window->calls, QStringList{QStringLiteral("hide")});
        EXPECT_TRUE(bench.tray->created);
        EXPECT_TRUE(bench.service.isInitialized());
        // One watcher: the failed first attempt connected nothing, and the successful second one
        // connected once.
        EXPECT_EQ(home.watchers(), 1);
    }
}

// Suspends until the test completes `answer`, modelling a dialog left open.
QCoro::Task<std::optional<ExitType>> awaitAnswer(std::shared_ptr<Completion<std::optional<ExitType>>> answer)
{
    co_return co_await answer->wait();
}

// The title bar's ✕ stays clickable under the close dialog: while one close
// dialog is open, further close requests open no second one.
TEST(CloseFlow, OneCloseDialogAtATime)
{
    CloseBench bench;
    FakeHome home;
    ScopedHome useHome(&home);
    auto answer = Completion<std::optional<ExitType>>::create();
    int asked = 0;
    // A separate listener whose dialog counts how often it is asked and stays open until the test
    // answers.
    auto listener = std::make_shared<AppWindowListener>(bench.service, bench.windowRef,
                                                        [&asked, answer]() -> QCoro::Task<std::optional<ExitType>> {
                                                            ++asked;
                                                            return awaitAnswer(answer);
                                                        });
    bench.window->addListener(listener);
    // With prevention on, a close request goes to the listeners instead of closing the window.
    bench.window->setPreventClose(true);

    // The first close opens the dialog, which stays suspended on `answer`.
    bench.window->close();
    settle();
    ASSERT_EQ(asked, 1);
    // Further closes while the dialog is open must not ask again.
    bench.window->close();
    bench.window->close();
    settle();
    EXPECT_EQ(asked, 1);

    // Answering with the tray hides the window and ends the dialog.
    answer->complete(ExitType::tray);
    settle();
    EXPECT_FALSE(bench.window->visible);
    // The dialog is gone: the next close asks again.
    bench.window->show();
    bench.window->close();
    settle();
    EXPECT_EQ(asked, 2);
    // Detaches the listener, which holds references into the bench.
    bench.window->removeListener(listener);
}

TEST(CloseFlow, CloseRequestsOfTheWindowReachTheListener)
{
    auto window = std::make_shared<RecordingWindow>();
    auto listener = std::make_shared<CountingCloses>();
    window->addListener(listener);
    window->close();
    settle();
    // With prevention off the window closes normally and no listener is told.
    EXPECT_EQ(listener->count, 0); // prevention off: an ordinary close
    window->setPreventClose(true);
    // With prevention on, each request reaches the listener: two closes, a count of two.
    window->close();
    window->close();
    settle();
    EXPECT_EQ(listener->count, 2);
}

// ---- The close dialog ----

struct DialogScript {
    std::optional<int> select; // a tap on a row
    std::vector<bool> ticks;   // changes of the never-again box
    // How the dialog is dismissed; the confirm button unless a script says otherwise.
    DialogDismissArea closedBy = DialogDismissArea::confirmButton;
};

struct DialogRecord {
    int shown = 0;
    QString title;
    QString confirm;
    SyncDialogOptions options;
    // Stays -1 when the content widget carries no controller.
    int initialSelection = -1;
};

// Records what show passes in, finds the radio controller through the content widget's
// "controller" property, reads the initial selection before applying the scripted tap, replays
// each box change through neverPressed in order, and returns the scripted dismissal.
QCoro::Task<DialogDismissArea> scriptedDialog(DialogScript script, std::shared_ptr<DialogRecord> record,
                                              QString confirm, QString title, SyncDialogOptions options)
{
    ++record->shown;
    record->title = title;
    record->confirm = confirm;
    record->options = options;
    // A property with no controller gives null, and the row steps are skipped.
    auto *rows = options.contentWidget.properties.value(QStringLiteral("controller")).value<ExitRadioController *>();
    if (rows != nullptr) {
        record->initialSelection = rows->selectedIndex();
        if (script.select)
            rows->select(*script.select);
    }
    // {true, false} ticks and then unticks the box, leaving it off.
    for (bool tick : script.ticks)
        options.neverPressed(tick);
    co_return script.closedBy;
}

// The script and the shared record are copied into the runner, so the test can read the record
// after show has returned.
DesktopExitRemind::DialogRunner runnerFor(DialogScript script, std::shared_ptr<DialogRecord> record)
{
    return [script, record](QString confirm, QString title, SyncDialogOptions options) {
        return scriptedDialog(script, record, std::move(confirm), std::move(title), std::move(options));
    };
}

TEST(DesktopExitRemind, RememberedChoiceOrTheDialog)
{
    struct Case {
        const char *name;
        std::optional<bool> neverAgain; // stored flag (nullopt: never written)
        QString stored;                 // stored choice ("" : none)
        DialogScript script;
        bool dialogShown;
        int initialSelection;
        std::optional<ExitType> result;
        QString storedAfter;
        bool neverAgainAfter;
    };
    using D = DialogDismissArea;
    // Row 0 is the tray and row 1 is exit. Example, "stored choice preselected without the box":
    // flag false and "exit" stored, so the dialog shows with row 1 preselected and confirms exit.
    // "Closed by its close button after ticking" yields no result and stores no choice, yet the
    // flag is written true.
    const Case cases[] = {
        {"remembered exit", true, QStringLiteral("exit"), {}, false, -1, ExitType::exit, QStringLiteral("exit"), true},
        {"remembered tray", true, QStringLiteral("tray"), {}, false, -1, ExitType::tray, QStringLiteral("tray"), true},
        {"unknown stored text counts as tray",
         true,
         QStringLiteral("close"),
         {},
         false,
         -1,
         ExitType::tray,
         QStringLiteral("close"),
         true},
        {"first run, confirmed as shown",
         std::nullopt,
         QString(),
         {std::nullopt, {}, D::confirmButton},
         true,
         0,
         ExitType::tray,
         QStringLiteral("tray"),
         false},
        {"first run, exit picked and the box ticked",
         std::nullopt,
         QString(),
         {1, {true}, D::confirmButton},
         true,
         0,
         ExitType::exit,
         QStringLiteral("exit"),
         true},
        {"box ticked but no choice stored yet",
         true,
         QString(),
         {std::nullopt, {}, D::confirmButton},
         true,
         0,
         ExitType::tray,
         QStringLiteral("tray"),
         true},
        {"stored choice preselected without the box",
         false,
         QStringLiteral("exit"),
         {std::nullopt, {}, D::confirmButton},
         true,
         1,
         ExitType::exit,
         QStringLiteral("exit"),
         false},
        {"closed by its close button after ticking",
         std::nullopt,
         QString(),
         {1, {true}, D::closeButton},
         true,
         0,
         std::nullopt,
         QString(),
         true},
        {"ticked and unticked, then confirmed",
         false,
         QStringLiteral("tray"),
         {1, {true, false}, D::confirmButton},
         true,
         0,
         ExitType::exit,
         QStringLiteral("exit"),
         false},
        {"closed without a result", false, QString(), {0, {}, D::other}, true, 0, std::nullopt, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store per case, with only the keys the case sets written, so missing keys
        // exercise the defaults.
        ScopedStore store(loggingStore());
        if (c.neverAgain)
            runSync(SPUtils::setBool(QStringLiteral("is_showed_desktop_exit_remind"), *c.neverAgain));
        if (!c.stored.isEmpty())
            runSync(SPUtils::setString(QStringLiteral("desktop_exit_type"), c.stored));
        auto record = std::make_shared<DialogRecord>();
        LogCapture log;

        const std::optional<ExitType> result = runSync(DesktopExitRemind::show(runnerFor(c.script, record)));
        settle();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(record->shown, c.dialogShown ? 1 : 0);
        EXPECT_EQ(SPUtils::getString(QStringLiteral("desktop_exit_type")), c.storedAfter);
        EXPECT_EQ(SPUtils::getBool(QStringLiteral("is_showed_desktop_exit_remind")), c.neverAgainAfter);
        if (c.dialogShown) {
            EXPECT_EQ(record->title, QStringLiteral("点击关闭按钮后"));
            EXPECT_EQ(record->confirm, QStringLiteral("确定"));
            EXPECT_TRUE(record->options.cancelString.isEmpty());
            EXPECT_TRUE(record->options.showCloseButton);
            EXPECT_TRUE(record->options.showNeverAgain);
            // The box starts as stored, and an unwritten flag counts as off.
            EXPECT_EQ(record->options.neverAgainIsSelect, c.neverAgain.value_or(false));
            EXPECT_EQ(record->options.contentWidget.source, DesktopExitRemind::radioWidget());
            EXPECT_EQ(record->initialSelection, c.initialSelection);
        }
        // The final choice is logged once only when the dialog was shown and gave a result; a
        // remembered choice logs nothing here.
        const bool confirmed = c.dialogShown && c.result.has_value();
        EXPECT_EQ(log.count(QStringLiteral("showDesktopExitRemind 最终选择: ")), confirmed ? 1 : 0);
    }
}

TEST(DesktopExitRemind, TheNextCloseFollowsWhatWasStored)
{
    // One store for the whole test, so what the second call saves governs the third.
    ScopedStore store(memoryStore());
    auto record = std::make_shared<DialogRecord>();
    // First close: the box ticked, but the dialog closed by its close button.
    runSync(DesktopExitRemind::show(runnerFor({1, {true}, DialogDismissArea::closeButton}, record)));
    // The next close asks again (no choice was stored); "关闭客户端" confirmed.
    EXPECT_EQ(runSync(DesktopExitRemind::show(runnerFor({1, {}, DialogDismissArea::confirmButton}, record))),
              ExitType::exit);
    EXPECT_EQ(record->shown, 2);
    // From then on it exits without a dialog.
    EXPECT_EQ(runSync(DesktopExitRemind::show(runnerFor({}, record))), ExitType::exit);
    // Still two: the third close used the stored exit without showing the dialog.
    EXPECT_EQ(record->shown, 2);
}

// ---- Ending the client directly ----

TEST(AppTerminator, EndsTheRunAfterTheStopOrItsLimit)
{
    struct Case {
        const char *name;
        bool hook;
        std::optional<int> stopDoneAtMs; // nullopt: never
        bool stopFails;
        int exitAtMs;
    };
    // Each row with a stop that settles expects the end 200 ms after it does (100 → 300, 50 →
    // 250); with no engine it is 200, and the hanging stop's row expects 3200.
    const Case cases[] = {
        {"no boost engine", false, std::nullopt, false, 200},
        {"quick stop", true, 100, false, 300},
        {"failing stop", true, 50, true, 250},
        {"hanging stop", true, std::nullopt, false, 3200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        // Time only moves when the test advances the manual clock.
        ScopedClock useClock(clock);
        // The boost engine's stop, ending when `stopped` does.
        struct FakeEngine final : BoostEngine {
            std::shared_ptr<Completion<void>> stopped = Completion<void>::create();
            int stops = 0;
            QCoro::Task<> disconnectVpn() override
            {
                ++stops;
                auto done = stopped;
                co_await done->wait();
            }
        } engine;
        // A copy so the test can complete or fail the stop from outside the engine.
        auto stopped = engine.stopped;
        std::optional<ScopedRegistration<BoostEngine>> registered;
        if (c.hook)
            registered.emplace(static_cast<BoostEngine *>(&engine));
        std::vector<std::pair<qint64, int>> exits;
        // Replaces the real exit with one that records the clock time and the code; the previous
        // function is put back at the end of each case.
        auto previousExit = AppTerminator::setExitFunction(
            [&exits, &clock](int code) { exits.emplace_back(clock.monotonicMs(), code); });
        const qint64 start = clock.monotonicMs();

        // Starts the termination and holds its pending task.
        Pending<void> ending(AppTerminator::terminateApp());
        if (c.stopDoneAtMs) {
            clock.advance(std::chrono::milliseconds(*c.stopDoneAtMs));
            if (c.stopFails)
                stopped->fail(std::make_exception_ptr(std::runtime_error("stop failed")));
            else
                stopped->complete();
        }
        // Advances to 1 ms before the expected end; e.g. quick stop after 100 ms elapsed: 300 -
        // 100 - 1 = 199 ms, so at 299 ms nothing has exited and the next 1 ms must trigger it.
        clock.advance(std::chrono::milliseconds(c.exitAtMs - (clock.monotonicMs() - start) - 1));
        EXPECT_TRUE(exits.empty());
        clock.advance(1ms);
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0].first - start, c.exitAtMs);
        // The exit code is 0 even when the stop failed or hung.
        EXPECT_EQ(exits[0].second, 0);
        EXPECT_TRUE(ending.done());
        // With an engine registered its stop is called exactly once; without one, never.
        EXPECT_EQ(engine.stops, c.hook ? 1 : 0);

        AppTerminator::setExitFunction(std::move(previousExit));
    }
}

} // namespace

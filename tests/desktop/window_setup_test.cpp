/*
 * Tests the desktop window setup: a recording window and a fake display list check the order and
 * values of the window calls that size, place and show the window, and real Qt Quick windows check
 * that close requests are intercepted, that the custom frame's title bar reaches the window, and
 * that the icon is given only after a drawn frame. Each setup test builds a DesktopWindowSetup
 * from a display source, a getter for the window facility and an optional listener getter, then
 * drives it with runSync and lets queued work finish with settle. The title bar's verbs are
 * reached through the dependency registry, so tests that use them register a window first.
 */
#include "desktop_support.h"

#include "core/dependency_registry.h"
#include "desktop/desktop_window_setup.h"
#include "desktop/display_source.h"
#include "desktop/file_icon_engine.h"
#include "desktop/window_controller.h"
#include "engine/engine_project.h"
#include "host_window.h"
#include "support/seam_fakes.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// The title bar's verbs (QML's singleton).
DesktopWindow &titleBar()
{
    return DependencyRegistry::instance().required<DesktopWindow>();
}

// When no full size is given, the invalid default QSize makes the display's full size equal to its
// work area size.
DisplayInfo display(const char *name, QRect work, QSize full = {})
{
    DisplayInfo info;
    info.name = QString::fromLatin1(name);
    info.size = full.isValid() ? full : work.size();
    info.visiblePosition = work.topLeft();
    info.visibleSize = work.size();
    return info;
}

// Only cursorPosition throws when fails is set, so a failed query shows up as soon as the setup
// asks where the cursor is.
class FakeDisplays : public DisplaySource {
public:
    QPoint cursor;
    DisplayInfo primary;
    std::vector<DisplayInfo> displays;
    bool fails = false;

    QPoint cursorPosition() override
    {
        if (fails)
            throw std::runtime_error("display query failed");
        return cursor;
    }
    DisplayInfo primaryDisplay() override { return primary; }
    std::vector<DisplayInfo> allDisplays() override { return displays; }
};

struct GeometryCase {
    const char *name;
    QPoint cursor;
    std::vector<DisplayInfo> displays;
    // The primary display is copied out of displays by this index, so it always equals one of the
    // listed displays.
    size_t primary; // index into displays
    // Expected size passed to the window, which is also expected as the maximum size.
    QSize size;
    QSize minimum;
    QPoint position;
    // Size expected after resizing to WindowGeometry::kFirstFrameSize on the same displays.
    QSize afterFirstFrame;
};

// The expected values fit a 375x812 design size and a 370x807 minimum, each cut to the chosen work
// area and centred in it with the half pixel dropped: on the 1920x1040 area x is (1920-375)/2 =
// 772 and y is (1040-812)/2 = 114; on the 1366x728 area the height becomes 728, x is (1366-375)/2
// = 495 and y is 0.
std::vector<GeometryCase> geometryCases()
{
    const DisplayInfo laptop = display("laptop", QRect(0, 0, 1366, 728), QSize(1366, 768));
    const DisplayInfo large = display("large", QRect(0, 0, 1920, 1040), QSize(1920, 1080));
    const DisplayInfo right = display("right", QRect(1920, 0, 1366, 728), QSize(1366, 768));
    const DisplayInfo tiny = display("tiny", QRect(0, 0, 360, 640));
    DisplayInfo unplaced = display("unplaced", QRect(0, 0, 300, 500));
    // Without a visible position this display cannot be matched to the cursor, so the case that
    // lists it falls through to the primary.
    unplaced.visiblePosition.reset();
    DisplayInfo noWorkArea = display("no work area", QRect(0, 0, 1600, 700));
    // Without a visible size the setup uses the full size, 1600x700, giving x = (1600-375)/2 =
    // 612.
    noWorkArea.visibleSize.reset();
    const DisplayInfo below = display("below", QRect(0, 1040, 1366, 728), QSize(1366, 768));
    return {
        {"small work area", {10, 10}, {laptop}, 0, {375, 728}, {370, 728}, {495, 0}, {374, 728}},
        {"large work area", {10, 10}, {large}, 0, {375, 812}, {370, 807}, {772, 114}, {374, 811}},
        {"smaller than the design on both sides", {5, 5}, {tiny}, 0, {360, 640}, {360, 640}, {0, 0}, {360, 640}},
        {"cursor on the second display", {2000, 300}, {large, right}, 0, {375, 728}, {370, 728}, {2415, 0}, {374, 728}},
        {"cursor on the primary of two", {100, 300}, {large, right}, 0, {375, 812}, {370, 807}, {772, 114}, {374, 811}},
        {"cursor on a display that is not the primary",
         {100, 300},
         {large, right},
         1,
         {375, 812},
         {370, 807},
         {772, 114},
         {374, 811}},
        {"cursor exactly on the right edge",
         {1920, 5},
         {large, right},
         0,
         {375, 728},
         {370, 728},
         {2415, 0},
         {374, 728}},
        {"cursor exactly on the bottom edge",
         {100, 1040},
         {large, below},
         0,
         {375, 728},
         {370, 728},
         {495, 1040},
         {374, 728}},
        {"cursor on no display: the primary",
         {-50, -50},
         {laptop, large},
         1,
         {375, 812},
         {370, 807},
         {772, 114},
         {374, 811}},
        {"display without a position passed over",
         {10, 10},
         {unplaced, right},
         1,
         {375, 728},
         {370, 728},
         {2415, 0},
         {374, 728}},
        {"work area unknown: full size", {10, 10}, {noWorkArea}, 0, {375, 700}, {370, 700}, {612, 0}, {374, 700}},
    };
}

// For each case the window must see exactly this sequence, in this order, and must refuse closes
// afterwards. The cursor-on-edge cases show that a display covers its left and top edge but not
// its right and bottom one: x = 1920 lands on the display that starts there, giving 1920 + 495 =
// 2415. The cursor picks the display even when another one is primary, and a cursor on no display
// falls back to the primary.
TEST(DesktopWindowSetup, SizeLimitsAndPositionFollowTheDisplayUnderTheCursor)
{
    for (const GeometryCase &c : geometryCases()) {
        SCOPED_TRACE(c.name);
        auto displays = std::make_shared<FakeDisplays>();
        displays->cursor = c.cursor;
        displays->primary = c.displays[c.primary];
        displays->displays = c.displays;
        auto window = std::make_shared<RecordingWindow>();
        DesktopWindowSetup setup(
            displays, [window]() -> WindowFacility & { return *window; }, nullptr);

        runSync(setup.setUpDesktopWindowSetting());
        settle();
        const QStringList expected{
            QStringLiteral("titleBarHidden"),
            QStringLiteral("size %1x%2").arg(c.size.width()).arg(c.size.height()),
            QStringLiteral("position %1,%2").arg(c.position.x()).arg(c.position.y()),
            QStringLiteral("minimum %1x%2").arg(c.minimum.width()).arg(c.minimum.height()),
            QStringLiteral("maximum %1x%2").arg(c.size.width()).arg(c.size.height()),
            QStringLiteral("taskbar"),
            QStringLiteral("title Vrel加速器"),
            QStringLiteral("icon"),
            QStringLiteral("show"),
            QStringLiteral("focus"),
        };
        EXPECT_EQ(window->calls, expected);
        EXPECT_TRUE(window->isPreventClose());

        // Clearing the record leaves only the calls made by the resize. Its expected height
        // matches the work-area cut of the first setup: 811 on the large area but 728 on the
        // 728-high one.
        window->calls.clear();
        runSync(setup.resizeDesktopWindow(WindowGeometry::kFirstFrameSize));
        EXPECT_EQ(
            window->calls,
            QStringList{QStringLiteral("size %1x%2").arg(c.afterFirstFrame.width()).arg(c.afterFirstFrame.height())});
    }
}

// A throwing display source must not stop the setup: the wanted size comes back unchanged, the
// error text is logged, and the full design size and minimum are used.
TEST(DesktopWindowSetup, FailedDisplayQueryKeepsTheWantedSize)
{
    auto displays = std::make_shared<FakeDisplays>();
    displays->fails = true;
    auto window = std::make_shared<RecordingWindow>();
    DesktopWindowSetup setup(
        displays, [window]() -> WindowFacility & { return *window; }, nullptr);
    // The capture has to exist before the query so that the logged failure is recorded.
    LogCapture log;
    EXPECT_EQ(runSync(setup.resolveDesktopWindowSize(QSize(375, 812))), QSize(375, 812));
    EXPECT_TRUE(log.has(QStringLiteral("读取 Windows 工作区失败: display query failed")));

    runSync(setup.setUpDesktopWindowSetting());
    settle();
    EXPECT_TRUE(window->calls.contains(QStringLiteral("size 375x812")));
    EXPECT_TRUE(window->calls.contains(QStringLiteral("maximum 375x812")));
    EXPECT_TRUE(window->calls.contains(QStringLiteral("minimum 370x807")));
    EXPECT_TRUE(window->isPreventClose());
}

// The window starts full screen, maximised and minimised at once, and each of those states is left
// before the first size is set, so the size applies to a normal window.
TEST(DesktopWindowSetup, LeavesFullScreenMaximisedAndMinimisedStatesFirst)
{
    auto displays = std::make_shared<FakeDisplays>();
    displays->primary = display("large", QRect(0, 0, 1920, 1040));
    displays->displays = {displays->primary};
    auto window = std::make_shared<RecordingWindow>();
    window->fullScreen = window->maximized = window->minimized = true;
    DesktopWindowSetup setup(
        displays, [window]() -> WindowFacility & { return *window; }, nullptr);
    runSync(setup.runWindowSequence(QSize(375, 812), QSize(370, 807), QSize(375, 812)));
    ASSERT_GE(window->calls.size(), 5);
    EXPECT_EQ(window->calls.mid(0, 5),
              (QStringList{QStringLiteral("titleBarHidden"), QStringLiteral("leaveFullScreen"),
                           QStringLiteral("unmaximize"), QStringLiteral("restore"), QStringLiteral("size 375x812")}));
}

// Counts close notifications, so the tests can tell refused closes from real ones.
class CountingListener : public WindowListener {
public:
    int closes = 0;
    void onWindowClose() override { ++closes; }
};

// The real window: frameless once set up, and a close request (the system's
// or our own button's) reaches the listener while the window stays open.
TEST(QuickWindowFacility, ClosingIsInterceptedUntilDestroyed)
{
    // The window must be exposed before the facility is attached so that flags, size and title are
    // checked on a window that is really shown.
    QQuickWindow window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto facility = std::make_shared<QuickWindowFacility>();
    facility->attach(&window);
    auto listener = std::make_shared<CountingListener>();
    auto displays = std::make_shared<FakeDisplays>();
    displays->primary = display("large", QRect(0, 0, 1920, 1040));
    displays->displays = {displays->primary};
    DesktopWindowSetup setup(
        displays, [facility]() -> WindowFacility & { return *facility; },
        [listener]() -> std::shared_ptr<WindowListener> { return listener; });
    runSync(setup.setUpDesktopWindowSetting());
    settle();

    EXPECT_TRUE(window.flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(375, 812));
    EXPECT_EQ(window.maximumSize(), QSize(375, 812));
    EXPECT_EQ(window.minimumSize(), QSize(370, 807));
    EXPECT_EQ(window.title(), QStringLiteral("Vrel加速器"));
    ASSERT_FALSE(window.icon().isNull());
    EXPECT_FALSE(window.icon().pixmap(QSize(32, 32)).isNull());

    // close() returning false and the window staying visible show that the request was refused and
    // only reported to the listener.
    EXPECT_FALSE(window.close());
    settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(listener->closes, 1);

    // The title bar's close button makes the same request.
    DesktopWindow &controls = titleBar();
    // The title bar finds the window facility through the registry, so it is registered here for
    // the button's close request; resetting it at the end removes the registration before the
    // facility goes away.
    auto previous = std::make_unique<ScopedRegistration<WindowFacility>>(facility);
    controls.requestClose();
    settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(listener->closes, 2);

    // destroy closes the window for real and, as the unchanged count shows, does not report to the
    // listener.
    facility->destroy();
    settle();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(listener->closes, 2);
    previous.reset();
}

// The first call minimises; the second sees the minimised window and restores it instead of
// minimising again.
TEST(DesktopWindow, MinimiseButtonRestoresAMinimisedWindow)
{
    auto window = std::make_shared<RecordingWindow>();
    ScopedWindow use(window);
    titleBar().minimizeOrRestore();
    titleBar().minimizeOrRestore();
    titleBar().startDragging();
    EXPECT_EQ(window->calls,
              (QStringList{QStringLiteral("minimize"), QStringLiteral("restore"), QStringLiteral("drag")}));
}

TEST(CustomWindowFrame, TitleBarAboveTheAppAndItsButtonsWork)
{
    auto window = std::make_shared<RecordingWindow>();
    window->setPreventClose(true);
    ScopedWindow use(window);
    // The controller is removed first so that its presence afterwards shows the frame registered
    // one itself.
    DependencyRegistry::instance().remove<WindowController>();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vrel\n"
                      "CustomWindowFrame { width: 375; height: 812\n"
                      "  Rectangle { objectName: \"app\"; anchors.fill: parent; color: \"#111111\" } }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *frame = qobject_cast<QQuickItem *>(object.get());
    QQuickWindow view;
    view.resize(375, 812);
    frame->setParentItem(view.contentItem());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    EXPECT_TRUE(DependencyRegistry::instance().isRegistered<WindowController>());
    auto *app = frame->findChild<QQuickItem *>(QStringLiteral("app"));
    ASSERT_NE(app, nullptr);
    // The title bar is 40 pixels high: the app content starts at y = 40 and loses that much
    // height.
    EXPECT_EQ(app->mapToScene(QPointF(0, 0)), QPointF(0, 40));
    EXPECT_EQ(app->height(), 812 - 40);

    auto *minimize = frame->findChild<QQuickItem *>(QStringLiteral("minimizeButton"));
    auto *close = frame->findChild<QQuickItem *>(QStringLiteral("closeButton"));
    ASSERT_NE(minimize, nullptr);
    ASSERT_NE(close, nullptr);
    // The two buttons are 46 pixels wide each at the right end of the bar, minimise at 375 - 92 =
    // 283 and close at 375 - 46 = 329.
    EXPECT_EQ(minimize->mapToScene(QPointF(0, 0)), QPointF(375 - 92, 0));
    EXPECT_EQ(close->mapToScene(QPointF(0, 0)), QPointF(375 - 46, 0));

    // The clicks hit the centres of the close button (375 - 23) and the minimise button (375 -
    // 69), then a press on the empty bar, which should start a drag.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(375 - 23, 20));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(375 - 69, 20));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 20));
    // The app below the bar does not drag the window.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 300));
    EXPECT_EQ(window->calls,
              (QStringList{QStringLiteral("close"), QStringLiteral("minimize"), QStringLiteral("drag")}));
}

} // namespace

namespace {

// The program's window keeps itself and its engine when a close is refused,
// and takes both down on a close that nobody refuses.
TEST(HostWindow, ARefusedCloseKeepsTheWindow)
{
    QTemporaryDir empty;
    HostWindow window(vrel::engine::EngineProject(empty.path()));
    // Create returns false because the empty temporary folder holds no library, yet the window can
    // still be shown and tested.
    EXPECT_FALSE(window.Create(QStringLiteral("Vrel加速器"), QPoint(0, 0), QSize(400, 300))); // no library here
    window.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto facility = std::make_shared<QuickWindowFacility>();
    facility->attach(&window);
    // With closes prevented, close() is refused and the window stays visible until destroy takes
    // it down.
    facility->setPreventClose(true);
    EXPECT_FALSE(window.close());
    settle();
    EXPECT_TRUE(window.isVisible());

    facility->destroy();
    settle();
    EXPECT_FALSE(window.isVisible());
}

// The window's icon is read when it is first drawn or measured, and the
// window gets it once it has drawn its next frame.
TEST(WindowIcon, ReadWhenFirstUsedAndGivenToTheWindowAfterItsFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.png"));
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path));

    // The QIcon takes ownership of the engine, so the raw pointer is only used for the checks
    // below.
    auto *engine = new FileIconEngine(path);
    QIcon icon(engine);
    EXPECT_FALSE(engine->isLoaded());
    // The clone is made before anything is read, so it must read the file on its own when it is
    // asked for sizes.
    std::unique_ptr<QIconEngine> copy(engine->clone());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(48, 48)});
    EXPECT_TRUE(engine->isLoaded());
    // The 48x48 picture scaled to 16x16 still reads red at its centre.
    EXPECT_EQ(icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(copy->availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>{QSize(48, 48)});
    // A missing file gives an icon with no sizes rather than a failure.
    EXPECT_TRUE(QIcon(new FileIconEngine(dir.filePath(QStringLiteral("missing.png")))).availableSizes().isEmpty());

    HeldFrames frames;
    // Frames are held until drawn() is called, so the icon handed over by setIcon stays pending
    // until then.
    ScopedRegistration<FrameSchedule> drawing{&frames};
    QQuickWindow window;
    QuickWindowFacility facility;
    facility.attach(&window);
    facility.setIcon(icon);
    EXPECT_TRUE(window.icon().isNull());
    frames.drawn();
    EXPECT_EQ(window.icon().availableSizes(), QList<QSize>{QSize(48, 48)});
    // A window gone before its frame is left alone.
    {
        QQuickWindow gone;
        QuickWindowFacility other;
        other.attach(&gone);
        other.setIcon(icon);
    }
    // This drawn frame comes after the second window is destroyed, and must not reach the facility
    // of the window that is gone.
    frames.drawn();
}

} // namespace

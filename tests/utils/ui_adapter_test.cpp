/*
 * Tests the UIAdapter singleton's screen-based scaling: the width, height, font and dialog-width
 * factors over a table of screen sizes, the guards that hand back a number unscaled, the inset
 * helpers, the deferred initialisation that waits for a usable view, and QML bindings that follow
 * window resizes. Tests that change the shared instance's screen size do so through ScopedScreen,
 * so the next test sees the earlier size again. Tests that attach a window detach it with
 * attach(nullptr) before the window is destroyed.
 */
#include "utils/ui_adapter.h"
#include "utils_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>

void qml_register_types_Vrel();

namespace {

// Sets the shared adapter's screen size for its own lifetime and puts back the width and height
// read at construction, so each table row and each later test starts from the earlier size, not
// the last row's.
class ScopedScreen {
public:
    explicit ScopedScreen(QSizeF size)
        : _previous(UIAdapter::instance().screenWidth(), UIAdapter::instance().screenHeight())
    {
        UIAdapter::instance().setScreenSize(size);
    }
    ~ScopedScreen() { UIAdapter::instance().setScreenSize(_previous); }

private:
    QSizeF _previous;
};

TEST(UIAdapter, FactorTable)
{
    struct Case {
        QSizeF screen;
        double w100;
        double h100;
        double sp14;
        double dialog220;
        double dialog240;
        bool large;
    };
    // The rows as the expectations state them. At 375x812 every factor is 1. At 374x811 width and
    // height scale by 374/375 and 811/812, while sp14 stays 14. At 375x600 the expected height
    // factor is 700/812, not 600/812. 700x700 is the only large-screen row: sp14 becomes 15.4 (14
    // × 1.1) and the dialog widths start from 200 and 240/1.1 instead of 320. At 699x900 the
    // screen is not large.
    const Case cases[] = {
        {{375, 812}, 100, 100, 14, 320, 320, false},
        {{374, 811}, 100 * 374 / 375.0, 100 * 811 / 812.0, 14, 320 * 374 / 375.0, 320 * 374 / 375.0, false},
        {{375, 600}, 100, 100 * 700 / 812.0, 14, 320, 320, false},
        {{700, 700}, 100 * 700 / 375.0, 100 * 700 / 812.0, 15.4, 200 * 700 / 375.0, (240 / 1.1) * 700 / 375.0, true},
        {{699, 900}, 100 * 699 / 375.0, 100 * 900 / 812.0, 14, 320 * 699 / 375.0, 320 * 699 / 375.0, false},
    };
    const UIAdapter &a = UIAdapter::instance();
    for (const Case &c : cases) {
        ScopedScreen screen(c.screen);
        const std::string name = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height());
        EXPECT_NEAR(a.setWidth(100), c.w100, 1e-9) << name;
        EXPECT_NEAR(a.setHeight(100), c.h100, 1e-9) << name;
        EXPECT_NEAR(a.accSp(14), c.sp14, 1e-9) << name;
        EXPECT_NEAR(a.dialogWidth(220), c.dialog220, 1e-9) << name;
        EXPECT_NEAR(a.dialogWidth(240), c.dialog240, 1e-9) << name;
        EXPECT_EQ(a.isLargeScreen(), c.large) << name;
    }
    // accW and accH at 374x811 are checked against rounded numbers with a looser tolerance: 100 ×
    // 374/375 ≈ 99.73 and 100 × 811/812 ≈ 99.88.
    ScopedScreen small({374, 811});
    EXPECT_NEAR(a.accW(100), 99.73, 0.005);
    EXPECT_NEAR(a.accH(100), 99.88, 0.005);
}

// A local adapter at 750x812 has a width factor of 750/375 = 2, so accW(10) is 20. Zero, negative
// and NaN inputs come back as given and write no log line. At 0x0 there is no view size, so
// accW(10) returns 10 unchanged and writes exactly one line tagged UIAdapterSizeExtension.
TEST(UIAdapter, GuardedConversionsGiveTheNumberUnscaled)
{
    LogCapture log;
    ScopedStore store(memoryStore());
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    UIAdapter adapter(nullptr);
    adapter.setScreenSize({750, 812});
    EXPECT_EQ(adapter.accW(-5), -5);
    EXPECT_EQ(adapter.accW(0), 0);
    EXPECT_EQ(adapter.accH(-1), -1);
    EXPECT_TRUE(std::isnan(adapter.accW(std::nan(""))));
    EXPECT_EQ(adapter.accW(10), 20);
    EXPECT_TRUE(log.lines.isEmpty());
    adapter.setScreenSize({0, 0});
    EXPECT_EQ(adapter.accW(10), 10); // no view size yet: the number, and an information line
    EXPECT_EQ(log.count(QStringLiteral("UIAdapterSizeExtension==>")), 1);
}

// With width factor 2, the first and third EdgeInsets fields are the scaled horizontal ones:
// horizontal(5) gives {10,0,10,0}, and edge(1,2,3,4) gives {2,2,6,4}. The vertical fields stay
// unscaled. The static NoLarge helpers take no adapter, and the values they are not given come out
// as fixed 16 or 12.
TEST(UIAdapter, InsetHelpers)
{
    UIAdapter adapter(nullptr);
    adapter.setScreenSize({750, 812});
    EXPECT_EQ(adapter.all(10), (EdgeInsets{20, 10, 20, 10}));
    EXPECT_EQ(adapter.only(1, 0, 0, 4), (EdgeInsets{2, 0, 0, 4}));
    EXPECT_EQ(adapter.horizontal(5), (EdgeInsets{10, 0, 10, 0}));
    EXPECT_EQ(adapter.vertical(5), (EdgeInsets{0, 5, 0, 5}));
    EXPECT_EQ(adapter.horizontalAndVertical(5, 6), (EdgeInsets{10, 6, 10, 6}));
    EXPECT_EQ(adapter.edge(1, 2, 3, 4), (EdgeInsets{2, 2, 6, 4}));
    EXPECT_EQ(UIAdapter::allNoLarge(), (EdgeInsets{16, 16, 16, 16}));
    EXPECT_EQ(UIAdapter::horizontalNoLarge(), (EdgeInsets{12, 0, 12, 0}));
    EXPECT_EQ(UIAdapter::edgeNoLarge(3, 4), (EdgeInsets{16, 3, 16, 4}));
    EXPECT_EQ(UIAdapter::onlyNoLarge(3), (EdgeInsets{16, 3, 16, 0}));
}

// With a window only 99 pixels wide, init() leaves the adapter uninitialised and queues one retry
// through the frame callback passed to attach; a second init() adds no second retry. After the
// window is resized to 375x812, running the queued callback completes initialisation and records
// that size. The test skips when the singleton was already initialised earlier in the process,
// because that state cannot be reset.
TEST(UIAdapter, InitWaitsForAViewOfAtLeastOneHundredPixels)
{
    UIAdapter &adapter = UIAdapter::instance();
    if (adapter.isInitialized())
        GTEST_SKIP() << "initialised earlier in this process";
    std::vector<std::function<void()>> frames;
    QQuickWindow window;
    window.resize(99, 812);
    adapter.attach(&window, [&frames](std::function<void()> cb) { frames.push_back(std::move(cb)); });
    adapter.init();
    adapter.init(); // one retry queued, not two
    EXPECT_FALSE(adapter.isInitialized());
    ASSERT_EQ(frames.size(), 1u);
    window.resize(375, 812);
    frames.front()();
    EXPECT_TRUE(adapter.isInitialized());
    EXPECT_EQ(adapter.measuredSize(), QSizeF(375, 812));
    adapter.attach(nullptr);
}

// Registers the Vrel QML module, attaches the singleton to a window and builds an item whose size
// is bound to Adapt.w(100) and Adapt.sp(14). Resizing to 750 wide updates screenWidth and
// re-evaluates the width binding to 200. At 750x750 the height binding becomes 15.4, the
// large-screen font size from the factor table.
TEST(UIAdapter, FollowsTheWindowAndQmlBindingsFollowResizes)
{
    qml_register_types_Vrel();
    QQuickWindow window;
    window.resize(375, 812);
    UIAdapter::instance().attach(&window);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vrel\nItem { width: Adapt.w(100); height: Adapt.sp(14) }", QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_DOUBLE_EQ(item->property("width").toDouble(), 100);
    window.resize(750, 812);
    EXPECT_DOUBLE_EQ(UIAdapter::instance().screenWidth(), 750);
    EXPECT_DOUBLE_EQ(item->property("width").toDouble(), 200);
    window.resize(750, 750);
    EXPECT_NEAR(item->property("height").toDouble(), 15.4, 1e-9);
    UIAdapter::instance().attach(nullptr);
}

} // namespace

/*
 * Tests the app root rendered offscreen by grabbing the window and sampling pixels against
 * expected colours, and also checks the navigator's observer order, the app font, and how the two
 * image providers parse ids and render pictures. RootViewTest builds the root over a manual clock,
 * an in-memory store and the loopback service. Its members start in declaration order, so the
 * clock, store, hooks and service exist before RootWindow is built from them. Hooks are set before
 * build(), the clock only moves through advance(), and pump() lets queued work run.
 */
#include "loopback_service.h"
#include "my_app.h"
#include "pages/main/main_controller.h"
#include "pages/main/route_aware_widget.h"
#include "pages/main/tinted_svg_provider.h"
#include "pages_support.h"
#include "root_window.h"
#include "routes/route_host.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "utils/ui_adapter.h"
#include "vrel_async/cancel_token.h"
#include "widgets/chrome/app_font.h"
#include "widgets/chrome/built_in_picture_provider.h"

#include <QGuiApplication>

#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

void qml_register_types_Vrel();

using namespace std::chrono_literals;
using vrel::async::CancelToken;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// Depth-first, pre-order search: the item itself is returned if it casts to T, otherwise the first
// match in child order, or nullptr when no item in the subtree matches.
template<typename T>
T *findItem(QQuickItem *item)
{
    if (auto *found = qobject_cast<T *>(item))
        return found;
    for (QQuickItem *child : item->childItems()) {
        if (T *found = findItem<T>(child))
            return found;
    }
    return nullptr;
}

// Compares RGB only and ignores alpha, with a tolerance of 8 per channel to absorb antialiasing:
// 0xFF181818 is near 0xFF111111 (each difference 7), but 0xFF1A1111 is not (red differs by 9).
bool near(QRgb pixel, QRgb expected)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= 8 && std::abs(qGreen(pixel) - qGreen(expected)) <= 8 &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= 8;
}

// QRect's right() and bottom() are inclusive, so QRect(0, 760, 125, 50) scans x 0..124 and y
// 760..809. Only fully opaque pixels are counted, so blended edges of a shape never count.
int countNear(const QImage &image, QRect area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixel(x, y), colour) && qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
    }
    return n;
}

// The app root in its offscreen window (RootWindow).
class RootViewTest : public ::testing::Test {
protected:
    // Reads the hooks, so every hook a test needs must be set before this call.
    void build() { app.build(); }

    QImage shot() { return window.grabWindow(); }

    WarningCapture warnings;
    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    ScopedSequence sequence;
    RootReset reset;
    ShellParts hooks;
    LoopbackService service; // the home screen's bootstrap on "/main"
    // Constructed from hooks and service, which are declared above it and are therefore already
    // initialised.
    RootWindow app{hooks, service};
    // These references point into app, so they must stay declared after it.
    QQmlEngine &engine = app.engine;
    QQuickWindow &window = app.window;
    std::unique_ptr<QQuickItem> &root = app.root;
};

TEST_F(RootViewTest, SplashThenShellRender)
{
    // The start-up configuration never answers: the splash stays until the
    // 3 s limit.
    hooks->getStartupConfig = [](CancelToken token) -> QCoro::Task<bool> {
        // Suspends until the token is cancelled, so the configuration only ends when the start-up
        // limit cancels it.
        co_await token.whenCancelled();
        co_return false;
    };
    build();
    // No clock time has passed yet, so the splash is still the only route.
    EXPECT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::splash});

    const QRgb page = 0xFF111111;
    const QImage splash = shot();
    ASSERT_EQ(splash.size(), QSize(375, 812));
    // The page starts below the window's own title bar.
    RouteHost *host = findItem<RouteHost>(window.contentItem());
    ASSERT_NE(host, nullptr);
    // Sampled rows are offsets from this scene y, so the checks hold whatever height the title bar
    // has.
    const int top = qRound(host->mapToScene(QPointF(0, 0)).y());
    EXPECT_TRUE(near(splash.pixel(5, top + 5), page));
    EXPECT_TRUE(near(splash.pixel(370, 800), page));
    // The icon: 88×88, its top 282 below the top of the page, centred.
    EXPECT_TRUE(near(splash.pixel(160, top + 330), 0xFF30D876)) << std::hex << splash.pixel(160, top + 330);
    // With the icon centred in a width of 375 it covers x 143..231 and rows top+282..top+369, so
    // 278 and 374 fall just above and below it, 139 and 235 just outside its sides, and 145 and
    // 229 just inside.
    EXPECT_TRUE(near(splash.pixel(187, top + 278), page));
    EXPECT_TRUE(near(splash.pixel(187, top + 374), page));
    EXPECT_TRUE(near(splash.pixel(139, top + 330), page));
    EXPECT_TRUE(near(splash.pixel(235, top + 330), page));
    EXPECT_TRUE(near(splash.pixel(145, top + 330), 0xFF30D876));
    EXPECT_TRUE(near(splash.pixel(229, top + 330), 0xFF30D876));

    // Exactly the 3 s limit, which cancels the pending configuration; pump() then lets the splash
    // hand over to the shell.
    clock.advance(3s);
    pump();
    ASSERT_EQ(Navigator::instance().routeNames(), QStringList{RouteNames::main});
    const QImage shell = shot();
    EXPECT_TRUE(near(shell.pixel(5, top + 5), page));
    EXPECT_TRUE(near(shell.pixel(160, top + 330), page)) << "the splash is gone";
    // The bar: its top rule, the selected home tab in green, the others light.
    EXPECT_TRUE(near(shell.pixel(5, 812 - 56), 0xFF202221)) << std::hex << shell.pixel(5, 812 - 56);
    // Each tab is 375 / 3 = 125 pixels wide, so this box is the home tab's area and the next box
    // covers the two other tabs.
    EXPECT_GT(countNear(shell, QRect(0, 760, 125, 50), 0xFF30D876), 20);
    EXPECT_EQ(countNear(shell, QRect(125, 760, 250, 50), 0xFF30D876), 0);
    EXPECT_GT(countNear(shell, QRect(125, 760, 125, 50), 0xFFF1F4F2), 20);
    // Any Qt warning outside the expected set fails the test.
    EXPECT_EQ(WarningCapture::unexpected(), QStringList{});
}

TEST_F(RootViewTest, TabsKeepTheirPagesAndBuildLazily)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile probe(dir.filePath(QStringLiteral("Probe.qml")));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    // A minimal page that can be found by objectName and can keep a value, so the test can tell a
    // kept instance from a rebuilt one.
    probe.write("import QtQuick\nRectangle { objectName: \"probe\"; property int value: 0; color: \"#FF111111\" }\n");
    probe.close();
    const QUrl probeUrl = QUrl::fromLocalFile(probe.fileName());
    // The probe becomes the content of tab 2.
    hooks->profileTab = [probeUrl] { return TabContent{probeUrl, {}}; };
    int homeViews = 0;
    hooks->homePageVisible = [&homeViews] { ++homeViews; };

    // The route is set to main before build(), so the test never waits on the splash.
    jump2Page(RouteNames::main);
    build();
    auto *main = DependencyRegistry::instance().find<MainController>();
    ASSERT_NE(main, nullptr);
    // The home tab reports its page view once, after its first frame.
    EXPECT_TRUE(waitUntil([&] { return homeViews == 1; }, 2000));

    // Returns null until tab 2 has been built.
    auto findProbe = [this] { return root->findChild<QObject *>(QStringLiteral("probe")); };
    auto emptyTabs = [this] {
        QList<int> tabs;
        for (QObject *o : root->findChildren<QObject *>(QStringLiteral("emptyTab")))
            tabs.append(o->property("tabIndex").toInt());
        // Sorted, so the result does not depend on the order findChildren returns.
        std::sort(tabs.begin(), tabs.end());
        return tabs;
    };
    EXPECT_EQ(findProbe(), nullptr);
    // Only tab 0's placeholder exists, so neither the store tab nor the profile tab has been built
    // yet.
    EXPECT_EQ(emptyTabs(), QList<int>{0});

    main->tabTapped(2);
    pump();
    QObject *page = findProbe();
    ASSERT_NE(page, nullptr);
    // Marks this instance, so a rebuilt page would show a value of 0.
    page->setProperty("value", 42);

    main->tabTapped(0);
    pump();
    main->tabTapped(2);
    pump();
    // The same pointer and the same value mean the page survived the switch away and back.
    EXPECT_EQ(findProbe(), page);
    EXPECT_EQ(page->property("value").toInt(), 42);
    // The store tab was never selected: never built.
    EXPECT_EQ(emptyTabs(), QList<int>{0});
    // The one view from the first frame, and one from the switch back home.
    EXPECT_EQ(homeViews, 2);
    EXPECT_EQ(WarningCapture::unexpected(), QStringList{});
}

TEST_F(RootViewTest, TheRouteObserverHearsOfAChangeBeforeTheStackObserver)
{
    // Keeps the start-up configuration pending, so the splash never hands over during this test.
    hooks->getStartupConfig = [](CancelToken token) -> QCoro::Task<bool> {
        co_await token.whenCancelled();
        co_return false;
    };
    MyApp::install(&engine, &window);
    // Compared as a vector, so both the members and their order must match.
    const std::vector<NavigatorObserver *> order{&pageRouteObserver(), &navigationStackObserver()};
    EXPECT_EQ(Navigator::instance().observers(), order);
    // The app font names its families in order and leaves the choice to Qt.
    EXPECT_EQ(QGuiApplication::font().families(), AppFont::preferredFamilies());
    EXPECT_EQ(AppFont::preferredFamilies(),
              (QStringList{QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC")}));
}

TEST(TintedSvgProvider, RecolorsEveryDrawnPixel)
{
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                           "<rect x='0' y='0' width='5' height='10' fill='#123456'/></svg>";
    // The 10×10 drawing is scaled to 20×20, so its half-width rect covers x 0..9. Pixel (2, 10)
    // takes the tint exactly and (15, 10) stays transparent.
    const QImage image = TintedSvgProvider::render(svg, QSize(20, 20), QColor::fromRgba(0xFFF3B85D));
    ASSERT_EQ(image.size(), QSize(20, 20));
    EXPECT_EQ(image.pixel(2, 10), 0xFFF3B85Du);
    EXPECT_EQ(qAlpha(image.pixel(15, 10)), 0);

    struct Case {
        QString id;
        bool valid;
    };
    // Ids are eight hex digits of ARGB, a slash, then an asset path. Six digits, non-hex digits,
    // an absolute path (the double slash leaves "/etc/passwd") and a path climbing out with ".."
    // are all refused.
    const Case cases[] = {
        {QStringLiteral("FFF1F4F2/assets/svg/icon_tab_home_unselect.svg"), true},
        {QStringLiteral("F1F4F2/assets/svg/icon_tab_home_unselect.svg"), false},
        {QStringLiteral("FFF1F4F2//etc/passwd"), false},
        {QStringLiteral("FFF1F4F2/assets/../../secret.svg"), false},
        {QStringLiteral("GGGGGGGG/assets/svg/x.svg"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TintedSvgProvider::parse(c.id).has_value(), c.valid) << c.id.toStdString();
    TintedSvgProvider provider;
    QSize size;
    const QImage icon =
        provider.requestImage(QStringLiteral("FFF1F4F2/assets/svg/icon_tab_home_unselect.svg"), &size, QSize(48, 48));
    EXPECT_EQ(size, QSize(48, 48));
    // More than 50 pixels near the tint show that the built-in icon was found, drawn at the
    // requested size and recoloured.
    EXPECT_GT(countNear(icon, icon.rect(), 0xFFF1F4F2), 50);
}

TEST(BuiltInPictureProvider, ReadsTheLibrarysOwnPicturesWithTheNamedReader)
{
    struct Case {
        QString id;
        bool valid;
    };
    // The suffix picks the reader regardless of case, so "APP.PNG" is accepted. A missing suffix,
    // an absolute path and ".." are refused.
    const Case cases[] = {
        {QStringLiteral("assets/images/app_icon.webp"), true}, {QStringLiteral("assets/images/APP.PNG"), true},
        {QStringLiteral("assets/images/no_suffix"), false},    {QStringLiteral("/etc/passwd.png"), false},
        {QStringLiteral("assets/../../secret.png"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuiltInPictureProvider::parse(c.id).has_value(), c.valid) << c.id.toStdString();
    EXPECT_EQ(BuiltInPictureProvider::parse(QStringLiteral("assets/images/APP.PNG"))->format, QByteArray("png"));
    EXPECT_EQ(BuiltInPictureProvider::url(QStringLiteral("assets/images/app_icon.webp")),
              QUrl(QStringLiteral("image://builtin/assets/images/app_icon.webp")));

    BuiltInPictureProvider provider;
    QSize size;
    // Scaled into the requested box with its shape kept; else at its own size.
    const QImage scaled = provider.requestImage(QStringLiteral("assets/images/app_icon.webp"), &size, QSize(176, 88));
    // A 176×88 box keeps a square picture's shape by fitting its smaller side, which gives 88×88.
    EXPECT_EQ(size, QSize(88, 88));
    EXPECT_EQ(scaled.size(), QSize(88, 88));
    // An empty requested size returns the picture at its own size, which is wider than 88.
    const QImage own = provider.requestImage(QStringLiteral("assets/images/app_icon.webp"), &size, QSize());
    EXPECT_FALSE(own.isNull());
    EXPECT_EQ(size, own.size());
    EXPECT_GT(own.width(), 88);

    // A missing file, a path outside the assets, or a file its suffix misnames: nothing.
    for (const QString &id : {QStringLiteral("assets/images/missing.webp"), QStringLiteral("/etc/hostname.png")}) {
        EXPECT_TRUE(provider.requestImage(id, &size, QSize(10, 10)).isNull()) << id.toStdString();
        // A failed request also leaves the reported size empty.
        EXPECT_TRUE(size.isEmpty());
    }
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    QImage(4, 4, QImage::Format_ARGB32).save(png, "PNG");
    EXPECT_FALSE(BuiltInPictureProvider::read(png, "png", QSize()).isNull());
    // The same valid PNG fails with the webp reader, so the reader named by the suffix is used and
    // the content is not sniffed.
    EXPECT_TRUE(BuiltInPictureProvider::read(png, "webp", QSize()).isNull());

    // A drawing is painted at the requested size: the icon's rounded corner
    // stays clear, its middle is filled.
    const QImage drawing = provider.requestImage(QStringLiteral("assets/svg/app_icon.svg"), &size, QSize(88, 88));
    // A drawing is rendered at the requested size instead of at its own.
    ASSERT_EQ(size, QSize(88, 88));
    EXPECT_EQ(qAlpha(drawing.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(drawing.pixel(44, 10)), 255);
    const QString broken = dir.filePath(QStringLiteral("broken.svg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A truncated document that cannot be parsed gives a null image and no partial picture.
    file.write("<svg");
    file.close();
    EXPECT_TRUE(BuiltInPictureProvider::read(broken, "svg", QSize(10, 10)).isNull());
}

} // namespace

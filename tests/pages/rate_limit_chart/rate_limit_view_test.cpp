// How the rate chart is drawn: the chart painter into an image (reference
// lines, curves, markers above the scale, the tag held inside the plot, the
// time labels), and the page offscreen: opened by name with every button
// disabled, and with a test's results, chart and log.

#include "fakes/fake_https_server.h"
#include "fakes/fake_metrics.h"
#include "page_views.h"
#include "pages/rate_limit_chart/rate_limit_chart_controller.h"
#include "pages/rate_limit_chart/xray_stats_painter.h"
#include "support/async_support.h"
#include "vrel_async/clock.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include <cmath>

using namespace std::chrono_literals;
using page_views::part;
using page_views::shownTexts;

namespace {

// Whether a pixel within `reach` rows of y at x has about that colour (thin
// lines are smoothed into their neighbours, so only roughly).
bool colourNear(const QImage &image, double x, double y, const QColor &colour, int reach = 1)
{
    // Scans a single column over rows y-reach to y+reach: reach 1 tries three rows, reach 0 only
    // the exact pixel.
    for (int dy = -reach; dy <= reach; ++dy) {
        const int px = static_cast<int>(std::lround(x));
        const int py = static_cast<int>(std::lround(y)) + dy;
        // Points outside the image are skipped rather than read, so a point past an edge simply
        // counts as no match.
        if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
            continue;
        const QColor seen = image.pixelColor(px, py);
        // Near means the summed channel differences stay under 200, with alpha ignored; for
        // example, (255,0,0) against (200,40,30) gives 55+40+30=125, which matches.
        if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green()) +
                std::abs(seen.blue() - colour.blue()) <
            200)
            return true;
    }
    return false;
}

// Paints the chart once onto a white image; the default 348x240 is the same size the tests pass to
// plotArea, so image pixels and plot coordinates line up.
QImage draw(const XrayStatsPainter &painter, QSize size = QSize(348, 240))
{
    QImage image(size, QImage::Format_ARGB32);
    // The white background keeps untouched pixels far from every chart colour the tests look for.
    image.fill(Qt::white);
    QPainter p(&image);
    painter.paintChart(p, QSizeF(size));
    // The painter is ended before the image is returned, so all drawing has finished by then.
    p.end();
    return image;
}

// Saves name.png into the folder named by VREL_TEST_SHOTS when that variable is set; otherwise it
// only checks that the shot is not null.
void keepShot(const QImage &shot, const QString &name)
{
    // An ASSERT inside a void helper leaves only the helper, so the calling test carries on.
    ASSERT_FALSE(shot.isNull());
    const QString folder = qEnvironmentVariable("VREL_TEST_SHOTS");
    if (!folder.isEmpty())
        shot.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

// Total mode: the scale, the plot area, the dashed reference line and its tag, both curves, the
// axis and the time labels.
TEST(XrayStatsPainter, TotalChart)
{
    XrayStatsPainter painter;
    // Each sample is {second, rx, tx, fourth value}; the highest rx is 2000, yet the expected top
    // is 5120.
    painter.setSamples({{0, 0, 0, 0}, {1, 1000, 200, 0}, {2, 2000, 300, 0}, {4, 1500, 100, 0}});
    EXPECT_EQ(painter._maxY(), 5120); // never below twice the global reference
    const QSize size(348, 240);
    const QRectF plot = XrayStatsPainter::plotArea(QSizeF(size));
    // At 348x240 the insets are 44 left, 18 top, 12 right and 30 bottom, giving a plot 292 wide
    // and 192 high.
    EXPECT_EQ(plot, QRectF(QPointF(44, 18), QPointF(336, 210)));
    const QImage image = draw(painter, size);
    keepShot(image, QStringLiteral("rate_chart_total"));

    // The global reference: dashes of 6 every 10 pixels from the left edge.
    const double referenceY = XrayStatsPainter::_mapY(plot, 2560, 5120);
    // 2560 is half of 5120, so y = 210 - 192/2 = 114.
    EXPECT_EQ(referenceY, 114);
    // left+3 lies inside the first 6-pixel dash.
    EXPECT_TRUE(colourNear(image, plot.left() + 3, referenceY, XrayStatsPainter::kGlobalReferenceColor));
    // left+8 falls in the 4-pixel gap; reach 0 keeps the smoothed edge of the dash from matching.
    EXPECT_FALSE(colourNear(image, plot.left() + 8, referenceY, XrayStatsPainter::kGlobalReferenceColor, 0));
    // Its tag sits above the line at the right edge.
    EXPECT_TRUE(colourNear(image, plot.right() - 4, referenceY - 12, XrayStatsPainter::kGlobalReferenceColor));
    // The downlink passes through its points; the uplink too.
    EXPECT_TRUE(colourNear(image, painter._mapX(plot, 2), XrayStatsPainter::_mapY(plot, 2000, 5120),
                           XrayStatsPainter::kDownlinkColor));
    // At second 2 the downlink is 2000 and the uplink is 300, so each curve is checked at its own
    // height.
    EXPECT_TRUE(colourNear(image, painter._mapX(plot, 2), XrayStatsPainter::_mapY(plot, 300, 5120),
                           XrayStatsPainter::kUplinkColor));
    // The last second is on the right edge.
    EXPECT_EQ(painter._mapX(plot, 4), plot.right());
    // The axes.
    EXPECT_TRUE(colourNear(image, plot.left(), plot.top() + 40, XrayStatsPainter::kAxisColor, 0));
    // The five expected labels fit five even points from 0 to the last second (here 0 to 4).
    EXPECT_EQ(painter.bottomLabelSeconds(), (std::vector<qint64>{0, 1, 2, 3, 4}));
}

// Single-connection mode with a fixed top, so values can rise above the plot.
TEST(XrayStatsPainter, SingleConnectionChartWithAFixedTop)
{
    XrayStatsPainter painter;
    painter.setSingleConnectionMode(true);
    // The fixed top holds even though a sample (900) goes above it.
    painter.setFixedMaxY(700);
    painter.setSamples({{0, 300, 0, 0}, {5, 900, 0, 0}, {10, 400, 0, 0}});
    EXPECT_EQ(painter._maxY(), 700);
    const QSize size(348, 240);
    const QRectF plot = XrayStatsPainter::plotArea(QSizeF(size));
    const QImage image = draw(painter, size);
    keepShot(image, QStringLiteral("rate_chart_single"));

    // The 2560 line lies above the plot; its tag is held 4 pixels below the top.
    EXPECT_LT(XrayStatsPainter::_mapY(plot, 2560, 700), 0);
    // 2560 of 700 maps above the plot, so the tag is expected exactly at top+8.
    EXPECT_TRUE(colourNear(image, plot.right() - 4, plot.top() + 8, XrayStatsPainter::kGlobalReferenceColor, 0));
    // The per-connection line at 512.
    const double singleY = XrayStatsPainter::_mapY(plot, 512, 700);
    // y = 210 - 192*512/700 ≈ 69.6.
    EXPECT_TRUE(colourNear(image, plot.left() + 3, singleY, XrayStatsPainter::kSingleReferenceColor));
    // 900 is over the top: a marker at its second, below the plot's upper edge.
    EXPECT_TRUE(colourNear(image, painter._mapX(plot, 5), plot.top() + 10, XrayStatsPainter::kDownlinkColor, 0));
    // Second 0 carries 300, below the top of 700, so no marker is expected there.
    EXPECT_FALSE(colourNear(image, painter._mapX(plot, 0), plot.top() + 10, XrayStatsPainter::kDownlinkColor, 0));
    // Even points 0, 2.5, 5, 7.5, 10 rounded give 0, 3, 5, 8, 10.
    EXPECT_EQ(painter.bottomLabelSeconds(), (std::vector<qint64>{0, 3, 5, 8, 10}));
}

// Edge cases: a single sample, a series that does not start at 0, and a top of 0.
TEST(XrayStatsPainter, OneSampleAndARateOfZero)
{
    XrayStatsPainter painter;
    painter.setSamples({{0, 0, 0, 0}});
    const QSize size(348, 240);
    const QRectF plot = XrayStatsPainter::plotArea(QSizeF(size));
    // A lone sample of second 0: on the left edge, labels 0 and 1.
    EXPECT_EQ(painter._mapX(plot, 0), plot.left());
    // A lone sample spans no time, yet two labels are still expected.
    EXPECT_EQ(painter.bottomLabelSeconds(), (std::vector<qint64>{0, 1}));
    painter.setSamples({{7, 0, 0, 0}, {9, 0, 0, 0}});
    // The labels start at 0 even though the first sample is second 7; even points 0, 2.25, 4.5,
    // 6.75, 9 rounded give 0, 2, 5, 7, 9.
    EXPECT_EQ(painter.bottomLabelSeconds(), (std::vector<qint64>{0, 2, 5, 7, 9}));
    // Rates of 0 draw both curves along the bottom axis, the uplink on top.
    const QImage image = draw(painter, size);
    // Both curves lie on the bottom edge; the uplink colour is the one expected there.
    EXPECT_TRUE(colourNear(image, painter._mapX(plot, 8), plot.bottom(), XrayStatsPainter::kUplinkColor));
    // A top of 0 maps any value (here 100) to the bottom edge.
    EXPECT_EQ(XrayStatsPainter::_mapY(plot, 100, 0), plot.bottom());
}

namespace {

// Uses the engine, the window, open and pump it inherits from page_views::RoutePageWindow.
class RatePageTest : public ::testing::Test, protected page_views::RoutePageWindow {
protected:
    void showWith(RateLimitChartController *controller)
    {
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Vrel/pages/rate_limit_chart/RateLimitChartPage.qml")));
        // The controller is given as an initial property, so the page's bindings see it from
        // creation on; the page is owned by the fixture.
        page.reset(qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(controller)}})));
        ASSERT_TRUE(page_views::showInWindow(window, page.get(), component));
    }

    // Scrolls the nearest Flickable ancestor so that the named part sits 60 units below the
    // visible top.
    void scrollTo(QQuickItem *root, const QString &name)
    {
        QQuickItem *target = part(root, name);
        ASSERT_NE(target, nullptr);
        QQuickItem *flickable = nullptr;
        // Walks up the parents until the first item inheriting QQuickFlickable.
        for (QQuickItem *item = target; item != nullptr && flickable == nullptr; item = item->parentItem()) {
            if (item->inherits("QQuickFlickable"))
                flickable = item;
        }
        ASSERT_NE(flickable, nullptr);
        auto *contentItem = flickable->property("contentItem").value<QQuickItem *>();
        // The flickable scrolls its content item, so the offset is taken in that item's
        // coordinates.
        const QPointF at = target->mapToItem(contentItem, QPointF(0, 0));
        // Clamped at 0: a part at content y 40 gives contentY 0 rather than -20.
        flickable->setProperty("contentY", std::max(0.0, at.y() - 60));
        // Lets the scroll settle before a screenshot is taken.
        pump();
    }

    // Destroying this page is the fixture's job; a test whose controller is a local must reset it
    // before that controller goes away.
    std::unique_ptr<QQuickItem> page;
};

// All seven buttons whose enabledState the page test checks.
const QStringList kButtons{QStringLiteral("startButton"),      QStringLiteral("stopButton"),
                           QStringLiteral("resetButton"),      QStringLiteral("startSingleButton"),
                           QStringLiteral("stopSingleButton"), QStringLiteral("copyButton"),
                           QStringLiteral("exportButton")};

} // namespace

TEST_F(RatePageTest, OpensByNameWithEveryButtonDisabled)
{
    QQuickItem *shown = open(QStringLiteral("/rateLimitChart"));
    ASSERT_NE(shown, nullptr);
    // Opening the route is expected to leave a controller in the registry with these default
    // addresses.
    auto *controller = DependencyRegistry::instance().find<RateLimitChartController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->metricsUrl(), QStringLiteral("http://127.0.0.1:49227/debug/vars"));
    EXPECT_EQ(controller->socksPort(), 11024);
    // The dark bar is 56 units high.
    QQuickItem *bar = part(shown, QStringLiteral("appBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_DOUBLE_EQ(bar->height(), UIAdapter::instance().accH(56));
    // accH(56) equals 56 only because the window has the design's size.
    EXPECT_DOUBLE_EQ(bar->height(), 56); // the window is the design's size
    const QStringList seen = shownTexts(shown);
    for (const char *text :
         {"Xray 限速检测", "测试控制", "等待开始测试", "单连接下载测试", "等待开始单连接下载测试",
          "当前版本先只保证 Android 侧可用；iOS 暂不走这条测试链。", "当前还没有有效采样，暂时无法判断限速是否生效。",
          "127.0.0.1:49227", "2560 KB/s", "0 KB/s", "开始测试后，这里会显示 Xray stats 差分得出的真实吞吐结果。",
          "开始测试后，这里会根据 Xray stats 生成真实吞吐曲线。", "0 条", "开始测试后，这里会出现检测过程日志。",
          "图例说明", "分析重点"}) {
        EXPECT_TRUE(seen.contains(QString::fromUtf8(text))) << text;
    }
    // The single-connection sections are not shown before any single-connection test.
    EXPECT_FALSE(seen.contains(QStringLiteral("单连接测试摘要")));
    EXPECT_FALSE(seen.contains(QStringLiteral("单连接吞吐变化图")));
    EXPECT_TRUE(
        seen.contains(QStringLiteral("使用前先正常开启加速，再进入这里点“开始测试”。页面会每秒读取一次 "
                                     "http://127.0.0.1:49227/debug/vars，并根据累计字节差分计算上下行 KB/s。")));
    for (const QString &name : kButtons) {
        QQuickItem *button = part(shown, name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        EXPECT_FALSE(button->property("enabledState").toBool()) << name.toStdString();
    }
    keepShot(window.grabWindow(), QStringLiteral("rate_page_initial"));

    // A tap on "开始测试" does nothing.
    QQuickItem *start = part(shown, QStringLiteral("startButton"));
    // Clicks the button's centre, mapped into scene coordinates for the window.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      start->mapToScene(QPointF(start->width() / 2, start->height() / 2)).toPoint());
    pump();
    // With the button disabled, the click neither starts recording nor logs anything.
    EXPECT_FALSE(controller->recording());
    EXPECT_TRUE(controller->processLog().empty());

    // The address input still takes text.
    QQuickItem *input = part(shown, QStringLiteral("urlInput"));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    // Types one key at a time through the window, so the text reaches the input through its focus.
    for (char c : std::string("http://cdn.example/a.bin"))
        QTest::keyClick(&window, c);
    pump();
    EXPECT_EQ(controller->urlText(), QStringLiteral("http://cdn.example/a.bin"));
}

TEST_F(RatePageTest, ATestsResultsChartAndLog)
{
    // The scoped manual clock makes polls run only when the test advances time.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock clockScope{clock};
    FakeHttpsServer server{FakeHttpsServer::Scheme::Http};
    ASSERT_TRUE(server.start());
    FakeMetrics metrics(server);
    QTemporaryDir folder;
    RateLimitChartController controller(RateLimitChartController::Parts{
        QUrl(server.origin() + FakeMetrics::kPath), QStringLiteral("127.0.0.1"), 11024, folder.path()});
    // The first poll only reads the counters; samples begin one second later.
    runSync(controller._startRecording());
    // Fourteen per-second rates in KB/s; each is added to the downlink counter, with an eighth of
    // it added to the uplink.
    const double perSecond[] = {30, 1800, 2400, 2700, 2500, 2300, 900, 20, 2600, 2550, 2450, 2480, 2520, 1200};
    for (double rate : perSecond) {
        *metrics.downlink += rate * 1024;
        *metrics.uplink += rate * 1024 / 8;
        clock.advance(1000ms);
        ASSERT_TRUE(waitUntil([&] { return !controller.pollInFlight(); }));
    }
    // A failing poll after the fourteen successes leaves the error on show while keeping every
    // sample.
    metrics.queue(FakeReply::json("{}", 404));
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return !controller.pollInFlight(); }));
    // The 404 poll adds no sample, so there is one sample per rate.
    ASSERT_EQ(controller.totalSeries().size(), std::size(perSecond));

    showWith(&controller);
    const QStringList seen = shownTexts(page.get());
    EXPECT_TRUE(seen.contains(QStringLiteral("轮询 Xray stats 失败")));
    EXPECT_TRUE(seen.contains(QStringLiteral("最近一次错误：Exception: Xray metrics HTTP 404")));
    EXPECT_TRUE(seen.contains(QStringLiteral("1200 KB/s")));
    EXPECT_TRUE(seen.contains(QStringLiteral("测试时长")));
    // The start plus fifteen one-second advances give 15s.
    EXPECT_TRUE(seen.contains(QStringLiteral("15s")));
    EXPECT_TRUE(seen.contains(QStringLiteral("2700 KB/s"))); // the peak
    // Two rates (30 and 20) are below 50: 2/14 ≈ 14.3%, shown as 14%; the other 12/14 ≈ 85.7%
    // shows as 86%.
    EXPECT_TRUE(seen.contains(QStringLiteral("14%")));       // below 50: 2 of 14
    EXPECT_TRUE(seen.contains(QStringLiteral("86%")));
    EXPECT_TRUE(seen.contains(controller.conclusion()));
    EXPECT_TRUE(seen.contains(QString::number(controller.logCount()) + QStringLiteral(" 条")));
    EXPECT_GT(controller.logCount(), 12);
    const auto pills =
        seen.count(QStringLiteral("SAMPLE")) + seen.count(QStringLiteral("INFO")) + seen.count(QStringLiteral("ERROR"));
    EXPECT_EQ(pills, 12);
    // The newest entry comes first.
    EXPECT_LT(seen.indexOf(QStringLiteral("轮询失败 error=Exception: Xray metrics HTTP 404")),
              seen.indexOf(controller.processLog()[controller.processLog().size() - 2].message));
    EXPECT_TRUE(page_views::shown(part(page.get(), QStringLiteral("totalChart"))));
    EXPECT_FALSE(seen.contains(QStringLiteral("开始测试后，这里会根据 Xray stats 生成真实吞吐曲线。")));
    // While recording, stop, reset and copy are enabled and start is not.
    EXPECT_TRUE(part(page.get(), QStringLiteral("stopButton"))->property("enabledState").toBool());
    EXPECT_TRUE(part(page.get(), QStringLiteral("resetButton"))->property("enabledState").toBool());
    EXPECT_TRUE(part(page.get(), QStringLiteral("copyButton"))->property("enabledState").toBool());
    EXPECT_FALSE(part(page.get(), QStringLiteral("startButton"))->property("enabledState").toBool());
    keepShot(window.grabWindow(), QStringLiteral("rate_page_results_top"));
    scrollTo(page.get(), QStringLiteral("summaryCard"));
    keepShot(window.grabWindow(), QStringLiteral("rate_page_results_chart"));
    scrollTo(page.get(), QStringLiteral("logCard"));
    keepShot(window.grabWindow(), QStringLiteral("rate_page_results_log"));
    // Stops the timer before the page and the local controller are destroyed.
    controller._stopRecording();
    // The page goes first because the controller it refers to is a local that is destroyed when
    // the test returns.
    page.reset();
}

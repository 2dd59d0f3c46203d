/*
 * Tests the small helpers of the library core: number and duration text, integer and server-date
 * parsing, hex colours, masking of phone numbers and IP addresses, asset paths and loading, the
 * tap throttle, the toast singleton and, last, a rendered QML view with the root overlay and the
 * gesture detector. Time-dependent tests install a ManualClock through ScopedClock, so timers and
 * timestamps move only when the test calls advance. Tests that change shared state (the asset
 * root, the toast, the attached window) put it back before they end.
 */
#include "common/toast_utils.h"
#include "core/pair.h"
#include "extension/number_extension.h"
#include "extension/string_extension.h"
#include "utils/asset_utils.h"
#include "utils/color_util.h"
#include "utils/string_utils.h"
#include "utils/ui_adapter.h"
#include "utils_support.h"
#include "vrel_async/clock.h"
#include "widgets/tap_throttle.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

void qml_register_types_Vrel();

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// The expected text has at most two decimals with trailing zeros dropped, so 12.0 gives "12" and
// 19.999 rounds up to "20". 2.675 gives "2.67" because the stored double lies just below 2.675,
// while 0.125 is exact and gives "0.13". -0.001 rounds to zero and shows no minus sign.
TEST(NumberText, ToStringWithNoZero)
{
    struct Case {
        double in;
        const char *out;
    };
    const Case cases[] = {{12.5, "12.5"},   {12, "12"},      {0.1, "0.1"},    {100, "100"},
                          {0.005, "0.01"},  {0.125, "0.13"}, {2.675, "2.67"}, {19.999, "20"},
                          {-12.5, "-12.5"}, {-0.001, "0"},   {1e6, "1000000"}};
    for (const Case &c : cases)
        EXPECT_EQ(toStringWithNoZero(c.in), QString::fromLatin1(c.out)) << c.in;
}

// isInteger is false for NaN and infinity. formatGiftDuration uses the largest unit that divides
// the seconds exactly: 120 is 2 minutes, 90 stays 90 seconds, and 90000 is 25 hours because it is
// not a whole number of days. A negative input stays in seconds, even -86400.
TEST(NumberText, IsIntegerAndGiftDuration)
{
    EXPECT_TRUE(isInteger(3.0));
    EXPECT_TRUE(isInteger(-2));
    EXPECT_FALSE(isInteger(2.5));
    EXPECT_FALSE(isInteger(std::nan("")));
    EXPECT_FALSE(isInteger(std::numeric_limits<double>::infinity()));

    struct Case {
        qint64 seconds;
        QString text;
    };
    const Case cases[] = {
        {0, QStringLiteral("0秒")},     {-5, QStringLiteral("-5秒")},      {90, QStringLiteral("90秒")},
        {120, QStringLiteral("2分钟")}, {3600, QStringLiteral("1小时")},   {7200, QStringLiteral("2小时")},
        {86400, QStringLiteral("1天")}, {90000, QStringLiteral("25小时")}, {-86400, QStringLiteral("-86400秒")}};
    for (const Case &c : cases)
        EXPECT_EQ(formatGiftDuration(c.seconds), c.text) << c.seconds;
}

// Both parsers accept surrounding blanks, a sign and a 0x prefix, also after a minus ("-0x10" is
// -16). Where parsing fails (empty or null text, a trailing letter, a bare "0x", a decimal, a
// value beyond 64 bits), stringToIntWithDefault returns the default 5 and SafeIntParser returns 0.
TEST(StringUtils, IntegerParsing)
{
    struct Case {
        QString text;
        qint64 withDefault5;
        qint64 safe;
    };
    const Case cases[] = {
        {QStringLiteral("0x1F"), 31, 31},
        {QStringLiteral("-3"), -3, -3},
        {QStringLiteral("+7"), 7, 7},
        {QStringLiteral("12a"), 5, 0},
        {QString(), 5, 0},
        {QStringLiteral(""), 5, 0},
        {QStringLiteral(" 42 "), 42, 42},
        {QStringLiteral("0x"), 5, 0},
        {QStringLiteral("-0x10"), -16, -16},
        {QStringLiteral("1.5"), 5, 0},
        {QStringLiteral("99999999999999999999"), 5, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StringUtils::stringToIntWithDefault(c.text, 5), c.withDefault5) << c.text.toStdString();
        EXPECT_EQ(SafeIntParser::parse(c.text), c.safe) << c.text.toStdString();
    }
    EXPECT_TRUE(StringUtils::isEmpty(QString()));
    EXPECT_TRUE(StringUtils::isEmpty(QStringLiteral("")));
    EXPECT_TRUE(StringUtils::isNotEmpty(QStringLiteral("a")));
    EXPECT_FALSE(isNotNullOrEmpty(std::nullopt));
    EXPECT_FALSE(isNotNullOrEmpty(QString("")));
    EXPECT_TRUE(isNotNullOrEmpty(QStringLiteral("x")));
}

// formatServerDate keeps the clock time written in the text and drops any zone, so "+08:00",
// "-05:00" and "Z" all keep 10:20:30, and fractional seconds are cut off. Null input gives an
// empty result with no log line. Unparsable text also gives an empty result but writes exactly the
// one line checked below.
TEST(StringUtils, ServerDatesKeepTheirWallTime)
{
    LogCapture log;
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("2024-03-05T10:20:30Z"), QStringLiteral("2024-03-05 10:20:30")},
        {QStringLiteral("2024-03-05T10:20:30+08:00"), QStringLiteral("2024-03-05 10:20:30")},
        {QStringLiteral("2024-03-05T10:20:30.123-05:00"), QStringLiteral("2024-03-05 10:20:30")},
        {QStringLiteral("2024-03-05T10:20:30.123456Z"), QStringLiteral("2024-03-05 10:20:30")},
        {QStringLiteral("2024-03-05T23:59:59"), QStringLiteral("2024-03-05 23:59:59")},
        {QStringLiteral("2024-03-05 08:00:00"), QStringLiteral("2024-03-05 08:00:00")},
        {QString(), QString("")},
        {QStringLiteral("yesterday"), QString("")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StringUtils::formatServerDate(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("[StringUtils] 日期格式错误: yesterday")});

    // The clock value is read as microseconds: 1'700'000'000'123'456 comes out as the millisecond
    // string "1700000000123", with the last three digits truncated, not rounded.
    ManualClock clock(1'700'000'000'123'456);
    ScopedClock use(clock);
    EXPECT_EQ(StringUtils::getCurrentTimestampString(), QStringLiteral("1700000000123"));
}

// Six hex digits give an opaque colour, and eight digits put alpha first, so "#801E90FF" gives
// rgba 0x801E90FF. The leading # is optional, and a doubled one is still accepted. Text with
// non-hex characters or a blank gives nullopt.
TEST(ColorUtil, HexToColor)
{
    struct Case {
        QString in;
        std::optional<QRgb> rgba;
    };
    const Case cases[] = {
        {QStringLiteral("#1E90FF"), 0xFF1E90FFu}, {QStringLiteral("#801E90FF"), 0x801E90FFu},
        {QStringLiteral("1e90ff"), 0xFF1E90FFu},  {QStringLiteral("##1E90FF"), 0xFF1E90FFu},
        {QStringLiteral("zz"), std::nullopt},     {QStringLiteral("#12 456"), std::nullopt},
        {QStringLiteral("#"), 0x000000FFu},
    };
    for (const Case &c : cases) {
        auto color = ColorUtil::hexToColor(c.in);
        ASSERT_EQ(color.has_value(), c.rgba.has_value()) << c.in.toStdString();
        if (color) {
            EXPECT_EQ(color->rgba(), *c.rgba) << c.in.toStdString();
        }
    }
    // 0x1E, 0x90 and 0xFF are 30, 144 and 255, and a six-digit string gets alpha 255.
    QColor dodger = *ColorUtil::hexToColor(QStringLiteral("#1E90FF"));
    EXPECT_EQ(dodger.red(), 30);
    EXPECT_EQ(dodger.green(), 144);
    EXPECT_EQ(dodger.blue(), 255);
    EXPECT_EQ(dodger.alpha(), 255);
}

// isPhoneNum and desensitizePhoneNum only act on a bare 11-digit number: 13812345678 passes and is
// masked, while 12812345678, a 12-digit number and any text around the digits are left unchanged.
// hidePhoneNum masks four digits after the first three inside longer text as well. desensitizeIp
// keeps the first and last dot-separated parts with two masked parts between them, so even "a.b"
// becomes "a.**.**.b"; text without a dot is unchanged.
TEST(Masking, PhonesAndAddresses)
{
    struct Case {
        QString in;
        bool phone;
        QString desensitized;
        QString hidden;
        QString ip;
    };
    const Case cases[] = {
        {QStringLiteral("13812345678"), true, QStringLiteral("138****5678"), QStringLiteral("138****5678"),
         QStringLiteral("13812345678")},
        {QStringLiteral("12812345678"), false, QStringLiteral("12812345678"), QStringLiteral("128****5678"),
         QStringLiteral("12812345678")},
        {QStringLiteral("138123456789"), false, QStringLiteral("138123456789"), QStringLiteral("138****56789"),
         QStringLiteral("138123456789")},
        {QStringLiteral("手机 13812345678"), false, QStringLiteral("手机 13812345678"),
         QStringLiteral("手机 138****5678"), QStringLiteral("手机 13812345678")},
        {QStringLiteral("tel 13812345678 ext 9"), false, QStringLiteral("tel 13812345678 ext 9"),
         QStringLiteral("tel 138****5678"), QStringLiteral("tel 13812345678 ext 9")},
        {QStringLiteral("code 1234"), false, QStringLiteral("code 1234"), QStringLiteral("code 1234"),
         QStringLiteral("code 1234")},
        {QStringLiteral("localhost"), false, QStringLiteral("localhost"), QStringLiteral("localhost"),
         QStringLiteral("localhost")},
        {QStringLiteral("192.168.1.20"), false, QStringLiteral("192.168.1.20"), QStringLiteral("192"),
         QStringLiteral("192.**.**.20")},
        {QStringLiteral("a.b"), false, QStringLiteral("a.b"), QStringLiteral("a.b"), QStringLiteral("a.**.**.b")},
    };
    for (const Case &c : cases) {
        const std::string name = c.in.toStdString();
        EXPECT_EQ(isPhoneNum(c.in), c.phone) << name;
        EXPECT_EQ(desensitizePhoneNum(c.in), c.desensitized) << name;
        EXPECT_EQ(hidePhoneNum(c.in), c.hidden) << name;
        EXPECT_EQ(desensitizeIp(c.in), c.ip) << name;
    }
}

// Pair::toString prints both members inside "Pair(...)". getAssetImage and getAssetSvg build
// relative paths with .webp and .svg endings. The second half points the asset root at a temporary
// folder holding one four-byte file: loading it returns those bytes, and a missing file gives
// nullopt and one failure log line. assetUrl turns a relative asset path into a local file URL
// under the root. The earlier root is put back at the end.
TEST(SmallTypes, PairAndAssetPaths)
{
    EXPECT_EQ(Pair(QStringLiteral("app_start"), QStringLiteral("启动")).toString(),
              QStringLiteral("Pair(app_start, 启动)"));
    EXPECT_EQ(Pair(1001, QStringLiteral("未同意协议")).toString(), QStringLiteral("Pair(1001, 未同意协议)"));
    EXPECT_EQ(getAssetImage(QStringLiteral("icon_home_2")), QStringLiteral("assets/images/icon_home_2.webp"));
    EXPECT_EQ(getAssetSvg(QStringLiteral("back")), QStringLiteral("assets/svg/back.svg"));

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("assets/images"));
    QFile file(dir.filePath(QStringLiteral("assets/images/a.webp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();
    const QString previous = AssetUtils::assetRoot();
    AssetUtils::setAssetRoot(dir.path());
    LogCapture log;
    EXPECT_EQ(AssetUtils::loadAssetImageAsUint8List(getAssetImage(QStringLiteral("a"))), QByteArray("RIFF"));
    EXPECT_FALSE(AssetUtils::loadAssetImageAsUint8List(getAssetImage(QStringLiteral("missing"))).has_value());
    EXPECT_EQ(log.count(QStringLiteral("加载图片失败: ")), 1);
    EXPECT_EQ(AssetUtils::assetUrl(QStringLiteral("assets/svg/x.svg")),
              QUrl::fromLocalFile(dir.filePath(QStringLiteral("assets/svg/x.svg"))));
    AssetUtils::setAssetRoot(previous);
}

// A tap is accepted only when more than 300 ms have passed since the last accepted tap: exactly
// 300 ms is refused and 301 ms is accepted. Refused taps do not restart the wait, so after gaps of
// 200 and then 101 ms the third tap, 301 ms after the first, is accepted. Each TapThrottle keeps
// its own time, so a second instance still accepts its first tap.
TEST(TapThrottle, IgnoresTapsWithinThreeHundredMillisecondsOfTheLastAcceptedOne)
{
    struct Case {
        const char *name;
        std::vector<int> gapsMs; // before each tap after the first
        std::vector<bool> accepted;
    };
    const Case cases[] = {
        {"300 ms apart", {300}, {true, false}},
        {"301 ms apart", {301}, {true, true}},
        {"ignored taps do not restart the wait", {200, 101}, {true, false, true}},
        {"burst", {50, 50, 50, 200}, {true, false, false, false, true}},
    };
    for (const Case &c : cases) {
        ManualClock clock;
        ScopedClock use(clock);
        clock.advance(5000ms); // the stopwatch starts with the area, not with the clock
        TapThrottle area;
        TapThrottle other;
        std::vector<bool> got{area.accept()};
        for (int gap : c.gapsMs) {
            clock.advance(std::chrono::milliseconds(gap));
            got.push_back(area.accept());
        }
        EXPECT_EQ(got, c.accepted) << c.name;
        EXPECT_TRUE(other.accept()) << c.name; // areas do not throttle each other
    }
}

// A new toast replaces the current one. The static ToastUtils::showToast leaves alignY at 0, while
// the free showToast defaults alignY to 0.6 and takes a duration in seconds: the value 1 ends the
// toast exactly 1000 ms later. A QPointF third argument sets the alignment directly. dismiss hides
// the toast at once and leaves no timer pending on the manual clock.
TEST(ToastUtils, ShowsForItsDurationAndANewToastReplacesTheOld)
{
    ManualClock clock;
    ScopedClock use(clock);
    ToastUtils &toasts = ToastUtils::instance();
    ToastUtils::showToast(QStringLiteral("已复制"));
    EXPECT_TRUE(toasts.isShowing());
    EXPECT_EQ(toasts.alignY(), 0); // ToastUtils' own default: centre
    clock.advance(1500ms);
    showToast(QStringLiteral("网络异常"), 1);
    EXPECT_EQ(toasts.text(), QStringLiteral("网络异常"));
    EXPECT_DOUBLE_EQ(toasts.alignX(), 0);
    EXPECT_DOUBLE_EQ(toasts.alignY(), 0.6); // the top-level default
    clock.advance(999ms);
    EXPECT_TRUE(toasts.isShowing()); // the first toast's timer no longer counts
    clock.advance(1ms);
    EXPECT_FALSE(toasts.isShowing());
    showToast(QStringLiteral("x"), 2, QPointF(-1, -1));
    EXPECT_DOUBLE_EQ(toasts.alignY(), -1);
    toasts.dismiss();
    EXPECT_FALSE(toasts.isShowing());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// Collects QML warnings while a view loads: any warning fails the test.
class WarningCapture {
public:
    // Installs the capturing handler and keeps the one it replaces, which the destructor
    // reinstates.
    WarningCapture() { _previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(_previous); }
    // A function-local static, because the Qt message handler is a plain function with no object
    // to write into; the list keeps its contents between tests until someone clears it.
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }

private:
    // Records every message that is neither debug nor info and does not pass it on to the earlier
    // handler, so captured warnings are not printed.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings().append(message);
    }
    QtMessageHandler _previous;
};

// Loads Root.qml into a 375x812 window with the adapter attached, adds a VrelGestureDetector
// around a 40x20 rectangle (which gives its implicit width of 40), shows a toast and grabs a frame
// so the whole scene is actually rendered. The clicks go through the window at a point inside the
// detector, and the manual clock drives the 300 ms throttle. The toast is dismissed and the
// adapter detached before the warning check, so warnings raised during teardown also fail the
// test.
TEST(QmlParts, RootWithToastOverlayAndGestureDetectorRenderWithoutWarnings)
{
    qml_register_types_Vrel();
    WarningCapture capture;
    // The list is static and outlives each capture, so it is emptied before this view loads.
    WarningCapture::warnings().clear();
    ManualClock clock;
    ScopedClock use(clock);

    QQuickWindow window;
    window.resize(375, 812);
    UIAdapter::instance().attach(&window);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent rootComponent(&engine, QUrl(QStringLiteral("qrc:/Vrel/Root.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(rootComponent.create()));
    ASSERT_TRUE(root) << rootComponent.errorString().toStdString();
    // Parenting to the window's content item is what puts the overlay into the rendered scene.
    root->setParentItem(window.contentItem());

    QQmlComponent detector(&engine);
    detector.setData("import QtQuick\nimport Vrel\n"
                     "VrelGestureDetector { property int taps: 0; onTapped: taps++;"
                     " Rectangle { width: 40; height: 20 } }",
                     QUrl());
    std::unique_ptr<QQuickItem> tapArea(qobject_cast<QQuickItem *>(detector.create()));
    ASSERT_TRUE(tapArea) << detector.errorString().toStdString();
    EXPECT_EQ(tapArea->implicitWidth(), 40);

    tapArea->setParentItem(window.contentItem());
    tapArea->setPosition(QPointF(10, 10));
    showToast(QStringLiteral("加速已开启"));
    window.show();
    QImage frame = window.grabWindow();
    EXPECT_FALSE(frame.isNull());

    // Real clicks on the area: the second one within 300 ms is ignored.
    const QPoint inside(20, 15);
    QTest::mouseClick(&window, Qt::LeftButton, {}, inside);
    clock.advance(300ms);
    QTest::mouseClick(&window, Qt::LeftButton, {}, inside);
    EXPECT_EQ(tapArea->property("taps").toInt(), 1);
    clock.advance(1ms);
    QTest::mouseClick(&window, Qt::LeftButton, {}, inside);
    EXPECT_EQ(tapArea->property("taps").toInt(), 2);
    ToastUtils::instance().dismiss();
    UIAdapter::instance().attach(nullptr);
    EXPECT_TRUE(WarningCapture::warnings().isEmpty()) << WarningCapture::warnings().join('\n').toStdString();
}

} // namespace

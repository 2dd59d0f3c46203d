// The developer pages drawn offscreen through their routes: the debug page's
// rows, a switch tapped on screen, the masked configuration row; the
// configuration editor with its argument and log section; the proxy test
// page's status line.

#include "common/toast_utils.h"
#include "page_views.h"
#include "pages/developer_tools/developer_tools_sources.h"
#include "pages/developer_tools/test_page_controller.h"
#include "pages/developer_tools/test_win_proxy_page_controller.h"
#include "pages/developer_tools/xray_test_page_controller.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/sp_utils.h"
#include "utils/utils_support.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

class DeveloperPagesTest : public ::testing::Test {
protected:
    void SetUp() override { origin.origin = QStringLiteral("https://api.vrel.test"); }

    QQuickItem *named(QQuickItem *page, const char *name) { return page_views::part(page, QString::fromUtf8(name)); }

    // Clicks the centre of the item in scene coordinates, so the item must already be laid out in
    // the window. For example, a 40×20 item whose top-left sits at scene (100, 50) is clicked at
    // (120, 60). The ASSERT_NE only leaves this helper, not the calling test.
    void tap(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view.window, Qt::LeftButton, {}, centre.toPoint());
        // Lets the work queued by the click run, so callers can check its effects right away.
        pump();
    }

    void keepShot(const QString &name) { page_views::keepShot(view.window, name); }

    // Members are built in declaration order and destroyed in reverse. The window is declared
    // last, so its pages are torn down before the registrations they use are removed.
    ScopedStore store{memoryStore()};
    RootReset reset;
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    // Kept as a shared pointer so the test can swap liveConfig later on the same object the page
    // was registered with.
    std::shared_ptr<DeveloperToolsSources> sources = std::make_shared<DeveloperToolsSources>();
    ScopedRegistration<DeveloperToolsSources> tools{sources};
    page_views::RoutePageWindow view;
};

} // namespace

// The expected labels, the base URL row and the blacklist switch all come from the stores and
// registrations the fixture sets up.
TEST_F(DeveloperPagesTest, TheDebugPageShowsItsRowsAndItsSwitchesWork)
{
    QQuickItem *page = view.open(RouteNames::developerTools);
    ASSERT_NE(page, nullptr);
    const QStringList texts = page_views::shownTexts(page);
    for (const char *label :
         {"环境切换: ", "自定义Base URL: ", "是否开启日志记录: ", "接口请求日志: ", "渠道号: ", "版本号: ",
          "清除缓存: ", "是否应用加速黑名单: ", "JS方法调试: ", "网络诊断: ", "限速效果演示: ", "节点耗时探测: ",
          "正式节点探测结果: ", "Xray日志分享: ", "公共参数: ", "Xray配置: "})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(label))) << label;
    EXPECT_TRUE(texts.contains(QStringLiteral("调试信息页(长按可复制)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("未执行")));
    // The custom base URL row is expected to show the origin set in SetUp.
    EXPECT_TRUE(texts.contains(QStringLiteral("https://api.vrel.test")));
    EXPECT_TRUE(texts.contains(QStringLiteral("null")));
    keepShot(QStringLiteral("devtools-test-page"));

    // The blacklist switch shows on; a tap turns it off and stores it.
    QQuickItem *blackList = named(page, "switch_是否应用加速黑名单");
    ASSERT_NE(blackList, nullptr);
    // Only the file name of the icon URL is compared, so the folder or scheme it loads from does
    // not matter.
    EXPECT_TRUE(blackList->property("source").toUrl().fileName() == QStringLiteral("icon_switch_on.svg"));
    tap(blackList);
    // Waits for the toggle's stored write and toast to finish before reading them back.
    settle();
    // The default passed here is true, so this check fails on a missing key and passes only if
    // false was stored.
    EXPECT_FALSE(SPUtils::getBool(QStringLiteral("is_black_list"), true));
    EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("已关闭加速黑名单"));
    EXPECT_TRUE(blackList->property("source").toUrl().fileName() == QStringLiteral("icon_switch_off.svg"));

    // A live configuration: masked and indented.
    sources->liveConfig = []() -> std::optional<Json> {
        return Json::parse(R"({"outbounds":[{"settings":{"servers":[{"password":"p-secret"}]}}]})");
    };
    TestPageController *controller = DependencyRegistry::instance().find<TestPageController>();
    ASSERT_NE(controller, nullptr);
    emit controller->changed();
    pump();
    const QString config = named(page, "value_Xray配置")->property("text").toString();
    // The password value is expected to be replaced by "***", with the text pretty-printed with a
    // space after each colon.
    EXPECT_TRUE(config.contains(QStringLiteral("\"password\": \"***\""))) << config.toStdString();
    EXPECT_FALSE(config.contains(QStringLiteral("p-secret")));
}

TEST_F(DeveloperPagesTest, TheEditorAndTheProxyPage)
{
    // Opens the editor route with a compact one-line JSON string as its xrayJson argument.
    QQuickItem *editor =
        view.open(QStringLiteral("/xrayPage"), QVariantMap{{QStringLiteral("xrayJson"), QStringLiteral("{\"a\":1}")}});
    ASSERT_NE(editor, nullptr);
    const QStringList texts = page_views::shownTexts(editor);
    for (const char *text : {"xray本地配置", "Xray-json", "替换log字段", "Xray-tunnel", "Xray-log-config"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    QQuickItem *configEditor = named(editor, "configEditor");
    ASSERT_NE(configEditor, nullptr);
    // The editor is expected to reformat its argument with two-space indentation: {"a":1} becomes
    // three lines.
    EXPECT_EQ(configEditor->property("text").toString(), QStringLiteral("{\n  \"a\": 1\n}"));
    EXPECT_TRUE(named(editor, "logConfigEditor")->property("text").toString().contains(QStringLiteral("h-error.log")));
    keepShot(QStringLiteral("devtools-xray-page"));

    // Ticking the box merges the log section into the editor.
    tap(named(editor, "replaceLog"));
    EXPECT_TRUE(configEditor->property("text").toString().contains(QStringLiteral("\"log\": {")));

    // Opens a second route in the same offscreen window.
    QQuickItem *proxy = view.open(QStringLiteral("/winPage"));
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(named(proxy, "proxyStatus")->property("text").toString(), QStringLiteral("状态: 未连接"));
    TestWinProxyPageController *controller = DependencyRegistry::instance().find<TestWinProxyPageController>();
    ASSERT_NE(controller, nullptr);
    // Feeds the controller a connected event directly, as a map with a type key, then pumps so the
    // status text updates.
    controller->onProxyEvent({{QStringLiteral("type"), QStringLiteral("connected")}});
    pump();
    EXPECT_EQ(named(proxy, "proxyStatus")->property("text").toString(), QStringLiteral("状态: 已连接"));
    // The log share message must be visible once the proxy reports connected.
    EXPECT_TRUE(page_views::shown(named(proxy, "logShareMessage")));
    keepShot(QStringLiteral("devtools-win-page"));
}

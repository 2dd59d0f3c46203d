/*
 * Tests the in-app web view page controller. It checks when the caller's onWebContentVisible
 * callback fires, how help-page visits are reported, how a page title is adopted and which parts
 * the QML page shows. The fixture installs a manual clock and registers fixed hosted pages with a
 * help address, plus an event reporter that records what is sent. The controller's frame hook is
 * replaced with a queue that nextFrame() drains. Time and frames therefore advance only when a
 * test says so.
 */
#include "browser_support.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_web_pages.h"
#include "fakes/test_tls.h"
#include "pages/browser/in_app_web_view_controller.h"
#include "support/extra_authority.h"
#include "support/seam_fakes.h"
#include "vrel_async/clock.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kHelp = QStringLiteral("https://h5.own.test/file/about.html");

} // namespace

class InAppWebView : public ::testing::Test {
protected:
    InAppWebView() { pages.help = kHelp; }

    // The onWebContentVisible callback is added only when a counter is given; each hand-off
    // increments it.
    std::unique_ptr<InAppWebViewController> open(const QString &url, int *handOffs)
    {
        QVariantMap arguments{{QStringLiteral("title"), QString()}, {QStringLiteral("url"), url}};
        if (handOffs)
            arguments.insert(QStringLiteral("onWebContentVisible"),
                             QVariant::fromValue(std::function<void()>([handOffs] { ++*handOffs; })));
        auto page = std::make_unique<InAppWebViewController>(parts(), arguments);
        page->setFrameHook([this](std::function<void()> action) { frames.push_back(std::move(action)); });
        return page;
    }
    static InAppWebViewController::Parts parts()
    {
        return InAppWebViewController::Parts::fromRegistry(DependencyRegistry::instance());
    }
    void nextFrame()
    {
        // Swapping the queue out first makes any action queued during the drain wait for the next
        // call; clear() leaves the moved-from vector empty for certain.
        auto pending = std::move(frames);
        frames.clear();
        for (auto &action : pending)
            action();
    }

    vrel::async::ManualClock clock;
    // Declared after `clock` so the manual clock exists for as long as it is installed.
    vrel::async::ScopedClock useClock{clock};
    FixedHostedPages pages;
    ScopedRegistration<HostedPages> hosted{&pages};
    RecordingEvents events;
    ScopedRegistration<EventReporter> eventsScope{&events};
    std::vector<std::function<void()>> frames;
};

TEST_F(InAppWebView, HandOffAfterTheLaterOfAnimationAndContentThenTheNextFrame)
{
    const struct {
        const char *name;
        std::chrono::milliseconds contentAt;
    } cases[] = {
        {"content during the animation", 100ms},
        {"content after the animation", 900ms},
    };
    for (const auto &c : cases) {
        int handOffs = 0;
        auto page = open(QStringLiteral("https://a.test/"), &handOffs);
        // For contentAt 100 ms: the clock advances 100 ms, content shows, and no frame is queued
        // yet; the clock then advances 320 ms to the 420 ms mark and a frame is queued. For 900
        // ms: the clock advances 419 ms, then 481 ms, and content showing after the animation
        // queues the frame at once.
        const std::chrono::milliseconds before = std::min(c.contentAt, 419ms);
        clock.advance(before);
        if (c.contentAt <= 419ms)
            page->webContentVisible();
        clock.advance(c.contentAt - before);
        if (c.contentAt > 419ms)
            page->webContentVisible();
        if (c.contentAt < 420ms) {
            EXPECT_TRUE(frames.empty()) << c.name;
            clock.advance(420ms - c.contentAt);
        }
        EXPECT_EQ(handOffs, 0) << c.name;
        ASSERT_EQ(frames.size(), 1u) << c.name;
        nextFrame();
        EXPECT_EQ(handOffs, 1) << c.name;
        // A second visible report, even after time and a frame, never hands off again.
        page->webContentVisible();
        clock.advance(1s);
        nextFrame();
        EXPECT_EQ(handOffs, 1) << c.name;
    }
}

TEST_F(InAppWebView, NoHandOffOnceThePageClosed)
{
    int closedBeforeFrame = 0;
    auto page = open(QStringLiteral("https://a.test/"), &closedBeforeFrame);
    page->webContentVisible();
    clock.advance(420ms);
    ASSERT_EQ(frames.size(), 1u);
    // Closing after the frame is queued but before it runs prevents the hand-off.
    page->pageClosed();
    nextFrame();
    EXPECT_EQ(closedBeforeFrame, 0);

    int closedBeforeAnimation = 0;
    page = open(QStringLiteral("https://a.test/"), &closedBeforeAnimation);
    page->webContentVisible();
    // Destroying the controller before the 420 ms mark leaves nothing to run later.
    page.reset();
    clock.advance(1s);
    nextFrame();
    EXPECT_EQ(closedBeforeAnimation, 0);
}

// On destruction the help page reports one help_view event with whole seconds, so 59.9 s becomes
// 59. Other pages, including an empty address, report nothing.
TEST_F(InAppWebView, HelpPageReportsItsWholeSecondsAndHasTheBar)
{
    const struct {
        QString url;
        bool help;
    } cases[] = {
        {kHelp, true},
        {QStringLiteral("https://h5.own.test/file/terms.html"), false},
        {QString(), false},
    };
    for (const auto &c : cases) {
        events.events.clear();
        auto page = open(c.url, nullptr);
        EXPECT_EQ(page->isHelpPage(), c.help) << c.url.toStdString();
        clock.advance(59900ms);
        page.reset();
        if (!c.help) {
            EXPECT_TRUE(events.events.empty()) << c.url.toStdString();
            continue;
        }
        ASSERT_EQ(events.events.size(), 1u);
        EXPECT_EQ(events.events[0].event.first, QStringLiteral("help_view"));
        EXPECT_EQ(events.events[0].params, (nlohmann::ordered_json{{"time", 59}}));
    }
}

// A title is adopted once, and only when the page was opened without one.
TEST_F(InAppWebView, TitleIsReplacedOnceWhenOpenedWithoutOne)
{
    auto page = open(QStringLiteral("https://a.test/"), nullptr);
    page->pageTitlePicked(QStringLiteral("帮助与客服"));
    page->pageTitlePicked(QStringLiteral("later"));
    EXPECT_EQ(page->title(), QStringLiteral("帮助与客服"));

    InAppWebViewController titled(parts(), QVariantMap{{QStringLiteral("title"), QStringLiteral("用户协议")},
                                                       {QStringLiteral("url"), QStringLiteral("https://a.test/")}});
    titled.pageTitlePicked(QStringLiteral("帮助与客服"));
    EXPECT_EQ(titled.title(), QStringLiteral("用户协议"));
}

namespace {

// Depth-first search through child items by objectName, returning the first match or null; a null
// root also gives null.
QQuickItem *part(QQuickItem *root, const QString &name)
{
    if (root == nullptr)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = part(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

TEST_F(InAppWebView, PageShowsTheBrowserOrTheMissingLinkAndTheBarOnTheHelpPageOnly)
{
    FakeWebPages web;
    ASSERT_TRUE(web.start());
    ScopedExtraAuthority extraAuthority{TestTls::instance().authority()};
    pages.help = web.url(QStringLiteral("/file/about.html")).toString();
    const struct {
        QString url;
        bool browser;
        bool bar;
    } cases[] = {
        {QString(), false, false},
        {web.url(QStringLiteral("/page.html")).toString(), true, false},
        {pages.help, true, true},
    };
    // The window supplies only its engine and window here; its own open() is not used.
    BrowserWindow window;
    for (const auto &c : cases) {
        auto controller = open(c.url, nullptr);
        QQmlComponent component(&window.engine, QUrl(QStringLiteral("qrc:/Vrel/pages/browser/InAppWebViewPage.qml")));
        std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}})));
        ASSERT_TRUE(page) << component.errorString().toStdString();
        page->setParentItem(window.window.contentItem());
        page->setSize(QSizeF(400, 600));
        window.window.show();
        EXPECT_EQ(part(page.get(), QStringLiteral("noUrlText"))->isVisible(), !c.browser) << c.url.toStdString();
        EXPECT_EQ(part(page.get(), QStringLiteral("browserView")) != nullptr, c.browser) << c.url.toStdString();
        EXPECT_EQ(part(page.get(), QStringLiteral("helpBottomBar"))->isVisible(), c.bar) << c.url.toStdString();
        if (c.bar) {
            // Waiting for the help title confirms the help page actually loaded, not just that the
            // bar is shown.
            ASSERT_TRUE(waitUntil([&] { return controller->title() == QStringLiteral("帮助与客服"); }, 20000));
        }
    }
}

/*
 * Tests the browser at three levels. First come its pure rules: login-callback detection, masking
 * of code and state in logged addresses, moving an address to a new origin, local asset paths, the
 * user agent and the diagnosis message. Then come the controller's decisions, driven by hand-fed
 * view events with no view attached. Last is the full QML browser on a real web view against
 * loopback pages. BrowserDecisions builds each controller directly from fixed hosted pages and a
 * MovingDomains service and spies its title, visibility and close signals. BrowserView registers
 * the same fakes in the dependency registry so that BrowserWindow::open() picks them up.
 */
#include "browser_support.h"
#include "fakes/fake_web_pages.h"
#include "fakes/test_tls.h"
#include "features_shared/browser/browser_rules.h"
#include "features_shared/browser/vrel_browser_controller.h"
#include "support/extra_authority.h"
#include "support/log_capture.h"

#include <QSignalSpy>

#include <optional>

using namespace BrowserRules;

// One rule for the callback, whatever the order of its query items; the QR
// dialog's parse builds on it (its own table adds the host and the scheme).
TEST(BrowserRules, TheWechatLoginCallbackIsItsPathWithACode)
{
    // The test expects a callback to need the login path ending exactly in its last segment (pcx
    // fails) and matched case-sensitively (an upper-case first segment fails). It may carry a
    // prefix (/api/ passes) and must have a `code` key, even an empty one (xcode fails). The same
    // path text inside another query value never counts.
    const struct {
        QString url;
        bool callback;
    } cases[] = {
        {QStringLiteral("https://a.test/wechat/login/pc?code=abc&state=1"), true},
        {QStringLiteral("https://a.test/wechat/login/pc?state=1&code=abc"), true},
        {QStringLiteral("https://a.test/wechat/login/pc?lang=zh&state=1&code=abc#top"), true},
        {QStringLiteral("https://a.test/api/wechat/login/pc?code="), true},
        {QStringLiteral("https://a.test/wechat/login/pc?state=1"), false},
        {QStringLiteral("https://a.test/wechat/login/pc?xcode=1"), false},
        {QStringLiteral("https://other.test/x?next=wechat/login/pc?code=1"), false},
        {QStringLiteral("https://other.test/x?next=/wechat/login/pc&code=1"), false},
        {QStringLiteral("https://a.test/wechat/login/mobile?code=abc"), false},
        {QStringLiteral("https://a.test/wechat/login/pcx?code=abc"), false},
        {QStringLiteral("https://a.test/WECHAT/login/pc?code=abc"), false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isWechatLoginCallback(QUrl(c.url)), c.callback) << c.url.toStdString();
}

TEST(BrowserRules, LoggedAddressesHideCodeAndState)
{
    // Only values of keys named code or state are replaced with ****, matched case-insensitively
    // and in the fragment too. CODE=9 becomes CODE=****, while zipcode=123 and x=1 pass through
    // unchanged.
    const struct {
        QString url;
        QString logged;
    } cases[] = {
        {QStringLiteral("https://a.test/wechat/login/pc?code=S3CR3T&state=xyz&x=1"),
         QStringLiteral("https://a.test/wechat/login/pc?code=****&state=****&x=1")},
        {QStringLiteral("https://a.test/p#code=abc"), QStringLiteral("https://a.test/p#code=****")},
        {QStringLiteral("https://a.test/p?zipcode=123&CODE=9"),
         QStringLiteral("https://a.test/p?zipcode=123&CODE=****")},
        {QStringLiteral("https://a.test/p?x=1"), QStringLiteral("https://a.test/p?x=1")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskUrl(c.url), c.logged) << c.url.toStdString();
}

TEST(BrowserRules, OriginSwitchKeepsPathQueryAndFragment)
{
    const struct {
        QString current;
        QString base;
        std::optional<QString> moved;
    } cases[] = {
        {QStringLiteral("https://h5.a.test/file/about.html?x=1#top"), QStringLiteral("https://h5.b.test"),
         QStringLiteral("https://h5.b.test/file/about.html?x=1#top")},
        {QStringLiteral("https://h5.a.test:8443/file/terms.html"), QStringLiteral("https://h5.b.test"),
         QStringLiteral("https://h5.b.test:8443/file/terms.html")},
        {QStringLiteral("https://h5.a.test:8443/file/terms.html"), QStringLiteral("http://127.0.0.1:9000/ignored"),
         QStringLiteral("http://127.0.0.1:9000/file/terms.html")},
        {QStringLiteral("assets/html/x.html"), QStringLiteral("https://h5.b.test"), std::nullopt},
        {QStringLiteral("https://h5.a.test/x"), QStringLiteral("not a base"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(switchedOrigin(c.current, c.base), c.moved) << c.current.toStdString();
}

TEST(BrowserRules, AssetPagesUserAgentAndDiagnosisMessage)
{
    // Only a relative path under assets/ is local; the same path on a web host is not, and
    // loadUrlFor maps a local path under qrc:/.
    EXPECT_TRUE(isLocalAsset(QStringLiteral("assets/html/vrel_js_bridge_test.html")));
    EXPECT_FALSE(isLocalAsset(QStringLiteral("https://a.test/assets/x.html")));
    EXPECT_EQ(VrelBrowserController::loadUrlFor(QStringLiteral("assets/html/vrel_js_bridge_test.html")),
              QUrl(QStringLiteral("qrc:/assets/html/vrel_js_bridge_test.html")));
    EXPECT_EQ(userAgent(QStringLiteral("v 1.2.3")), QStringLiteral("VrelPellora/v 1.2.3 Mobile"));
    // Error type 2 is the one the failure tests below report, which is why their diagnosis message
    // ends in type=connection.
    EXPECT_EQ(diagnosisMessage(VrelBrowserController::errorType(2)),
              QStringLiteral("source=webview;stage=mainFrame;type=connection"));
}

// The controller's decisions, driven as the view reports, without a view.
class BrowserDecisions : public ::testing::Test {
protected:
    // The controller on `url`, started without a view.
    void start(const QString &title, const QString &url)
    {
        // The spies are attached before start(), so signals emitted during start are caught too.
        controller.emplace(parts(), VrelBrowserController::Opening{title, url});
        titles.emplace(&*controller, &VrelBrowserController::titlePicked);
        visible.emplace(&*controller, &VrelBrowserController::webContentVisible);
        closes.emplace(&*controller, &VrelBrowserController::closeRequested);
        controller->start(nullptr);
    }
    void failMainFrame()
    {
        // Fails the main frame at the controller's current address with the same type 2 that the
        // rule test maps to a connection error.
        controller->loadingChanged(VrelBrowserController::LoadFailed, QUrl(controller->currentUrl()), 2, -105,
                                   QStringLiteral("failed"));
    }

    // The browser's parts: the hosted pages and the moving service.
    VrelBrowserController::Parts parts()
    {
        // Only pages, domains and the bridge's origins are set; MovingDomains serves as both the
        // service domains and the web origins.
        VrelBrowserController::Parts parts;
        parts.pages = &pages;
        parts.domains = &domains;
        parts.bridge.origins = &domains;
        return parts;
    }

    FixedHostedPages pages;
    MovingDomains domains;
    // Held in an optional so each test can build it with its own opening; the spies are declared
    // after it so they are destroyed before it.
    std::optional<VrelBrowserController> controller;
    std::optional<QSignalSpy> titles;
    std::optional<QSignalSpy> visible;
    std::optional<QSignalSpy> closes;
};

// The test expects titles that are empty or equal to the page's address to be skipped and only the
// first real title picked. A browser opened with a title of its own picks none.
TEST_F(BrowserDecisions, OnlyTheFirstNonEmptyTitleWhenOpenedWithoutOne)
{
    const struct {
        QString initial;
        QStringList pageTitles;
        QStringList picked;
    } cases[] = {
        {QString(),
         {QStringLiteral("https://a.test/"), QString(), QStringLiteral("帮助与客服"), QStringLiteral("later")},
         {QStringLiteral("帮助与客服")}},
        {QStringLiteral("用户协议"), {QStringLiteral("帮助与客服"), QStringLiteral("later")}, {}},
    };
    for (const auto &c : cases) {
        // A fresh controller per case, since picking happens at most once per controller.
        VrelBrowserController browser{parts(), {c.initial, QStringLiteral("https://a.test/")}};
        QSignalSpy picked(&browser, &VrelBrowserController::titlePicked);
        browser.start(nullptr);
        for (const QString &title : c.pageTitles)
            browser.pageTitleChanged(title, QUrl(QStringLiteral("https://a.test/")));
        QStringList got;
        for (const QList<QVariant> &signal : picked)
            got << signal.at(0).toString();
        EXPECT_EQ(got, c.picked) << c.initial.toStdString();
    }
}

// Only true callback addresses request a close, each carrying the full address unmasked and in its
// own query order. The C0 address, whose callback text sits inside another query value, does not
// close.
TEST_F(BrowserDecisions, VisitedLoginCallbackClosesWithTheWholeAddress)
{
    start(QString(), QStringLiteral("https://open.test/qr"));
    controller->visitedUrlChanged(QUrl(QStringLiteral("https://open.test/other")));
    controller->visitedUrlChanged(QUrl(QStringLiteral("https://open.test/r?next=wechat/login/pc?code=C0")));
    controller->visitedUrlChanged(QUrl(QStringLiteral("https://svc.test/wechat/login/pc?code=C1&state=S")));
    controller->visitedUrlChanged(QUrl(QStringLiteral("https://svc.test/wechat/login/pc?state=S&code=C2")));
    ASSERT_EQ(closes->size(), 2);
    EXPECT_EQ(closes->at(0).at(0).toString(), QStringLiteral("https://svc.test/wechat/login/pc?code=C1&state=S"));
    EXPECT_EQ(closes->at(1).at(0).toString(), QStringLiteral("https://svc.test/wechat/login/pc?state=S&code=C2"));
}

// Progress alone never ends loading. Success ends it and shows content, and a new start restarts
// it. A failure ends it but shows content only after an asynchronous step, hence the waitUntil. A
// page that is not static is never diagnosed.
TEST_F(BrowserDecisions, LoadingEndsOnEveryLoadEndAndProgressLeavesIt)
{
    start(QString(), QStringLiteral("https://a.test/"));
    EXPECT_TRUE(controller->isLoading());
    controller->progressChanged(80);
    EXPECT_TRUE(controller->isLoading());
    controller->loadingChanged(VrelBrowserController::LoadSucceeded, QUrl(), 0, 0, {});
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(visible->size(), 1);
    controller->loadingChanged(VrelBrowserController::LoadStarted, QUrl(), 0, 0, {});
    EXPECT_TRUE(controller->isLoading());
    failMainFrame();
    EXPECT_FALSE(controller->isLoading());
    ASSERT_TRUE(waitUntil([&] { return visible->size() == 2; }));
    EXPECT_TRUE(domains.messages.isEmpty());
}

// On the first failure of a static page, one diagnosis runs and the page moves to the new base,
// keeping path, query and fragment, with nothing shown. A second failure shows the error without a
// second diagnosis.
TEST_F(BrowserDecisions, AFailedStaticPageMovesToTheNewWebBaseOnce)
{
    const QString about = QStringLiteral("https://h5.a.test/file/about.html?x=1#f");
    pages.statics = {about};
    domains.newWebBase = QStringLiteral("https://h5.b.test");
    start(QString(), about);

    failMainFrame();
    ASSERT_TRUE(waitUntil([&] { return controller->hasSwitchedOrigin(); }));
    EXPECT_EQ(controller->currentUrl(), QStringLiteral("https://h5.b.test/file/about.html?x=1#f"));
    EXPECT_EQ(domains.messages, QStringList{QStringLiteral("source=webview;stage=mainFrame;type=connection")});
    EXPECT_EQ(visible->size(), 0);

    // Marking the moved address static as well leaves only the once-only rule to stop a second
    // move.
    pages.statics << controller->currentUrl();
    failMainFrame();
    ASSERT_TRUE(waitUntil([&] { return visible->size() == 1; }));
    EXPECT_EQ(domains.messages.size(), 1);
    EXPECT_EQ(controller->currentUrl(), QStringLiteral("https://h5.b.test/file/about.html?x=1#f"));
}

// A page that is not static is never diagnosed, even when the service would move. A static page
// whose service does not move is diagnosed once but stays where it is. Both cases end up showing
// the error.
TEST_F(BrowserDecisions, OtherPagesAndAnUnmovedServiceOnlyShowTheError)
{
    const struct {
        QString url;
        bool isStatic;
        bool moves;
        int diagnoses;
    } cases[] = {
        {QStringLiteral("https://pay.test/qr"), false, true, 0},
        {QStringLiteral("https://h5.a.test/file/terms.html"), true, false, 1},
    };
    for (const auto &c : cases) {
        domains.messages.clear();
        domains.moves = c.moves;
        pages.statics = c.isStatic ? QStringList{c.url} : QStringList{};
        VrelBrowserController browser{parts(), {QString(), c.url}};
        QSignalSpy shown(&browser, &VrelBrowserController::webContentVisible);
        browser.start(nullptr);
        browser.loadingChanged(VrelBrowserController::LoadFailed, QUrl(c.url), 2, -105, QStringLiteral("failed"));
        ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; })) << c.url.toStdString();
        EXPECT_EQ(domains.messages.size(), c.diagnoses);
        EXPECT_FALSE(browser.hasSwitchedOrigin());
        EXPECT_EQ(browser.currentUrl(), c.url);
    }
}

// The controller outlives its view: a second start, or one after its page
// ended, builds no second bridge.
TEST_F(BrowserDecisions, StartsOnceAndNeverAfterItsPageEnded)
{
    start(QString(), QStringLiteral("https://a.test/"));
    VrelJsBridge *first = controller->bridge();
    ASSERT_NE(first, nullptr);
    controller->start(nullptr);
    EXPECT_EQ(controller->bridge(), first);
    // Counting children confirms that the bridge is parented to the controller and that the second
    // start added none.
    EXPECT_EQ(controller->findChildren<VrelJsBridge *>().size(), 1);

    VrelBrowserController ended{parts(), {QString(), QStringLiteral("https://a.test/")}};
    // After dispose(), a later start builds no bridge at all.
    ended.dispose();
    ended.start(nullptr);
    EXPECT_EQ(ended.bridge(), nullptr);
    EXPECT_TRUE(ended.findChildren<VrelJsBridge *>().isEmpty());
}

// Only the help page's address gets the dark background; another page on the same host does not.
TEST_F(BrowserDecisions, HelpPageOnTheDarkBackground)
{
    pages.help = QStringLiteral("https://h5.a.test/file/about.html");
    start(QString(), pages.help);
    EXPECT_TRUE(controller->darkBackground());
    VrelBrowserController other{parts(), {QString(), QStringLiteral("https://h5.a.test/file/terms.html")}};
    other.start(nullptr);
    EXPECT_FALSE(other.darkBackground());
}

// The browser on a real web view, pages on loopback; the fakes' authority is
// the one "tls.extraCaFile" names.
class BrowserView : public ::testing::Test {
protected:
    FixedHostedPages pages;
    MovingDomains domains;
    // These registrations make the fakes what Parts::fromRegistry finds when the window opens a
    // browser.
    ScopedRegistration<HostedPages> hosted{&pages};
    ScopedRegistration<ServiceDomains> diagnosing{&domains};
    ScopedRegistration<WebOrigins> origins{&domains};
    // Held by pointer so a test can drop the setting and restore it later.
    std::unique_ptr<ScopedExtraAuthority> extraAuthority =
        std::make_unique<ScopedExtraAuthority>(TestTls::instance().authority());
    // Declared last so it is destroyed first, while the registrations it used still exist.
    BrowserWindow window;
};

TEST_F(BrowserView, PicksTheFirstPageTitleAndHidesTheSpinner)
{
    FakeWebPages web;
    ASSERT_TRUE(web.start());
    ASSERT_TRUE(window.open({{QStringLiteral("url"), web.url(QStringLiteral("/title.html")).toString()}}));
    // The spy is attached after open() returns, yet still catches the pick, which the test expects
    // only once the page has loaded.
    QSignalSpy picked(window.controller(), &VrelBrowserController::titlePicked);
    // Waiting for the page's later title shows it kept loading, while only the first title was
    // picked.
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("later")));
    EXPECT_FALSE(window.controller()->isLoading());
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.at(0).at(0).toString(), QStringLiteral("帮助与客服"));
}

// The engine's refusal is overridden only for the authority the setting
// names; an authority the process trusts otherwise (as it trusts the system's
// roots) does not vouch for a page the engine refused.
TEST_F(BrowserView, CertificatesOfTheTrustedAuthorityLoadAndOthersAreRefused)
{
    FakeWebPages trusted(FakeWebPages::Kind::Https);
    FakeWebPages untrusted(FakeWebPages::Kind::UntrustedHttps);
    ASSERT_TRUE(trusted.start());
    ASSERT_TRUE(untrusted.start());
    LogCapture log;
    // A refusal shows error content, never reaches the page's title, sends no request for the page
    // to the server and logs the refused host.
    const auto refused = [&](FakeWebPages &web) {
        log.lines.clear();
        EXPECT_TRUE(window.open({{QStringLiteral("url"), web.url(QStringLiteral("/page.html")).toString()}}));
        QSignalSpy shown(window.controller(), &VrelBrowserController::webContentVisible);
        EXPECT_TRUE(waitUntil([&] { return shown.size() >= 1; }, 20000));
        EXPECT_NE(window.title(), QStringLiteral("page"));
        EXPECT_TRUE(web.server().requestsTo(QStringLiteral("/page.html")).empty());
        EXPECT_TRUE(log.anyContains(QStringLiteral("certificate refused: 127.0.0.1")));
    };

    {
        SCOPED_TRACE("an authority nobody names");
        refused(untrusted);
    }
    {
        SCOPED_TRACE("the process trusts the authority, the setting names none");
        // The setting names no authority while the process itself trusts the fakes' one; the test
        // expects the page still to be refused.
        extraAuthority.reset();
        TestTls::instance().trustInThisProcess();
        refused(trusted);
    }

    // With the setting restored, the same server's page loads, and exactly one request reaches it.
    extraAuthority = std::make_unique<ScopedExtraAuthority>(TestTls::instance().authority());
    window.open({{QStringLiteral("url"), trusted.url(QStringLiteral("/page.html")).toString()}});
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("page")));
    EXPECT_EQ(trusted.server().requestsTo(QStringLiteral("/page.html")).size(), 1u);
}

TEST_F(BrowserView, AssetPageOpensAsTheAppsOwnFile)
{
    ASSERT_TRUE(window.open({{QStringLiteral("url"), QStringLiteral("assets/html/vrel_js_bridge_test.html")}}));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("VrelJsBridge")));
    // The asset path opens from qrc:, not from the network.
    EXPECT_EQ(window.url(), QUrl(QStringLiteral("qrc:/assets/html/vrel_js_bridge_test.html")));
}

TEST_F(BrowserView, AFailedHostedPageLoadsAgainOnTheNewOrigin)
{
    FakeWebPages web;
    ASSERT_TRUE(web.start());
    FakeWebPages gone;
    ASSERT_TRUE(gone.start());
    // The server is started only to obtain a real address and then stopped, so loading there
    // fails; its page is static, and the new base is the live server's origin.
    const QString failing = gone.url(QStringLiteral("/file/about.html")).toString();
    gone.server().stop();
    pages.statics = {failing};
    domains.newWebBase = web.origin();

    ASSERT_TRUE(window.open({{QStringLiteral("url"), failing}}));
    // The help title appearing shows the page loaded again on the live origin after one diagnosis.
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("帮助与客服")));
    EXPECT_EQ(window.url(), web.url(QStringLiteral("/file/about.html")));
    EXPECT_EQ(domains.messages.size(), 1);
}

#include "browser_support.h"
#include "core/seams/link_sharing.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_web_pages.h"
#include "fakes/test_tls.h"
#include "features_shared/browser/vrel_js_bridge.h"
#include "network/service_domain_access.h"
#include "network/service_domain_manager.h"
#include "support/extra_authority.h"
#include "support/log_capture.h"
#include "support/seam_fakes.h"
#include "vrel_async/completion.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <stdexcept>

namespace {

const QUrl kOwnPage(QStringLiteral("https://h5.own.test/file/about.html"));

// Own web origins: exactly the one given.
struct OneOrigin final : WebOrigins {
    QUrl own;
    QString h5BaseUrl() const override { return own.toString(); }
    bool isManagedH5Uri(const QUrl &url) const override { return url.host() == own.host(); }
    bool isOwnWebOrigin(const QUrl &url) const override
    {
        return url.scheme() == own.scheme() && url.host() == own.host() && url.port(443) == own.port(443);
    }
};

struct RecordingSharing final : LinkSharing {
    QStringList calls;
    std::optional<bool> answer;
    bool fails = false;
    QCoro::Task<std::optional<bool>> showShareDialog(QString copyLink, QString desc, QString title,
                                                     QString url) override
    {
        calls << QStringList{copyLink, desc, title, url}.join(QLatin1Char('|'));
        if (fails)
            throw std::runtime_error("share target failed");
        co_return std::optional<bool>(answer);
    }
};

// A share sheet that stays open until the test answers it, one call after
// another.
struct HeldSharing final : LinkSharing {
    std::vector<std::shared_ptr<vrel::async::Completion<std::optional<bool>>>> open;
    QCoro::Task<std::optional<bool>> showShareDialog(QString, QString, QString, QString) override
    {
        auto choice = vrel::async::Completion<std::optional<bool>>::create();
        open.push_back(choice);
        co_return co_await choice->wait();
    }
    void answer(size_t index, bool shared) { open.at(index)->complete(shared); }
};

QJsonArray args(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

QString shown(const VrelJsBridge::Answer &answer)
{
    if (answer.error)
        return QStringLiteral("rejected");
    return QString::fromUtf8(QJsonDocument(QJsonArray{answer.value}).toJson(QJsonDocument::Compact));
}

} // namespace

class BridgeCalls : public ::testing::Test {
protected:
    BridgeCalls()
    {
        origins.own = kOwnPage;
        registryUser.uid = QStringLiteral("u-registry");
        registryUser.tokenValue = QStringLiteral("registry-token");
    }

    VrelJsBridge::Answer call(const char *arguments) { return runSync(bridge.call(args(arguments))); }
    // The bridge's parts: the own origin, the user and `share` as the share
    // sheet.
    VrelJsBridge::Parts parts(LinkSharing *share) { return {&origins, share, Lookup<UserSession>::fixed(&user)}; }

    OneOrigin origins;
    SignedInUser user;
    RecordingEvents events;
    RecordingSharing sharing;
    // The device facts of getPublicInfo read the user from the registry: a
    // user of its own, so getUserInfo shows it answers from the Parts' one.
    SignedInUser registryUser;
    ScopedRegistration<UserSession> userScope{&registryUser};
    ScopedRegistration<EventReporter> eventsScope{&events};
    QUrl page = kOwnPage;
    VrelJsBridge bridge{parts(&sharing), [this] { return page; }, std::nullopt};
    LogCapture log;
};

TEST_F(BridgeCalls, ParametersAreCheckedBeforeAnythingHappens)
{
    const struct {
        const char *arguments;
        QString answer;
        int shares;
        int events;
    } cases[] = {
        {R"([])", QStringLiteral("[null]"), 0, 0},
        {R"([null, {}])", QStringLiteral("[null]"), 0, 0},
        {R"([42, {}])", QStringLiteral("rejected"), 0, 0},
        {R"(["GetUserInfo", {}])", QStringLiteral("[null]"), 0, 0},
        {R"(["showShareDialog", {"url": "u", "title": "t", "desc": "d"}])", QStringLiteral("[false]"), 0, 0},
        {R"(["showShareDialog", {}])", QStringLiteral("[false]"), 0, 0},
        {R"(["showShareDialog", {"url": "u", "title": "t", "desc": "d", "copyLink": 3}])", QStringLiteral("rejected"),
         0, 0},
        {R"(["showShareDialog", {"url": "u", "title": "t", "desc": "d", "copyLink": "c"}])", QStringLiteral("[null]"),
         1, 0},
        {R"(["trackEvent", {}])", QStringLiteral("[null]"), 0, 0},
        {R"(["trackEvent"])", QStringLiteral("[null]"), 0, 0},
        {R"(["trackEvent", {"eventName": 5}])", QStringLiteral("rejected"), 0, 0},
        {R"(["trackEvent", {"eventName": "e", "params": [1]}])", QStringLiteral("rejected"), 0, 0},
        {R"(["trackEvent", {"eventName": "e", "eventDesc": {}}])", QStringLiteral("rejected"), 0, 0},
        {R"(["trackEvent", {"eventName": "e"}])", QStringLiteral("[null]"), 0, 1},
        {R"(["getPublicInfo", 7])", QStringLiteral("object"), 0, 0},
    };
    for (const auto &c : cases) {
        sharing.calls.clear();
        events.events.clear();
        const VrelJsBridge::Answer answer = call(c.arguments);
        const QString got = answer.value.isObject() && !answer.error ? QStringLiteral("object") : shown(answer);
        EXPECT_EQ(got, c.answer) << c.arguments;
        EXPECT_EQ(sharing.calls.size(), c.shares) << c.arguments;
        EXPECT_EQ(static_cast<int>(events.events.size()), c.events) << c.arguments;
    }
    EXPECT_TRUE(log.has(QStringLiteral("VrelJsBridge: unknown method=GetUserInfo")));
    EXPECT_TRUE(log.has(QStringLiteral("VrelJsBridge showShareDialog: missing required params")));
}

TEST_F(BridgeCalls, AnswersCarryTheValuesOfTheirSources)
{
    EXPECT_EQ(shown(call(R"(["getUserInfo", {}])")),
              QStringLiteral(R"([{"token":"secret-token-value","uid":"u-42"}])"));
    user.uid.reset();
    user.tokenValue.clear();
    EXPECT_EQ(shown(call(R"(["getUserInfo"])")), QStringLiteral(R"([{"token":"","uid":""}])"));
    EXPECT_FALSE(log.anyContains(QStringLiteral("secret-token-value")));

    call(R"(["trackEvent", {"eventName": "page_open", "eventDesc": "opened", "params": {"k": 1}}])");
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].event.first, QStringLiteral("page_open"));
    EXPECT_EQ(events.events[0].event.second, QStringLiteral("opened"));
    EXPECT_EQ(events.events[0].params, (nlohmann::ordered_json{{"k", 1}}));
    EXPECT_FALSE(events.events[0].immediate);

    sharing.answer = true;
    EXPECT_EQ(shown(call(R"(["showShareDialog", {"url": "U", "title": "T", "desc": "D", "copyLink": "C"}])")),
              QStringLiteral("[true]"));
    EXPECT_EQ(sharing.calls, QStringList{QStringLiteral("C|D|T|U")});
    sharing.fails = true;
    EXPECT_EQ(shown(call(R"(["showShareDialog", {"url": "U", "title": "T", "desc": "D", "copyLink": "C"}])")),
              QStringLiteral("rejected"));
}

// A call is answered only in the document that sent it: an answer that is
// ready after the next main-frame load began, or once the view shows a page
// of another origin, is dropped.
TEST_F(BridgeCalls, AnAnswerForAnEarlierDocumentIsDropped)
{
    HeldSharing held;
    VrelJsBridge heldBridge{parts(&held), [this] { return page; }, std::nullopt};
    QSignalSpy answers(&heldBridge, &VrelJsBridge::answered);
    const QJsonArray share = args(R"(["showShareDialog", {"url": "U", "title": "T", "desc": "D", "copyLink": "C"}])");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");

    heldBridge.documentStarted(a);
    heldBridge.handleCall(a, QStringLiteral("a:1"), share);
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 1; }));
    heldBridge.documentChanged();
    heldBridge.documentStarted(b);
    heldBridge.handleCall(b, QStringLiteral("b:1"), share);
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 2; }));
    held.answer(0, true);
    pump();
    EXPECT_EQ(answers.size(), 0);

    held.answer(1, false);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.at(0).at(0).toString(), QStringLiteral("b:1"));
    EXPECT_EQ(answers.at(0).at(1).toJsonObject(), (QJsonObject{{QStringLiteral("value"), false}}));

    // The view shows a page of another origin by the time the answer is
    // ready: dropped too. Another page of the same origin (a route of the
    // same document) still gets it.
    heldBridge.handleCall(b, QStringLiteral("b:2"), share);
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 3; }));
    page = QUrl(QStringLiteral("https://elsewhere.test/page.html"));
    held.answer(2, true);
    pump();
    EXPECT_EQ(answers.size(), 1);
    page = kOwnPage;
    heldBridge.handleCall(b, QStringLiteral("b:3"), share);
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 4; }));
    page = kOwnPage.resolved(QUrl(QStringLiteral("#/next")));
    held.answer(3, true);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.at(1).at(0).toString(), QStringLiteral("b:3"));

    // Disposed while a call runs: its answer stays away; a call after that
    // is answered null at once.
    heldBridge.handleCall(b, QStringLiteral("b:4"), share);
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 5; }));
    heldBridge.dispose();
    held.answer(4, true);
    pump();
    EXPECT_EQ(answers.size(), 2);
    heldBridge.handleCall(b, QStringLiteral("b:5"), share);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.at(2).at(0).toString(), QStringLiteral("b:5"));
    EXPECT_EQ(answers.at(2).at(1).toJsonObject(), (QJsonObject{{QStringLiteral("value"), QJsonValue::Null}}));
    EXPECT_EQ(held.open.size(), 5u);
}

// A call runs only for the document the view shows: one of a document that
// is gone, or of the document before while the next one is on its way, has
// no effect and no answer, however late it arrives.
TEST_F(BridgeCalls, ACallOfADocumentThatIsGoneDoesNothing)
{
    QSignalSpy answers(&bridge, &VrelJsBridge::answered);
    const QJsonArray share = args(R"(["showShareDialog", {"url": "U", "title": "T", "desc": "D", "copyLink": "C"}])");
    const QJsonArray event = args(R"(["trackEvent", {"eventName": "late_event"}])");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    // What a call of each document did: [share sheets, events, answers].
    const auto effects = [&](const QString &document, const QString &id) {
        const qsizetype shares = sharing.calls.size();
        const size_t reported = events.events.size();
        const qsizetype answered = answers.size();
        bridge.handleCall(document, id + QStringLiteral("s"), share);
        bridge.handleCall(document, id + QStringLiteral("e"), event);
        settle();
        return QList<qsizetype>{sharing.calls.size() - shares, qsizetype(events.events.size() - reported),
                                answers.size() - answered};
    };
    const QList<qsizetype> none{0, 0, 0};
    const QList<qsizetype> all{1, 1, 2};

    // Before any document told its id, and for an id nobody told.
    EXPECT_EQ(effects(a, QStringLiteral("a:0")), none);
    bridge.documentStarted(a);
    EXPECT_EQ(effects(QString(), QStringLiteral(":0")), none);
    EXPECT_EQ(effects(a, QStringLiteral("a:1")), all);

    // The next load has begun; the next document has not told its id yet.
    bridge.documentChanged();
    EXPECT_EQ(effects(a, QStringLiteral("a:2")), none);
    // It has; a late call of the one before still does nothing.
    bridge.documentStarted(b);
    EXPECT_EQ(effects(a, QStringLiteral("a:3")), none);
    EXPECT_EQ(effects(b, QStringLiteral("b:1")), all);

    // A load that ends without a new document leaves the one before in place.
    bridge.documentChanged();
    EXPECT_EQ(effects(b, QStringLiteral("b:2")), none);
    bridge.loadEnded(false);
    EXPECT_EQ(effects(b, QStringLiteral("b:3")), all);
    EXPECT_EQ(effects(a, QStringLiteral("a:4")), none);
    // Not when the next document told its id first, nor once a load brought
    // a new document that has not told its id yet.
    bridge.documentChanged();
    bridge.documentStarted(a);
    bridge.loadEnded(false);
    EXPECT_EQ(effects(b, QStringLiteral("b:4")), none);
    EXPECT_EQ(effects(a, QStringLiteral("a:5")), all);
    bridge.documentChanged();
    bridge.loadEnded(true);
    bridge.documentChanged();
    bridge.loadEnded(false);
    EXPECT_EQ(effects(a, QStringLiteral("a:6")), none);
}

// The browser tells its bridge when a main-frame load begins and how it
// ended: from the moment the next load begins, the page before gets no
// answer and its calls do nothing, unless the load is stopped without a new
// page.
TEST_F(BridgeCalls, TheBrowserTellsItsBridgeOfEachLoad)
{
    HeldSharing held;
    VrelBrowserController::Parts browserParts;
    browserParts.bridge = parts(&held);
    VrelBrowserController browser{browserParts, {QString(), kOwnPage.toString()}};
    browser.start(nullptr);
    VrelJsBridge *own = browser.bridge();
    ASSERT_NE(own, nullptr);
    QSignalSpy answers(own, &VrelJsBridge::answered);
    const QJsonArray share = args(R"(["showShareDialog", {"url": "U", "title": "T", "desc": "D", "copyLink": "C"}])");
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const auto load = [&](VrelBrowserController::LoadStatus status) {
        browser.loadingChanged(status, kOwnPage, status == VrelBrowserController::LoadFailed ? 2 : 0,
                               status == VrelBrowserController::LoadFailed ? -105 : 0, QString());
    };
    // Whether a call of `document` opened a share sheet.
    const auto shares = [&](const QString &document, const QString &id) {
        const size_t before = held.open.size();
        own->handleCall(document, id, share);
        settle();
        return held.open.size() > before;
    };

    own->documentStarted(a);
    ASSERT_TRUE(shares(a, QStringLiteral("a:1")));
    load(VrelBrowserController::LoadStarted);
    held.answer(0, true);
    settle();
    EXPECT_EQ(answers.size(), 0);
    EXPECT_FALSE(shares(a, QStringLiteral("a:2")));

    // Stopped without a new page: the page before is the view's again.
    load(VrelBrowserController::LoadStopped);
    ASSERT_TRUE(shares(a, QStringLiteral("a:3")));
    held.answer(1, true);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.at(0).at(0).toString(), QStringLiteral("a:3"));
    // A call still running when a load began gets no answer, even when that
    // load is stopped and leaves its page in place.
    ASSERT_TRUE(shares(a, QStringLiteral("a:6")));
    load(VrelBrowserController::LoadStarted);
    load(VrelBrowserController::LoadStopped);
    held.answer(2, true);
    settle();
    EXPECT_EQ(answers.size(), 1);

    // A load that succeeds, or fails into the error page, replaced it, even
    // before the new page told its id.
    for (VrelBrowserController::LoadStatus end :
         {VrelBrowserController::LoadSucceeded, VrelBrowserController::LoadFailed}) {
        SCOPED_TRACE(int(end));
        own->documentStarted(a);
        load(VrelBrowserController::LoadStarted);
        load(end);
        EXPECT_FALSE(shares(a, QStringLiteral("a:4")));
        load(VrelBrowserController::LoadStarted);
        load(VrelBrowserController::LoadStopped);
        EXPECT_FALSE(shares(a, QStringLiteral("a:5")));
    }
    own->documentStarted(b);
    EXPECT_TRUE(shares(b, QStringLiteral("b:1")));
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(BridgeCalls, OversizedEventsAreRefused)
{
    const QString longName(VrelJsBridge::kMaxEventNameLength + 1, QLatin1Char('n'));
    QJsonObject big;
    big.insert(QStringLiteral("blob"), QString(VrelJsBridge::kMaxEventParamsBytes, QLatin1Char('x')));
    const QJsonArray calls[] = {
        {QStringLiteral("trackEvent"), QJsonObject{{QStringLiteral("eventName"), longName}}},
        {QStringLiteral("trackEvent"),
         QJsonObject{{QStringLiteral("eventName"), QStringLiteral("e")}, {QStringLiteral("params"), big}}},
    };
    for (const QJsonArray &arguments : calls)
        EXPECT_TRUE(runSync(bridge.call(arguments)).error.has_value());
    EXPECT_TRUE(events.events.empty());
}

TEST_F(BridgeCalls, ForeignPagesAndADisposedBridgeGetNullAndCauseNothing)
{
    const struct {
        QUrl page;
        bool dispose;
    } cases[] = {
        {QUrl(QStringLiteral("http://h5.own.test/file/about.html")), false},
        {QUrl(QStringLiteral("https://h5.own.test:8443/file/about.html")), false},
        {QUrl(QStringLiteral("https://evil.test/file/about.html")), false},
        {QUrl(QStringLiteral("qrc:/assets/html/vrel_js_bridge_test.html")), false},
        {kOwnPage, true},
    };
    for (const auto &c : cases) {
        page = c.page;
        VrelJsBridge probe(
            parts(&sharing), [&] { return page; }, std::nullopt);
        if (c.dispose)
            probe.dispose();
        for (const char *arguments :
             {R"(["getUserInfo", {}])", R"(["trackEvent", {"eventName": "e"}])", R"(["getPublicInfo", {}])",
              R"(["showShareDialog", {"url": "u", "title": "t", "desc": "d", "copyLink": "c"}])", R"([42])"}) {
            const VrelJsBridge::Answer answer = runSync(probe.call(args(arguments)));
            EXPECT_EQ(shown(answer), QStringLiteral("[null]")) << c.page.toString().toStdString() << arguments;
        }
    }
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(sharing.calls.isEmpty());
    EXPECT_TRUE(
        log.hasStartingWith(QStringLiteral("VrelJsBridge: refused method=getUserInfo, page=https://evil.test/")));
}

// The bridge in a real web view: the service's own origin is the https fake
// (through the domain manager's own origin check).
class BridgeInPage : public ::testing::Test {
protected:
    BridgeInPage()
    {
        EXPECT_TRUE(own.start());
        EXPECT_TRUE(otherPort.start());
        EXPECT_TRUE(plain.start());
        // The backup web origin names the plain server's port over https: a
        // page there differs from an own origin in its scheme alone.
        manager = ServiceDomainManager::create(ServiceDomainOrigins{
            QStringLiteral("https://api.own.test"), QStringLiteral("https://api2.own.test"), own.origin(),
            QStringLiteral("https://127.0.0.1:") + QString::number(plain.server().port()), QString()});
        access = std::make_shared<ServiceDomainAccess>(manager);
        originsScope = std::make_unique<ScopedRegistration<WebOrigins>>(access.get());
    }

    // Opens `url` (or an asset path), runs the usual three calls and gives
    // the page's results.
    QString callsFrom(const QString &url, bool disposeFirst = false)
    {
        window.open({{QStringLiteral("url"), url}});
        QSignalSpy loaded(window.controller(), &VrelBrowserController::webContentVisible);
        EXPECT_TRUE(waitUntil([&] { return loaded.size() >= 1; }, 20000)) << url.toStdString();
        if (disposeFirst)
            window.controller()->dispose();
        window.run(FakeWebPages::callsScript(
            QStringLiteral(R"([["getUserInfo"], ["trackEvent", {"eventName": "page_event"}], ["getPublicInfo"]])")));
        EXPECT_TRUE(window.waitForTitle(QStringLiteral("done "))) << url.toStdString();
        return window.title().mid(5);
    }

    FakeWebPages own;
    FakeWebPages otherPort;
    FakeWebPages plain{FakeWebPages::Kind::Http};
    std::shared_ptr<ServiceDomainManager> manager;
    std::shared_ptr<ServiceDomainAccess> access;
    std::unique_ptr<ScopedRegistration<WebOrigins>> originsScope;
    SignedInUser user;
    RecordingEvents events;
    ScopedRegistration<UserSession> userScope{&user};
    ScopedRegistration<EventReporter> eventsScope{&events};
    ScopedExtraAuthority extraAuthority{TestTls::instance().authority()};
    BrowserWindow window;
};

TEST_F(BridgeInPage, OnlyTheServicesOwnHttpsOriginAndTheAssetPageGetAnswers)
{
    const QString refused = QStringLiteral(R"([{"value":null},{"value":null},{"value":null}])");
    const struct {
        const char *name;
        QString url;
        bool disposed;
        bool answered;
    } cases[] = {
        {"other port", otherPort.url(QStringLiteral("/page.html")).toString(), false, false},
        {"own http", plain.url(QStringLiteral("/page.html")).toString(), false, false},
        {"other host",
         QStringLiteral("https://localhost:") + QString::number(own.server().port()) + QStringLiteral("/page.html"),
         false, false},
        {"after dispose", own.url(QStringLiteral("/page.html")).toString(), true, false},
        {"own https", own.url(QStringLiteral("/page.html")).toString(), false, true},
        {"asset page", QStringLiteral("assets/html/vrel_js_bridge_test.html"), false, true},
    };
    for (const auto &c : cases) {
        events.events.clear();
        const QString results = callsFrom(c.url, c.disposed);
        if (!c.answered) {
            EXPECT_EQ(results, refused) << c.name;
            EXPECT_TRUE(events.events.empty()) << c.name;
            continue;
        }
        const QJsonArray answers = QJsonDocument::fromJson(results.toUtf8()).array();
        ASSERT_EQ(answers.size(), 3) << c.name << results.toStdString();
        EXPECT_EQ(answers[0].toObject().value(QStringLiteral("value")).toObject(),
                  (QJsonObject{{QStringLiteral("uid"), QStringLiteral("u-42")},
                               {QStringLiteral("token"), QStringLiteral("secret-token-value")}}))
            << c.name;
        EXPECT_TRUE(answers[1].toObject().value(QStringLiteral("value")).isNull()) << c.name;
        EXPECT_TRUE(answers[2].toObject().value(QStringLiteral("value")).isObject()) << c.name;
        ASSERT_EQ(events.events.size(), 1u) << c.name;
        EXPECT_EQ(events.events[0].event.first, QStringLiteral("page_event"));
    }
}

// The page calls, the view moves on to another page of the service that
// calls too, and the first page's answer comes late: it never resolves the
// second page's call.
TEST_F(BridgeInPage, ALateAnswerNeverResolvesTheNextPagesCall)
{
    HeldSharing held;
    ScopedRegistration<LinkSharing> heldScope{&held};
    const QString share =
        QStringLiteral(R"([["showShareDialog", {"url": "U", "title": "T", "desc": "D", "copyLink": "C"}]])");
    window.open({{QStringLiteral("url"), own.url(QStringLiteral("/page.html")).toString()}});
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("page")));
    window.run(FakeWebPages::callsScript(share));
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 1; }, 20000));

    window.run(QStringLiteral("location.href = '%1';").arg(own.url(QStringLiteral("/file/about.html")).toString()));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("帮助与客服")));
    window.run(FakeWebPages::callsScript(share));
    ASSERT_TRUE(waitUntil([&] { return held.open.size() == 2; }, 20000));

    held.answer(0, true);
    pump();
    held.answer(1, false);
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("done ")));
    EXPECT_EQ(window.title(), QStringLiteral(R"(done [{"value":false}])"));
}

// The page calls after the view's next load has begun, while it is still on
// the screen: the call is that page's, not the next one's, and does nothing.
// The next page's calls are answered.
TEST_F(BridgeInPage, ACallOfThePageBeforeAfterTheNextLoadBeganDoesNothing)
{
    HeldSharing held;
    ScopedRegistration<LinkSharing> heldScope{&held};
    window.open({{QStringLiteral("url"), own.url(QStringLiteral("/page.html")).toString()}});
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("page")));
    window.run(FakeWebPages::callsScript(QStringLiteral(R"([["getUserInfo"]])")));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("done ")));
    ASSERT_TRUE(waitUntil([&] { return !window.controller()->isLoading(); }));

    window.run(QStringLiteral("location.href = '%1';").arg(own.url(QStringLiteral("/held.html")).toString()));
    ASSERT_TRUE(waitUntil([&] { return window.controller()->isLoading(); }, 20000));
    // The title changes once the call has gone out.
    window.run(QStringLiteral(R"(
window.VrelJsBridge.call('showShareDialog', {url: 'U', title: 'T', desc: 'D', copyLink: 'C'});
window.VrelJsBridge.call('trackEvent', {eventName: 'late_event'});
setTimeout(function () { document.title = 'called'; }, 0);)"));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("called")));
    settle();
    EXPECT_TRUE(held.open.empty());
    EXPECT_TRUE(events.events.empty());

    // Counted across the polls: a release happens once, in whichever poll
    // sees the request.
    int released = 0;
    ASSERT_TRUE(waitUntil([&] { return (released += own.releaseHeld()) > 0; }, 20000));
    EXPECT_EQ(released, 1);
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("held")));
    window.run(FakeWebPages::callsScript(QStringLiteral(R"([["trackEvent", {"eventName": "page_event"}]])")));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("done ")));
    EXPECT_EQ(window.title(), QStringLiteral(R"(done [{"value":null}])"));
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].event.first, QStringLiteral("page_event"));
    EXPECT_TRUE(held.open.empty());
}

TEST_F(BridgeInPage, SubframesOfAnOwnPageReachNoBridge)
{
    const QString inner = own.url(QStringLiteral("/inner.html")).toString();
    window.open({{QStringLiteral("url"),
                  own.url(QStringLiteral("/frame.html?inner=") + QString::fromLatin1(QUrl::toPercentEncoding(inner)))
                      .toString()}});
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("frame ")));
    const QJsonObject report = QJsonDocument::fromJson(window.title().mid(6).toUtf8()).object();
    EXPECT_FALSE(report.value(QStringLiteral("bridge")).toBool()) << window.title().toStdString();
    EXPECT_FALSE(report.value(QStringLiteral("transport")).toBool()) << window.title().toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("answer"))) << window.title().toStdString();
}

TEST_F(BridgeInPage, RunningTheScriptAgainKeepsTheFirstObject)
{
    window.open({{QStringLiteral("url"), own.url(QStringLiteral("/page.html")).toString()}});
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("page")));
    window.run(QStringLiteral("window.VrelJsBridge.marker = 'first';"));
    window.run(VrelJsBridge::bridgeScript());
    window.run(QStringLiteral("document.title = 'marker ' + window.VrelJsBridge.marker;"));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("marker ")));
    EXPECT_EQ(window.title(), QStringLiteral("marker first"));
    window.run(FakeWebPages::callsScript(QStringLiteral(R"([["getUserInfo"]])")));
    ASSERT_TRUE(window.waitForTitle(QStringLiteral("done ")));
    EXPECT_TRUE(window.title().contains(QStringLiteral("u-42")));
}

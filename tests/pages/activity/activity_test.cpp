// The home banners and the rating prompts against the fake service: the
// banner answers (empty, failed, a bad element), the home's banner list and
// its homepage_init result, the carousel's exposures and what it plays, the
// rating state over several days and app versions, the rating dialog's
// choices and submissions, the five-star prompt.

#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_service.h"
#include "features_shared/activity/app_activity_service.h"
#include "features_shared/activity/banner_model.h"
#include "features_shared/activity/home_store_praise_state.h"
#include "home_support.h"
#include "pages/activity/activity_dialogs.h"
#include "pages/home/banner_carousel.h"
#include "routes/routes_support.h"
#include "service/init_service.h"
#include "support/home_parts.h"
#include "support/layout_checks.h"
#include "user_support.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"
#include "vpn/route_catalogue.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

void qml_register_types_Vrel();

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

const QString kAgreementKey = QStringLiteral("is_agree_agreement");
const QString kInitPath = QStringLiteral("/s/v1/init");

// Builds one banner object with a name, type "activity", an image and clickType 0. The "id" key is
// added only when id holds a value, so callers can build banners that lack an id. BannerWidgetTest
// passes an empty image string.
Json bannerJson(std::optional<qint64> id, const char *img = "https://pictures.test/b.png")
{
    Json banner{{"name", "活动"}, {"type", "activity"}, {"img", img}, {"clickType", 0}};
    if (id)
        banner["id"] = *id;
    return banner;
}

// Parses one banner per id, in the order given, and dereferences fromJson's result, so every entry
// must produce a banner that parses. A nullopt entry gives a banner with no id; the BannerModel
// test shows such a banner's exposureId is 0.
std::vector<BannerModel> bannersOf(std::initializer_list<std::optional<qint64>> ids)
{
    std::vector<BannerModel> out;
    for (const std::optional<qint64> &id : ids)
        out.push_back(*BannerModel::fromJson(bannerJson(id)));
    return out;
}

// A system whose app has the given version.
struct VersionPlatform final : DevicePlatform {
    QString version;
    explicit VersionPlatform(QString v) : version(std::move(v)) {}
    QString osProductName() override { return QStringLiteral("Test OS"); }
    QString uniqueDeviceId() override { return QStringLiteral("device-1"); }
    QCoro::Task<PackageInfo> packageInfo() override
    {
        // The third field carries the version chosen at construction; the other three fields are
        // fixed.
        co_return PackageInfo{QStringLiteral("Vrel"), QStringLiteral("com.vrel.app"), version, QStringLiteral("1")};
    }
    std::set<NetworkTransport> currentTransports() override { return {NetworkTransport::WiFi}; }
};

// Wraps a VersionPlatform in a DeviceIdentity. The fixture uses it for its default "1.2.0", and
// the rating test uses it for each version change.
std::shared_ptr<DeviceIdentity> identityOf(const QString &version)
{
    return std::make_shared<DeviceIdentity>(std::make_shared<VersionPlatform>(version));
}

// Members are built in declaration order and destroyed in reverse. The clock and store exist
// before any service or controller, origin exists before the ServiceDomains registration that
// points at it, and home comes last because its initializer reads boost.session and initService.
class ActivityTest : public ::testing::Test {
protected:
    // Runs after every member is constructed, so the recorder attaches to a shell that is fully
    // built.
    ActivityTest() { events.attach(*shell); }

    void SetUp() override
    {
        // The fake service must be listening before its origin is copied into the FixedOrigin.
        // That FixedOrigin is the object already registered as ServiceDomains.
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // The agreement flag is stored before any test starts the home's init.
        runSync(SPUtils::setBool(kAgreementKey, true));
        // Scripts the init answer every test receives: token "token-1" and a user with status 1,
        // uid "u-1" and vip 2.
        service.script(kInitPath,
                       {ServiceReply::ok(
                           Json{{"token", "token-1"}, {"userInfo", Json{{"status", 1}, {"uid", "u-1"}, {"vip", 2}}}})});
    }

    // Undoes what a test may leave behind. It resets the init retry count under
    // HomeController::kInitRetryFlag, closes overlays newest first until closeNewest returns
    // false, then pumps once so the closings take effect.
    void TearDown() override
    {
        CommonDialogErrorRetry::resetRetryCount(HomeController::kInitRetryFlag);
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    // Time moves only when a test calls clock.advance, because ScopedClock installs this manual
    // clock for the fixture's lifetime.
    ManualClock clock;
    ScopedClock useClock{clock};
    // Every test gets its own store for the SPUtils values it reads and writes: counts, flags and
    // dates.
    ScopedStore store{memoryStore()};
    ScopedIdentity identity{identityOf(QStringLiteral("1.2.0"))};
    ScopedSequence sequence;
    RootReset reset;
    ShellParts shell;
    EventRecorder events;
    // FakeBootstrap, FakeLineList and FakeActivity all answer through this one service.
    // FakeActivity holds the banner and comment replies and records each comment sent.
    FakeService service;
    FakeBootstrap bootstrap{service};
    FakeLineList lineList{service};
    FakeActivity activity{service};
    FixedOrigin origin;
    // Registers origin before SetUp fills in origin.origin; the registration keeps a pointer, so
    // it sees the value set later.
    ScopedRegistration<ServiceDomains> domains{&origin};
    ScopedInitService initService;
    FixedConnectivity connectivity;
    ScopedRegistration<ConnectivitySource> connectivityScope{&connectivity};
    ScopedUserManager users;
    TestBoost boost;
    // A reference into boost, so boost must be declared, and thus built, before it.
    FakeConnector &engine = boost.engine;
    RecordingClicks clicks;
    ScopedRegistration<ClickTargets> clicksScope{&clicks};
    LogCapture log;
    // Built last so that the session and init service it is handed already exist.
    std::unique_ptr<HomeController> home =
        std::make_unique<HomeController>(homeParts(boost.session, initService.get()));
};

// ---- Banner answers ----

TEST_F(ActivityTest, BannerAnswersGiveAListEmptyOrNothingAndDropOnlyBadElements)
{
    // A string id such as "12" is not accepted as a number, as the BannerModel test also shows for
    // "7".
    Json badId = bannerJson(9);
    badId["id"] = "12";
    // A non-integer clickType, 1.5, makes this element invalid.
    Json badClick = bannerJson(10);
    badClick["clickType"] = 1.5;
    struct Case {
        const char *name;
        ServiceReply reply;
        std::optional<std::vector<qint64>> ids; // nullopt: no answer
        // How many log lines carry the banner-data prefix for this case.
        int errorLines;
    };
    // The cases cover several outcomes. Code 0 without data gives an empty list, and code 200
    // counts as success too. Code 5000 and HTTP 502 give no answer and log nothing. In a list of
    // five, the three bad elements (badId, "x", badClick) are each logged and dropped, while ids 1
    // and 2 stay in order. An object in place of a list gives no answer and one log line.
    const Case cases[] = {
        {"code 0 without data", ServiceReply::ok(), std::vector<qint64>{}, 0},
        {"code 200 with banners",
         [] {
             ServiceReply r = ServiceReply::ok(Json::array({bannerJson(7), bannerJson(8)}));
             r.code = 200;
             return r;
         }(),
         std::vector<qint64>{7, 8}, 0},
        {"failed code", ServiceReply::withCode(5000), std::nullopt, 0},
        {"HTTP failure", ServiceReply::httpError(502), std::nullopt, 0},
        {"bad elements dropped", ServiceReply::ok(Json::array({bannerJson(1), badId, "x", badClick, bannerJson(2)})),
         std::vector<qint64>{1, 2}, 3},
        {"data that is no list", ServiceReply::ok(Json{{"id", 1}}), std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that errorLines counts only this case's lines.
        log.lines.clear();
        activity.setBannerReply(c.reply);
        // Runs the banner request to completion on the shared AppActivityService instance, using
        // the reply just set.
        const std::optional<std::vector<BannerModel>> banners = runSync(AppActivityService::instance().requestBanner());
        ASSERT_EQ(banners.has_value(), c.ids.has_value());
        if (c.ids) {
            std::vector<qint64> ids;
            for (const BannerModel &b : *banners)
                ids.push_back(b.exposureId());
            EXPECT_EQ(ids, *c.ids);
        }
        EXPECT_EQ(log.count(QStringLiteral("[AppActivityService] banner 数据")), c.errorLines);
    }
}

TEST(BannerModelTest, ReadsStrictTypesAndWritesAllSeventeenKeys)
{
    // All seventeen keys with correctly typed values; toJson is expected to give this same object
    // back.
    const Json full{{"id", 3},           {"createTime", "c"}, {"updateTime", "u"},  {"status", 1},
                    {"channelId", "ch"}, {"appVersion", "1"}, {"userGroupId", "g"}, {"validType", 2},
                    {"validStart", "s"}, {"validEnd", "e"},   {"name", "n"},        {"type", "member_tips"},
                    {"desc", "d"},       {"img", "i"},        {"clickType", 3},     {"clickUrl", "x"},
                    {"clickPage", 2}};
    const std::optional<BannerModel> banner = BannerModel::fromJson(full);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->toJson(), full);
    EXPECT_TRUE(banner->isMemberTips());
    // The QVariantMap form round-trips to an equal model, just as the JSON form does.
    EXPECT_EQ(BannerModel::fromVariantMap(banner->toVariantMap()), *banner);

    // Only id, as null, and img are given; the model still parses.
    const BannerModel partial = *BannerModel::fromJson(Json{{"id", nullptr}, {"img", "p"}});
    const Json written = partial.toJson();
    // toJson writes all seventeen keys even for a partial model; here id comes out as null and img
    // keeps its value.
    EXPECT_EQ(written.size(), 17u);
    EXPECT_TRUE(written["id"].is_null());
    EXPECT_EQ(written["img"], "p");
    EXPECT_FALSE(partial.isMemberTips());
    // With no id, exposureId falls back to 0.
    EXPECT_EQ(partial.exposureId(), 0);
    // One wrongly typed field rejects the whole object: a string id, a floating id 7.0, a numeric
    // img, or a boolean status.
    for (const Json &wrong : {Json{{"id", "7"}}, Json{{"id", 7.0}}, Json{{"img", 1}}, Json{{"status", true}}})
        EXPECT_FALSE(BannerModel::fromJson(wrong)) << wrong.dump();
    // A click code beyond an int is no target rather than the one it wraps to.
    const BannerModel far =
        *BannerModel::fromJson(Json{{"clickType", (qint64(1) << 32) + 1}, {"clickPage", -(qint64(1) << 40)}});
    // Worked numbers: 2^32+1 = 4294967297 would truncate to 1 in 32 bits, and -2^40 =
    // -1099511627776 would truncate to 0. Both fields stay empty instead.
    EXPECT_FALSE(far.clickType.has_value());
    EXPECT_FALSE(far.clickPage.has_value());
}

// ---- The home's banner list ----

TEST_F(ActivityTest, BootstrapReplacesBannersOnlyWithANonEmptyAnswerAndReportsTheAnswer)
{
    // The cases share one home, so each expects what the previous case left. Case one sets 7, 8. A
    // failed code keeps them and reports "failed". An empty answer reports "success" but still
    // keeps them. One bad and one good element replace the list with 9 alone.
    struct Case {
        const char *name;
        ServiceReply reply;
        std::vector<qint64> listAfter;
        const char *bannerResult;
    };
    const Case cases[] = {
        {"two banners", ServiceReply::ok(Json::array({bannerJson(7), bannerJson(8)})), {7, 8}, "success"},
        {"failed code keeps them", ServiceReply::withCode(5000), {7, 8}, "failed"},
        {"empty answer keeps them", ServiceReply::ok(), {7, 8}, "success"},
        {"one bad element, one good",
         ServiceReply::ok(Json::array({Json{{"id", "x"}}, bannerJson(9)})),
         {9},
         "success"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.lines->clear();
        activity.setBannerReply(c.reply);
        int changes = 0;
        // The lambda captures this iteration's local counter. It is disconnected at the end of the
        // iteration so that no connection outlives that counter.
        QObject::connect(home.get(), &HomeController::bannerListChanged, home.get(), [&] { ++changes; });
        // initAppInfo(false) must finish without failing even when the banner call fails.
        Pending<void> done(home->initAppInfo(false));
        ASSERT_TRUE(waitUntil([&] { return done.done(); }));
        EXPECT_FALSE(done.failed());
        std::vector<qint64> ids;
        for (const BannerModel &b : home->bannerList())
            ids.push_back(b.exposureId());
        EXPECT_EQ(ids, c.listAfter);
        EXPECT_EQ(home->bannerListVariant().size(), qsizetype(c.listAfter.size()));
        // Exactly one homepage_init event per run. Each line is the event name, a space, then JSON
        // parameters; section(' ', 1) keeps everything after the first space.
        const QStringList reported = events.named(QStringLiteral("!homepage_init"));
        ASSERT_EQ(reported.size(), 1);
        const Json params = Json::parse(reported[0].section(QLatin1Char(' '), 1).toStdString());
        EXPECT_EQ(params["result"]["bannerList"], c.bannerResult);
        QObject::disconnect(home.get(), &HomeController::bannerListChanged, home.get(), nullptr);
    }
    // One banner request per case, so each initAppInfo call fetches once.
    EXPECT_EQ(service.received(FakeActivity::kBannerPath).size(), 4u);
}

// ---- The carousel ----

TEST_F(ActivityTest, CarouselExposesEachIdOncePerCarousel)
{
    // The duplicate 7 in "7, 8, 7" is exposed once. Two banners without ids count as one id and
    // give a single event with an empty banner_id. Swiping back and auto-play wrapping to page 0
    // add no events. A single banner is exposed once, at start.
    struct Case {
        const char *name;
        std::vector<BannerModel> banners;
        std::vector<int> pages; // page changes after the start
        QStringList exposed;    // banner_id of each banner_view
    };
    // The text of a banner_view event, with %1 filled by the banner id.
    const QString v = QStringLiteral("banner_view {\"banner_id\":\"%1\"}");
    const Case cases[] = {
        {"7, 8, 7", bannersOf({7, 8, 7}), {1, 2}, {v.arg(7), v.arg(8)}},
        {"two without ids", bannersOf({std::nullopt, std::nullopt}), {1, 0, 1}, {v.arg(QString())}},
        {"swiping back", bannersOf({1, 2}), {1, 0, 1}, {v.arg(1), v.arg(2)}},
        {"auto-play wraps around", bannersOf({1, 2, 3}), {1, 2, 0, 1}, {v.arg(1), v.arg(2), v.arg(3)}},
        {"one banner", bannersOf({5}), {0}, {v.arg(5)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.lines->clear();
        // A fresh carousel per case, so the memory of which ids were exposed starts empty each
        // time.
        BannerCarousel carousel;
        carousel.setController(home.get());
        carousel.setBanners(c.banners);
        QStringList signalled;
        QObject::connect(&carousel, &BannerCarousel::exposed, &carousel,
                         [&](const QVariantMap &b) { signalled << b.value(QStringLiteral("id")).toString(); });
        carousel.start();
        for (int page : c.pages)
            carousel.showPage(page);
        EXPECT_EQ(*events.lines, c.exposed);
        EXPECT_EQ(signalled.size(), c.exposed.size());
        // The index follows the last page shown, including page 0 after a wrap.
        EXPECT_EQ(carousel.currentIndex(), c.pages.back());
    }

    // A changed list keeps what was exposed and the page inside the list.
    events.lines->clear();
    BannerCarousel carousel;
    carousel.setController(home.get());
    carousel.setBanners(bannersOf({1, 2, 3}));
    carousel.start();
    carousel.showPage(2);
    carousel.setBanners(bannersOf({3, 4}));
    // Index 2 lies outside the two-banner list, so it becomes 1, the last index of the new list.
    EXPECT_EQ(carousel.currentIndex(), 1);
    carousel.showPage(0);
    carousel.showPage(1);
    EXPECT_EQ(*events.lines, (QStringList{v.arg(1), v.arg(3), v.arg(4)}));

    // A tap: the click event and target, then the log line.
    events.lines->clear();
    // Id 4 with clickType 2, a URL, and no clickPage.
    carousel.setBanners({*BannerModel::fromJson(Json{{"id", 4}, {"clickType", 2}, {"clickUrl", "https://a.test/"}})});
    carousel.tap(0);
    EXPECT_EQ(*events.lines, QStringList{QStringLiteral("banner_click {\"banner_id\":\"4\"}")});
    // RecordingClicks writes clickType|clickUrl|clickPage; the third field is 0 here, where no
    // clickPage was given.
    EXPECT_EQ(clicks.followed, QStringList{QStringLiteral("2|https://a.test/|0")});
}

// Loads the real QML pages, so the Vrel types are registered and qrc:/ is added as an import path
// before any component is created.
class BannerWidgetTest : public ActivityTest {
protected:
    BannerWidgetTest()
    {
        qml_register_types_Vrel();
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
    }

    // Scripts a banner list with empty images and runs initAppInfo to completion, so the home's
    // list is set before the widget is created with home as its controller. If creation fails, the
    // component's error text is recorded and the returned pointer is empty.
    std::unique_ptr<QObject> load(const std::vector<qint64> &ids)
    {
        Json list = Json::array();
        for (qint64 id : ids)
            list.push_back(bannerJson(id, ""));
        activity.setBannerReply(ServiceReply::ok(list));
        runSync(home->initAppInfo(false));
        QQmlComponent component(&qmlEngine, QUrl(QStringLiteral("qrc:/Vrel/pages/home/AppBannerWidget.qml")));
        std::unique_ptr<QObject> widget(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(home.get())}}));
        EXPECT_TRUE(widget) << component.errorString().toStdString();
        return widget;
    }

    // Collects Qt warnings; the widget tests end by expecting none.
    WarningCapture warnings;
    QQmlEngine qmlEngine;
};

TEST_F(BannerWidgetTest, OneBannerStandsStillWithoutDotsTwoPlayWithDots)
{
    struct Case {
        std::vector<qint64> ids;
        bool plays;
        int dots;
    };
    // A single banner does not play, loop or show dots. Two or three banners play with one dot
    // each.
    const Case cases[] = {{{7}, false, 0}, {{7, 8}, true, 2}, {{7, 8, 9}, true, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ids.size());
        events.lines->clear();
        std::unique_ptr<QObject> widget = load(c.ids);
        ASSERT_TRUE(widget);
        auto *carousel = widget->property("carousel").value<BannerCarousel *>();
        ASSERT_NE(carousel, nullptr);
        EXPECT_EQ(carousel->count(), int(c.ids.size()));
        EXPECT_EQ(carousel->autoPlay(), c.plays);
        EXPECT_EQ(carousel->looping(), c.plays);
        QObject *timer = widget->findChild<QObject *>(QStringLiteral("bannerAutoPlay"));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->property("running").toBool(), c.plays);
        // Whatever the count, the auto-play timer's interval is 5000.
        EXPECT_EQ(timer->property("interval").toInt(), 5000);
        auto *dots = widget->findChild<QQuickItem *>(QStringLiteral("bannerDots"));
        ASSERT_NE(dots, nullptr);
        EXPECT_EQ(dots->isVisible(), c.dots > 0);
        EXPECT_EQ(int(dots->childItems().size()) - 1, c.dots); // the dots and their Repeater
        auto *pages = widget->findChild<QQuickItem *>(QStringLiteral("bannerPages"));
        ASSERT_NE(pages, nullptr);
        // Swiping is enabled only when the banners play.
        EXPECT_EQ(pages->property("interactive").toBool(), c.plays);
        // Shown: the first banner exposed once.
        EXPECT_EQ(events.named(QStringLiteral("banner_view")),
                  QStringList{QStringLiteral("banner_view {\"banner_id\":\"7\"}")});
    }
    // Checked once after all cases, so no case may produce a warning.
    EXPECT_EQ(WarningCapture::text(), std::string());
}

// ---- The rating state ----

TEST_F(ActivityTest, RatingPromptsOverDaysAndVersions)
{
    // Records the kind of each dialog that opens; each step compares the opened kinds with its
    // expected ones.
    AllBodies bodies;
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    enum class Shown { none, evaluate, praise };
    enum class Answer { none, good, average, bad, close, praise, later };
    struct Step {
        const char *name;
        int nextDays; // days after the previous step
        std::chrono::seconds boosted;
        Answer answer;
        Shown shown;
        qint64 countAfter; // positives in a row for the version
        bool shownAfter;   // the five-star prompt was shown for the version
        const char *version;
    };
    // Within each version, the five-star prompt comes on the day after the positive count reached
    // 2 while the shown flag was false. A close without an answer keeps the count. An average or
    // bad answer resets it to 0. A new version starts from count 0 and shown false, because both
    // keys end in the version.
    const Step steps[] = {
        {"day 1: good", 0, 5min, Answer::good, Shown::evaluate, 1, false, "1.2.0"},
        {"day 1 again: nothing", 0, 5min, Answer::none, Shown::none, 1, false, "1.2.0"},
        {"day 2: under a minute", 1, 59s, Answer::none, Shown::none, 1, false, "1.2.0"},
        {"day 2: good", 0, 2min, Answer::good, Shown::evaluate, 2, false, "1.2.0"},
        {"day 3: five-star, rated", 1, 3min, Answer::praise, Shown::praise, 2, true, "1.2.0"},
        {"day 4: rating again", 1, 3min, Answer::good, Shown::evaluate, 3, true, "1.2.0"},
        {"day 5: closed unsubmitted", 1, 3min, Answer::close, Shown::evaluate, 3, true, "1.2.0"},
        {"day 6: average resets", 1, 3min, Answer::average, Shown::evaluate, 0, true, "1.2.0"},
        {"day 7: good after average: one", 1, 3min, Answer::good, Shown::evaluate, 1, true, "1.2.0"},
        {"day 8: the rating dialog again, bad", 1, 3min, Answer::bad, Shown::evaluate, 0, true, "1.2.0"},
        {"new version: good", 1, 3min, Answer::good, Shown::evaluate, 1, false, "1.3.0"},
        {"good", 1, 3min, Answer::good, Shown::evaluate, 2, false, "1.3.0"},
        {"five-star once more, later", 1, 3min, Answer::later, Shown::praise, 2, true, "1.3.0"},
        {"rating dialog after it", 1, 3min, Answer::good, Shown::evaluate, 3, true, "1.3.0"},
    };
    // Holds the identity for the current step's version. current starts empty, so the first step
    // also emplaces, even though it uses the fixture's version.
    std::optional<ScopedIdentity> version;
    QString current;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        if (current != QLatin1String(s.version)) {
            current = QString::fromLatin1(s.version);
            version.reset();
            version.emplace(identityOf(current));
        }
        // Advances whole days before the session, so day-based steps see a new date.
        clock.advance(std::chrono::hours(24 * s.nextDays));
        bodies.opened.clear();
        events.lines->clear();
        log.lines.clear();
        ToastUtils::instance().dismiss();
        // A full session: connect, run for the step's duration, stop, then advance 200ms and pump
        // so that what follows the stop has run before the dialogs are checked.
        engine.reportConnected();
        clock.advance(s.boosted);
        runSync(boost.session.stop(true));
        clock.advance(200ms);
        pump();
        // The dialogs opened: none, the rating dialog, or the five-star prompt.
        const std::vector<FeatureDialog> expected = s.shown == Shown::none ? std::vector<FeatureDialog>{}
                                                    : s.shown == Shown::evaluate
                                                        ? std::vector<FeatureDialog>{FeatureDialog::evaluate}
                                                        : std::vector<FeatureDialog>{FeatureDialog::storePraise};
        ASSERT_TRUE(waitUntil([&] { return bodies.kinds() == expected; }, 2000));
        OverlayEntry *dialog = newestFeature();
        // How each answer is given. Good and praise both confirm; average, bad and later all
        // cancel; close leaves without a result. How the count changes is checked by the stored
        // values below.
        switch (s.answer) {
        case Answer::good:
            dialog->close(QVariant::fromValue(DialogDismissArea::confirmButton));
            break;
        case Answer::average:
        case Answer::bad:
            dialog->close(QVariant::fromValue(DialogDismissArea::cancelButton));
            break;
        case Answer::close:
            dialog->closeWithoutResult();
            break;
        case Answer::praise:
            dialog->close(QVariant::fromValue(DialogDismissArea::confirmButton));
            break;
        case Answer::later:
            dialog->close(QVariant::fromValue(DialogDismissArea::cancelButton));
            break;
        case Answer::none:
            break;
        }
        // Each key is the base name followed by the current version, as the next line checks for
        // the count key.
        const QString countKey = runSync(HomeStorePraiseState::keyOf(HomeStorePraiseState::kPositiveCountBase));
        const QString shownKey = runSync(HomeStorePraiseState::keyOf(HomeStorePraiseState::kShownBase));
        EXPECT_EQ(countKey, QStringLiteral("home_store_praise_positive_count_") + current);
        // Waits for the stored count to reach the expected value rather than reading it once.
        ASSERT_TRUE(waitUntil([&] { return SPUtils::getInt(countKey) == s.countAfter; }, 2000))
            << SPUtils::getInt(countKey);
        EXPECT_EQ(SPUtils::getBool(shownKey), s.shownAfter);
        // The rating dialog reports "submit" for every answer except a close without one, which
        // reports "cancel".
        if (s.shown == Shown::evaluate) {
            const bool submitted = s.answer != Answer::close;
            EXPECT_EQ(events.named(QStringLiteral("accelerate_comment_action")),
                      QStringList{QStringLiteral("accelerate_comment_action {\"action\":\"%1\"}")
                                      .arg(submitted ? QStringLiteral("submit") : QStringLiteral("cancel"))});
        }
        // On the five-star prompt, praise reports "jump", shows the toast and writes the rated log
        // line; later reports "cancel" and does neither.
        if (s.shown == Shown::praise) {
            const bool rated = s.answer == Answer::praise;
            EXPECT_EQ(events.named(QStringLiteral("five_star_popup_click")),
                      QStringList{QStringLiteral("five_star_popup_click {\"action\":\"%1\"}")
                                      .arg(rated ? QStringLiteral("jump") : QStringLiteral("cancel"))});
            EXPECT_EQ(ToastUtils::instance().isShowing(), rated);
            if (rated) {
                EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("当前系统暂不支持"));
            }
            EXPECT_EQ(log.has(QStringLiteral("已五星好评")), rated);
        }
        // Whenever either dialog showed, the evaluation date is stored as the clock's local date
        // in yyyy-MM-dd form.
        if (s.shown != Shown::none) {
            EXPECT_EQ(SPUtils::getString(HomeController::kEvaluationDateKey),
                      clock.now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")));
        }
        // With no dialog, the last boost is the step's seconds divided by 60: 300s gives 5 and 59s
        // gives 0. When a dialog showed, it is 0.
        EXPECT_EQ(boost.session.lastBoostMinutes(), s.shown == Shown::none ? int(s.boosted.count() / 60) : 0);
        // Ends the connection and settles the events before the next step connects again.
        engine.reportIdle();
        pump();
    }
}

// ---- The rating dialog ----

class EvaluationDialogTest : public ActivityTest {
protected:
    // Opens the rating dialog through its launcher; its controller.
    EvaluationController *open()
    {
        // Opens the dialog with 12 minutes and keeps its pending result, then pumps so the overlay
        // entry exists before its controller is looked up.
        result.emplace(CommonDialogCatalogue::showEvaluateDialog(12));
        pump();
        entry = newestFeature();
        return controllerOf<EvaluationController>(entry);
    }

    // Registers the activity dialog bodies so the real rating and five-star bodies are built.
    ActivityDialogBodies activityBodies;
    ScopedRegistration<DialogBodies> bodiesScope{&activityBodies};
    // Re-emplaced on each open, so it always holds the latest dialog's outcome.
    std::optional<Pending<std::optional<DialogDismissArea>>> result;
    OverlayEntry *entry = nullptr;
};

TEST_F(EvaluationDialogTest, AMoodChangeClearsTheReasonsAndOnlyLaterOnesAreSent)
{
    EvaluationController *dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The minutes passed to showEvaluateDialog reach the controller unchanged.
    EXPECT_EQ(dialog->minutes(), 12);
    EXPECT_FALSE(dialog->expanded());
    dialog->chooseMood(0);
    EXPECT_TRUE(dialog->expanded());
    dialog->toggleReason(QStringLiteral("速度慢"));
    dialog->toggleReason(QStringLiteral("操作复杂"));
    EXPECT_EQ(dialog->chosen(), (QStringList{QStringLiteral("速度慢"), QStringLiteral("操作复杂")}));
    // Switching mood clears the reasons chosen under the previous mood.
    dialog->chooseMood(2);
    EXPECT_TRUE(dialog->chosen().isEmpty());
    EXPECT_EQ(dialog->reasons().size(), 5);
    // Toggled in the order chosen; one chosen twice is gone; another mood's
    // reason is not taken.
    dialog->toggleReason(QStringLiteral("界面美观"));
    dialog->toggleReason(QStringLiteral("速度快"));
    dialog->toggleReason(QStringLiteral("连接稳定"));
    dialog->toggleReason(QStringLiteral("速度快"));
    dialog->toggleReason(QStringLiteral("速度慢"));
    dialog->setContent(QStringLiteral("很好用"));
    // The chosen mood shows its "on" icon.
    EXPECT_EQ(dialog->moods()[2].toMap().value(QStringLiteral("icon")).toString(),
              QStringLiteral("qrc:/assets/svg/icon_evaluate_best_on.svg"));
    runSync(dialog->submit());
    ASSERT_EQ(activity.comments().size(), 1u);
    const Json &sent = activity.comments()[0];
    // emojiId is the mood index plus one: mood 2 gives 3.
    EXPECT_EQ(sent["emojiId"], 3);
    EXPECT_EQ(sent["tagLi"], Json::array({"界面美观", "连接稳定"}));
    EXPECT_EQ(sent["content"], "很好用");
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    // Submitting under mood 2 closes with the confirm button and shows the success toast.
    EXPECT_EQ(result->value(), DialogDismissArea::confirmButton);
    EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("提交成功，感谢您的评价~"));
}

TEST_F(EvaluationDialogTest, SubmissionsByMoodEmptyOnesAndTheCloseButton)
{
    struct Case {
        int mood; // -1: closed with the close button
        std::optional<DialogDismissArea> result;
    };
    // Moods 0 and 1 close with cancel, mood 2 with confirm. The close button gives no result and
    // sends no comment.
    const Case cases[] = {{0, DialogDismissArea::cancelButton},
                          {1, DialogDismissArea::cancelButton},
                          {2, DialogDismissArea::confirmButton},
                          {-1, std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mood);
        // Comments pile up across cases, so each case compares against the count before it.
        const std::size_t before = activity.comments().size();
        EvaluationController *dialog = open();
        ASSERT_NE(dialog, nullptr);
        if (c.mood >= 0) {
            dialog->chooseMood(c.mood);
            runSync(dialog->submit());
            ASSERT_EQ(activity.comments().size(), before + 1);
            const Json &sent = activity.comments().back();
            // An untouched dialog still sends its mood index plus one, an empty tag array and
            // empty content.
            EXPECT_EQ(sent["emojiId"], c.mood + 1);
            EXPECT_EQ(sent["tagLi"], Json::array());
            EXPECT_EQ(sent["content"], "");
        } else {
            dialog->tapClose();
        }
        ASSERT_TRUE(waitUntil([&] { return result->done(); }));
        EXPECT_EQ(result->value(), c.result);
        EXPECT_EQ(activity.comments().size(), before + (c.mood >= 0 ? 1 : 0));
    }
}

TEST_F(EvaluationDialogTest, AFailedSubmissionKeepsTheDialogAndEveryChoice)
{
    EvaluationController *dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->chooseMood(1);
    dialog->toggleReason(QStringLiteral("速度较慢"));
    dialog->setContent(QStringLiteral("有时断"));
    // The next submission gets code 5000.
    activity.setCommentReply(ServiceReply::withCode(5000));
    runSync(dialog->submit());
    // A failure shows a toast. The dialog stays open as the newest overlay, keeps every choice,
    // and is no longer submitting.
    EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("提交失败，请检查网络后重试"));
    pump();
    EXPECT_FALSE(result->done());
    EXPECT_EQ(newestFeature(), entry);
    EXPECT_EQ(dialog->mood(), 1);
    EXPECT_EQ(dialog->chosen(), QStringList{QStringLiteral("速度较慢")});
    EXPECT_EQ(dialog->content(), QStringLiteral("有时断"));
    EXPECT_FALSE(dialog->submitting());

    // The same choices again, now taken.
    activity.setCommentReply(ServiceReply::ok());
    // The retry sends the same mood, reason and text. Mood 1 closes with cancel.
    runSync(dialog->submit());
    ASSERT_TRUE(waitUntil([&] { return result->done(); }));
    EXPECT_EQ(result->value(), DialogDismissArea::cancelButton);
    // Two comments, because the fake recorded the failed attempt as well as the accepted one.
    ASSERT_EQ(activity.comments().size(), 2u);
    EXPECT_EQ(activity.comments()[0]["tagLi"], activity.comments()[1]["tagLi"]);
}

TEST_F(EvaluationDialogTest, FiveStarPromptAnswersTrueOnlyForItsPraiseButton)
{
    for (bool praise : {true, false}) {
        SCOPED_TRACE(praise);
        events.lines->clear();
        // The prompt answers a bool: true only after tapPraise.
        Pending<bool> answer(CommonDialogCatalogue::showStorePraiseDialog());
        pump();
        auto *prompt = controllerOf<StorePraiseController>(newestFeature());
        ASSERT_NE(prompt, nullptr);
        if (praise)
            prompt->tapPraise();
        else
            prompt->tapLater();
        ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
        EXPECT_EQ(answer.value(), praise);
        // The view event is reported when the prompt opens, and one click event when it is tapped.
        EXPECT_EQ(*events.lines, (QStringList{QStringLiteral("five_star_popup_view"),
                                              QStringLiteral("five_star_popup_click {\"action\":\"%1\"}")
                                                  .arg(praise ? QStringLiteral("jump") : QStringLiteral("cancel"))}));
    }
}

// The two dialogs' pages build from their controllers without a warning.
TEST_F(BannerWidgetTest, TheRatingDialogsPagesBuild)
{
    // Controllers built directly: a rating dialog for 7 minutes, and a five-star prompt with the
    // membership theme.
    EvaluationController evaluation(7);
    StorePraiseController praise(DialogColorTheme::membership);
    const std::pair<const char *, QObject *> pages[] = {
        {"qrc:/Vrel/pages/activity/DialogReportWidget.qml", &evaluation},
        {"qrc:/Vrel/pages/activity/DialogStorePraiseWidget.qml", &praise},
    };
    for (const auto &[source, controller] : pages) {
        SCOPED_TRACE(source);
        QQmlComponent component(&qmlEngine, QUrl(QString::fromLatin1(source)));
        std::unique_ptr<QObject> page(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(controller)}}));
        ASSERT_TRUE(page) << component.errorString().toStdString();
    }
    // Choosing a mood after the page exists makes its bindings react; those must not warn either.
    evaluation.chooseMood(0);
    EXPECT_EQ(WarningCapture::text(), std::string());
}

// The rating dialog's card holds its parts before and after a mood is chosen
// (the reasons and "提交评价" make it grow); the close button lies under it.
TEST_F(BannerWidgetTest, TheRatingCardHoldsItsPartsAsItGrows)
{
    // A phone-sized window with UIAdapter attached. The dialog is destroyed before UIAdapter is
    // detached at the end.
    QQuickWindow window;
    window.resize(375, 812);
    UIAdapter::instance().attach(&window);
    EvaluationController evaluation(7);
    QQmlComponent component(&qmlEngine, QUrl(QStringLiteral("qrc:/Vrel/pages/activity/DialogReportWidget.qml")));
    std::unique_ptr<QQuickItem> dialog(qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&evaluation)}})));
    ASSERT_TRUE(dialog) << component.errorString().toStdString();
    dialog->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto check = [&](const char *state) {
        SCOPED_TRACE(state);
        // As the overlay sizes a body: the window's width, its own height
        // once its positioners have laid it out.
        window.grabWindow();
        // The first grab lays out the positioners so implicitHeight is final. The body is then
        // sized like the overlay sizes it, and a second grab lays it out at that size.
        dialog->setSize(QSizeF(375, dialog->implicitHeight()));
        window.grabWindow();
        auto *card = dialog->findChild<QQuickItem *>(QStringLiteral("evaluationCard"));
        auto *close = dialog->findChild<QQuickItem *>(QStringLiteral("closeButton"));
        ASSERT_TRUE(card && close);
        // partsOutside lists the card's parts that fall outside it; an empty list means everything
        // fits.
        EXPECT_EQ(partsOutside(card).join(QLatin1Char('\n')).toStdString(), "");
        // The close button starts at or below the card's bottom and ends within the dialog, with
        // half a pixel allowed either way.
        EXPECT_GE(sceneRectOf(close).top(), sceneRectOf(card).bottom() - 0.5);
        EXPECT_LE(sceneRectOf(close).bottom(), sceneRectOf(dialog.get()).bottom() + 0.5);
    };
    check("no mood chosen");
    evaluation.chooseMood(1);
    check("a mood chosen");
    // The first reason listed for mood 1, so the card grows by one chosen reason.
    evaluation.toggleReason(EvaluationController::moodReasons(1).at(0));
    evaluation.setContent(QStringLiteral("晚上偶尔会卡"));
    check("a reason chosen and a text typed");

    // Destroyed while UIAdapter still points at the window.
    dialog.reset();
    UIAdapter::instance().attach(nullptr);
    EXPECT_EQ(WarningCapture::text(), std::string());
}

} // namespace

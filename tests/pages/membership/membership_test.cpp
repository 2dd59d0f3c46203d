// The membership store's state against the fake service, on a manual clock
// and held frames: loading and its failures, the payment channels each
// package can be paid with here, the promotion countdowns, the coupon offer
// after the store's popups (once per package, also when a reloaded list comes
// in another order), what closing the controller ends, the exit retention's
// day count, the pushed page's source and reset, the refresh after a login,
// and the build channel's purchase rules.

#include "common/dialog/common_dialog.h"
#include "core/seams/platform.h"
#include "core/seams/support_pages.h"
#include "fakes/fake_store.h"
#include "features_shared/membership/build_channel_rules.h"
#include "features_shared/membership/membership_services.h"
#include "pages/membership/membership_controller.h"
#include "pages/membership/membership_dialog_launchers.h"
#include "pages/membership/membership_route.h"
#include "routes/controller_route.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/log_capture.h"
#include "support/scoped_service.h"
#include "support/seam_fakes.h"
#include "support/switchable_network.h"
#include "utils/utils_support.h"
#include "vrel_async/completion.h"
#include "wiring/membership_lookups.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::Completion;
using vrel::async::ManualClock;

namespace {

// The store's dialogs, open until the test closes them.
struct HeldDialogs final : MembershipDialogs {
    std::vector<VipSkuActivity> coupons;
    int exits = 0;
    std::shared_ptr<Completion<void>> coupon;
    std::shared_ptr<Completion<DialogDismissArea>> exit;

    QCoro::Task<> showCoupon(VipSkuActivity activity) override
    {
        coupons.push_back(std::move(activity));
        auto closed = coupon = Completion<void>::create();
        co_await closed->wait();
    }
    QCoro::Task<DialogDismissArea> showExitRetention() override
    {
        ++exits;
        auto closed = exit = Completion<DialogDismissArea>::create();
        co_return co_await closed->wait();
    }
};

// A purchase that ends as `end`.
QCoro::Task<PurchaseResult> endedAs(PurchaseResult::End end)
{
    co_return PurchaseResult{end};
}

// Builds one package as the fake service sends it: fee 30, type 1, a showName that ends in the id,
// and payList [1, 2] unless another is given. The "activity" key is written only for a non-null
// activity, so packages made without one carry no promotion at all.
Json sku(qint64 id, Json payList = Json::array({1, 2}), Json activity = nullptr)
{
    Json json{{"id", id}, {"showName", "套餐" + std::to_string(id)}, {"type", 1}, {"fee", 30}, {"payList", payList}};
    if (!activity.is_null())
        json["activity"] = std::move(activity);
    return json;
}

// Builds a price-cut promotion. With the default countdown of -1 the two time fields are left out,
// so the promotion has no countdown. Any countdown of zero or more adds time type 2 and that many
// seconds: priceCut(21, 3725) is read below as 3725 s, shown as 01:02:05.
Json priceCut(qint64 activityId, qint64 countdown = -1)
{
    Json activity{{"activityId", activityId}, {"activityType", 1}, {"cutFee", 10}, {"activityFee", 20}};
    if (countdown >= 0) {
        activity["discountTimeType"] = 2;
        activity["discountTimeCountdown"] = countdown;
    }
    return activity;
}

// A package without an id is listed as -1, so a missing id still shows in the compared vector
// instead of being skipped.
std::vector<qint64> idsOf(const MembershipController &controller)
{
    std::vector<qint64> ids;
    for (const VipSkuModel &sku : controller.skus())
        ids.push_back(sku.id.value_or(-1));
    return ids;
}

class MembershipTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before any controller is built if the fake service cannot
    // start. The catalogue talks to that service's origin and reports into the fixture's shared
    // events.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        catalogue = std::make_unique<VipService>(HttpUtils::withBaseUrl(service.origin()), events);
    }
    // Controllers are destroyed first, and pump() then lets their queued work finish while the
    // fakes they point at still exist. The page-active flag is set through a CommonDialog static,
    // so it is turned off here so the next test starts with it off.
    void TearDown() override
    {
        controllers.clear();
        pump();
        CommonDialog::setMembershipPageActive(false);
    }

    // Wires a controller to the fixture's fakes. webPages is looked up in the registry when
    // parts() runs, so an InAppWebPages registration must already be in place before start() is
    // called, as the acceleration test does.
    MembershipController::Parts parts()
    {
        MembershipController::Parts p;
        p.catalogue = catalogue.get();
        p.store = &*store;
        p.clock = &clock;
        p.popups = &popups;
        p.dialogs = &dialogs;
        p.events = events.get();
        p.network = &network;
        p.webPages = DependencyRegistry::instance().find<InAppWebPages>();
        // The default purchase counts each call and then stays suspended until the test completes
        // purchaseDone. Only then does it end with a default-constructed PurchaseResult.
        p.purchase = [this](PurchaseRequest) -> QCoro::Task<PurchaseResult> {
            ++purchases;
            auto done = purchaseDone = Completion<void>::create();
            co_await done->wait();
            co_return PurchaseResult{};
        };
        return p;
    }

    // A started controller whose first load has ended.
    MembershipController &start(QVariant arguments = {})
    {
        // Controllers are held by unique_ptr, so growing the vector never moves one. The
        // references this helper hands out stay valid until TearDown clears the vector.
        controllers.push_back(std::make_unique<MembershipController>(parts(), std::move(arguments)));
        MembershipController &controller = *controllers.back();
        // The request count is taken before onInit. This lets the wait below tell this
        // controller's sku-list request apart from those of controllers started earlier in the
        // same test.
        const size_t before = service.received(VipService::kSkuListPath).size();
        controller.onInit();
        // Three conditions must all hold: the state has left none (loading has begun), it is no
        // longer loading (the load has ended), and a new request has arrived. When offline, no
        // request is expected, so the third condition is waived. settle() afterwards lets any
        // follow-up work of the load run.
        EXPECT_TRUE(waitUntil([&] {
            return controller.loadingState() != LoadingState::loading &&
                   (network.offline || service.received(VipService::kSkuListPath).size() > before) &&
                   controller.loadingState() != LoadingState::none;
        }));
        settle();
        return controller;
    }

    // Replaces what the fake serves, then waits for the controller's own refresh of the list to
    // end.
    void load(MembershipController &controller, Json packages)
    {
        fake.setPackages(std::move(packages));
        Pending<void> refresh(controller.refreshSkuList());
        waitFor(refresh);
    }

    // Members are built in declaration order, so service exists before fake, which is built on it.
    // controllers is declared last, so it is destroyed before everything its controllers point
    // into.
    ScopedStore store{memoryStore()};
    ManualClock clock;
    HeldFrames frames;
    // Registers the held frames as the FrameSchedule for the fixture's lifetime, so frame
    // callbacks run only when a test calls frames.drawn().
    ScopedRegistration<FrameSchedule> framesRegistration{&frames};
    FakeService service;
    FakeStore fake{service};
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::unique_ptr<VipService> catalogue;
    AppPopService popups;
    HeldDialogs dialogs;
    SwitchableNetwork network;
    // Counts calls to the default purchase. The exit-retention test reads it to see whether "stay
    // and buy" started a purchase.
    int purchases = 0;
    std::shared_ptr<Completion<void>> purchaseDone;
    std::vector<std::unique_ptr<MembershipController>> controllers;
};

} // namespace

TEST_F(MembershipTest, LoadingAndItsFailures)
{
    // A list whose second package has its fee as the string "30" instead of a number, so reading
    // stops at that package.
    Json badSecond = Json::array({sku(1), sku(2), sku(3)});
    badSecond[1]["fee"] = "30";
    struct Case {
        const char *name;
        bool offline;
        std::optional<ServiceReply> reply; // none: the two packages
        LoadingState state;
        std::vector<qint64> ids;
        QStringList failures;
    };
    const std::vector<Case> cases = {
        {"loaded", false, std::nullopt, LoadingState::success, {1, 2}, {}},
        {"no network",
         true,
         std::nullopt,
         LoadingState::noNetWork,
         {},
         {QStringLiteral(R"({"error_code":-1,"error_description":"noNetWork"})")}},
        {"refused",
         false,
         ServiceReply::withCode(5000, QStringLiteral("忙")),
         LoadingState::failed,
         {},
         {QStringLiteral(R"({"error_code":5000,"error_description":"忙"})")}},
        {"no packages", false, ServiceReply::ok(Json::array()), LoadingState::failed, {}, {}},
        // The reading stops at a package that does not read: the ones
        // before it are shown.
        {"a package that does not read",
         false,
         ServiceReply::ok(badSecond),
         LoadingState::success,
         {1},
         {QStringLiteral(R"({"error_code":-1,"error_description":"获取VIP套餐信息异常"})")}},
    };
    // The packages served when no reply is queued. The first one lists [2, 1], so the "loaded"
    // case selects channel 2. Queued replies use sku(1) with [1, 2], so they select channel 1;
    // that is the check c.reply ? 1 : 2 below.
    fake.setPackages(Json::array({sku(1, Json::array({2, 1})), sku(2)}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events are cleared for each case, so the compared vip_load_fail parameters come only
        // from this case's controller.
        events->events.clear();
        network.offline = c.offline;
        const size_t requests = service.received(VipService::kSkuListPath).size();
        // The queued reply answers the next sku-list request, the one made by the start() below,
        // in place of the packages set above.
        if (c.reply)
            fake.queue(FakeStore::kSkuListPath, {*c.reply});
        // Each case starts a fresh controller. Earlier ones stay alive in controllers, and the
        // first of them is reused after the loop.
        MembershipController &controller = start();
        EXPECT_EQ(controller.loadingState(), c.state);
        EXPECT_EQ(idsOf(controller), c.ids);
        EXPECT_EQ(events->paramsOf(QStringLiteral("vip_load_fail")), c.failures);
        // An offline start makes no request, so the count grows by one only when the network is
        // on.
        EXPECT_EQ(service.received(VipService::kSkuListPath).size(), requests + (c.offline ? 0 : 1));
        if (c.state == LoadingState::success) {
            EXPECT_EQ(controller.selectedSkuIndex(), 0);
            EXPECT_EQ(controller.selectedSku().id, 1);
            EXPECT_EQ(controller.selectedPayPlatform(), c.reply ? 1 : 2);
            EXPECT_EQ(controller.cards()->rowCount(), static_cast<qsizetype>(c.ids.size()));
        }
    }

    // A refresh keeps the list unless the new one is usable.
    network.offline = false;
    // The controller of the first case, "loaded", which still shows packages 1 and 2.
    MembershipController &controller = *controllers.front();
    // A refused refresh keeps the shown packages, yet skuListChanged is still emitted once, as the
    // spy's count of 1 checks.
    fake.queue(FakeStore::kSkuListPath, {ServiceReply::withCode(5000, QStringLiteral("忙"))});
    QSignalSpy rebuilt(&controller, &MembershipController::skuListChanged);
    waitFor(Pending<void>(controller.refreshSkuList()));
    EXPECT_EQ(idsOf(controller), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(rebuilt.count(), 1);
    // Index 1 is chosen before the new list arrives, so the move back to index 0 on a successful
    // load can be seen.
    controller.selectSku(1);
    load(controller, Json::array({sku(7), sku(8), sku(9)}));
    EXPECT_EQ(idsOf(controller), (std::vector<qint64>{7, 8, 9}));
    EXPECT_EQ(controller.selectedSkuIndex(), 0);
    EXPECT_EQ(controller.loadingState(), LoadingState::success);
    // A refreshed list applies the packages before one that does not read;
    // with none before it, the list stays.
    Json badSecondOfThree = Json::array({sku(10), sku(11), sku(12)});
    // A string payList does not read, so reading stops at the second package. Package 10 alone is
    // applied and becomes the selection.
    badSecondOfThree[1]["payList"] = "1,2";
    load(controller, badSecondOfThree);
    EXPECT_EQ(idsOf(controller), (std::vector<qint64>{10}));
    EXPECT_EQ(controller.selectedSku().id, 10);
    // Here the first package fails to read. No package comes before it, so the list stays at {10}.
    Json badFirst = Json::array({sku(13), sku(14)});
    badFirst[0]["payList"] = "1,2";
    load(controller, badFirst);
    EXPECT_EQ(idsOf(controller), (std::vector<qint64>{10}));
}

TEST_F(MembershipTest, TheStoresChannelsThatAPackageOffers)
{
    Json noList = sku(5);
    noList.erase("payList");
    // Packages by index: 0 lists [1, 2], 1 lists [3], 2 lists [4, 1], 3 lists [2, 4], 4 has no
    // payList, and 5 lists [null, 2, 2, 1].
    fake.setPackages(
        Json::array({sku(1, {1, 2}), sku(2, {3}), sku(3, {4, 1}), sku(4, {2, 4}), noList, sku(6, {nullptr, 2, 2, 1})}));
    MembershipController &controller = start();
    // The first drawn frame after loading, so the step list starts from a state where the first
    // tile's channel has been applied.
    frames.drawn();
    struct Step {
        const char *name;
        std::function<void()> act;
        int platform;
        QList<int> offered;
    };
    // The steps run in order and each one starts from the state the previous one left. For
    // example, "back to the first" expects channel 2 because the second step chose 2 for package
    // 0.
    const std::vector<Step> steps = {
        {"first package: its first channel", [] {}, 1, {1, 2}},
        {"Alipay chosen", [&] { controller.selectPaymentMethod(2); }, 2, {1, 2}},
        {"only Apple listed: the channel stays", [&] { controller.selectSku(1); }, 2, {}},
        {"the wallet and WeChat: the wallet first", [&] { controller.selectSku(2); }, 4, {4, 1}},
        {"WeChat chosen", [&] { controller.selectPaymentMethod(1); }, 1, {4, 1}},
        {"a channel the package does not list is taken", [&] { controller.selectPaymentMethod(2); }, 2, {4, 1}},
        {"then the frame: the first tile's channel", [&] { frames.drawn(); }, 4, {4, 1}},
        {"WeChat chosen again", [&] { controller.selectPaymentMethod(1); }, 1, {4, 1}},
        {"Alipay and the wallet: Alipay", [&] { controller.selectSku(3); }, 2, {2, 4}},
        {"the wallet chosen", [&] { controller.selectPaymentMethod(4); }, 4, {2, 4}},
        {"no payList: the channel stays", [&] { controller.selectSku(4); }, 4, {}},
        {"no tile: the frame changes nothing", [&] { frames.drawn(); }, 4, {}},
        {"back to the wallet and WeChat: the one chosen for it", [&] { controller.selectSku(2); }, 1, {4, 1}},
        {"back to the first: the one chosen for it", [&] { controller.selectSku(0); }, 2, {1, 2}},
        {"nulls and duplicates: duplicates stay", [&] { controller.selectSku(5); }, 2, {2, 2, 1}},
        {"an index outside the list", [&] { controller.selectSku(6); }, 2, {2, 2, 1}},
    };
    // Each step checks the chosen channel, the channels offered for the selected package and the
    // pay type. The pay type is expected to be exactly payTypeOfPlatform of the chosen channel.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(controller.selectedPayPlatform(), step.platform);
        EXPECT_EQ(controller.payPlatforms(), step.offered);
        EXPECT_EQ(controller.getPayType(), payTypeOfPlatform(step.platform));
    }
    // selectSku(6) is past the end of the six packages, so the selection stays at the last valid
    // index, 5.
    EXPECT_EQ(controller.selectedSkuIndex(), 5);

    // The wallet's tile beside Alipay's, half wide.
    controller.selectSku(3);
    const QVariantList tiles = controller.payTiles();
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[1].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("华为钱包"));
    EXPECT_FALSE(tiles[1].toMap().value(QStringLiteral("fullWidth")).toBool());

    // A channel taken for a package that does not list it is remembered for
    // that package: once a new list offers it there, selecting the package
    // chooses it again.
    controller.selectSku(0);
    controller.selectPaymentMethod(4);
    EXPECT_EQ(controller.selectedPayPlatform(), 4);
    load(controller, Json::array({sku(1, {1, 2, 4})}));
    EXPECT_EQ(controller.selectedPayPlatform(), 4);

    // Before any package offered a channel, none is chosen.
    fake.setPackages(Json::array({sku(7, {3})}));
    MembershipController &appleOnly = start();
    EXPECT_EQ(appleOnly.selectedPayPlatform(), -1);
    EXPECT_EQ(appleOnly.getPayType(), VrelPayType::unknown);
}

TEST_F(MembershipTest, ThePaymentTilesOfTheSelectedPackage)
{
    // Turns on the record_log flag, so that selecting a package writes the channel-list line that
    // LogCapture reads.
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    Json noList = sku(0);
    noList.erase("payList");
    struct Case {
        const char *name;
        Json package;
        const char *line;
        QStringList titles;
        QList<bool> selected;
    };
    const std::vector<Case> cases = {
        {"WeChat beside Apple: one tile, full width", sku(1, {3, 1}), "支付平台：list=[3, 1]", {"微信支付"}, {true}},
        {"two to a row, the wallet on the next",
         sku(2, {1, 2, 4}),
         "支付平台：list=[1, 2, 4]",
         {"微信支付", "支付宝", "华为钱包"},
         {true, false, false}},
        {"a repeated channel keeps its tiles",
         sku(3, {nullptr, 2, 2, 1}),
         "支付平台：list=[null, 2, 2, 1]",
         {"支付宝", "支付宝", "微信支付"},
         {true, true, false}},
        {"only Apple: no tile", sku(4, {3}), "支付平台：list=[3]", {}, {}},
        {"no payList: no tile", noList, "支付平台：list=null", {}, {}},
    };
    // All cases are served as one list in case order, so selecting index i shows case i's package.
    Json packages = Json::array();
    for (const Case &c : cases)
        packages.push_back(c.package);
    fake.setPackages(packages);
    MembershipController &controller = start();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // A new capture and a new spy for each selection, so each selection must produce exactly
        // one redraw and one channel line.
        LogCapture log;
        QSignalSpy redrawn(&controller, &MembershipController::payTilesChanged);
        controller.selectSku(static_cast<int>(i));
        EXPECT_EQ(redrawn.count(), 1);
        EXPECT_EQ(log.count(QStringLiteral("支付平台：list=")), 1) << log.lines.join('\n').toStdString();
        EXPECT_TRUE(log.has(QString::fromUtf8(c.line))) << log.lines.join('\n').toStdString();
        QStringList titles;
        QList<bool> selected;
        for (const QVariant &tile : controller.payTiles()) {
            const QVariantMap shown = tile.toMap();
            titles << shown.value(QStringLiteral("title")).toString();
            selected << shown.value(QStringLiteral("selected")).toBool();
            // A tile is full width exactly when it is the only tile. With two or more tiles, every
            // tile is half wide.
            EXPECT_EQ(shown.value(QStringLiteral("fullWidth")).toBool(), c.titles.size() == 1);
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(selected, c.selected);
    }

    // Another channel drawn anew, with its line; the same one again, nothing.
    controller.selectSku(2);
    LogCapture log;
    controller.selectPaymentMethod(1);
    EXPECT_TRUE(log.has(QStringLiteral("支付平台：list=[null, 2, 2, 1]")));
    EXPECT_EQ(controller.payTiles()[2].toMap().value(QStringLiteral("selected")), QVariant(true));
    controller.selectPaymentMethod(1);
    EXPECT_EQ(log.count(QStringLiteral("支付平台：list=")), 1);
}

TEST_F(MembershipTest, CountdownsRunOnTheClockAndDropThePromotionAtZero)
{
    // Index 0 has no promotion. Index 1 has a 3725 s countdown, and index 2 has a countdown with
    // no time left.
    fake.setPackages(Json::array({sku(1), sku(2, {1, 2}, priceCut(21, 3725)), sku(3, {1, 2}, priceCut(31, 0))}));
    MembershipController &controller = start();
    controller.selectSku(1);
    // 3725 s is 1 h, 2 min and 5 s. Both the package without a promotion and the one at zero read
    // 00:00:00.
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(1), QStringLiteral("01:02:05"));
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(2), QStringLiteral("00:00:00"));
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(0), QStringLiteral("00:00:00"));
    // One timer for each of the two countdowns, including the one that starts at zero.
    EXPECT_EQ(clock.pendingTimers(), 2);

    // After one tick, index 1 reads 3724 s. Index 2's promotion is removed, so only key "1" is
    // left in the countdown data.
    clock.advance(1s);
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(1), QStringLiteral("01:02:04"));
    // A promotion with no time left goes at the first tick.
    EXPECT_FALSE(controller.skus()[2].activity.has_value());
    EXPECT_EQ(controller.promotions()->packageCountdownsData().keys(), QStringList{QStringLiteral("1")});
    // A card asking again for a running countdown changes nothing.
    controller.promotions()->initPackageCountdown(1, 60);
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(1), QStringLiteral("01:02:04"));

    // 3725 - 1 - 3723 leaves one second, and the promotion is still on the selected package.
    clock.advance(3723s);
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(1), QStringLiteral("00:00:01"));
    EXPECT_TRUE(controller.selectedSku().activity.has_value());
    // The last second ends the countdown. The promotion is removed from both the list and the
    // selected package, but the package itself stays, and no timer is left.
    clock.advance(1s);
    EXPECT_FALSE(controller.skus()[1].activity.has_value());
    EXPECT_FALSE(controller.selectedSku().activity.has_value());
    EXPECT_EQ(controller.skus().size(), 3u);
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(1), QStringLiteral("00:00:00"));
    EXPECT_TRUE(controller.promotions()->packageCountdownsData().isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Hours are not capped at two digits: 360000 s is 100 h. Negative times read as zero.
    EXPECT_EQ(StorePromotions::countdownText(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(StorePromotions::countdownText(-5), QStringLiteral("00:00:00"));

    // A time beyond what the clock counts in is held at its longest, not
    // wrapped round to none.
    controller.promotions()->initPackageCountdown(7, std::numeric_limits<qint64>::max());
    clock.advance(1s);
    EXPECT_NE(controller.promotions()->getPackageCountdownText(7), QStringLiteral("00:00:00"));

    // A new list ends the old countdowns and starts its own.
    load(controller, Json::array({sku(4, {1}, priceCut(41, 90))}));
    EXPECT_EQ(controller.promotions()->getPackageCountdownText(0), QStringLiteral("00:01:30"));
    EXPECT_EQ(clock.pendingTimers(), 1);
}

TEST_F(MembershipTest, TheCouponIsOfferedOnceForTheFirstPriceCutWhileTheStoreShows)
{
    // Index 0 has no promotion. Indices 1 and 2 carry price cuts 201 and 202, and only the first
    // of them, 201, is offered.
    fake.setPackages(Json::array({sku(10), sku(21, {1, 2}, priceCut(201)), sku(22, {1, 2}, priceCut(202))}));
    MembershipController &controller = start();
    frames.drawn(); // no server popups wait
    EXPECT_TRUE(controller.promotions()->popupsDone());
    EXPECT_TRUE(dialogs.coupons.empty()); // the store is not shown yet
    EXPECT_FALSE(controller.promotions()->isPopShowed());

    // Showing the store is what offers the coupon, because popupsDone was already true after the
    // frame.
    controller.onPageVisible();
    ASSERT_EQ(dialogs.coupons.size(), 1u);
    EXPECT_EQ(dialogs.coupons.front().activityId, 201);
    controller.onPageVisible(); // a second visit while it is open
    EXPECT_EQ(dialogs.coupons.size(), 1u);
    EXPECT_FALSE(controller.promotions()->isPopShowed());
    // Closing the coupon selects its package (index 1) and records index 1 as shown. It also
    // allows the price-cut animation exactly once, as the second consume call returns false.
    dialogs.coupon->complete();
    EXPECT_EQ(controller.selectedSkuIndex(), 1);
    EXPECT_EQ(controller.promotions()->couponShownIndexes(), QList<int>{1});
    EXPECT_TRUE(controller.promotions()->isPopShowed());
    EXPECT_TRUE(controller.promotions()->consumePriceCutAnimation(1));
    EXPECT_FALSE(controller.promotions()->consumePriceCutAnimation(1));

    // Hiding and showing the store again offers nothing new.
    controller.onPageHidden();
    controller.onPageVisible();
    EXPECT_EQ(dialogs.coupons.size(), 1u);

    // The same packages in another order: what was offered follows the
    // package, not the position.
    load(controller, Json::array({sku(21, {1, 2}, priceCut(201)), sku(10), sku(22, {1, 2}, priceCut(202))}));
    EXPECT_EQ(dialogs.coupons.size(), 1u);
    EXPECT_TRUE(controller.promotions()->isCouponPopupCompleted(0));
    EXPECT_FALSE(controller.promotions()->isCouponPopupCompleted(1));
    EXPECT_EQ(controller.promotions()->couponShownIndexes(), QList<int>{0});
    EXPECT_FALSE(controller.promotions()->canStartPriceCutAnimation(0));
    EXPECT_FALSE(controller.promotions()->canStartPriceCutAnimation(1));

    // A new first price cut is offered.
    load(controller, Json::array({sku(22, {1, 2}, priceCut(202)), sku(21, {1, 2}, priceCut(201))}));
    ASSERT_EQ(dialogs.coupons.size(), 2u);
    EXPECT_EQ(dialogs.coupons.back().activityId, 202);
    dialogs.coupon->complete();
    EXPECT_EQ(controller.promotions()->couponShownIndexes(), (QList<int>{0, 1}));
    EXPECT_TRUE(controller.promotions()->canStartPriceCutAnimation(0));
}

TEST_F(MembershipTest, TheCouponWaitsForTheStoresPopupsAndCloseEndsTheWait)
{
    fake.setPackages(Json::array({sku(21, {1, 2}, priceCut(201, 600))}));
    // One membership popup is queued. It keeps popupsDone false after the frame, so the coupon
    // cannot show yet.
    auto popup = std::make_shared<const PopUpModel>(PopUpModel{});
    popups.addMembershipPop(popup, false);

    MembershipController &waiting = start();
    waiting.onPageVisible();
    frames.drawn();
    EXPECT_FALSE(waiting.promotions()->popupsDone());
    // Once the queue empties, the coupon check runs after a one-second delay: nothing shows at 999
    // ms and the coupon shows at 1000 ms.
    ASSERT_TRUE(popups.removeShown(PopPage::membership, popup)); // the queue is empty now
    clock.advance(999ms);
    EXPECT_TRUE(dialogs.coupons.empty());
    clock.advance(1ms);
    EXPECT_TRUE(waiting.promotions()->popupsDone());
    ASSERT_EQ(dialogs.coupons.size(), 1u);
    dialogs.coupon->complete();
    // Closing the controller after its coupon also stops its 600 s countdown, so no timer is left.
    waiting.onClose();
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Closed before the delayed check: neither the check nor the listener
    // outlives it, and its countdown stops.
    popups.addMembershipPop(popup, false);
    MembershipController &closing = start();
    closing.onPageVisible();
    frames.drawn();
    ASSERT_TRUE(popups.removeShown(PopPage::membership, popup));
    // The 600 s countdown and the pending delayed check are both still queued when close is
    // called.
    EXPECT_EQ(clock.pendingTimers(), 2); // its countdown and the delayed check
    closing.onClose();
    EXPECT_FALSE(closing.isAlive());
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Filling and clearing the popup queue after close starts no new timer, because the closed
    // controller no longer listens to the queue.
    popups.addMembershipPop(popup, false);
    popups.clearAll();
    EXPECT_EQ(clock.pendingTimers(), 0);
    // Two seconds pass without a coupon. popupsDone stays false, and the countdown data is empty.
    clock.advance(2s);
    EXPECT_EQ(dialogs.coupons.size(), 1u);
    EXPECT_FALSE(closing.promotions()->popupsDone());
    EXPECT_TRUE(closing.promotions()->packageCountdownsData().isEmpty());
}

TEST_F(MembershipTest, TheExitRetentionShowsAtMostTwicePerDay)
{
    fake.setPackages(Json::array({sku(1)}));
    // The isJump argument makes this controller the pushed page, where a back can show the
    // retention dialog.
    MembershipController &controller = start(QVariantMap{{QStringLiteral("isJump"), true}});
    ASSERT_TRUE(controller.isJump());

    // The first back opens the dialog, and its result waits until the dialog is closed.
    Pending<bool> first(controller.visit()->handleSecondaryMembershipPageBack());
    ASSERT_TRUE(waitUntil([&] { return dialogs.exits == 1; }));
    // A second back while the dialog is open stays.
    EXPECT_FALSE(runSync(controller.visit()->handleSecondaryMembershipPageBack()));
    // Closing with the confirm button lets the first back leave, so it returns true.
    dialogs.exit->complete(DialogDismissArea::confirmButton);
    EXPECT_TRUE(waitFor(first));

    Pending<bool> second(controller.visit()->handleSecondaryMembershipPageBack());
    ASSERT_TRUE(waitUntil([&] { return dialogs.exits == 2; }));
    // The cancel button starts a purchase. The back stays pending for as long as that purchase is
    // suspended, and ends as false, meaning the page stays.
    dialogs.exit->complete(DialogDismissArea::cancelButton);
    // Stay and buy: the purchase runs, and the back waits for it.
    EXPECT_EQ(purchases, 1);
    settle();
    EXPECT_FALSE(second.done());
    purchaseDone->complete();
    EXPECT_FALSE(waitFor(second));

    // The third back of the day leaves without a dialog.
    EXPECT_TRUE(runSync(controller.visit()->handleSecondaryMembershipPageBack()));
    EXPECT_EQ(dialogs.exits, 2);
    EXPECT_EQ(store->getInt(StorePageVisit::kExitCountKey), 2);

    // A day later the stored date no longer matches, so the count starts over. Closing this dialog
    // with the close button keeps the page and buys nothing. The store then holds today's date and
    // a count of 1.
    clock.advance(24h);
    Pending<bool> nextDay(controller.visit()->handleSecondaryMembershipPageBack());
    ASSERT_TRUE(waitUntil([&] { return dialogs.exits == 3; }));
    dialogs.exit->complete(DialogDismissArea::closeButton);
    EXPECT_FALSE(waitFor(nextDay));
    EXPECT_EQ(purchases, 1);
    EXPECT_EQ(store->getString(StorePageVisit::kExitDateKey), clock.now().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(store->getInt(StorePageVisit::kExitCountKey), 1);
}

TEST_F(MembershipTest, ThePushedPageTakesItsSourceAndGivesTheTabsBack)
{
    // The store's controller runs on the library's clock.
    vrel::async::ScopedClock clockScope{clock};
    // A registry local to this test. The services find the controller through membershipLookups on
    // this registry.
    DependencyRegistry registry;
    registry.provide<NetworkStatus>(&network);
    fake.setPackages(Json::array({sku(1), sku(2)}));
    MembershipServices services(MembershipServices::Collaborators{
        HttpUtils::withBaseUrl(service.origin()), events, &*store, &clock, nullptr, membershipLookups(registry)});
    registry.provide<MembershipServices>(&services);
    registry.provide<SPStore>(&*store);
    registry.provide<AppPopService>(&popups);
    registry.provide<EventReporter>(static_cast<EventReporter *>(events.get()));
    MembershipDialogLaunchers launchers;
    registry.provide<MembershipDialogs>(&launchers);
    // The main shell's registration.
    bindController<MembershipController>(registry, {}, ControllerMaking::atFirstFindRecreatable);

    // Nothing to refresh while no store controller exists.
    services.refreshSkuList();
    settle();
    EXPECT_TRUE(service.received(VipService::kSkuListPath).empty());

    // This first find creates the tab's controller, which then loads the two packages.
    MembershipController *tab = registry.find<MembershipController>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(waitUntil([&] { return tab->loadingState() == LoadingState::success; }));
    tab->setMembershipPageSource(QStringLiteral("home_tab"));
    tab->selectSku(1);
    events->events.clear();

    // Pushing the page reuses the existing tab controller. It is marked as a jump with the source
    // mine_vip and sets the page-active flag, but reports no page view.
    services.openSecondaryPage(QStringLiteral("mine_vip"));
    EXPECT_TRUE(tab->isJump());
    EXPECT_EQ(tab->jumpFrom(), QStringLiteral("mine_vip"));
    // Only the store tab shown reports a page view.
    EXPECT_TRUE(events->paramsOf(QStringLiteral("vip_page_view")).isEmpty());
    EXPECT_TRUE(CommonDialog::membershipPageActive());
    // The tab's reset after a navigation leaves the pushed page alone.
    tab->resetPrimaryPageDisplayStateAfterNavigation();
    clock.advance(1s);
    EXPECT_EQ(tab->selectedSkuIndex(), 1);

    // resetJump takes effect only at the next drawn frame. Then the tab's own source, home_tab, is
    // back and the page-active flag is off.
    tab->resetJump();
    EXPECT_TRUE(tab->isJump()); // until the next frame
    frames.drawn();
    EXPECT_FALSE(tab->isJump());
    EXPECT_EQ(tab->jumpFrom(), QStringLiteral("home_tab"));
    EXPECT_FALSE(CommonDialog::membershipPageActive()); // no main shell shows the store tab

    QSignalSpy scrolled(tab, &MembershipController::scrollToStart);
    // On the tab, the reset happens after the delay: index 1 is still selected at 419 ms, index 0
    // at 420 ms, and one scrollToStart is emitted.
    tab->resetPrimaryPageDisplayStateAfterNavigation();
    clock.advance(419ms);
    EXPECT_EQ(tab->selectedSkuIndex(), 1);
    clock.advance(1ms);
    EXPECT_EQ(tab->selectedSkuIndex(), 0);
    EXPECT_EQ(scrolled.count(), 1);

    // A login refreshes the store while its controller is there.
    const size_t fetched = service.received(VipService::kSkuListPath).size();
    fake.setPackages(Json::array({sku(3)}));
    services.refreshSkuList();
    ASSERT_TRUE(waitUntil([&] { return idsOf(*tab) == std::vector<qint64>{3}; }));
    EXPECT_EQ(service.received(VipService::kSkuListPath).size(), fetched + 1);
    // Clearing the registry removes the controller, and pump() lets its removal finish. After
    // that, a refresh makes no request.
    registry.clear();
    pump();
    services.refreshSkuList();
    settle();
    EXPECT_EQ(service.received(VipService::kSkuListPath).size(), fetched + 1);
    frames.drawn();

    // A controller made with the pushed page's arguments serves it, with no
    // source and no page view.
    events->events.clear();
    // Arguments that mark a jump give a controller with no source, and starting it reports no page
    // view.
    MembershipController &pushed = start(QVariantMap{{QStringLiteral("isJump"), true}});
    EXPECT_TRUE(pushed.isJump());
    EXPECT_FALSE(pushed.jumpFrom().has_value());
    EXPECT_TRUE(events->paramsOf(QStringLiteral("vip_page_view")).isEmpty());
    // Anything but a map whose isJump is true is the tab.
    pushed.applyJumpArguments(QVariantMap{{QStringLiteral("isJump"), QStringLiteral("true")}});
    EXPECT_FALSE(pushed.isJump());
}

TEST_F(MembershipTest, AStorePagePushedBeforeTheTabWasShownHasNoSource)
{
    DependencyRegistry registry;
    registry.provide<NetworkStatus>(&network);
    // The navigator lives in this registry for the test's scope, and the membership route is added
    // before the page is pushed.
    ScopedService<Navigator> navigator{registry};
    navigator->addRoute(membershipRoute());
    fake.setPackages(Json::array({sku(1)}));
    MembershipServices services(MembershipServices::Collaborators{
        HttpUtils::withBaseUrl(service.origin()), events, &*store, &clock, nullptr, membershipLookups(registry)});
    registry.provide<MembershipServices>(&services);
    registry.provide<SPStore>(&*store);
    registry.provide<AppPopService>(&popups);
    registry.provide<EventReporter>(static_cast<EventReporter *>(events.get()));
    MembershipDialogLaunchers launchers;
    registry.provide<MembershipDialogs>(&launchers);
    // The main shell's registration, never used: the store tab was not shown.
    bindController<MembershipController>(registry, {}, ControllerMaking::atFirstFindRecreatable);

    // With no tab controller yet, pushing the page navigates to the membership route with isJump
    // true. Resolving that route creates the controller in the registry.
    services.openSecondaryPage(QStringLiteral("mine_vip"));
    EXPECT_EQ(navigator->currentRoute(), RouteNames::membership);
    EXPECT_EQ(navigator->currentArguments().toMap(), (QVariantMap{{QStringLiteral("isJump"), true}}));
    ASSERT_TRUE(registry.isCreated<MembershipController>());
    MembershipController *pushed = registry.find<MembershipController>();
    EXPECT_TRUE(pushed->isJump());
    EXPECT_EQ(pushed->jumpFrom().value_or(QString()), QString());
    ASSERT_TRUE(waitUntil([&] { return pushed->loadingState() == LoadingState::success; }));
    EXPECT_TRUE(events->paramsOf(QStringLiteral("vip_page_view")).isEmpty());

    // The store tab shown reports the page view, with the source it is given.
    pushed->onPageVisible();
    EXPECT_EQ(events->paramsOf(QStringLiteral("vip_page_view")), QStringList{QStringLiteral(R"({"source":"others"})")});
    // The route is reset before the registry is cleared, with a pump after each, so the pushed
    // controller is gone before the fixture's fakes are destroyed.
    navigator->reset();
    pump();
    registry.clear();
    pump();
}

TEST_F(MembershipTest, TheAccelerationContentNoteOpensAsAnInAppWebPage)
{
    // Records each page opening instead of showing it, so the URL, the arguments and the title can
    // be checked.
    struct RecordingPages final : InAppWebPages {
        std::vector<std::tuple<std::optional<QString>, QVariantMap, QString>> opened;
        QCoro::Task<> openWebPage(std::optional<QString> url, QVariantMap arguments, QString title) override
        {
            opened.emplace_back(std::move(url), std::move(arguments), std::move(title));
            co_return;
        }
    } pages;
    // Registered before start(), because parts() looks up InAppWebPages when the controller is
    // built.
    ScopedRegistration<InAppWebPages> registration{&pages};
    fake.setPackages(Json::array({sku(1), sku(2)}));
    MembershipController &controller = start();
    controller.selectSku(1);

    controller.navigateToAccelerationContentInfo();
    settle();
    ASSERT_EQ(pages.opened.size(), 1u);
    const auto &[url, arguments, title] = pages.opened.front();
    EXPECT_EQ(title, QStringLiteral("加速内容说明"));
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->endsWith(QStringLiteral("/file/js_info.html"))) << url->toStdString();
    // Once the page's content shows, the store is back at its start.
    const auto onVisible = arguments.value(QStringLiteral("onWebContentVisible")).value<std::function<void()>>();
    ASSERT_TRUE(onVisible);
    onVisible();
    EXPECT_EQ(controller.selectedSkuIndex(), 0);
}

TEST(BuildChannelRulesTest, LoginAndContentNoticeByChannel)
{
    struct Case {
        const char *channel;
        bool login;
        bool notice;
    };
    // Channels match only as whole strings: "20040" is not "2004", and the empty channel gets
    // neither rule. Only 2004 requires login, and only 2001, 2003 and 2005 show the notice.
    const std::vector<Case> cases = {
        {"2004", true, false},  {"2001", false, true},  {"2003", false, true}, {"2005", false, true},
        {"2022", false, false}, {"2002", false, false}, {"", false, false},    {"20040", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(BuildChannelRules::requiresLoginToBuy(QString::fromLatin1(c.channel)), c.login);
        EXPECT_EQ(BuildChannelRules::showsContentNotice(QString::fromLatin1(c.channel)), c.notice);
    }
}

// The store applies how its purchase ended: a guest who must sign in first
// is sent to the login from the store (whose navigation resets the store),
// and any other end leaves the store as it was (the help page takes it back
// to its start only once the page shows its content).
TEST_F(MembershipTest, TheStoreAppliesHowItsPurchaseEnded)
{
    using End = PurchaseResult::End;
    struct Case {
        const char *name;
        End end;
        int scrolls;
        int selected;
        bool login;
    };
    const std::vector<Case> cases = {
        {"the help page opened", End::helpOpened, 0, 1, false},
        {"a guest signs in first", End::signIn, 0, 1, true},
        {"stopped before an order", End::stopped, 0, 1, false},
        {"ordered, not paid", End::unpaid, 0, 1, false},
        {"paid on the tab", End::paid, 0, 1, false},
    };
    fake.setPackages(Json::array({sku(1), sku(2)}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LoginStartOptions> logins;
        MembershipController::Parts p = parts();
        // A purchase that ends at once with this case's end, and a login that only records the
        // options it is given.
        p.purchase = [end = c.end](PurchaseRequest) { return endedAs(end); };
        p.login = [&logins](LoginStartOptions options) { logins.push_back(std::move(options)); };
        // Built without arguments, so each case's controller is the tab and not the pushed page.
        controllers.push_back(std::make_unique<MembershipController>(std::move(p)));
        MembershipController &controller = *controllers.back();
        controller.onInit();
        ASSERT_TRUE(waitUntil([&] { return controller.loadingState() == LoadingState::success; }));
        settle();
        controller.selectSku(1);
        QSignalSpy scrolled(&controller, &MembershipController::scrollToStart);

        // None of the ends scrolls or changes the selection by itself; index 1 stays selected.
        waitFor(Pending<void>(controller.showPayDialog()));
        EXPECT_EQ(scrolled.count(), c.scrolls);
        EXPECT_EQ(controller.selectedSkuIndex(), c.selected);
        ASSERT_EQ(logins.size(), c.login ? 1u : 0u);
        // For signIn, the login starts from the membership route without keeping the current page.
        // Only its onBeforeNavigate, followed by kNavigationResetDelay, takes the store back to
        // index 0.
        if (c.login) {
            EXPECT_EQ(logins.front().jumpFrom, RouteNames::membership);
            EXPECT_FALSE(logins.front().keepCurrentPage);
            ASSERT_TRUE(logins.front().onBeforeNavigate);
            logins.front().onBeforeNavigate();
            clock.advance(MembershipController::kNavigationResetDelay);
            EXPECT_EQ(controller.selectedSkuIndex(), 0);
        }
    }
}

// The membership store's page and dialogs: the texts and numbers the views
// show (cards, header, scroll targets, visible cards, the price-cut counter,
// the coupon's amount and burst, the reminders), what each dialog closes
// with through its launcher, and the store page drawn offscreen while
// loading, loaded and failed, with a card selected and the pay button tapped.

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/overlay_service.h"
#include "fakes/fake_store.h"
#include "page_views.h"
#include "pages/membership/coupon_burst.h"
#include "pages/membership/membership_controller.h"
#include "pages/membership/membership_dialog_bodies.h"
#include "pages/membership/package_card.h"
#include "pages/membership/package_list_geometry.h"
#include "pages/membership/price_cut_counter.h"
#include "pages/membership/store_header.h"
#include "pages_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;

// Checks the membership store's value types, dialog controllers and QML views against table-driven
// cases, each case labelled with SCOPED_TRACE so a failing row names itself. Time moves only when
// a test steps a ManualClock, and random draws come from fixed lambdas, so countdowns and the
// coupon's burst give the same values on every run. Dialog tests start a catalogue launcher, take
// the newest overlay entry's controller, tap it and wait on the launcher's Pending result. Page
// tests answer the catalogue from a fake service, build MembershipController from injected parts
// and find QML items by object name. The QML types are registered by the function declared here
// before any component is built.
void qml_register_types_Vrel();

namespace {

// Parses a package from JSON; a parse failure is recorded with the JSON dumped, and a default
// model is returned so the case still runs and reports its other mismatches.
VipSkuModel skuOf(Json json)
{
    std::optional<VipSkuModel> sku = VipSkuModel::fromJson(json);
    EXPECT_TRUE(sku) << json.dump();
    return sku.value_or(VipSkuModel());
}

// Same pattern as skuOf, for the user: a failed parse fails the test but yields a default
// UserInfo.
UserInfo userOf(Json json)
{
    std::optional<UserInfo> user = UserInfo::fromJson(json);
    EXPECT_TRUE(user) << json.dump();
    return user.value_or(UserInfo());
}

} // namespace

// ---- The card's values ----

TEST(PackageCardTest, NameTagPriceSecondaryAndNoteByPromotion)
{
    // One row per package shape: the JSON in, then each field of the card that PackageCard::of
    // must produce from it.
    struct Case {
        const char *name;
        Json sku;
        QString cardName, tag, priceText;
        bool sign;
        QString number, secondary, note;
    };
    // A complete package with a tag, an original-price line (priceOrgStyle 1) and a note; the
    // promotion rows start from it, so their texts can be told apart from the package's own.
    const Json base{{"id", 1},
                    {"showName", "月卡"},
                    {"descTlc", "热销"},
                    {"fee", 30},
                    {"feeText", "￥30"},
                    {"priceOrgStyle", 1},
                    {"priceOrgText", "￥45"},
                    {"descBottom", "套餐说明"},
                    {"originalPrice", 45}};
    // Copies the base package and attaches the given promotion, leaving the base untouched for the
    // next row.
    auto with = [&base](Json activity) {
        Json sku = base;
        sku["activity"] = std::move(activity);
        return sku;
    };
    // The expected sign follows the price text: a leading sign, full-width or half-width, sets
    // priceSign and is stripped from the number, while "30元" keeps the whole text as the number
    // with no sign. Under a price cut (activityType 1) the price shows the fee without a sign and
    // type-3 fields take the promotion's texts; type-2 fields and priceOrgStyle 3 hide their line;
    // skuShowType 1 and priceOrgStyle 0 keep the package's texts.
    const std::vector<Case> cases = {
        {"plain", base, "月卡", "热销", "￥30", true, "30", "￥45", "套餐说明"},
        {"yuan after the number", Json{{"showName", "周卡"}, {"feeText", "30元"}}, "周卡", "", "30元", false, "30元",
         "", ""},
        {"half-width sign", Json{{"feeText", "¥9.9"}}, "", "", "¥9.9", true, "9.9", "", ""},
        {"no price text", Json{{"showName", "年卡"}}, "年卡", "", "", false, "", "", ""},
        {"price cut: the fee as a number, the promotion's texts",
         with(Json{{"activityType", 1},
                   {"skuShowType", 3},
                   {"skuShowName", "限时月卡"},
                   {"descTlcType", 3},
                   {"descTlc", "立减15"},
                   {"priceOrgStyle", 1},
                   {"priceOrgText", "原价￥45"},
                   {"descBottomType", 3},
                   {"descBottom", "活动说明"},
                   {"activityFee", 29.9}}),
         "限时月卡", "立减15", "30", false, "30", "原价￥45", "活动说明"},
        {"promotion hiding tag, secondary line and note",
         with(Json{{"activityType", 2}, {"descTlcType", 2}, {"priceOrgStyle", 3}, {"descBottomType", 2}}), "月卡", "",
         "￥30", true, "30", "", ""},
        {"promotion keeping the package's texts",
         with(Json{{"activityType", 2}, {"skuShowType", 1}, {"skuShowName", "x"}, {"priceOrgStyle", 0}}), "月卡",
         "热销", "￥30", true, "30", "￥45", "套餐说明"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PackageCard card = PackageCard::of(skuOf(c.sku));
        EXPECT_EQ(card.name, c.cardName);
        EXPECT_EQ(card.tag, c.tag);
        EXPECT_EQ(card.priceText, c.priceText);
        EXPECT_EQ(card.priceSign, c.sign);
        EXPECT_EQ(card.priceNumber, c.number);
        EXPECT_EQ(card.secondaryText, c.secondary);
        EXPECT_EQ(card.note, c.note);
    }
}

TEST(PackageCardTest, PromotionalAndStartPrices)
{
    // The price text comes from fee, the promotional price from activityFee with its trailing zero
    // dropped (18.50 becomes "18.5"), and the start price from originalPrice.
    const PackageCard cut = PackageCard::of(
        skuOf(Json{{"fee", 29.9}, {"originalPrice", 45}, {"activity", {{"activityType", 1}, {"activityFee", 18.50}}}}));
    EXPECT_EQ(cut.priceText, QStringLiteral("29.9"));
    EXPECT_EQ(cut.promotionalPrice, QStringLiteral("18.5"));
    EXPECT_EQ(cut.startPrice, 45);
    // A price cut with no fee, no activity fee and no original price: the promotional price reads
    // "0", the start price 0 and the price text stays empty.
    const PackageCard bare = PackageCard::of(skuOf(Json{{"activity", {{"activityType", 1}}}}));
    EXPECT_EQ(bare.promotionalPrice, QStringLiteral("0"));
    EXPECT_EQ(bare.startPrice, 0);
    EXPECT_EQ(bare.priceText, QString());
}

// ---- The list's scroll targets and visible cards ----

TEST(PackageListGeometryTest, EstimatedTargets)
{
    // The view width the expected values assume: the 375 screen width less 32. The expressions
    // imply a card pitch of 115, i.e. 105 wide plus a 10 gap.
    const double v = 375 - 32;
    struct Case {
        const char *name;
        int index, count;
        std::optional<double> target;
    };
    // Middle of eight: 6 × 115 + 52.5 − 171.5 = 571, centring card 6. Last of eight: the list's
    // full length 8 × 105 + 70 = 910 less the view plus 5, i.e. 572. Up to three cards fit in 343,
    // so three-card lists and empty lists get no target; four cards give 420 + 30 − 343 + 5 = 112.
    const std::vector<Case> cases = {
        {"middle of eight", 6, 8, 6 * 115 + 52.5 - v / 2},
        {"last of eight", 7, 8, 8 * 105 + 7 * 10 - v + 5},
        {"first of eight", 0, 8, 0.0},
        {"three fit on the screen", 1, 3, std::nullopt},
        {"exactly as many as fit", 2, 3, std::nullopt},
        {"one more than fits", 3, 4, 4 * 105 + 3 * 10 - v + 5},
        {"an empty list", 0, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a factor argument the sizes are unscaled; the scaled call below doubles every
        // size, including the 32 taken from the width.
        const std::optional<double> target = PackageListGeometry::estimatedOffset(c.index, c.count, 375);
        ASSERT_EQ(target.has_value(), c.target.has_value());
        if (target) {
            EXPECT_DOUBLE_EQ(*target, *c.target);
        }
    }
    // Scaled: every size grows with the width factor.
    EXPECT_DOUBLE_EQ(*PackageListGeometry::estimatedOffset(6, 8, 750, 2), 2 * (6 * 115 + 52.5) - (750 - 64) / 2.0);
}

TEST(PackageListGeometryTest, CentringStaysInsideWhatTheListCanScroll)
{
    // Centring card-left 345, width 105 in a 343 view: 345 + 52.5 − 171.5 = 226, inside the 1000 −
    // 343 = 657 the list can scroll.
    EXPECT_DOUBLE_EQ(PackageListGeometry::centredOffset(345, 105, 343, 1000), 345 + 52.5 - 171.5);
    // Content of 335 is narrower than the 343 view, so there is nothing to scroll and the offset
    // is 0.
    EXPECT_DOUBLE_EQ(PackageListGeometry::centredOffset(115, 110, 343, 335), 0); // cannot scroll
    // 10 + 52.5 − 171.5 = −109 would scroll past the start, so it is clamped to 0.
    EXPECT_DOUBLE_EQ(PackageListGeometry::centredOffset(10, 105, 343, 1000), 0);
    // 895 + 52.5 − 171.5 = 776 passes the furthest offset 657, so it is clamped there.
    EXPECT_DOUBLE_EQ(PackageListGeometry::centredOffset(895, 105, 343, 1000), 1000 - 343);
}

TEST(PackageListGeometryTest, OnlyBuiltCardsInsideBothEdgesAreFullyVisible)
{
    using Box = PackageListGeometry::CardBox;
    // Given out of index order; the expected result lists indices ascending, so the output is
    // ordered by index and not by input position.
    const QList<Box> cards = {
        {3, true, 343 - 105, 105},   // right edge exactly at the width
        {0, true, -0.5, 105},        // half a pixel out on the left
        {1, true, 114.5, 105},       // inside
        {2, false, 200, 105},        // not built
        {4, true, 343 - 104.9, 105}, // a tenth out on the right
    };
    // Card 3 ends exactly at 343 and counts; card 0 starts at −0.5 and card 4 ends at 343.1, so
    // both are out; card 2 is inside but not built.
    EXPECT_EQ(PackageListGeometry::fullyVisible(cards, 343), (QList<int>{1, 3}));
}

// ---- The price-cut counter ----

TEST(PriceCutCounterTest, WholeEndsStayWholeAndFractionalOnesDoNot)
{
    struct Case {
        const char *name;
        double begin, end;
        bool everyStepWhole;
        QString last;
    };
    // With whole ends every step shows a whole number; with 29.9 as an end some steps show
    // fractions, yet the last text is still exact.
    const std::vector<Case> cases = {
        {"45 to 30", 45, 30, true, QStringLiteral("30")},
        {"45 to 29.9", 45, 29.9, false, QStringLiteral("29.9")},
        {"nothing to 18", 0, 18, true, QStringLiteral("18")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PriceCutCounter counter;
        counter.setBegin(c.begin);
        counter.setEnd(c.end);
        // Before restart the counter shows its begin value.
        EXPECT_EQ(counter.shown(), c.begin); // before the first step
        counter.restart();
        bool whole = true;
        std::vector<double> shown;
        // Sixty steps of progress up to 1, like frames of the animation; the last step lands on
        // the end value.
        for (int step = 1; step <= 60; ++step) {
            counter.setProgress(step / 60.0);
            shown.push_back(counter.shown());
            whole = whole && std::trunc(counter.shown()) == counter.shown();
        }
        EXPECT_EQ(whole, c.everyStepWhole);
        EXPECT_EQ(counter.text(), c.last);
    }
    // A second run starts where the first stopped.
    PriceCutCounter counter;
    counter.setBegin(45);
    counter.setEnd(30);
    counter.restart();
    counter.setProgress(0.5);
    // Halfway from 45 to 30 is 37.5, shown as 37 since both ends are whole.
    EXPECT_EQ(counter.shown(), 37);
    counter.setEnd(20);
    // Restarting after a new end starts from the 37 last shown, not from the 45 begin: halfway
    // from 37 to 20 is 28.5, shown as 28. Starting from 45 would have given 32.5.
    counter.restart();
    counter.setProgress(0.5);
    EXPECT_EQ(counter.shown(), 28);
    // Jumps straight to the end value, whatever the progress.
    counter.showEnd();
    EXPECT_EQ(counter.text(), QStringLiteral("20"));
}

// ---- The header ----

TEST(StoreHeaderTest, TitleDescriptionAndBadgeByNoticeAndMembership)
{
    // Fixes the time at 09:00 on the day the "ending today" row's membership ends at 18:30; the
    // milliseconds are scaled by 1000 into the unit ManualClock is built from.
    ManualClock clock{QDateTime(QDate(2030, 3, 4), QTime(9, 0)).toMSecsSinceEpoch() * 1000};
    vrel::async::ScopedClock useClock{clock};
    struct Case {
        const char *name;
        Json user;
        std::optional<VipNotice> notice;
        QString title, tail, description, badge;
        bool gold;
        int height;
    };
    // Read from the rows: the height is 80 exactly when the user's vip is 2; the badge follows the
    // notice, a type-3 notice giving the expired badge even with vip 2; only an active membership
    // has a gold title. A type-7 notice reads like no notice. A day-unit expiry adds its count to
    // the title tail; an hour-unit one shows no count.
    const std::vector<Case> cases = {
        {"guest", Json{{"tourist", 1}, {"vip", 0}}, std::nullopt, "游客", "", "您还不是会员", "", false, 70},
        {"member", Json{{"vip", 2}, {"vipTime", "2031-05-06 10:00:00"}}, std::nullopt, "游客", "",
         "会员有效期至：2031-05-06", "img_membership_vip_active", true, 80},
        {"ending today", Json{{"vip", 2}, {"vipTime", "2030-03-04 18:30:00"}}, VipNotice{2, "hour", 9},
         "会员有效期至今天18:30", "", "立即续费畅享加速特权", "img_membership_vip_active", true, 80},
        {"expired three days ago, vip still 2", Json{{"vip", 2}}, VipNotice{3, "day", 3}, "您的会员", "已过期3天",
         "已失去全部会员特权，续费立即恢复", "img_membership_vip_expired", false, 80},
        {"expired hours ago", Json{{"vip", 0}}, VipNotice{3, "hour", 5}, "您的会员", "已过期",
         "已失去全部会员特权，续费立即恢复", "img_membership_vip_expired", false, 70},
        {"another notice type", Json{{"vip", 0}}, VipNotice{7, "day", 1}, "游客", "", "您还不是会员", "", false, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the name shown as the title when no notice or membership supplies
        // one.
        const StoreHeader header = StoreHeader::of(userOf(c.user), c.notice, QStringLiteral("游客"));
        EXPECT_EQ(header.title, c.title);
        EXPECT_EQ(header.titleTail, c.tail);
        EXPECT_EQ(header.description, c.description);
        EXPECT_EQ(header.badge, c.badge);
        EXPECT_EQ(header.titleGold, c.gold);
        EXPECT_EQ(header.height, c.height);
    }
}

// ---- The coupon ----

TEST(CouponBurstTest, PiecesFromAFixedSequenceKeepTheirRanges)
{
    // Each piece draws 8 numbers; step through [0, 1) so that every range
    // reaches near both of its ends.
    int drawn = 0;
    // Yields 0, 0.137, 0.274, … wrapped into [0, 1), so the draws spread over the whole range and
    // every field's bounds get tested near both ends.
    const auto sequence = [&drawn] { return std::fmod(drawn++ * 0.137, 1.0); };
    const QList<CouponBurst::Particle> pieces = CouponBurst::make(sequence);
    // 30 pieces of 8 draws each, so exactly 240 draws; a change in how many numbers a piece takes
    // fails here.
    ASSERT_EQ(pieces.size(), 30);
    EXPECT_EQ(drawn, 30 * 8);
    for (int i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const CouponBurst::Particle &p = pieces.at(i);
        const bool inner = i < 12;
        const double lift = inner ? 5 : 18;
        // Undoes the flattening: each piece's dy is raised by its ring's lift (5 inner, 18 outer)
        // and divided by 0.75 before the radius is measured, giving 18–66 for the first 12 pieces
        // and 75–150 for the rest.
        const double distance = std::hypot(p.dx, (p.dy + lift) / 0.75);
        EXPECT_GE(distance, inner ? 18 - 1e-9 : 75 - 1e-9);
        EXPECT_LT(distance, inner ? 66 : 150);
        EXPECT_GE(p.width, 7);
        EXPECT_LT(p.width, 12);
        EXPECT_GE(p.height, p.rounded ? 8 : 16);
        EXPECT_LT(p.height, p.rounded ? 13 : 28);
        EXPECT_LE(std::abs(p.spin), 3 * std::numbers::pi);
        EXPECT_GE(p.delay, 0);
        EXPECT_LT(p.delay, inner ? 0.24 : 0.16);
        EXPECT_TRUE(CouponBurst::colors().contains(p.color));
    }
    // The first piece from the numbers it drew: 0, .137, .274, .411, ...
    const CouponBurst::Particle &first = pieces.at(0);
    // Draw 0 sets the direction straight along x and draw 1 the radius, 18 + 48 × 0.137.
    EXPECT_DOUBLE_EQ(first.dx, 18 + 48 * 0.137);
    // With that direction the only vertical offset is the inner ring's lift of 5, upward.
    EXPECT_DOUBLE_EQ(first.dy, -5);
    EXPECT_TRUE(first.rounded);
    // Draw 3 sets the width across 7 to 12, and draw 6 the inner ring's delay across 0 to 0.24.
    EXPECT_DOUBLE_EQ(first.width, 7 + 5 * std::fmod(3 * 0.137, 1.0));
    EXPECT_DOUBLE_EQ(first.delay, std::fmod(6 * 0.137, 1.0) * 0.24);

    // Frames: at rest before its delay, fully out and gone at the end.
    const CouponBurst::Frame start = CouponBurst::frame(first, 0);
    // At time 0 the piece has not moved, shows at quarter size and is fully opaque.
    EXPECT_DOUBLE_EQ(start.scale, 0.25);
    EXPECT_DOUBLE_EQ(start.opacity, 1);
    EXPECT_DOUBLE_EQ(start.dx, 0);
    const CouponBurst::Frame end = CouponBurst::frame(first, 1);
    EXPECT_DOUBLE_EQ(end.dx, first.dx);
    EXPECT_DOUBLE_EQ(end.opacity, 0);
    // At the end it has reached its full offset, faded out and shrunk to 1.15 × 0.15 ≈ 0.1725.
    EXPECT_NEAR(end.scale, 1.15 * 0.15, 1e-12);
}

TEST(CouponDialogTest, AmountTexts)
{
    struct Case {
        double cutFee, progress;
        QString text;
    };
    // The expected texts fit the cut fee times the progress: a whole fee shows whole steps (10 ×
    // 0.46 = 4.6 reads "5"), a fractional one keeps its decimals (9.9 × 0.5 reads "4.95"), and
    // 5.50 loses its trailing zero.
    const std::vector<Case> cases = {
        {10, 1, "10"}, {9.9, 1, "9.9"}, {5.50, 1, "5.5"}, {10, 0.46, "5"}, {9.9, 0.5, "4.95"}, {0, 1, "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CouponDialogController::amountTextOf(c.cutFee, c.progress), c.text) << c.cutFee << " " << c.progress;
}

TEST(CouponDialogTest, TheCountdownRunsOnlyForATimedPromotionAndStopsWithTheDialog)
{
    ManualClock clock;
    // A fixed draw keeps the burst identical between runs; these cases do not depend on its
    // values.
    const auto random = [] { return 0.5; };
    VipSkuActivity untimed;
    untimed.cutFee = 10;
    CouponDialogController plain(untimed, clock, random);
    // A promotion without a timed discount runs no countdown and shows no validity text.
    EXPECT_FALSE(plain.countdownRunning());
    EXPECT_EQ(plain.validityText(), QString());

    VipSkuActivity timed = untimed;
    timed.discountTimeType = 2;
    // 3725 s is 1 h 2 min 5 s, shown as 01:02:05.
    timed.discountTimeCountdown = 3725;
    {
        CouponDialogController coupon(timed, clock, random);
        ASSERT_TRUE(coupon.countdownRunning());
        EXPECT_EQ(coupon.validityText(), QStringLiteral("限时 01:02:05"));
        clock.advance(2s);
        EXPECT_EQ(coupon.validityText(), QStringLiteral("限时 01:02:03"));
        // The burst starts once the amount is 60 % through, once.
        coupon.setAmountProgress(0.59);
        EXPECT_FALSE(coupon.burstStarted());
        // At 0.6 the amount has eased to 10 × (1 − 0.4³) = 9.36, shown as "9"; the burst starts
        // here and not at 0.59.
        coupon.setAmountProgress(0.6);
        EXPECT_TRUE(coupon.burstStarted());
        EXPECT_EQ(coupon.amountText(), QStringLiteral("9")); // 10 × (1 - 0.4³)
        // Closing stops the countdown, so the 2 s that follow leave the remaining time at 3723.
        coupon.tapClose();
        EXPECT_FALSE(coupon.countdownRunning());
        clock.advance(2s);
        EXPECT_EQ(coupon.remainingSeconds(), 3723);
    }
    // A dialog that goes ends its timer.
    clock.advance(5s);

    // A countdown of 2 s checked after 5 s: it stops at zero instead of going negative.
    timed.discountTimeCountdown = 2;
    CouponDialogController shortOne(timed, clock, random);
    clock.advance(5s);
    EXPECT_EQ(shortOne.validityText(), QStringLiteral("限时 00:00:00"));
    EXPECT_FALSE(shortOne.countdownRunning());
}

// The burst drawn: each piece glows in its own colour at 65 %, with a blur of
// 5 design units, beneath it and moving with it, drawn by the glow shader
// compiled with the library. (The offscreen platform draws with the software
// renderer, which runs no shaders: what the glow shows is seen in the
// running client.)
TEST(CouponDialogTest, EachBurstPieceGlowsInItsColour)
{
    // The compiled shader must be in the resources and be more than a stub before the view that
    // loads it is checked.
    QFile shader(QStringLiteral(":/Vrel/shaders/box_glow.frag.qsb"));
    ASSERT_TRUE(shader.open(QIODevice::ReadOnly));
    EXPECT_GT(shader.size(), 100);

    ManualClock clock;
    int drawn = 0;
    // The default activity has no cut fee; the counting draw still gives the burst varied pieces.
    CouponDialogController coupon(VipSkuActivity{}, clock, [&drawn] { return std::fmod(drawn++ * 0.137, 1.0); });
    // Starts the burst before the view is built, so its pieces exist when the tree is walked.
    coupon.setAmountProgress(0.6);
    ASSERT_TRUE(coupon.burstStarted());
    qml_register_types_Vrel();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(375, 812);
    // The dialog's scale factor s is read from this window's size; detaching after the test keeps
    // it from reaching later tests.
    UIAdapter::instance().attach(&window);
    std::unique_ptr<QQuickItem> dialog;
    ASSERT_NE(
        page_views::buildAndShow(engine, window, dialog,
                                 QUrl(QStringLiteral("qrc:/Vrel/pages/membership/DialogMembershipCouponWidget.qml")),
                                 {{QStringLiteral("controller"), QVariant::fromValue(&coupon)}}),
        nullptr);
    // The design-to-pixel factor the view applies; the blur of 5 design units is checked as 5 × s.
    const qreal s = dialog->property("s").toReal();
    ASSERT_GT(s, 0);
    QList<QQuickItem *> glows;
    // Collects every item named particleGlow at any depth, since the pieces sit inside repeaters
    // and containers.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == QStringLiteral("particleGlow"))
            glows << item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(dialog.get());
    // One glow per burst piece; each glow's parent is the piece it lights, so colour and radius
    // are compared against that parent.
    ASSERT_EQ(glows.size(), coupon.burst().size());
    for (QQuickItem *glow : glows) {
        QQuickItem *piece = glow->parentItem();
        EXPECT_TRUE(glow->inherits("QQuickShaderEffect"));
        EXPECT_EQ(glow->property("fragmentShader").toUrl(),
                  QUrl(QStringLiteral("qrc:/Vrel/shaders/box_glow.frag.qsb")));
        EXPECT_EQ(glow->property("color").value<QColor>(), piece->property("color").value<QColor>());
        EXPECT_DOUBLE_EQ(glow->property("strength").toReal(), 0.65);
        EXPECT_DOUBLE_EQ(glow->property("blur").toReal(), 5 * s);
        EXPECT_DOUBLE_EQ(glow->property("radius").toReal(), piece->property("radius").toReal());
        EXPECT_LT(glow->z(), 0) << "beneath its piece";
        EXPECT_GT(glow->width(), piece->width());
    }
    // The view goes before the adapter lets go of the window it scales against.
    dialog.reset();
    UIAdapter::instance().attach(nullptr);
}

// ---- The reminders ----

TEST(ReminderDialogTest, Texts)
{
    using Kind = ReminderDialogController::Kind;
    struct Case {
        const char *name;
        Kind kind;
        qint64 time;
        bool automatic;
        QStringList texts; // title, qualifier, number, unit, button
    };
    // A reminder ending with 0 days left shows the qualifier 不足 with the number 1. An expired one
    // with no count leaves number and unit empty. A gift's time is in seconds: 259200 is 3 days
    // and 7200 is 2 hours, while 90 stays in seconds; an automatic gift, already granted, gets a
    // different button from one to claim.
    const std::vector<Case> cases = {
        {"ending in 3 days", Kind::ending, 3, false, {"会员有效期", "仅剩", "3", "天", "立即续费"}},
        {"ending today", Kind::ending, 0, false, {"会员有效期", "不足", "1", "天", "立即续费"}},
        {"expired 5 days", Kind::expired, 5, false, {"会员已过期", "", "5", "天", "重新开通"}},
        {"expired, no count", Kind::expired, 0, false, {"会员已过期", "", "", "", "重新开通"}},
        {"gift of 3 days to claim", Kind::gift, 259200, false, {"恭喜您获得", "", "3天", "会员", "立即领取"}},
        {"gift of 2 hours granted", Kind::gift, 7200, true, {"恭喜您获得", "", "2小时", "会员", "我知道了"}},
        {"gift of 90 seconds", Kind::gift, 90, true, {"恭喜您获得", "", "90秒", "会员", "我知道了"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReminderDialogController dialog(c.kind, c.time, c.automatic);
        EXPECT_EQ(
            (QStringList{dialog.title(), dialog.qualifier(), dialog.number(), dialog.unit(), dialog.buttonText()}),
            c.texts);
    }
}

// ---- What each dialog closes with, through its launcher ----

namespace {

// Opens the catalogue's dialogs with the membership bodies registered, so each dialog's controller
// can be reached and tapped directly.
class MembershipDialogsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Closes every overlay left open, newest first, until none remain, so a failed test leaves
        // nothing over the next one.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    // Returns the controller of the newest open dialog, or null when none opened; the pump first
    // lets the launcher's coroutine put its dialog up.
    template<typename Controller>
    Controller *open()
    {
        pump();
        const auto entries = openOf(OverlayEntry::Dialog);
        return entries.empty() ? nullptr : controllerOf<Controller>(entries.back());
    }

    ManualClock clock;
    // Declared after the clock it is given, since members are built in declaration order; the
    // random draw is fixed at 0.25.
    MembershipDialogBodies bodies{clock, [] { return 0.25; }};
    // Registers the bodies above for the fixture's life; declared last, so it is built after them
    // and destroyed before them.
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
};

} // namespace

TEST_F(MembershipDialogsTest, RemindersAnswerYesOnlyForTheirButton)
{
    // Every reminder is tried both ways: its button must resolve true and its close false.
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        using Launch = std::function<QCoro::Task<bool>()>;
        const std::vector<std::pair<const char *, Launch>> launchers = {
            {"ending", [] { return CommonDialogCatalogue::showMemberEndTipsDialog(3); }},
            {"expired", [] { return CommonDialogCatalogue::showMemberExpiredTipsDialog(0); }},
            {"gift", [] { return CommonDialogCatalogue::showGiftClaimDialog(259200, false); }},
            {"no free time", [] { return CommonDialogCatalogue::showNoFreeTimeDialog(); }},
        };
        for (const auto &[name, launch] : launchers) {
            SCOPED_TRACE(name);
            // Holds the launcher's task so its result can be polled after the tap.
            Pending<bool> answer(launch());
            auto *dialog = open<ReminderDialogController>();
            ASSERT_NE(dialog, nullptr);
            if (confirm)
                dialog->tapConfirm();
            else
                dialog->tapClose();
            // The answer arrives only after the dialog closes, so the test waits on it rather than
            // reading it at once.
            ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
            EXPECT_EQ(answer.value(), confirm);
        }
    }
}

TEST_F(MembershipDialogsTest, OnlyTheNoFreeTimePromptClosesOnTheMask)
{
    Pending<bool> ending(CommonDialogCatalogue::showMemberEndTipsDialog(3));
    ASSERT_NE(open<ReminderDialogController>(), nullptr);
    OverlayEntry *entry = openOf(OverlayEntry::Dialog).back();
    // A mask tap on the ending reminder leaves it open and the answer pending; only its close
    // button finishes it.
    entry->maskTapped();
    pump();
    EXPECT_FALSE(ending.done());
    controllerOf<ReminderDialogController>(entry)->tapClose();
    ASSERT_TRUE(waitUntil([&] { return ending.done(); }));

    Pending<bool> prompt(CommonDialogCatalogue::showNoFreeTimeDialog());
    ASSERT_NE(open<ReminderDialogController>(), nullptr);
    // On the no-free-time prompt the mask tap closes it, answering false.
    openOf(OverlayEntry::Dialog).back()->maskTapped();
    ASSERT_TRUE(waitUntil([&] { return prompt.done(); }));
    EXPECT_FALSE(prompt.value());
}

TEST_F(MembershipDialogsTest, PayConfirmationAndExitRetentionAnswers)
{
    {
        // Continue answers with the price passed in and click "1".
        Pending<QVariantMap> answer(CommonDialogCatalogue::showPayConfirm(QStringLiteral("48")));
        auto *dialog = open<PayConfirmController>();
        ASSERT_NE(dialog, nullptr);
        dialog->tapContinue();
        ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
        EXPECT_EQ(answer.value(), (QVariantMap{{QStringLiteral("price"), QStringLiteral("48")},
                                               {QStringLiteral("click"), QStringLiteral("1")}}));
    }
    {
        Pending<QVariantMap> answer(CommonDialogCatalogue::showPayConfirm(QStringLiteral("48")));
        auto *dialog = open<PayConfirmController>();
        ASSERT_NE(dialog, nullptr);
        dialog->tapClose();
        ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
        // Close answers click "2" with no price.
        EXPECT_EQ(answer.value(), (QVariantMap{{QStringLiteral("click"), QStringLiteral("2")}}));
    }
    {
        Pending<QVariantMap> answer(CommonDialogCatalogue::showPayConfirm(QStringLiteral("48")));
        ASSERT_NE(open<PayConfirmController>(), nullptr);
        // A mask tap answers click "3", so all three ways out can be told apart.
        openOf(OverlayEntry::Dialog).back()->maskTapped();
        ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
        EXPECT_EQ(answer.value(), (QVariantMap{{QStringLiteral("click"), QStringLiteral("3")}}));
    }
    // Leave answers confirmButton and stay cancelButton.
    for (bool leave : {true, false}) {
        Pending<DialogDismissArea> answer(CommonDialogCatalogue::showMembershipExitDialog());
        auto *dialog = open<ExitDialogController>();
        ASSERT_NE(dialog, nullptr);
        if (leave)
            dialog->tapLeave();
        else
            dialog->tapStay();
        ASSERT_TRUE(waitUntil([&] { return answer.done(); }));
        EXPECT_EQ(answer.value(), leave ? DialogDismissArea::confirmButton : DialogDismissArea::cancelButton);
    }
    {
        VipSkuActivity activity;
        activity.cutFee = 20;
        // The activity goes in as a QVariant, the form the launcher accepts.
        Pending<void> coupon(CommonDialogCatalogue::showMembershipCouponDialog(QVariant::fromValue(activity)));
        auto *dialog = open<CouponDialogController>();
        ASSERT_NE(dialog, nullptr);
        // The coupon ignores mask taps; only its button ends the launcher.
        openOf(OverlayEntry::Dialog).back()->maskTapped();
        pump();
        EXPECT_FALSE(coupon.done()); // an outside tap does nothing
        dialog->tapButton();
        ASSERT_TRUE(waitUntil([&] { return coupon.done(); }));
    }
}

// ---- The store page, drawn ----

namespace {

// A package with two pay channels, 1 and 2, unless told otherwise.
Json package(qint64 id, const char *name, qint64 type, const char *feeText, Json payList = Json::array({1, 2}))
{
    return Json{{"id", id}, {"showName", name}, {"type", type}, {"feeText", feeText}, {"payList", std::move(payList)}};
}

// A card as the row shows it: its values by name, {"valid": false} for a
// position past the list.
QVariantMap cardAt(const MembershipController &store, int row)
{
    const PackageCardModel &cards = *store.cards();
    // Rows outside the model give only valid false, so reading a stale row never reaches data()
    // out of range.
    if (row < 0 || row >= cards.rowCount())
        return {{QStringLiteral("valid"), false}};
    QVariantMap out{{QStringLiteral("valid"), true}};
    const QHash<int, QByteArray> roles = cards.roleNames();
    // Each role's value is keyed by its role name, the names the QML delegates read.
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        out.insert(QString::fromLatin1(it.value()), cards.data(cards.index(row), it.key()));
    return out;
}

Json samplePackages()
{
    // The subscription (type 2) has a tag and a note, the month card (type 1) only a note, and the
    // year card (type 1) an original price and channel 2 alone; the page tests rely on these
    // differences.
    Json subscription = package(1, "连续包月", 2, "￥15");
    subscription["descTlc"] = "首月特惠";
    subscription["descBottom"] = "到期前自动续费";
    Json month = package(2, "月卡", 1, "￥25");
    month["descBottom"] = "有效期31天";
    Json year = package(3, "年卡", 1, "198元", Json::array({2}));
    year["priceOrgStyle"] = 1;
    year["priceOrgText"] = "￥300";
    return Json::array({subscription, month, year});
}

// Serves the package list from a fake service, builds a MembershipController from injected parts
// and shows its QML page in a 375 × 812 window.
class StoreViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        // The catalogue talks to the fake service's origin, so every package list comes from what
        // fake was given.
        catalogue = std::make_unique<VipService>(HttpUtils::withBaseUrl(service.origin()), events);
        qml_register_types_Vrel();
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(375, 812);
        UIAdapter::instance().attach(&window);
    }
    void TearDown() override
    {
        // The page goes before the controller it is bound to; onClose runs before the controller
        // is destroyed.
        page.reset();
        if (controller)
            controller->onClose();
        controller.reset();
        pump();
        UIAdapter::instance().attach(nullptr);
        // Clears the membership-page flag in case the page set it, so later tests see it off.
        CommonDialog::setMembershipPageActive(false);
    }

    // Builds the controller and runs onInit, which starts the package load. Purchases only
    // increment a counter and logins are recorded, so taps can be checked without a real payment
    // or login.
    MembershipController &make(QVariant arguments = {})
    {
        MembershipController::Parts p;
        p.catalogue = catalogue.get();
        p.store = &*store;
        p.clock = &clock;
        p.events = events.get();
        p.purchase = [this](PurchaseRequest) -> QCoro::Task<PurchaseResult> {
            ++purchases;
            co_return PurchaseResult{};
        };
        p.login = [this](LoginStartOptions options) { logins.push_back(std::move(options)); };
        controller = std::make_unique<MembershipController>(std::move(p), std::move(arguments));
        controller->onInit();
        return *controller;
    }

    // Builds the page bound to the current controller; make must have been called first.
    QQuickItem *show()
    {
        return page_views::buildAndShow(engine, window, page,
                                        QUrl(QStringLiteral("qrc:/Vrel/pages/membership/MemberShipPageNew.qml")),
                                        {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}});
    }

    QQuickItem *named(const QString &name) { return page_views::part(page.get(), name); }
    QStringList texts() { return page_views::shownTexts(page.get()); }

    void tap(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        // Clicks the item's centre in scene coordinates, so the click goes to whatever is drawn on
        // top there, as a user's would.
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        pump();
    }

    // Saved under $VREL_TEST_SHOTS when set, for a look at the drawn store.
    void keepShot(const QString &name) { page_views::keepShot(window, name); }

    ScopedStore store{memoryStore()};
    ManualClock clock;
    FakeService service;
    // Declared after the service it wraps, which must exist first.
    FakeStore fake{service};
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::unique_ptr<VipService> catalogue;
    int purchases = 0;
    std::vector<LoginStartOptions> logins;
    std::unique_ptr<MembershipController> controller;
    QQmlEngine engine;
    QQuickWindow window;
    // Declared last of the view members, so it is destroyed before the window and engine even
    // without the explicit reset.
    std::unique_ptr<QQuickItem> page;
};

} // namespace

TEST_F(StoreViewTest, LoadingThenLoadedWithTheServicesPackages)
{
    std::function<void()> send;
    ServiceReply held = ServiceReply::ok(samplePackages());
    // The reply is held: instead of being sent, its sender is stored, so the page can be inspected
    // while the request is still open.
    held.defer = [&send](std::function<void()> go) { send = std::move(go); };
    fake.queue(FakeStore::kSkuListPath, {held});

    make();
    show();
    // Once the sender is stored the request has been made, and the controller is caught mid-load.
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(send); }));
    EXPECT_EQ(controller->loadingState(), LoadingState::loading);
    // While loading: the shimmer in the header and the body's placeholder,
    // the buy button's label, no package.
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("headerShimmer"))));
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("packagePlaceholder"))));
    EXPECT_FALSE(page_views::shown(named(QStringLiteral("packageList"))));
    EXPECT_TRUE(texts().contains(QStringLiteral("确认协议并开通")));
    EXPECT_FALSE(texts().contains(QStringLiteral("月卡")));
    keepShot(QStringLiteral("store-loading"));

    // Releasing the held reply lets the load finish.
    send();
    ASSERT_TRUE(waitUntil([&] { return controller->loadingState() == LoadingState::success; }));
    pump();
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("packageCard-2")) != nullptr; }));
    const QStringList shown = texts();
    for (const char *text : {"游客", "您还不是会员", "连续包月", "月卡", "年卡", "首月特惠", "15", "25", "198元",
                             "￥300", "到期前自动续费", "微信支付", "支付宝", "加速内容说明", "购买须知",
                             "确认协议并开通", "开通前请阅读", "《会员协议》", "《自动续费协议》"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(page_views::shown(named(QStringLiteral("headerShimmer"))));
    EXPECT_FALSE(page_views::shown(named(QStringLiteral("packagePlaceholder"))));
    // The first card is selected and wider; the subscription shows the box.
    EXPECT_EQ(named(QStringLiteral("packageCard-0"))->width(), 110);
    EXPECT_EQ(named(QStringLiteral("packageCard-1"))->width(), 105);
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("agreementCheck"))));
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("payMarkSelected"))));
    // All three cards fit: each is fully visible.
    ASSERT_TRUE(waitUntil([&] { return controller->cards()->visibleRows() == QList<int>({0, 1, 2}); }));
    keepShot(QStringLiteral("store-loaded"));
}

TEST_F(StoreViewTest, ACardTapSelectsItAndThePayButtonStartsThePurchase)
{
    fake.setPackages(samplePackages());
    make();
    show();
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("packageCard-2")) != nullptr; }));
    // Events from the load are dropped, so only the tap's events are checked.
    events->events.clear();

    tap(named(QStringLiteral("packageCard-2")));
    EXPECT_EQ(controller->selectedSkuIndex(), 2);
    // The click event carries the tapped package's name.
    EXPECT_EQ(events->paramsOf(QStringLiteral("vip_sku_click")), QStringList{QStringLiteral(R"({"sku_name":"年卡"})")});
    pump();
    EXPECT_EQ(named(QStringLiteral("packageCard-2"))->width(), 110);
    EXPECT_EQ(named(QStringLiteral("packageCard-0"))->width(), 105);
    // A one-off package: no box and no auto-renewal link; its only channel.
    EXPECT_FALSE(page_views::shown(named(QStringLiteral("agreementCheck"))));
    EXPECT_FALSE(page_views::shown(named(QStringLiteral("autoRenewLink"))));
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("payTile-2"))));
    EXPECT_EQ(named(QStringLiteral("payTile-2"))->width(), named(QStringLiteral("payTiles"))->width());
    // The year card offers only channel 2, so one tile is shown across the whole row and channel 2
    // is selected.
    EXPECT_EQ(controller->payTiles().size(), 1);
    EXPECT_EQ(controller->selectedPayPlatform(), 2);
    // The row still ticks the box.
    tap(named(QStringLiteral("agreementTick")));
    EXPECT_TRUE(controller->agreementChecked());
    keepShot(QStringLiteral("store-selected"));

    tap(named(QStringLiteral("payButton")));
    ASSERT_TRUE(waitUntil([&] { return purchases == 1; }));
    // The pay event names the package, its id and the channel's label.
    EXPECT_EQ(events->paramsOf(QStringLiteral("vip_pay_click")),
              QStringList{QStringLiteral(R"({"sku_id":3,"sku_name":"年卡","pay_platform":"支付宝支付"})")});

    // The header of a guest starts a login that keeps the tab.
    tap(named(QStringLiteral("storeHeader")));
    // On the tab the header's login comes from /membership and does not keep the page.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].jumpFrom, QStringLiteral("/membership"));
    EXPECT_FALSE(logins[0].keepCurrentPage);
}

TEST_F(StoreViewTest, AFailedLoadCoversThePageWithItsRetry)
{
    // An empty list ends the load as failed.
    fake.setPackages(Json::array());
    make();
    show();
    ASSERT_TRUE(waitUntil([&] { return controller->loadingState() == LoadingState::failed; }));
    pump();
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains(QStringLiteral("订阅信息加载失败，请重试")));
    EXPECT_TRUE(shown.contains(QStringLiteral("重试")));
    // Behind the panel: the shimmer, the placeholder, no tile, the label.
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("headerShimmer"))));
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("packagePlaceholder"))));
    EXPECT_FALSE(page_views::shown(named(QStringLiteral("payTiles"))));
    EXPECT_TRUE(shown.contains(QStringLiteral("确认协议并开通")));
    keepShot(QStringLiteral("store-failed"));

    // The retry loads what the service has now.
    fake.setPackages(samplePackages());
    // The retry reads the service again, which now has packages.
    controller->retryLoad();
    ASSERT_TRUE(waitUntil([&] { return controller->loadingState() == LoadingState::success; }));
    pump();
    EXPECT_FALSE(texts().contains(QStringLiteral("订阅信息加载失败，请重试")));
}

TEST_F(StoreViewTest, CardsOfAShorterListAndThePushedPage)
{
    fake.setPackages(samplePackages());
    // isJump makes this the pushed page; no view is built until later, so the cards are read from
    // the model alone.
    MembershipController &store = make(QVariantMap{{QStringLiteral("isJump"), true}});
    ASSERT_TRUE(waitUntil([&] { return store.loadingState() == LoadingState::success; }));
    // A card that outlives a shorter list reads nothing past it.
    EXPECT_TRUE(cardAt(store, 2).value(QStringLiteral("valid")).toBool());
    // Past the end and below zero both read as invalid.
    EXPECT_FALSE(cardAt(store, 3).value(QStringLiteral("valid")).toBool());
    EXPECT_FALSE(cardAt(store, -1).value(QStringLiteral("valid")).toBool());
    fake.setPackages(Json::array({package(9, "周卡", 1, "￥5")}));
    // Refreshes to one package, so row 2 from the earlier list must no longer read.
    Pending<void> refresh(store.refreshSkuList());
    waitFor(refresh);
    EXPECT_FALSE(cardAt(store, 2).value(QStringLiteral("valid")).toBool());
    EXPECT_EQ(cardAt(store, 0).value(QStringLiteral("name")), QStringLiteral("周卡"));

    // The pushed page: a login from its header keeps the page.
    store.tapHeader();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].keepCurrentPage);
    show();
    EXPECT_TRUE(page_views::shown(named(QStringLiteral("membershipPageSecondary"))));
}

TEST_F(StoreViewTest, APriceCutShowsTheOldPriceOnTheTabCountsOnceAndTheNewPriceWhenPushed)
{
    Json cut = package(5, "季卡", 1, "￥68");
    cut["fee"] = 48;
    cut["originalPrice"] = 68;
    // A cut of 20 from 68 to 48.
    cut["activity"] = Json{{"activityType", 1}, {"cutFee", 20}, {"activityFee", 48}};
    fake.setPackages(Json::array({cut}));
    MembershipController &store = make();
    ASSERT_TRUE(waitUntil([&] { return store.loadingState() == LoadingState::success; }));
    QVariantMap card = cardAt(store, 0);
    // On the tab the card first shows the old price, 68, with its sign and no counter.
    EXPECT_EQ(card.value(QStringLiteral("number")), QStringLiteral("68"));
    EXPECT_TRUE(card.value(QStringLiteral("showSign")).toBool());
    EXPECT_FALSE(card.value(QStringLiteral("counter")).toBool());

    // The coupon shown and the card fully visible: the counter runs, once.
    store.promotions()->preparePriceCutAnimation(0);
    store.cards()->setVisibleRows({0});
    EXPECT_TRUE(cardAt(store, 0).value(QStringLiteral("counter")).toBool());
    // Consuming returns true once and turns the counter off, so the count does not run again.
    EXPECT_TRUE(store.promotions()->consumePriceCutAnimation(0));
    card = cardAt(store, 0);
    EXPECT_FALSE(card.value(QStringLiteral("counter")).toBool());

    // The pushed page shows the promotional price at once, never counting.
    store.promotions()->preparePriceCutAnimation(0);
    store.applyJumpArguments(QVariantMap{{QStringLiteral("isJump"), true}});
    card = cardAt(store, 0);
    EXPECT_EQ(card.value(QStringLiteral("number")), QStringLiteral("48"));
    EXPECT_FALSE(card.value(QStringLiteral("counter")).toBool());
}

// The package row moves with the mouse wheel: a turn down moves it on, and
// the cards fully in view are counted again when it stops; at its end the
// turn scrolls the page instead.
TEST_F(StoreViewTest, TheWheelMovesThePackageRowThenThePage)
{
    // Eight cards are more than fit, so the row can scroll.
    Json packages = Json::array();
    for (qint64 id = 1; id <= 8; ++id)
        packages.push_back(package(id, "月卡", 1, "￥25"));
    fake.setPackages(packages);
    make();
    show();
    ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("packageCard-2")) != nullptr; }));
    // The row starts with cards 0 to 2 fully in view.
    ASSERT_TRUE(waitUntil([&] { return controller->cards()->visibleRows() == QList<int>({0, 1, 2}); }));
    QQuickItem *row = named(QStringLiteral("packageList"));
    QQuickItem *scroll = named(QStringLiteral("storeScroll"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(scroll, nullptr);
    const auto contentX = [row] { return row->property("contentX").toReal(); };
    // Each wheel turn waits for both the row and the page to stop before checking.
    const auto still = [&] { return !page_views::moving(row) && !page_views::moving(scroll); };

    // A delta of −120 is one notch down; over the row it moves the row along, not the page.
    page_views::turnWheel(window, row, QPoint(0, -120), still);
    EXPECT_GT(contentX(), 0);
    EXPECT_EQ(scroll->property("contentY").toReal(), 0);
    // The first card is partly out of view now.
    ASSERT_TRUE(waitUntil([&] { return !controller->cards()->visibleRows().contains(0); }));
    EXPECT_FALSE(controller->cards()->visibleRows().isEmpty());
    keepShot(QStringLiteral("store-row-wheeled"));

    // On to the end of the row: the last card in view, the page unmoved.
    for (int notch = 0; notch < 20 && !row->property("atXEnd").toBool(); ++notch)
        page_views::turnWheel(window, row, QPoint(0, -120), still);
    // The loop stops at the row's end or after 20 notches; reaching the end is required.
    ASSERT_TRUE(row->property("atXEnd").toBool());
    const qreal end = contentX();
    EXPECT_EQ(scroll->property("contentY").toReal(), 0);
    ASSERT_TRUE(waitUntil([&] { return controller->cards()->visibleRows().contains(7); }));

    // At its end a turn down scrolls the page; a turn up moves the row back.
    page_views::turnWheel(window, row, QPoint(0, -120), still);
    EXPECT_EQ(contentX(), end);
    EXPECT_GT(scroll->property("contentY").toReal(), 0);
    // The page is put back at the top so the next turn tests the row alone.
    scroll->setProperty("contentY", 0);
    pump();
    // A notch up at the row's end moves the row back instead of the page.
    page_views::turnWheel(window, row, QPoint(0, 120), still);
    EXPECT_LT(contentX(), end);
}

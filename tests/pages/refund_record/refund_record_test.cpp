// The refund records and the refund detail: paging against the fake service
// (totals, an empty last page, scrolling while a page loads, a failed page),
// what a record card shows, the first application from the empty list, a
// card's tap; the detail's view of each state, its route argument (a record,
// an id, anything else) and the new application (to the form, or the request
// under review shown in place); both pages drawn offscreen, the list loading
// its next page when scrolled to its end.

#include "common/dialog/common_dialog.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_service.h"
#include "page_views.h"
#include "pages/refund_detail/refund_detail_controller.h"
#include "pages/refund_detail/refund_detail_route.h"
#include "pages/refund_record/refund_record_controller.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/asset_utils.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"

#include <QFile>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <set>

using Json = nlohmann::ordered_json;

namespace {

// Drives the refund record and refund detail controllers against a FakeService, then checks the
// controllers' state, the toasts raised, the usage events recorded and the route stack. The
// service answers each path from a handler or from scripted replies. RefundPagesTest owns the
// service, the RefundRequestService built on its origin, the events and a navigator scoped in the
// DependencyRegistry. startRecords and startDetail build a controller, call onInit and wait for
// its loading flag to drop, so each test reads settled state; replies given a defer hook are held
// until the test calls the captured send, which exposes in-flight states. RefundPageViewsTest
// reuses that fixture and also loads the QML pages with the controller as a property, reading back
// their texts and named parts.
const QString kListPath = RefundRequestService::kListPath;
const QString kInfoPath = RefundRequestService::kInfoPath;
const QString kOrdersPath = RefundRequestService::kOrdersPath;

// One list record in the service's JSON shape. The orderId is derived from the id, so record(7)
// gives VR1007 and record(1) gives VR1001, which the card and page checks below expect; status
// defaults to pending.
Json record(qint64 id, const char *status = "pending")
{
    return Json{{"id", id},
                {"skuShowName", "月卡"},
                {"payAmount", 30},
                {"reason", "产品故障"},
                {"createTime", "2024-05-01 13:09:00"},
                {"orderId", "VR" + std::to_string(1000 + id)},
                {"status", status}};
}

// A list reply holding count records with consecutive ids from firstId; page(11, 10, 25) holds ids
// 11 to 20 with total 25. The total is independent of count, so a reply can claim more records
// than it delivers.
Json page(qint64 firstId, int count, qint64 total)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(record(firstId + i));
    return Json{{"list", list}, {"total", total}};
}

// Parses through the model's own fromJson; an unreadable json records a failed expectation and
// returns a default model, so the calling test can carry on.
RefundDetailModel detailOf(Json json)
{
    std::optional<RefundDetailModel> detail = RefundDetailModel::fromJson(json);
    EXPECT_TRUE(detail.has_value());
    return detail.value_or(RefundDetailModel{});
}

// A route that only shows a page, to see where the controllers navigate.
RouteDefinition standIn(const QString &name)
{
    // Every route built here has the same page url, so navigation is checked by route name without
    // building the real pages.
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/test/Stand.qml"));
    return route;
}

// The fake service, the events, the toasts shown and a navigator of the
// test's own whose routes each test chooses.
class RefundPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must be started before the RefundRequestService is built, because the latter
        // takes its base url from service.origin().
        ASSERT_TRUE(service.start());
        refunds.emplace(HttpUtils::withBaseUrl(service.origin()));
        // The receiver is the fixture's context object, so the connection ends with the fixture
        // instead of staying on the ToastUtils singleton. Only a showing toast is recorded, so a
        // dismissal records nothing.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
    }
    void TearDown() override
    {
        // The controllers are destroyed first, while the service and navigator they were given
        // still exist. Then the navigator is reset, events are pumped, and the shared loading
        // dialog and toast are cleared for the next test.
        records.reset();
        detail.reset();
        navigator->reset();
        pump();
        CommonDialog::dismissLoading();
        ToastUtils::instance().dismiss();
    }

    // The pages of the list answered by their number: `sizes[n - 1]` records
    // for page n (none past the end), `total` on every page. `failing` pages
    // are refused once each.
    void serveList(std::vector<int> sizes, qint64 total, std::set<int> failing = {})
    {
        // The set is held by shared_ptr because the handler captures by value and cannot change
        // its own copy. erase then marks a page as refused once, so the next request for the same
        // page passes.
        auto failures = std::make_shared<std::set<int>>(std::move(failing));
        service.on(kListPath, [sizes, total, failures](const ServiceRequest &request) {
            // A request without plain parameters counts as page 0, which is outside sizes and so
            // gets an empty page.
            const int number = request.plain ? request.plain->value("page", 0) : 0;
            if (failures->erase(number) > 0)
                return ServiceReply::withCode(5000, QStringLiteral("服务繁忙"));
            // The first id of page n is one plus the sizes of the pages before it, so with sizes
            // {10, 10, 5} page 3 starts at id 21. Ids run 1, 2, 3 across all pages, which the
            // order check in the paging test relies on.
            qint64 first = 1;
            for (int n = 1; n < number && n <= static_cast<int>(sizes.size()); ++n)
                first += sizes[n - 1];
            // Pages below 1 or past the end of sizes are served empty but still carry total; this
            // is how a total larger than the records is modelled.
            const int count = number >= 1 && number <= static_cast<int>(sizes.size()) ? sizes[number - 1] : 0;
            return ServiceReply::ok(page(first, count, total));
        });
    }

    // The page numbers and sizes asked for, in order.
    QList<int> pagesAsked(const QString &path = kListPath) const
    {
        QList<int> out;
        for (const ServiceRequest &request : service.received(path)) {
            // Every list request is also checked for a page size of 10, so a change of page size
            // fails every paging test here.
            EXPECT_EQ(request.plain->value("pageSize", 0), 10);
            out << request.plain->value("page", 0);
        }
        return out;
    }

    RefundRecordController &startRecords()
    {
        // Replaces any previous controller, so a test can start the list again after scripting new
        // replies; the wait records a failure if the first page never settles.
        records = std::make_unique<RefundRecordController>(RefundRecordController::Parts{*refunds, &events});
        records->onInit();
        EXPECT_TRUE(waitUntil([&] { return !records->loading(); }));
        return *records;
    }

    // The list scrolled to `extentAfter` from its end; true when a page was
    // fetched (and has come in).
    bool scrollTo(qreal extentAfter)
    {
        // handleScroll decides at once whether to fetch, so loadingMore right after the call tells
        // whether a page was requested; the wait then lets the reply arrive before the caller
        // reads the records.
        records->handleScroll(extentAfter);
        if (!records->loadingMore())
            return false;
        EXPECT_TRUE(waitUntil([&] { return !records->loadingMore(); }));
        return true;
    }

    RefundDetailController &startDetail(QVariant arguments)
    {
        // The route argument goes to the constructor unchanged; onInit either uses it or fetches
        // by id, and the loading flag dropping marks either outcome.
        detail = std::make_unique<RefundDetailController>(RefundDetailController::Parts{*refunds, &events},
                                                          std::move(arguments));
        detail->onInit();
        EXPECT_TRUE(waitUntil([&] { return !detail->loading(); }));
        return *detail;
    }

    ScopedStore store{memoryStore()};
    FakeService service;
    // Optional so it can be built in SetUp, once the service has an origin.
    std::optional<RefundRequestService> refunds;
    RecordingEvents events;
    // The navigator the controllers' navigation is read back from, scoped to the test within the
    // DependencyRegistry.
    ScopedService<Navigator> navigator{DependencyRegistry::instance()};
    QObject context;
    QStringList toasts;
    std::unique_ptr<RefundRecordController> records;
    std::unique_ptr<RefundDetailController> detail;
};

} // namespace

TEST_F(RefundPagesTest, RecordsArePagedUntilTheTotalOrAnEmptyPage)
{
    // counts and hasMore hold one entry per page fetched; their length fixes how many scroll steps
    // a case takes.
    struct Case {
        const char *name;
        std::vector<int> sizes;
        qint64 total;
        // After the first page and after each page the scrolling fetched.
        std::vector<qsizetype> counts;
        std::vector<bool> hasMore;
    };
    // With sizes {10, 10, 0} and total 30, the empty third page ends paging even though 20 is
    // below 30. With sizes {0} and total 5, the empty first page still leaves hasMore true, so a
    // stray scroll fetches page 2.
    const std::vector<Case> cases = {
        {"25 in pages of 10, 10 and 5", {10, 10, 5}, 25, {10, 20, 25}, {true, true, false}},
        {"a total of 30 but an empty third page", {10, 10, 0}, 30, {10, 20, 20}, {true, true, false}},
        {"one full page is all", {10}, 10, {10}, {false}},
        {"none at all", {}, 0, {0}, {false}},
        {"a first page that is empty although a total is given", {0}, 5, {0}, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // clearReceived limits pagesAsked to this case's requests; each case installs its own list
        // handler.
        service.clearReceived();
        serveList(c.sizes, c.total);
        RefundRecordController &list = startRecords();
        ASSERT_EQ(list.records().size(), c.counts[0]);
        EXPECT_EQ(list.hasMore(), c.hasMore[0]);
        // showEmpty follows the size of the first page alone.
        EXPECT_EQ(list.showEmpty(), c.counts[0] == 0);
        EXPECT_EQ(list.total(), c.total);
        for (std::size_t step = 1; step < c.counts.size(); ++step) {
            // Still more than the near-end extent below: nothing is fetched.
            EXPECT_FALSE(scrollTo(RefundRecordController::kNearEndExtent + 1));
            // kNearEndExtent itself is the threshold that fetches, so the boundary is inclusive.
            EXPECT_TRUE(scrollTo(RefundRecordController::kNearEndExtent));
            EXPECT_EQ(list.records().size(), c.counts[step]);
            EXPECT_EQ(list.hasMore(), c.hasMore[step]);
            // lastPage counts the pages received, so scroll step 1 brings page 2.
            EXPECT_EQ(list.lastPage(), static_cast<int>(step) + 1);
        }
        // No more rows: scrolling asks for nothing further (an empty list
        // has nothing to scroll, but a stray call must not fetch either
        // unless the service said there is more).
        const bool more = list.hasMore();
        EXPECT_EQ(scrollTo(0), more);
        QList<int> expected;
        // Pages 1 to counts.size(), plus the one the stray scroll asked for when hasMore was true.
        // For the 25-record case that is {1, 2, 3}; for the empty first page it is {1, 2}.
        for (std::size_t n = 1; n <= c.counts.size() + (more ? 1 : 0); ++n)
            expected << static_cast<int>(n);
        EXPECT_EQ(pagesAsked(), expected);
        // The records keep the service's order.
        for (qsizetype i = 0; i < list.records().size(); ++i)
            EXPECT_EQ(list.records().at(i).id, i + 1);
        // A successful run raises no toast; the join shows any toast that appeared.
        EXPECT_TRUE(toasts.isEmpty()) << toasts.join('|').toStdString();
    }
}

TEST_F(RefundPagesTest, OnePageIsFetchedAtATime)
{
    // The first page held: scrolling meanwhile fetches nothing.
    std::function<void()> sendFirst;
    // Both deferred replies hand out their send function instead of answering, so the test decides
    // when pages 1 and 2 arrive. The third reply answers at once.
    ServiceReply first = ServiceReply::ok(page(1, 10, 25));
    first.defer = [&sendFirst](std::function<void()> send) { sendFirst = std::move(send); };
    std::function<void()> sendSecond;
    ServiceReply second = ServiceReply::ok(page(11, 10, 25));
    second.defer = [&sendSecond](std::function<void()> send) { sendSecond = std::move(send); };
    // The replies are given in the order the pages are expected to be asked for.
    service.script(kListPath, {first, second, ServiceReply::ok(page(21, 5, 25))});

    records = std::make_unique<RefundRecordController>(RefundRecordController::Parts{*refunds, &events});
    records->onInit();
    // The first page is known to be in flight once its send function has been captured.
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendFirst); }));
    EXPECT_TRUE(records->loading());
    EXPECT_EQ(records->loadingState(), LoadingState::loading);
    // While the first page loads, neither a scroll to the very end nor nearEnd starts a second
    // fetch.
    records->handleScroll(0);
    records->nearEnd();
    EXPECT_FALSE(records->loadingMore());
    sendFirst();
    ASSERT_TRUE(waitUntil([&] { return !records->loading(); }));
    EXPECT_EQ(records->loadingState(), LoadingState::success);

    // The second page held: two more scroll movements near the end and the
    // page arrives; one request for it.
    records->handleScroll(40);
    ASSERT_TRUE(records->loadingMore());
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendSecond); }));
    // Further movements within the threshold while page 2 is held must not ask again; pagesAsked
    // below shows a single request for it.
    records->handleScroll(20);
    records->handleScroll(0);
    sendSecond();
    ASSERT_TRUE(waitUntil([&] { return !records->loadingMore(); }));
    EXPECT_EQ(records->records().size(), 20);
    EXPECT_EQ(pagesAsked(), (QList<int>{1, 2}));
}

TEST_F(RefundPagesTest, AFailedPageSaysWhyAndIsAskedForAgain)
{
    // Page 2 is refused once with code 5000, then served normally on the next request.
    serveList({10, 10, 5}, 25, {2});
    RefundRecordController &list = startRecords();
    ASSERT_EQ(list.records().size(), 10);

    // scrollTo still returns true because a request went out. The failure keeps the ten records,
    // lastPage 1 and hasMore true, so paging can resume.
    EXPECT_TRUE(scrollTo(60));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("服务繁忙")});
    EXPECT_EQ(list.records().size(), 10);
    EXPECT_EQ(list.lastPage(), 1);
    EXPECT_TRUE(list.hasMore());

    // The next movement near the end asks for the same page.
    EXPECT_TRUE(scrollTo(60));
    EXPECT_EQ(list.records().size(), 20);
    EXPECT_EQ(list.lastPage(), 2);
    // Page 2 appears twice in the requests, and page 1 is not asked for again.
    EXPECT_EQ(pagesAsked(), (QList<int>{1, 2, 2}));

    // A failed first page: its message, and the empty panel.
    toasts.clear();
    // A fresh controller whose only reply is refused with code 4100; the toast is the reply's own
    // message.
    service.script(kListPath, {ServiceReply::withCode(4100, QStringLiteral("请先登录"))});
    RefundRecordController &failed = startRecords();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("请先登录")});
    EXPECT_TRUE(failed.records().isEmpty());
    EXPECT_TRUE(failed.showEmpty());
    // A page whose records do not read is a failure too.
    toasts.clear();
    // The single record has only payAmount, given as text, so it does not parse even though the
    // reply itself succeeds; the controller raises its own parse message.
    service.script(kListPath, {ServiceReply::ok(Json{{"list", Json::array({Json{{"payAmount", "30"}}})}})});
    startRecords();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("响应解析失败")});
}

TEST_F(RefundPagesTest, WhatARecordCardShows)
{
    struct Case {
        const char *status;
        QString label;
        QString colour;
    };
    // Status matching is exact and case-sensitive: APPROVED and an empty status fall back to the
    // under-review label and red, like pending.
    const std::vector<Case> cases = {
        {"approved", QStringLiteral("审核通过"), QStringLiteral("green")},
        {"rejected", QStringLiteral("未通过"), QStringLiteral("red")},
        {"pending", QStringLiteral("审核中"), QStringLiteral("red")},
        {"APPROVED", QStringLiteral("审核中"), QStringLiteral("red")},
        {"", QStringLiteral("审核中"), QStringLiteral("red")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        Json json = record(7, c.status);
        // 29.9 checks the two-decimal money format, shown as ¥29.90.
        json["payAmount"] = 29.9;
        const std::optional<RefundRecordModel> model = RefundRecordModel::fromJson(json);
        ASSERT_TRUE(model.has_value());
        const RefundRecordCard card = RefundRecordController::cardOf(*model);
        EXPECT_EQ(card.title, QStringLiteral("月卡"));
        EXPECT_EQ(card.statusText, c.label);
        EXPECT_EQ(card.statusColor, c.colour);
        // The time loses its seconds and uses slashes, so 2024-05-01 13:09:00 becomes 2024/05/01
        // 13:09; the order number VR1007 comes from record(7).
        const std::vector<RefundRecordCard::Row> rows = {
            {QStringLiteral("支付金额："), QStringLiteral("¥29.90")},
            {QStringLiteral("申请原因："), QStringLiteral("产品故障")},
            {QStringLiteral("申请时间："), QStringLiteral("2024/05/01 13:09")},
            {QStringLiteral("订单编号："), QStringLiteral("VR1007")},
        };
        EXPECT_EQ(card.rows, rows);
        // toVariant is what the QML receives; the checks cover its colour key and the count of
        // rows.
        const QVariantMap shown = card.toVariant();
        EXPECT_EQ(shown.value(QStringLiteral("statusColor")).toString(), c.colour);
        EXPECT_EQ(shown.value(QStringLiteral("rows")).toList().size(), 4);
    }
}

TEST_F(RefundPagesTest, TheFirstApplicationReplacesTheRecords)
{
    navigator->addRoute(standIn(RouteNames::refundRecord));
    navigator->addRoute(standIn(RouteNames::refundApply));
    // The record route is the only entry before applying.
    navigator->jump2Page(RouteNames::refundRecord);
    serveList({}, 0);
    RefundRecordController &list = startRecords();
    ASSERT_TRUE(list.showEmpty());

    // applyRefund records the click event and replaces the record route with the apply route;
    // afterwards the stack holds only refundApply.
    list.applyRefund();
    pump();
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("refund_history_apply_click")});
    EXPECT_EQ(navigator->routeNames(), QStringList{RouteNames::refundApply});
    // No argument: the form fetches the orders itself.
    EXPECT_FALSE(navigator->currentArguments().isValid());
}

TEST_F(RefundPagesTest, ACardOpensItsDetailWithoutTheNewApplication)
{
    navigator->addRoute(standIn(RouteNames::refundRecord));
    // The real detail route is used here, unlike the other routes, so opening a card builds a
    // RefundDetailController whose state can be read back.
    navigator->addRoute(refundDetailRoute());
    navigator->jump2Page(RouteNames::refundRecord);
    Json decided = record(2, "approved");
    decided["reviewReply"] = "已退款";
    service.script(kListPath, {ServiceReply::ok(Json{{"list", Json::array({record(1), decided})}, {"total", 2}})});
    RefundRecordController &list = startRecords();
    ASSERT_EQ(list.records().size(), 2);

    // Indices outside the two records, 5 and -1, are ignored and leave the stack unchanged.
    list.openRecord(5); // no such card
    list.openRecord(-1);
    EXPECT_EQ(navigator->routeNames(), QStringList{RouteNames::refundRecord});

    // Index 1 is the second card, the approved record with id 2.
    list.openRecord(1);
    pump();
    ASSERT_EQ(navigator->routeNames(), (QStringList{RouteNames::refundRecord, RouteNames::refundDetail}));
    // The record is handed on as a RefundDetailModel. Its createTime is cut to month, day and
    // minutes; the list record has no canApply, and the model handed on has it false.
    const std::optional<RefundDetailModel> handed = routeArgument<RefundDetailModel>(navigator->currentArguments());
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->id, 2);
    EXPECT_EQ(handed->status, RefundDetailStatus::approved);
    EXPECT_EQ(handed->createTime, QStringLiteral("05/01 13:09"));
    EXPECT_FALSE(handed->canApply);
    // The detail screen's controller shows it as it is, decided, and without
    // the button.
    RefundDetailController *shown = DependencyRegistry::instance().find<RefundDetailController>();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->loading());
    ASSERT_TRUE(shown->detail().has_value());
    EXPECT_EQ(*shown->detail(), *handed);
    EXPECT_EQ(shown->view().value(QStringLiteral("title")).toString(), QStringLiteral("审核通过"));
    EXPECT_FALSE(shown->view().value(QStringLiteral("showApplyButton")).toBool());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST(RefundDetailViewTest, TheHeaderTimelineAndButtonOfEachState)
{
    using Step = RefundTimelineStep;
    const QString completed = getAssetImage(QStringLiteral("ic_refund_detail_timeline_completed"));
    const QString reviewing = getAssetImage(QStringLiteral("ic_refund_detail_timeline_reviewing"));
    const QString waiting = getAssetImage(QStringLiteral("ic_refund_detail_timeline_waiting"));
    const QString rejected = getAssetImage(QStringLiteral("ic_refund_detail_timeline_rejected"));
    const QString approvedHeader = getAssetSvg(QStringLiteral("ic_refund_detail_status_approved"));
    const QString rejectedHeader = getAssetImage(QStringLiteral("ic_refund_detail_status_rejected"));
    // In every case below the first step is completed and carries the month/day time. The second
    // step is green and reviewing while the request is pending, white and completed once decided;
    // the third waits while there is no result.
    const Step submitted{"已提交", "white", completed, "退款申请提交成功。", "05/01 13:09", false, "", "", true};
    const Step underReview{"审核中", "green", reviewing, "工作人员正在审核申请材料。", "", false, "", "", true};
    const Step reviewed{"审核中", "white", completed, "工作人员正在审核申请材料。", "", false, "", "", true};
    const Step noResult{"审核结果", "white", waiting, "审核完成后将在这里展示回复。", "", false, "", "", false};
    const QString underReviewText = QStringLiteral("预计1\u20132个工作日完成审核");
    const QString finishedText = QStringLiteral("审核流程已结束，可查看审核回复");

    struct Case {
        const char *name;
        Json detail;
        QString header;
        bool round;
        QString title;
        QString subtitle;
        std::vector<Step> steps;
        bool button;
    };
    const Json at{{"createTime", "2024-05-01 13:09:00"}};
    // Copies at and sets each key of more over it, so every case shares the same createTime.
    auto with = [&at](Json more) {
        Json json = at;
        for (auto it = more.begin(); it != more.end(); ++it)
            json[it.key()] = it.value();
        return json;
    };
    // A decision counts only with a non-blank reply. Rejected without a reply and approved with a
    // reply of spaces both read exactly as under review, with the approved header, and the button
    // stays hidden even with canApply true. The button shows only for a decided request with
    // canApply true. Only the rejected decision gets its own round header picture and red result,
    // and its reply is trimmed of spaces and newline but keeps its markup.
    const std::vector<Case> cases = {
        {"under review",
         with({{"status", "reviewing"}, {"canApply", true}}),
         approvedHeader,
         false,
         "申请已提交",
         underReviewText,
         {submitted, underReview, noResult},
         false},
        {"rejected without a reply reads as under review",
         with({{"status", "rejected"}, {"canApply", true}}),
         approvedHeader,
         false,
         "申请已提交",
         underReviewText,
         {submitted, underReview, noResult},
         false},
        {"approved with a reply of blanks reads as under review",
         with({{"status", "approved"}, {"reviewReply", "   "}, {"canApply", true}}),
         approvedHeader,
         false,
         "申请已提交",
         underReviewText,
         {submitted, underReview, noResult},
         false},
        {"approved with a reply, a new application allowed",
         with({{"status", "approved"}, {"reviewReply", "ok"}, {"canApply", true}}),
         approvedHeader,
         false,
         "审核通过",
         finishedText,
         {submitted, reviewed, Step{"审核结果", "green", completed, "", "", true, "ok", "green", false}},
         true},
        {"approved with a reply, no new application",
         with({{"status", "approved"}, {"reviewReply", "ok"}, {"canApply", false}}),
         approvedHeader,
         false,
         "审核通过",
         finishedText,
         {submitted, reviewed, Step{"审核结果", "green", completed, "", "", true, "ok", "green", false}},
         false},
        {"rejected with a reply (trimmed)",
         with({{"status", "rejected"}, {"reviewReply", "  <b>不符合</b>退款条件\n"}, {"canApply", true}}),
         rejectedHeader,
         true,
         "未通过",
         finishedText,
         {submitted, reviewed, Step{"审核结果", "red", rejected, "", "", true, "<b>不符合</b>退款条件", "red", false}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // viewOf is static, so this test needs no controller or service.
        const RefundDetailView view = RefundDetailController::viewOf(detailOf(c.detail));
        EXPECT_EQ(view.headerPicture, c.header);
        EXPECT_EQ(view.headerRound, c.round);
        EXPECT_EQ(view.title, c.title);
        EXPECT_EQ(view.subtitle, c.subtitle);
        ASSERT_EQ(view.steps.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(view.steps[i], c.steps[i]) << "step " << i + 1;
        EXPECT_EQ(view.showApplyButton, c.button);
    }

    // Without a time, the first step has none.
    const RefundDetailView untimed = RefundDetailController::viewOf(detailOf(Json{{"status", "reviewing"}}));
    EXPECT_TRUE(untimed.steps[0].time.isEmpty());
    const RefundDetailView blank =
        RefundDetailController::viewOf(detailOf(Json{{"status", "reviewing"}, {"createTime", ""}}));
    EXPECT_TRUE(blank.steps[0].time.isEmpty());

    // Every picture the views name is there.
    for (const QString &path : {completed, reviewing, waiting, rejected, approvedHeader, rejectedHeader})
        EXPECT_TRUE(QFile::exists(AssetUtils::assetFilePath(path))) << path.toStdString();
    EXPECT_TRUE(QFile::exists(AssetUtils::assetFilePath(getAssetSvg(QStringLiteral("ic_refund_record_empty")))));
}

TEST_F(RefundPagesTest, TheDetailTakesARecordAnIdOrNothing)
{
    // given has id 3 and is shown unchanged; fetched has id 42, so the id shown tells which path
    // was taken.
    const RefundDetailModel given = detailOf(Json{{"id", 3}, {"status", "approved"}, {"reviewReply", "ok"}});
    const Json fetched{{"id", 42}, {"status", "rejected"}, {"reviewReply", "资料不全"}, {"canApply", true}};
    struct Case {
        const char *name;
        QVariant argument;
        std::optional<qint64> asked; // the id fetched, if any
        std::optional<qint64> shown; // the id of the detail shown, if any
        QStringList toasts;
    };
    // Only a RefundDetailModel or an integer id, int or qint64, is accepted. An id as text, a map
    // holding an id, or no argument fetch nothing and raise the not-found toast.
    const std::vector<Case> cases = {
        {"a record", QVariant::fromValue(given), std::nullopt, 3, {}},
        {"an int id", QVariant(42), 42, 42, {}},
        {"a 64-bit id", QVariant(qint64(42)), 42, 42, {}},
        {"nothing", QVariant(), std::nullopt, std::nullopt, {QStringLiteral("退款申请不存在")}},
        {"an id as text",
         QVariant(QStringLiteral("42")),
         std::nullopt,
         std::nullopt,
         {QStringLiteral("退款申请不存在")}},
        {"a map",
         QVariant(QVariantMap{{QStringLiteral("id"), 42}}),
         std::nullopt,
         std::nullopt,
         {QStringLiteral("退款申请不存在")}},
    };
    service.script(kInfoPath, {ServiceReply::ok(fetched)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        toasts.clear();
        RefundDetailController &screen = startDetail(c.argument);
        const std::vector<ServiceRequest> asked = service.received(kInfoPath);
        // One fetch for the integer cases, none for the others.
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0].plain->value("id", qint64(0)), *c.asked);
        }
        EXPECT_EQ(screen.hasDetail(), c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(screen.detail()->id, *c.shown);
        }
        // view() is an empty map when nothing is shown.
        EXPECT_EQ(screen.view().isEmpty(), !c.shown.has_value());
        EXPECT_EQ(toasts, c.toasts);
    }

    // A refused fetch says why and leaves the screen empty.
    toasts.clear();
    // A refused fetch raises the reply's own message instead of the not-found one.
    service.script(kInfoPath, {ServiceReply::withCode(5000, QStringLiteral("服务繁忙"))});
    RefundDetailController &refused = startDetail(QVariant(42));
    EXPECT_FALSE(refused.hasDetail());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("服务繁忙")});
}

TEST_F(RefundPagesTest, ANewApplicationOpensTheFormOrShowsTheRequestUnderReview)
{
    navigator->addRoute(standIn(RouteNames::refundDetail));
    navigator->addRoute(standIn(RouteNames::refundApply));
    const RefundDetailModel decided =
        detailOf(Json{{"id", 3}, {"status", "approved"}, {"reviewReply", "ok"}, {"canApply", true}});
    // pendingRequestId 0 leads to the form; a nonzero id, used further down, leads to that request
    // being shown instead.
    const Json orders{{"canApply", true},
                      {"pendingRequestId", 0},
                      {"list", Json::array({Json{{"orderId", "VR9"}, {"skuShowName", "季卡"}, {"payAmount", 68}}})}};

    // No request under review: the form replaces this screen, with the
    // eligibility; the overlay shows while the orders are asked for.
    navigator->jump2Page(RouteNames::refundDetail);
    std::function<void()> sendOrders;
    ServiceReply held = ServiceReply::ok(orders);
    held.defer = [&sendOrders](std::function<void()> send) { sendOrders = std::move(send); };
    service.script(kOrdersPath, {held});
    RefundDetailController &screen = startDetail(QVariant::fromValue(decided));
    ASSERT_TRUE(screen.view().value(QStringLiteral("showApplyButton")).toBool());
    // The call is kept in start and waited on once the held orders reply is released.
    Pending<void> start(screen.startNewRefundApply());
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendOrders); }));
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("refund_apply_new_click")});
    // The loading dialog is up while the orders request is held, and gone once it is answered.
    EXPECT_TRUE(CommonDialog::isDialogShowing());
    sendOrders();
    waitFor(start);
    pump();
    EXPECT_FALSE(CommonDialog::isDialogShowing());
    // The apply route replaces the detail route and receives the eligibility reply as its
    // argument, unlike the list's first application, which passes none.
    EXPECT_EQ(navigator->routeNames(), QStringList{RouteNames::refundApply});
    const std::optional<RefundEligibility> handed = routeArgument<RefundEligibility>(navigator->currentArguments());
    ASSERT_TRUE(handed.has_value());
    ASSERT_EQ(handed->list.size(), 1);
    EXPECT_EQ(handed->list[0].orderId, QStringLiteral("VR9"));
    EXPECT_TRUE(toasts.isEmpty());

    // A request under review: that request is fetched and shown here.
    navigator->reset();
    navigator->jump2Page(RouteNames::refundDetail);
    Json pending = orders;
    pending["canApply"] = false;
    pending["pendingRequestId"] = 7;
    service.script(kOrdersPath, {ServiceReply::ok(pending)});
    // pendingRequestId 7 leads to an info fetch for id 7. Its reviewing reply replaces the decided
    // detail on this screen without navigating.
    service.script(kInfoPath, {ServiceReply::ok(Json{{"id", 7}, {"status", "reviewing"}})});
    service.clearReceived();
    runSync(screen.startNewRefundApply());
    pump();
    EXPECT_FALSE(CommonDialog::isDialogShowing());
    EXPECT_EQ(navigator->routeNames(), QStringList{RouteNames::refundDetail});
    const std::vector<ServiceRequest> asked = service.received(kInfoPath);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].plain->value("id", qint64(0)), 7);
    ASSERT_TRUE(screen.hasDetail());
    EXPECT_EQ(screen.detail()->id, 7);
    // The fetched request reads as under review, so the button is hidden.
    EXPECT_EQ(screen.view().value(QStringLiteral("title")).toString(), QStringLiteral("申请已提交"));
    EXPECT_FALSE(screen.view().value(QStringLiteral("showApplyButton")).toBool());
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(RefundPagesTest, AFailedNewApplicationSaysWhyAndStays)
{
    navigator->addRoute(standIn(RouteNames::refundDetail));
    navigator->addRoute(standIn(RouteNames::refundApply));
    navigator->jump2Page(RouteNames::refundDetail);
    const RefundDetailModel decided =
        detailOf(Json{{"id", 3}, {"status", "approved"}, {"reviewReply", "ok"}, {"canApply", true}});
    RefundDetailController &screen = startDetail(QVariant::fromValue(decided));

    struct Case {
        const char *name;
        std::vector<ServiceReply> orders;
        std::vector<ServiceReply> info;
        QString toast;
    };
    // Each case fails at a different step: the orders refused, the orders reply an array instead
    // of an object, or the pending request's info refused. Each must leave the toast, no dialog,
    // the same route and the decided detail.
    const std::vector<Case> cases = {
        {"the orders refused", {ServiceReply::withCode(5000, QStringLiteral("服务繁忙"))}, {}, "服务繁忙"},
        {"the orders unreadable", {ServiceReply::ok(Json::array())}, {}, "响应解析失败"},
        {"the request under review refused",
         {ServiceReply::ok(Json{{"pendingRequestId", 7}})},
         {ServiceReply::withCode(4040, QStringLiteral("记录不存在"))},
         "记录不存在"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        service.script(kOrdersPath, c.orders);
        // Only the third case reaches the info path, so only it scripts a reply there.
        if (!c.info.empty())
            service.script(kInfoPath, c.info);
        runSync(screen.startNewRefundApply());
        pump();
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_FALSE(CommonDialog::isDialogShowing());
        EXPECT_EQ(navigator->routeNames(), QStringList{RouteNames::refundDetail});
        // What was shown stays.
        ASSERT_TRUE(screen.hasDetail());
        EXPECT_EQ(*screen.detail(), decided);
    }
}

namespace {

// The pages drawn offscreen in a 375×812 window.
class RefundPageViewsTest : public RefundPagesTest, protected page_views::PhoneWindow {
protected:
    void SetUp() override { RefundPagesTest::SetUp(); }
    void TearDown() override
    {
        // The page item goes before the base TearDown destroys the controller it is bound to.
        page.reset();
        RefundPagesTest::TearDown();
    }

    QQuickItem *show(const char *qml, QObject *controller)
    {
        // The controller is set as the page's controller property; callers assert that the
        // returned item is not null.
        return page_views::buildAndShow(engine, window, page, QUrl(QString::fromLatin1(qml)),
                                        {{QStringLiteral("controller"), QVariant::fromValue(controller)}});
    }

    std::unique_ptr<QQuickItem> page;
};

bool showsAll(const QStringList &texts, std::initializer_list<const char *> wanted)
{
    // Reports each missing text as its own failure, listing all shown texts, and returns whether
    // every text was found; callers ignore the result and rely on the failures.
    bool all = true;
    for (const char *text : wanted) {
        if (!texts.contains(QString::fromUtf8(text))) {
            ADD_FAILURE() << text << " not in " << texts.join('|').toStdString();
            all = false;
        }
    }
    return all;
}

} // namespace

TEST_F(RefundPageViewsTest, TheRecordsLoadTheirNextPageWhenScrolledToTheEnd)
{
    serveList({10, 10, 5}, 25);
    startRecords();
    QQuickItem *shown = show("qrc:/Vrel/pages/refund_record/RefundRecordPage.qml", records.get());
    ASSERT_NE(shown, nullptr);
    showsAll(page_views::shownTexts(shown), {"退款记录", "月卡", "审核中", "支付金额：", "¥30.00", "申请原因：",
                                             "产品故障", "申请时间：", "2024/05/01 13:09", "订单编号：", "VR1001"});
    EXPECT_FALSE(page_views::shownTexts(shown).contains(QStringLiteral("暂无退款记录")));
    EXPECT_FALSE(window.grabWindow().isNull());
    // Only page 1 has been asked for after drawing, so building the view fetches nothing by
    // itself.
    EXPECT_EQ(pagesAsked(), QList<int>{1});

    // At the end of the list: the "load more" row, and the next page.
    QQuickItem *list = page_views::part(shown, QStringLiteral("refundRecordList"));
    ASSERT_NE(list, nullptr);
    // Moving the list to its end makes the controller fetch page 2; the wait covers both the
    // request and the reply.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(waitUntil([&] { return records->records().size() == 20 && !records->loadingMore(); }));
    EXPECT_EQ(pagesAsked(), (QList<int>{1, 2}));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    ASSERT_TRUE(waitUntil([&] { return records->records().size() == 25 && !records->loadingMore(); }));
    pump();
    // The last page: no "load more" row.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    pump();
    EXPECT_FALSE(page_views::shownTexts(shown).contains(QStringLiteral("上拉加载更多")));
    // Three pages in all: the scroll at the last page asks for nothing.
    EXPECT_EQ(pagesAsked(), (QList<int>{1, 2, 3}));
}

TEST_F(RefundPageViewsTest, NoRecordsShowTheEmptyPanel)
{
    serveList({}, 0);
    startRecords();
    QQuickItem *shown = show("qrc:/Vrel/pages/refund_record/RefundRecordPage.qml", records.get());
    ASSERT_NE(shown, nullptr);
    showsAll(page_views::shownTexts(shown),
             {"退款记录", "暂无退款记录", "提交退款申请后，可在这里查看审核进\n度和审核结果。", "发起退款申请"});
    EXPECT_FALSE(page_views::shownTexts(shown).contains(QStringLiteral("上拉加载更多")));
    EXPECT_FALSE(window.grabWindow().isNull());
}

// A rejected request's header picture is a raster shown round (cut by the
// rounded mask); the approved one's drawing is shown as it is.
TEST_F(RefundPageViewsTest, TheRejectedHeaderPictureIsRound)
{
    struct Case {
        const char *status;
        bool round;
    };
    // pending has a reply but is still not round; only rejected gets the round, layered header.
    for (const Case &c : {Case{"rejected", true}, Case{"approved", false}, Case{"pending", false}}) {
        SCOPED_TRACE(c.status);
        // The previous page is dropped before startDetail replaces the controller it was bound to.
        page.reset();
        startDetail(QVariant::fromValue(detailOf(Json{{"id", 3}, {"status", c.status}, {"reviewReply", "已处理"}})));
        QQuickItem *shown = show("qrc:/Vrel/pages/refund_detail/RefundDetailPage.qml", detail.get());
        ASSERT_NE(shown, nullptr);
        QQuickItem *header = page_views::part(shown, QStringLiteral("refundDetailHeader"));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(detail->view().value(QStringLiteral("headerRound")).toBool(), c.round);
        // layer.enabled follows headerRound. The radius is half the header's width when round and
        // 0 otherwise, which makes the round case a circle.
        EXPECT_EQ(QQmlProperty::read(header, QStringLiteral("layer.enabled")).toBool(), c.round);
        EXPECT_DOUBLE_EQ(header->property("radius").toReal(), c.round ? header->width() / 2 : 0);
    }
}

TEST_F(RefundPageViewsTest, TheDetailShowsItsTimelineAndTheReplyAsPlainText)
{
    const RefundDetailModel decided = detailOf(Json{{"id", 3},
                                                    {"status", "rejected"},
                                                    {"reviewReply", "<b>不符合</b>退款条件"},
                                                    {"createTime", "2024-05-01 13:09:00"},
                                                    {"canApply", true}});
    startDetail(QVariant::fromValue(decided));
    QQuickItem *shown = show("qrc:/Vrel/pages/refund_detail/RefundDetailPage.qml", detail.get());
    ASSERT_NE(shown, nullptr);
    const QStringList texts = page_views::shownTexts(shown);
    showsAll(texts,
             {"退款详情", "未通过", "审核流程已结束，可查看审核回复", "已提交", "05/01 13:09", "退款申请提交成功。",
              "审核中", "工作人员正在审核申请材料。", "审核结果", "<b>不符合</b>退款条件", "发起新的退款申请"});
    QQuickItem *reply = page_views::part(shown, QStringLiteral("refundDetailReplyText"));
    ASSERT_NE(reply, nullptr);
    // textFormat 0 is Text.PlainText in QML, so the reply's markup shows as characters, as the
    // tags in the texts above confirm.
    EXPECT_EQ(reply->property("textFormat").toInt(), 0) << "Text.PlainText";
    EXPECT_FALSE(window.grabWindow().isNull());

    // Opened with nothing: the empty screen.
    page.reset();
    startDetail(QVariant());
    shown = show("qrc:/Vrel/pages/refund_detail/RefundDetailPage.qml", detail.get());
    ASSERT_NE(shown, nullptr);
    // With no detail, only the title remains.
    EXPECT_EQ(page_views::shownTexts(shown), QStringList{QStringLiteral("退款详情")});
}

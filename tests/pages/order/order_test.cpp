// The order history: what each kind of record's card shows (the card
// table), the list from the fake service (orders, the empty state), copying
// an order number, buying again, and the page drawn offscreen with its cards,
// its empty state, and the failed and no-network states whose retry asks the
// service again.

#include "common/toast_utils.h"
#include "fakes/fake_store.h"
#include "page_views.h"
#include "pages/order/order_controller.h"
#include "routes/navigator.h"
#include "support/async_support.h"
#include "support/switchable_network.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"
#include "widgets/chrome/retry_state_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Parses the record. A parse failure is recorded as a test failure, but a default order is still
// returned so the remaining checks can run.
VipOrderInfo orderOf(Json json)
{
    std::optional<VipOrderInfo> order = VipOrderInfo::fromJson(json);
    EXPECT_TRUE(order.has_value());
    return order.value_or(VipOrderInfo{});
}

// A paid record (recordType 1) with the given status and payment platform. Its "T"-separated time
// is expected on the card with a space instead.
Json paid(qint64 status, qint64 platformId = 1)
{
    return Json{{"status", status},         {"orderId", "VR20261216000001"},    {"skuName", "月卡"}, {"amount", 29.9},
                {"platformId", platformId}, {"payTime", "2026-12-16T09:30:05"}, {"recordType", 1}};
}

// Returns a sentinel, so a missing row can be told apart from a row whose value is empty.
QString rowValue(const OrderCard &card, const QString &label)
{
    for (const OrderCard::Row &row : card.rows) {
        if (row.label == label)
            return row.value;
    }
    return QStringLiteral("<no row>");
}

} // namespace

TEST(OrderCardTest, WhatEachRecordShows)
{
    using Action = OrderCard::Action;
    // Without a status, the card shows "售后中" in green with no action. Status 3 shows the same text
    // but offers buyAgain.
    Json noStatus = paid(2);
    noStatus.erase("status");
    Json redemption{{"orderId", "RD1"},   {"amount", 30},    {"discount", "ABCD-1234"},
                    {"duration", "30天"}, {"recordType", 3}, {"payTime", "2026-12-01 08:00:00"}};
    Json trial{{"recordType", 2}, {"duration", "3天"}, {"payTime", "not a date"}};
    // Platform 7 has no payment-method name, and the amount is removed, so both of those rows are
    // expected empty.
    Json noAmount = paid(5, 7);
    noAmount.erase("amount");
    // An empty rows vector means only the row count is checked for that case, not the row
    // contents.
    struct Case {
        const char *name;
        Json record;
        QString title;
        QString status;
        bool green;
        Action action;
        std::vector<OrderCard::Row> rows;
    };
    const std::vector<Case> cases = {
        {"paid by Alipay",
         paid(2, 2),
         "月卡",
         "支付成功",
         true,
         Action::buyAgain,
         {{"实付 ：", "¥ 29.9"},
          {"支付方式 ：", "支付宝"},
          {"支付时间 ：", "2026-12-16 09:30:05"},
          {"订单编号 ：", "VR20261216000001"}}},
        {"awaiting payment", paid(0), "月卡", "待支付", true, Action::none, {}},
        {"being confirmed", paid(1, 3), "月卡", "支付确认中", true, Action::none, {}},
        {"in after-sales", paid(3, 4), "月卡", "售后中", true, Action::buyAgain, {}},
        {"after-sales done", paid(4), "月卡", "已售后", false, Action::help, {}},
        {"cancelled, unknown channel, no amount",
         noAmount,
         "月卡",
         "已取消",
         false,
         Action::none,
         {{"实付 ：", ""},
          {"支付方式 ：", ""},
          {"支付时间 ：", "2026-12-16 09:30:05"},
          {"订单编号 ：", "VR20261216000001"}}},
        {"a status the client does not know", paid(8), "月卡", "", false, Action::none, {}},
        {"no status", noStatus, "月卡", "售后中", true, Action::none, {}},
        {"a redemption",
         redemption,
         "兑换码",
         "兑换成功",
         true,
         Action::none,
         {{"实付 ：", "¥ 30.00"},
          {"兑换码 ：", "ABCD-1234"},
          {"兑换时长 ：", "30天"},
          {"兑换时间 ：", "2026-12-01 08:00:00"}}},
        {"a trial claim with a time that is no date",
         trial,
         "新用户体验",
         "领取成功",
         true,
         Action::none,
         {{"实付 ：", ""}, {"领取方式 ：", "免费领取"}, {"体验时长 ：", "3天"}, {"领取时间 ：", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OrderCard card = OrderController::cardOf(orderOf(c.record));
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.statusText, c.status);
        EXPECT_EQ(card.statusGreen, c.green);
        EXPECT_EQ(card.action, c.action);
        // A card is a grant whenever recordType is 2 or more; a missing recordType counts as 0.
        EXPECT_EQ(card.grant, c.record.value("recordType", 0) >= 2);
        // A grant card has no order number and nothing to copy.
        EXPECT_EQ(card.copyable, !card.grant);
        // Every card has exactly four rows, whatever kind of record it comes from.
        EXPECT_EQ(card.rows.size(), 4u);
        if (!c.rows.empty()) {
            EXPECT_EQ(card.rows, c.rows);
        }
    }
    // The same amount: plain on a paid card, two decimals on a grant card.
    Json thirty = paid(2);
    // An integer amount of 30 shows as "¥ 30" on a paid card, while the redemption above shows "¥
    // 30.00".
    thirty["amount"] = 30;
    EXPECT_EQ(rowValue(OrderController::cardOf(orderOf(thirty)), QStringLiteral("实付 ：")), QStringLiteral("¥ 30"));
}

namespace {

class OrderPageTest : public ::testing::Test, protected page_views::PhoneWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        // Emplaced only after the fake service has started, because its origin is known only then.
        orders.emplace(HttpUtils::withBaseUrl(service.origin()));
    }
    void TearDown() override
    {
        page.reset();
        controller.reset();
        // Pumping after the resets lets pending deletions and events run. The toast is dismissed
        // so it cannot carry over into the next test.
        pump();
        ToastUtils::instance().dismiss();
    }

    // Wires the controller to the fake service and network, and counts store-tab and help
    // requests. It loads once and waits until the state leaves loading. The returned reference is
    // owned by the fixture and replaced on the next call.
    OrderController &start()
    {
        OrderController::Parts parts;
        parts.orders = &*orders;
        parts.network = &network;
        parts.showStoreTab = [this] { ++storeTabs; };
        parts.openHelp = [this] { ++helps; };
        controller = std::make_unique<OrderController>(std::move(parts));
        controller->onInit();
        EXPECT_TRUE(waitUntil([&] { return controller->loadingState() != LoadingState::loading; }));
        return *controller;
    }

    QQuickItem *show()
    {
        return page_views::buildAndShow(engine, window, page,
                                        QUrl(QStringLiteral("qrc:/Vrel/pages/order/OrderPage.qml")),
                                        {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}});
    }

    // The records of the fake's list for the test's (absent) token.
    void list(std::vector<Json> records)
    {
        // Records are added under an empty token, matching the test client, which has none.
        for (Json &record : records)
            fake.addRecord(QString(), std::move(record));
    }

    ScopedStore store{memoryStore()};
    FakeService service;
    FakeStore fake{service};
    std::optional<OrderServer> orders;
    SwitchableNetwork network;
    std::unique_ptr<OrderController> controller;
    int storeTabs = 0;
    int helps = 0;
    std::unique_ptr<QQuickItem> page;
};

} // namespace

TEST_F(OrderPageTest, TheServicesOrdersAreCardsNewestFirst)
{
    Json first = paid(2, 2);
    first["orderId"] = "VR1";
    first["skuName"] = "季卡";
    Json second = paid(4, 1);
    second["orderId"] = "VR2";
    list({first, second, Json{{"orderId", "RD3"}, {"recordType", 3}, {"discount", "VREL2026"}, {"duration", "2天"}}});

    OrderController &orders = start();
    EXPECT_EQ(orders.loadingState(), LoadingState::success);
    ASSERT_EQ(orders.orders().size(), 3u);
    // The records were added VR1, VR2, RD3, and the list comes back reversed.
    EXPECT_EQ(orders.orders()[0].orderId, QStringLiteral("RD3"));
    EXPECT_EQ(orders.orders()[2].orderId, QStringLiteral("VR1"));

    QQuickItem *shown = show();
    ASSERT_NE(shown, nullptr);
    const QStringList texts = page_views::shownTexts(shown);
    for (const char *text :
         {"我的订单", "兑换码", "兑换成功", "月卡", "已售后", "查看帮助", "季卡", "支付成功", "再次购买"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text << " in " << texts.join('|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("暂无订单")));
    EXPECT_FALSE(window.grabWindow().isNull());

    // The cards' taps: help, buy again, copy.
    orders.contact();
    EXPECT_EQ(helps, 1);
    orders.buyAgain();
    EXPECT_EQ(storeTabs, 1);
}

TEST_F(OrderPageTest, AnEmptyListShowsTheEmptyState)
{
    OrderController &empty = start();
    EXPECT_EQ(empty.loadingState(), LoadingState::noData);
    QQuickItem *shown = show();
    ASSERT_NE(shown, nullptr);
    const QStringList texts = page_views::shownTexts(shown);
    EXPECT_TRUE(texts.contains(QStringLiteral("暂无订单")));
    EXPECT_FALSE(texts.contains(QStringLiteral("重试")));
    // The page is dropped before the same controller is queried again below.
    page.reset();

    // A refused request after a list that had orders is a failure, not an
    // empty history, and shows none of the earlier orders.
    list({paid(2)});
    runSync(controller->queryOrderList());
    EXPECT_EQ(controller->loadingState(), LoadingState::success);
    // The queued refusal answers the next list request. The failed state clears the earlier order
    // as well.
    fake.queue(FakeStore::kListPath, {ServiceReply::withCode(5000, QStringLiteral("服务繁忙"))});
    runSync(controller->queryOrderList());
    EXPECT_EQ(controller->loadingState(), LoadingState::failed);
    EXPECT_TRUE(controller->orders().empty());
}

// A request that fails, or cannot be made without a network, covers the page
// with its state and the retry; the retry asks the service again and shows
// the orders it answers then.
TEST_F(OrderPageTest, AFailedRequestShowsItsStateAndTheRetryAsksAgain)
{
    // The retry holds its layer for a while on the clock.
    vrel::async::ManualClock clock;
    // The retry keeps its layer up until the clock advances, so the test advances it by hand.
    vrel::async::ScopedClock useClock{clock};
    struct Case {
        const char *name;
        bool offline;
        std::optional<ServiceReply> reply;
        LoadingState state;
        const char *text;
        size_t requests;
    };
    const Case cases[] = {
        {"the service refuses", false, ServiceReply::withCode(5000, QStringLiteral("服务繁忙")), LoadingState::failed,
         "订单加载失败，请重试", 1},
        {"the service unavailable", false, ServiceReply::httpError(503), LoadingState::failed, "订单加载失败，请重试",
         1},
        {"an answer that is not a list", false, ServiceReply::ok(Json{{"orders", 6}}), LoadingState::failed,
         "订单加载失败，请重试", 1},
        {"no network: no request", true, std::nullopt, LoadingState::noNetWork, "网络不可用，请检查您的网络设置", 0},
    };
    // One paid record in the fake, so the retry in every case succeeds and shows its card.
    list({paid(2)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before start(), so the offline case makes no request; requests counts the requests
        // start() makes.
        network.offline = c.offline;
        if (c.reply)
            fake.queue(FakeStore::kListPath, {*c.reply});
        // The fake service keeps every request across cases, so each case counts from its own
        // starting point.
        const size_t before = service.received(FakeStore::kListPath).size();
        OrderController &orders = start();
        EXPECT_EQ(orders.loadingState(), c.state);
        EXPECT_EQ(service.received(FakeStore::kListPath).size() - before, c.requests);

        QQuickItem *shown = show();
        ASSERT_NE(shown, nullptr);
        QStringList texts = page_views::shownTexts(shown);
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.text))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("重试")));
        EXPECT_FALSE(texts.contains(QStringLiteral("暂无订单")));
        EXPECT_FALSE(texts.contains(QStringLiteral("支付成功")));

        // The network comes back before the tap, so the retry reaches the service and adds exactly
        // one request.
        network.offline = false;
        QQuickItem *retry = page_views::shownPart(shown, QStringLiteral("loadingRetry"));
        ASSERT_NE(retry, nullptr);
        QTest::mouseClick(&window, Qt::LeftButton, {}, page_views::middleOf(retry));
        ASSERT_TRUE(waitUntil([&] { return orders.loadingState() == LoadingState::success; }));
        EXPECT_EQ(service.received(FakeStore::kListPath).size() - before, c.requests + 1);
        // Waiting out the retry's minimum hold lets the loaded cards replace the retry layer.
        clock.advance(RetryStateController::kMinimumRetry);
        pump();
        texts = page_views::shownTexts(shown);
        EXPECT_TRUE(texts.contains(QStringLiteral("支付成功"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("再次购买")));
        EXPECT_FALSE(texts.contains(QString::fromUtf8(c.text)));
        // The page is dropped and events pumped; the next start() replaces the controller.
        page.reset();
        pump();
    }
}

TEST_F(OrderPageTest, CopyingAnOrderNumber)
{
    start();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // An empty id leaves the clipboard untouched and shows no toast. A real id is copied and
    // confirmed with a toast.
    controller->copyOrderId(QString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(ToastUtils::instance().isShowing());

    controller->copyOrderId(QStringLiteral("VR20261216000001"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("VR20261216000001"));
    EXPECT_TRUE(ToastUtils::instance().isShowing());
    EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("复制成功"));
}

// The payment of an order and the recovery of one left pending, against the
// fake service on a manual clock: the polling scripts of a one-off order and
// of a subscription sign-up (outcome, the queries and when they came, the
// stored key, the payment dialog), the payment's own gates (no order id, a
// channel without a routine after its order is stored, an Alipay page that is
// not https), the dialog
// closed early, and the recovery at a start: nothing stored, paid orders
// credited, both keys forgotten after one pass whatever the answers (an order
// the service no longer knows, one still waiting, a pass that threw), a
// running payment's keys left alone, and a payment confirmed after the client
// stopped credited at the next start.

#include "fakes/fake_store.h"
#include "service/app_pur_chase_service.h"
#include "service/pending_payment_recovery.h"
#include "support/async_support.h"
#include "support/log_capture.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;

namespace {

// What the payment showed, in order: "code <title>|<subtitle>|<address>|page",
// "close", "loading", "dismiss", "toast <text>".
struct RecordingScreen final : PaymentScreen {
    // Each screen call appends one entry, and the tests compare whole lists, so the order of
    // screen calls is part of what they check.
    QStringList steps;
    // Holds the close callback of the code dialog shown last. It is empty when no dialog waits for
    // a close.
    std::function<void()> closed;

    void showCode(PaymentCode code, std::function<void()> onClosed) override
    {
        steps << QStringLiteral("code ") + code.title + QLatin1Char('|') + code.subtitle + QLatin1Char('|') +
                     code.address + (code.webPage ? QStringLiteral("|page") : QString());
        // Only the latest callback is kept: showing a second code replaces the first dialog's
        // callback.
        closed = std::move(onClosed);
    }
    void closeCode() override
    {
        steps << QStringLiteral("close");
        // exchange empties the callback before running it. A second close, or a callback that
        // closes again, therefore finds nothing to run.
        if (auto done = std::exchange(closed, nullptr))
            done();
    }
    void showLoading() override { steps << QStringLiteral("loading"); }
    void dismissLoading() override { steps << QStringLiteral("dismiss"); }
    void showBottomToast(const QString &text) override { steps << QStringLiteral("toast ") + text; }
    // The user closes the dialog.
    void userCloses()
    {
        // Unlike closeCode, a close by the user records no "close" step, so the tests can tell who
        // closed the dialog.
        if (auto done = std::exchange(closed, nullptr))
            done();
    }
};

// Builds a successful order answer with orderId VR1 and a fixed skuName, then overlays the given
// fields. A given field of the same name replaces the default, so status(2) gives orderId, skuName
// and status.
ServiceReply orderWith(Json fields)
{
    Json order{{"orderId", "VR1"}, {"skuName", "月卡"}};
    for (auto &[key, value] : fields.items())
        order[key] = value;
    return ServiceReply::ok(order);
}

ServiceReply status(qint64 value)
{
    return orderWith(Json{{"status", value}});
}

// A sign-check answer carries only a status. It takes Json so that a row can send a status written
// as text.
ServiceReply signUp(Json value)
{
    return ServiceReply::ok(Json{{"status", value}});
}

// The WeChat address ends with the order id, so the recorded code step shows which order was
// displayed.
VipPayInfo wechatOrder(const QString &id = QStringLiteral("VR1"))
{
    VipPayInfo order;
    order.orderId = id;
    order.wechatNativeParam = WechatNativeParam{QStringLiteral("https://pay.example/wx?id=") + id};
    return order;
}

// Only aliOrderStr is set, so the address string alone decides whether the payment accepts the
// order.
VipPayInfo alipayOrder(const QString &address, const QString &id = QStringLiteral("VR1"))
{
    VipPayInfo order;
    order.orderId = id;
    order.aliOrderStr = address;
    return order;
}

class PaymentTest : public ::testing::Test {
protected:
    // The fake service must be started before its origin exists, which is why orders is built here
    // rather than at construction. The payment service shares the store, the manual clock and the
    // recording screen, so none of its timers fire until a test advances the clock.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        orders.emplace(HttpUtils::withBaseUrl(service.origin()));
        payments = std::make_unique<AppPurChaseService>(*orders, *store, clock, &screen);
    }

    size_t requests(const QString &path) const { return service.received(path).size(); }
    QString stored(const QString &key) const { return store->getString(key); }

    struct Run {
        std::optional<PayResult> result;
        // The second of the manual clock at which each query of `path` came.
        std::vector<int> queries;
    };

    // Runs a payment task to its end, moving the clock on a second at a time
    // whenever the task waits, and notes when each query of `path` came.
    Run drive(QCoro::Task<PayResult> task, const QString &path)
    {
        Pending<PayResult> pending(std::move(task));
        Run run;
        // Counting starts from the queries already received, so earlier requests are not stamped
        // onto this run.
        size_t seen = requests(path);
        for (int second = 0;; ++second) {
            // Each step first waits for the task to end or park on a manual timer. Advancing
            // before a timer is set would let time pass that the task never sees.
            EXPECT_TRUE(waitUntil([&] { return pending.done() || clock.pendingTimers() > 0; }));
            // Every query received since the last step is stamped with the current second. After
            // fifteen one-second advances, for example, a first query is recorded as 15.
            for (const size_t now = requests(path); seen < now; ++seen)
                run.queries.push_back(second);
            // The 200-second cap ends the loop for a task that never finishes; that case is then
            // reported through ADD_FAILURE below.
            if (pending.done() || second > 200)
                break;
            clock.advance(1s);
        }
        // A task that ended by throwing counts as not ended, so there is no result to read.
        if (pending.done() && !pending.failed())
            run.result = pending.value();
        else
            ADD_FAILURE() << "the payment did not end";
        return run;
    }

    ScopedStore store{memoryStore()};
    FakeService service;
    ManualClock clock;
    RecordingScreen screen;
    std::optional<OrderServer> orders;
    // Members are destroyed in reverse order, so payments goes before the orders, clock, screen
    // and store it refers to. It must stay declared after them.
    std::unique_ptr<AppPurChaseService> payments;
    LogCapture log;
};

} // namespace

// A one-off order is polled on the info path with the first query at second 15, then every 10
// seconds, four queries at most. Only a paid ending clears the stored order id.
TEST_F(PaymentTest, OneOffPollingScripts)
{
    const PayResult success = PayResult::orderSuccess(VrelPayType::wx);
    const PayResult pending = PayResult::orderPending(VrelPayType::wx);
    const PayResult failed = PayResult::orderFailed(VrelPayType::wx);
    const PayResult notPaid = PayResult::orderNotPay(VrelPayType::wx);
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies;
        qint64 code;
        std::vector<int> queries;
        bool keyKept;
    };
    // The fake repeats its last scripted reply. That is why the single-reply row "being confirmed
    // throughout" still receives all four queries.
    const std::vector<Case> cases = {
        {"paid at the first query", {status(2)}, success.code, {15}, false},
        {"paid at the third query", {status(0), status(1), status(2)}, success.code, {15, 25, 35}, false},
        {"being confirmed throughout", {status(1)}, pending.code, {15, 25, 35, 45}, true},
        // Any other ending keeps the order for the recovery.
        {"cancelled by the service", {status(5)}, failed.code, {15}, true},
        {"after-sales done at once", {status(4)}, failed.code, {15}, true},
        {"a status the client does not know", {status(9)}, failed.code, {15}, true},
        {"an order without a status", {orderWith(Json::object())}, failed.code, {15}, true},
        // A first query that fails ends the poll at once; so does one after
        // two retries.
        {"the first query refused",
         {ServiceReply::withCode(4404, QStringLiteral("订单不存在"))},
         failed.code,
         {15},
         true},
        {"an unreadable answer", {ServiceReply::httpError(500)}, failed.code, {15}, true},
        {"refused after two retries",
         {status(0), status(1), ServiceReply::withCode(5000)},
         failed.code,
         {15, 25, 35},
         true},
        // Once the three retries are spent, whatever the last query says
        // but paid, the order is still pending.
        {"refused after three retries",
         {status(0), status(1), status(1), ServiceReply::withCode(5000)},
         pending.code,
         {15, 25, 35, 45},
         true},
        {"cancelled after three retries",
         {status(1), status(1), status(1), status(5)},
         pending.code,
         {15, 25, 35, 45},
         true},
        {"paid at the last query", {status(1), status(1), status(1), status(2)}, success.code, {15, 25, 35, 45}, false},
        {"a sign-up signed but not paid",
         {orderWith(Json{{"status", 0}, {"showType", 2}, {"showMessage", "请续费"}})},
         notPaid.code,
         {15},
         true},
    };
    // Each row clears the screen, the received queries and the stored id so that rows cannot leak
    // into each other. drive counts seconds from its own start, so the clock's running total does
    // not matter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen.steps.clear();
        service.clearReceived();
        runSync(store->remove(AppPurChaseService::kPendingOrderIdKey));
        service.script(OrderServer::kInfoPath, c.replies);

        // false marks a one-off order. Its queries go to the info path, which is the path drive
        // stamps.
        const Run run = drive(payments->pay(VrelPayType::wx, wechatOrder(), false), OrderServer::kInfoPath);

        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(run.result->code, c.code) << run.result->toString().toStdString();
        EXPECT_EQ(run.queries, c.queries);
        EXPECT_EQ(stored(AppPurChaseService::kPendingOrderIdKey), c.keyKept ? QStringLiteral("VR1") : QString());
        EXPECT_FALSE(payments->isPaying());
        // The retry count is back at 0 after every ending, so the next payment starts a fresh
        // count.
        EXPECT_EQ(payments->queryRetryCount(), 0);
        // The screen script is the same for every outcome: the loading overlay dismissed, the code
        // shown, the waiting toast, and the code closed at the end.
        EXPECT_EQ(screen.steps,
                  QStringList({QStringLiteral("dismiss"),
                               QStringLiteral("code 微信扫码支付|请用微信扫码完成支付|https://pay.example/wx?id=VR1"),
                               QStringLiteral("toast 支付结果查询中，请稍等..."), QStringLiteral("close")}));
    }
    // The service's message of a signed but unpaid subscription goes with it.
    service.script(OrderServer::kInfoPath,
                   {orderWith(Json{{"status", 0}, {"showType", 2}, {"showMessage", "请续费"}})});
    // The row above checks only the code. This run checks that the service's showMessage is
    // carried into the result's extra data, with no isSubscription entry beside it.
    const Run run = drive(payments->pay(VrelPayType::wx, wechatOrder(), false), OrderServer::kInfoPath);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.result->extraDataJson(), QStringLiteral("{\"showMessage\":\"请续费\"}"));
}

// A sign-up is polled on the sign-check path, first at second 15. In this table state 4 is paid, 3
// is signed but unpaid, 5 and 6 are failed and 1 is waiting. Unlike a one-off order, a failed
// sign-up clears its stored code, and only the pending order code key is ever written.
TEST_F(PaymentTest, SubscriptionPollingScripts)
{
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies;
        PayResult expected;
        size_t queries;
        bool keyKept;
    };
    const VrelPayType ali = VrelPayType::ali;
    const std::vector<Case> cases = {
        {"signed and paid", {signUp(4)}, PayResult::orderSuccess(ali), 1, false},
        {"signed, not paid", {signUp(3)}, PayResult::orderNotPay(ali), 1, true},
        {"failed", {signUp(6)}, PayResult::orderFailed(ali), 1, false},
        {"failed after waiting", {signUp(1), signUp(5)}, PayResult::orderFailed(ali), 2, false},
        {"waiting throughout", {signUp(1)}, PayResult::orderPending(ali), 4, true},
        {"a state that is text, then paid", {signUp("4"), signUp(4)}, PayResult::orderSuccess(ali), 2, false},
        {"unreadable throughout", {ServiceReply::httpError(500)}, PayResult::orderPending(ali), 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen.steps.clear();
        service.clearReceived();
        service.script(OrderServer::kSignCheckPath, c.replies);

        // true marks a sign-up. The order id SG1 is what goes under the pending order code key.
        const Run run =
            drive(payments->pay(
                      ali, alipayOrder(QStringLiteral("https://pay.example/sign?c=SG1"), QStringLiteral("SG1")), true),
                  OrderServer::kSignCheckPath);

        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(run.result->code, c.expected.code);
        EXPECT_EQ(run.queries.size(), c.queries);
        // Only the first query's time is pinned here. The query count covers the retries, which
        // reach four when the answer never settles.
        EXPECT_EQ(run.queries.front(), 15);
        EXPECT_EQ(stored(AppPurChaseService::kPendingOrderCodeKey), c.keyKept ? QStringLiteral("SG1") : QString());
        EXPECT_TRUE(stored(AppPurChaseService::kPendingOrderIdKey).isEmpty());
        EXPECT_EQ(payments->queryRetryCount(), 0);
        // A sign-up is always a code to scan, also on Alipay.
        ASSERT_GE(screen.steps.size(), 2);
        EXPECT_EQ(screen.steps[1],
                  QStringLiteral("code 支付宝扫码支付|请用支付宝扫码完成支付|https://pay.example/sign?c=SG1"));
        // A kept code is removed after the row, so the next row starts with nothing stored.
        if (c.keyKept)
            runSync(store->remove(AppPurChaseService::kPendingOrderCodeKey));
    }
}

// A payment that cannot start shows nothing and sends no query. A missing order id returns before
// anything is stored. A channel without a routine, a missing WeChat address and a rejected Alipay
// address each return after the order id has been stored.
TEST_F(PaymentTest, APaymentThatCannotStartShowsNothing)
{
    struct Case {
        const char *name;
        VrelPayType channel;
        VipPayInfo order;
        qint64 code;
        bool stored;
    };
    // Only the id is removed from an otherwise valid WeChat order, so that is the sole reason it
    // fails.
    VipPayInfo noId = wechatOrder();
    noId.orderId = QString();
    // This order has an id but neither a WeChat nor an Alipay address.
    VipPayInfo noAddress;
    noAddress.orderId = QStringLiteral("VR1");
    // Alipay accepts only an https address: plain http and any other scheme give the same code as
    // a missing address.
    const std::vector<Case> cases = {
        {"no order id", VrelPayType::wx, noId, PayResult::orderOrCodeEmpty(VrelPayType::wx).code, false},
        // The order is stored first: the recovery forgets it at its next pass.
        {"the Huawei wallet", VrelPayType::hw, wechatOrder(), PayResult::typeError(VrelPayType::hw).code, true},
        {"Apple", VrelPayType::apple, wechatOrder(), PayResult::typeError(VrelPayType::apple).code, true},
        {"no WeChat address", VrelPayType::wx, noAddress, PayResult::orderUrlEmpty(VrelPayType::wx).code, true},
        {"an Alipay page over http", VrelPayType::ali, alipayOrder(QStringLiteral("http://pay.example/a?id=VR1")),
         PayResult::orderUrlEmpty(VrelPayType::ali).code, true},
        {"an Alipay page of another scheme", VrelPayType::ali, alipayOrder(QStringLiteral("javascript:alert(1)")),
         PayResult::orderUrlEmpty(VrelPayType::ali).code, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen.steps.clear();
        runSync(store->remove(AppPurChaseService::kPendingOrderIdKey));
        // runSync is enough here because these payments end without waiting on the manual clock.
        const PayResult result = runSync(payments->pay(c.channel, c.order, false));
        EXPECT_EQ(result.code, c.code);
        EXPECT_FALSE(payments->isPaying());
        EXPECT_TRUE(screen.steps.isEmpty());
        EXPECT_TRUE(service.received(OrderServer::kInfoPath).empty());
        EXPECT_EQ(stored(AppPurChaseService::kPendingOrderIdKey), c.stored ? QStringLiteral("VR1") : QString());
    }
    // A sign-up through the wallet is stored under its own key.
    const PayResult signUp = runSync(payments->pay(VrelPayType::hw, wechatOrder(QStringLiteral("SG1")), true));
    EXPECT_EQ(signUp.code, PayResult::typeError(VrelPayType::hw).code);
    EXPECT_EQ(stored(AppPurChaseService::kPendingOrderCodeKey), QStringLiteral("SG1"));
}

// An Alipay one-off order shows its address as a provider page, which the |page suffix records.
// Closing that dialog early swaps in the loading overlay, while the query schedule and the result
// stay the same.
TEST_F(PaymentTest, AnAlipayOrderShowsTheProviderPageAndAClosedDialogLeavesTheLoadingOverlay)
{
    service.script(OrderServer::kInfoPath, {status(1), status(2)});
    Pending<PayResult> pending(
        payments->pay(VrelPayType::ali, alipayOrder(QStringLiteral("https://pay.example/ali?id=VR1")), false));
    // The task has shown the code and parked on its scan-wait timer, so the state checks below see
    // a running payment.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    EXPECT_TRUE(payments->isPaying());
    // The order id is stored before any query is sent, so an interrupted payment can still be
    // found at the next start.
    EXPECT_EQ(stored(AppPurChaseService::kPendingOrderIdKey), QStringLiteral("VR1"));
    EXPECT_EQ(screen.steps.value(1),
              QStringLiteral("code 支付宝扫码支付|请用支付宝扫码完成支付|https://pay.example/ali?id=VR1|page"));

    // The user closes the dialog before the scan wait is over: the loading
    // overlay takes its place until the result, which is the same.
    clock.advance(5s);
    screen.userCloses();
    EXPECT_EQ(screen.steps.last(), QStringLiteral("loading"));
    // At second 14 no query has been sent yet: closing the dialog does not cut the scan wait
    // short.
    clock.advance(9s);
    settle();
    EXPECT_TRUE(service.received(OrderServer::kInfoPath).empty());
    // At second 15 the first query runs and answers status 1, and the task parks again on its
    // retry timer.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    // Ten seconds later the second query answers status 2, which ends the payment as a success.
    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return pending.done(); }));
    EXPECT_TRUE(pending.value().isSuccess);
    EXPECT_FALSE(payments->isPaying());
    // No "close" step follows the user's close: the payment ends by dismissing the loading overlay
    // instead of closing the code.
    EXPECT_EQ(screen.steps.mid(2),
              QStringList({QStringLiteral("loading"), QStringLiteral("toast 支付结果查询中，请稍等..."),
                           QStringLiteral("dismiss")}));
}

// ---- The recovery ----

namespace {

class RecoveryTest : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        // The recovery's framing lines are information lines: written only
        // while the log switch is on.
        runSync(store->setBool(QStringLiteral("record_log"), true));
        // The refresh callback counts its calls and reports refreshWorks, so each row can check
        // how many refreshes a pass asked for and what a failed refresh changes.
        recovery = std::make_unique<PendingPaymentRecovery>(*orders, *store, *payments, [this]() -> QCoro::Task<bool> {
            ++refreshes;
            co_return refreshWorks;
        });
    }

    // An empty argument leaves that key untouched, so a test can store only the order id or only
    // the sign-up code.
    void keep(const QString &id, const QString &code)
    {
        if (!id.isEmpty())
            runSync(store->setString(AppPurChaseService::kPendingOrderIdKey, id));
        if (!code.isEmpty())
            runSync(store->setString(AppPurChaseService::kPendingOrderCodeKey, code));
    }

    std::unique_ptr<PendingPaymentRecovery> recovery;
    int refreshes = 0;
    bool refreshWorks = true;
};

} // namespace

TEST_F(RecoveryTest, NothingStoredAsksNothing)
{
    // checkPaymentStatus returns no task to await, so settle lets the pass run out before the
    // checks.
    recovery->checkPaymentStatus();
    settle();
    EXPECT_TRUE(service.received().empty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(log.anyContains(QStringLiteral("[MainController] 本地存储中无待处理订单记录")));
}

// Each paid key (sign-up state 4 or order status 2) triggers one refresh. Every other answer,
// errors included, still ends with both keys cleared, so the same orders are not asked about at
// each start.
TEST_F(RecoveryTest, EachStoredKeyIsAskedOnceAndBothGoAfterThePass)
{
    struct Case {
        const char *name;
        std::vector<ServiceReply> signCheck;
        std::vector<ServiceReply> info;
        int refreshes;
        bool refreshWorks = true;
    };
    const ServiceReply unknownOrder = ServiceReply::withCode(4404, QStringLiteral("订单不存在"));
    const std::vector<Case> cases = {
        {"both paid", {signUp(4)}, {status(2)}, 2},
        {"sign-up paid, order still waiting", {signUp(4)}, {status(0)}, 1},
        {"sign-up failed, order cancelled", {signUp(6)}, {status(5)}, 0},
        {"both still being confirmed", {signUp(1)}, {status(1)}, 0},
        {"a sign-up signed but never paid", {signUp(3)}, {status(0)}, 0},
        // The service no longer knows them: forgotten, not asked forever.
        {"unknown to the service", {unknownOrder}, {unknownOrder}, 0},
        {"unreadable", {ServiceReply::httpError(500)}, {ServiceReply::httpError(500)}, 0},
        {"paid, refresh failed", {signUp(4)}, {status(2)}, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        refreshes = 0;
        refreshWorks = c.refreshWorks;
        // Both keys are stored in every row, so each pass sends exactly one sign-check and one
        // info query.
        keep(QStringLiteral("VR1"), QStringLiteral("SG1"));
        service.script(OrderServer::kSignCheckPath, c.signCheck);
        service.script(OrderServer::kInfoPath, c.info);
        log.lines.clear();

        // The stored values are passed in directly, and runSync awaits this single pass to its
        // end.
        runSync(recovery->queryPendingOrderStatus(stored(AppPurChaseService::kPendingOrderIdKey),
                                                  stored(AppPurChaseService::kPendingOrderCodeKey)));

        // The sign-up first, then the order, each once.
        ASSERT_EQ(service.received().size(), 2u);
        EXPECT_EQ(service.received()[0].raw.path, OrderServer::kSignCheckPath);
        EXPECT_EQ(service.received()[1].raw.path, OrderServer::kInfoPath);
        // In the "paid, refresh failed" row two refreshes are still counted and the keys still go:
        // a refresh reporting false does not keep them.
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_TRUE(stored(AppPurChaseService::kPendingOrderCodeKey).isEmpty());
        EXPECT_TRUE(stored(AppPurChaseService::kPendingOrderIdKey).isEmpty());
        EXPECT_TRUE(log.anyContains(QStringLiteral("[MainController] 已清除待处理订单记录")));

        // The next start asks nothing.
        service.clearReceived();
        // With both keys gone, a later start has nothing to ask about.
        recovery->checkPaymentStatus();
        settle();
        EXPECT_TRUE(service.received().empty());
    }
}

TEST_F(RecoveryTest, APassThatFailsStillForgetsTheKeys)
{
    keep(QStringLiteral("VR1"), QStringLiteral("SG1"));
    service.script(OrderServer::kSignCheckPath, {signUp(4)});
    service.script(OrderServer::kInfoPath, {status(2)});
    // The co_return makes the lambda a coroutine, so its throw is stored in the task and surfaces
    // where the pass awaits the refresh, after both paid answers.
    PendingPaymentRecovery throwing(*orders, *store, *payments, []() -> QCoro::Task<bool> {
        throw std::runtime_error("refresh broke");
        co_return false;
    });

    runSync(throwing.queryPendingOrderStatus(QStringLiteral("VR1"), QStringLiteral("SG1")));
    EXPECT_TRUE(stored(AppPurChaseService::kPendingOrderCodeKey).isEmpty());
    EXPECT_TRUE(stored(AppPurChaseService::kPendingOrderIdKey).isEmpty());
    EXPECT_TRUE(log.anyContains(QStringLiteral("查询待处理订单状态异常")));
    EXPECT_TRUE(log.anyContains(QStringLiteral("[MainController] 异常情况下已清除本地存储")));
}

// While a payment runs, a recovery pass still asks about the stored order but leaves its key. The
// payment then ends on its own schedule.
TEST_F(RecoveryTest, ARunningPaymentKeepsItsKeys)
{
    service.script(OrderServer::kInfoPath, {status(5)});
    Pending<PayResult> paying(payments->pay(VrelPayType::wx, wechatOrder(), false));
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    ASSERT_TRUE(payments->isPaying());

    // A return to the foreground while the code shows: asked, not cleared.
    recovery->checkPaymentStatus();
    // The recovery's query is the first info request, because the payment's own query is still 15
    // seconds away.
    ASSERT_TRUE(waitUntil([&] { return requests(OrderServer::kInfoPath) == 1; }));
    settle();
    EXPECT_EQ(stored(AppPurChaseService::kPendingOrderIdKey), QStringLiteral("VR1"));

    // The payment's own query then gets the repeated status 5 and ends as failed, keeping the key
    // like any unpaid ending.
    clock.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return paying.done(); }));
    EXPECT_EQ(paying.value().code, PayResult::orderFailed(VrelPayType::wx).code);
}

TEST_F(RecoveryTest, APaymentConfirmedAfterTheClientStoppedIsCreditedAtTheNextStart)
{
    FakeStore fake(service);
    // One package with id 7, payable on channels 1 and 2, is enough for the fake to create an
    // order.
    fake.setPackages(Json::array({Json{
        {"id", 7}, {"showName", "月卡"}, {"type", 1}, {"fee", 30}, {"days", 30}, {"payList", Json::array({1, 2})}}}));
    const std::optional<VipPayInfo> order = runSync(orders->createCommonOrder(7, 0, 1));
    ASSERT_TRUE(order && order->orderId);
    const QString id = *order->orderId;

    // The client shows the code and stops during the scan wait.
    Pending<PayResult> paying(payments->pay(VrelPayType::wx, *order, false));
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    // The recovery is dropped before the payment service it refers to. Dropping the payment during
    // the scan wait ends its task once the timer fires, without any query.
    recovery.reset();
    payments.reset();
    clock.advance(15s);
    ASSERT_TRUE(waitUntil([&] { return paying.done(); }));
    EXPECT_TRUE(service.received(OrderServer::kInfoPath).empty());
    EXPECT_EQ(stored(AppPurChaseService::kPendingOrderIdKey), id);

    // The payment is confirmed on the service's page; the next start credits
    // it and forgets the order.
    AppPurChaseService restarted(*orders, *store, clock, &screen);
    PendingPaymentRecovery again(*orders, *store, restarted, [this]() -> QCoro::Task<bool> {
        ++refreshes;
        co_return true;
    });
    // The order is paid on the fake service before the recovery pass, so the single query finds it
    // paid.
    ASSERT_TRUE(fake.pay(id));
    again.checkPaymentStatus();
    ASSERT_TRUE(waitUntil([&] { return stored(AppPurChaseService::kPendingOrderIdKey).isEmpty(); }));
    EXPECT_EQ(refreshes, 1);
    // Exactly one info query is expected: the recovery's own, since the stopped payment never sent
    // one.
    EXPECT_EQ(requests(OrderServer::kInfoPath), 1u);
}

// An order still unpaid at the next start is asked about once and then forgotten, so a later
// payment of it goes unnoticed by the recovery.
TEST_F(RecoveryTest, AnOrderStillUnpaidAtTheNextStartIsAskedAboutOnce)
{
    FakeStore fake(service);
    fake.setPackages(Json::array({Json{
        {"id", 7}, {"showName", "月卡"}, {"type", 1}, {"fee", 30}, {"days", 30}, {"payList", Json::array({1, 2})}}}));
    const std::optional<VipPayInfo> order = runSync(orders->createCommonOrder(7, 0, 1));
    ASSERT_TRUE(order && order->orderId);
    // Only the order id is stored, so this pass sends no sign-check query.
    keep(*order->orderId, QString());

    recovery->checkPaymentStatus();
    ASSERT_TRUE(waitUntil([&] { return stored(AppPurChaseService::kPendingOrderIdKey).isEmpty(); }));
    EXPECT_EQ(requests(OrderServer::kInfoPath), 1u);
    EXPECT_EQ(refreshes, 0);

    // Paid later, it is not followed further.
    ASSERT_TRUE(fake.pay(*order->orderId));
    // The second pass finds nothing stored and sends no query, even though the order is now paid.
    recovery->checkPaymentStatus();
    settle();
    EXPECT_EQ(requests(OrderServer::kInfoPath), 1u);
    EXPECT_EQ(refreshes, 0);
}

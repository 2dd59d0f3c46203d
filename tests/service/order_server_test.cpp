// The order service against the fake service: which failed creations are sent
// again (and that a time-out is not), the retry budget of each call, the
// sign-up refusals that come back at once, the order and sign-up reads, and
// the order list, whose reading stops at an element that is not an order.

#include "fakes/fake_store.h"
#include "service/order_server.h"
#include "support/async_support.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

ServiceReply refused(qint64 code)
{
    return ServiceReply::withCode(code, QStringLiteral("refused ") + QString::number(code));
}

// Fixture: each test gets an in-memory store, a started fake service and an order server pointed
// at that service's origin, while log collects logged lines for later assertions.
class OrderServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT here ends the test if the fake cannot start, so the server is never built against
        // an origin that does not answer.
        ASSERT_TRUE(service.start());
        // server is an optional so it can be built here, after the fake service has an origin to
        // hand it.
        server.emplace(HttpUtils::withBaseUrl(service.origin()));
    }

    // Counts the requests the fake recorded for a path since its last clearReceived, which is what
    // the tests compare with the expected number of sends.
    size_t requests(const QString &path) const { return service.received(path).size(); }

    ScopedStore store{memoryStore()};
    FakeService service;
    // Members are destroyed in reverse order of declaration, so the server goes before the fake
    // service it talks to.
    std::optional<OrderServer> server;
    LogCapture log;
};

} // namespace

TEST_F(OrderServerTest, CreationIsSentAgainOnlyWhileTheServiceRefuses)
{
    const Json order{{"orderId", "VR1"}, {"aliOrderStr", "https://pay.example/a"}};
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies;
        bool created;
        size_t requests;
    };
    // A single scripted refusal answers all four requests in the "refused four times" case, so
    // four is the most one creation sends; successes the client cannot read as an order are not
    // sent again and give no info.
    const std::vector<Case> cases = {
        {"created at once", {ServiceReply::ok(order)}, true, 1},
        {"created on the third request", {refused(5000), refused(5000), ServiceReply::ok(order)}, true, 3},
        {"refused four times", {refused(5000)}, false, 4},
        // The client could not read the service's answer: the order may exist.
        {"an answer that is not one", {ServiceReply::httpError(500)}, false, 1},
        {"success with an order id that is a number", {ServiceReply::ok(Json{{"orderId", 7}})}, false, 1},
        {"success without data", {ServiceReply::ok()}, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first makes the request count cover only this case; script sets the replies
        // this case will get.
        service.clearReceived();
        service.script(OrderServer::kPlacePath, c.replies);
        // The second argument, 31, is the one checked below as activityId, though the body lists
        // it third.
        const std::optional<VipPayInfo> info = runSync(server->createCommonOrder(3, 31, 2));
        EXPECT_EQ(info.has_value(), c.created);
        EXPECT_EQ(requests(OrderServer::kPlacePath), c.requests);
        if (info) {
            EXPECT_EQ(info->orderId, QStringLiteral("VR1"));
            EXPECT_EQ(info->aliOrderStr, QStringLiteral("https://pay.example/a"));
        }
    }
    // The body carries the three ids in this order.
    const std::vector<ServiceRequest> sent = service.received(OrderServer::kPlacePath);
    // Only the last case's requests remain after its clearReceived; front is its first request.
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(sent.front().plain.has_value());
    std::vector<std::string> keys;
    // ordered_json keeps insertion order, so items() yields keys as the client wrote them;
    // comparing only the first three lets the body carry further keys.
    for (const auto &[key, value] : sent.front().plain->items())
        keys.push_back(key);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
              (std::vector<std::string>{"skuId", "platformId", "activityId"}));
    EXPECT_EQ((*sent.front().plain)["activityId"], 31);
}

TEST_F(OrderServerTest, EachCreationStartsWithTheWholeRetryBudget)
{
    const Json order{{"orderId", "VR1"}};
    // The first call takes one refusal then a success (2 requests); the second takes three
    // refusals then a success (4 requests), which it reaches only if its budget is not shared with
    // the first call, giving 6.
    service.script(OrderServer::kPlacePath, {refused(5000), ServiceReply::ok(order), refused(5000), refused(5000),
                                             refused(5000), ServiceReply::ok(order)});
    EXPECT_TRUE(runSync(server->createCommonOrder(1, 0, 1)).has_value());
    // Three refusals in a row still leave this call its last request.
    EXPECT_TRUE(runSync(server->createCommonOrder(1, 0, 1)).has_value());
    EXPECT_EQ(requests(OrderServer::kPlacePath), 6u);
}

TEST_F(OrderServerTest, ACreationThatTimedOutIsNotSentAgain)
{
    ManualClock clock;
    // The manual clock replaces real time for this scope, so the client's receive time-out can
    // only fire when the test advances it.
    ScopedClock useClock(clock);
    ServiceReply held = ServiceReply::ok(Json{{"orderId", "late"}});
    // A held reply is never sent back, so only the time-out can end the call.
    held.hold = true;
    service.script(OrderServer::kPlacePath, {held});
    service.script(OrderServer::kPreparePath, {held});

    for (const QString &path : {OrderServer::kPlacePath, OrderServer::kPreparePath}) {
        SCOPED_TRACE(path.toStdString());
        // Server and path are passed as coroutine parameters rather than captured, because a
        // lambda's captures live in the temporary lambda object, which is gone before the started
        // coroutine finishes.
        Pending<bool> created([](OrderServer &orders, QString path) -> QCoro::Task<bool> {
            if (path == OrderServer::kPlacePath)
                co_return (co_await orders.createCommonOrder(1, 0, 1)).has_value();
            co_return (co_await orders.createPCSubscribeQrCode(1, 0, 1)).has_value();
        }(*server, path));
        // The clock must not move before the fake has the request.
        ASSERT_TRUE(waitUntil([&] { return requests(path) == 1; }, 5000));
        // Let the client see its request written out: its receive time starts.
        spin(100);
        // Ten seconds on the manual clock is what lets the held call give up; no real time passes.
        clock.advance(std::chrono::seconds(10));
        ASSERT_TRUE(waitUntil([&] { return created.done(); }, 5000));
        // waitFor returns the finished call's result: false means no order came back.
        EXPECT_FALSE(waitFor(created));
        // The short spin would let any resend reach the fake; the count must still be one.
        spin(50);
        EXPECT_EQ(requests(path), 1u);
    }
}

TEST_F(OrderServerTest, SignUpRefusalsComeBackAtOnceAndOthersAreRetried)
{
    const Json signUp{{"code", "SG1"}, {"url", "https://pay.example/sign"}};
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies;
        std::optional<qint64> code; // none: no answer
        size_t requests;
    };
    // Each of the four listed codes comes back after one request with its message, while 5000 is
    // retried to four requests and then gives no answer; a sign-up whose url is a list gives no
    // answer after one request.
    const std::vector<Case> cases = {
        {"4413", {refused(4413)}, 4413, 1},
        {"4001", {refused(4001)}, 4001, 1},
        {"4301", {refused(4301)}, 4301, 1},
        {"4401", {refused(4401)}, 4401, 1},
        {"5000 four times", {refused(5000)}, std::nullopt, 4},
        {"success on the third request", {refused(5000), refused(5000), ServiceReply::ok(signUp)}, 0, 3},
        {"a sign-up whose url is a list", {ServiceReply::ok(Json{{"url", Json::array()}})}, std::nullopt, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        service.script(OrderServer::kPreparePath, c.replies);
        const auto answer = runSync(server->createPCSubscribeQrCode(1, 0, 2));
        EXPECT_EQ(requests(OrderServer::kPreparePath), c.requests);
        // ASSERT so a missing answer skips the lines below that dereference it.
        ASSERT_EQ(answer.has_value(), c.code.has_value());
        if (!answer)
            continue;
        EXPECT_EQ(answer->code, *c.code);
        // Code 0 is the success case, where the answer carries the message "success" and the
        // sign-up.
        if (*c.code == 0) {
            EXPECT_EQ(answer->message, QStringLiteral("success"));
            ASSERT_TRUE(answer->data.has_value());
            EXPECT_EQ(answer->data->code, QStringLiteral("SG1"));
            EXPECT_EQ(answer->data->url, QStringLiteral("https://pay.example/sign"));
        } else {
            EXPECT_FALSE(answer->data.has_value());
            EXPECT_EQ(answer->message, QStringLiteral("refused ") + QString::number(*c.code));
        }
    }
    // A success without data is a success without a sign-up.
    service.script(OrderServer::kPreparePath, {ServiceReply::ok()});
    const auto empty = runSync(server->createPCSubscribeQrCode(1, 0, 2));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->code, 0);
    EXPECT_FALSE(empty->data.has_value());
}

TEST_F(OrderServerTest, OrderAndSignUpStates)
{
    // The four replies answer the four queryOrderInfo calls in turn, whatever id each passes;
    // showType 2.0 still reads, a refusal or a success without data gives nothing, and a status
    // given as text makes the whole order unreadable.
    service.script(OrderServer::kInfoPath,
                   {ServiceReply::ok(Json{{"status", 2}, {"orderId", "VR1"}, {"showType", 2.0}, {"amount", 48}}),
                    refused(4404), ServiceReply::ok(), ServiceReply::ok(Json{{"status", "2"}})});
    const std::optional<VipOrderInfo> paid = runSync(server->queryOrderInfo(QStringLiteral("VR1")));
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(paid->status, 2);
    // Status 2 counts as subscribed but not paid.
    EXPECT_TRUE(paid->isSubscriptButNotPay());
    EXPECT_EQ(paid->amount, 48.0);
    EXPECT_FALSE(runSync(server->queryOrderInfo(QStringLiteral("gone"))).has_value());
    EXPECT_FALSE(runSync(server->queryOrderInfo(QStringLiteral("no data"))).has_value());
    EXPECT_FALSE(runSync(server->queryOrderInfo(QStringLiteral("status as text"))).has_value());
    // The first request carried the queried id under orderId.
    EXPECT_EQ(service.received(OrderServer::kInfoPath).front().textOf("orderId"), QStringLiteral("VR1"));

    struct Case {
        const char *name;
        ServiceReply reply;
        bool read;
        std::optional<qint64> status;
        bool pending;
    };
    // A status that is text or missing still yields a state, with no status and pending; data that
    // is a list, or a refusal, yields none.
    const std::vector<Case> cases = {
        {"signed and paid", ServiceReply::ok(Json{{"status", 4}}), true, 4, false},
        {"signed, not paid", ServiceReply::ok(Json{{"status", 3}}), true, 3, false},
        {"status as text", ServiceReply::ok(Json{{"status", "4"}}), true, std::nullopt, true},
        {"no status", ServiceReply::ok(Json::object()), true, std::nullopt, true},
        {"data that is a list", ServiceReply::ok(Json::array({Json{{"status", 4}}})), false, std::nullopt, false},
        {"refused", refused(5000), false, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.script(OrderServer::kSignCheckPath, {c.reply});
        const std::optional<OrderSubscribeStatusModel> state =
            runSync(server->querySubscribeStatusPC(QStringLiteral("SG1")));
        ASSERT_EQ(state.has_value(), c.read);
        if (!state)
            continue;
        EXPECT_EQ(state->status, c.status);
        EXPECT_EQ(state->isPending(), c.pending);
    }
    // The case whose data is a list is the one that logs this message.
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[PayService] 查询PC端订阅二维码支付结果失败：data格式异常")));
}

TEST_F(OrderServerTest, AnOrderListStopsAtAnUnreadableElement)
{
    const auto order = [](const char *id) { return Json{{"status", 2}, {"orderId", id}, {"skuId", 1}}; };
    // The third element has its skuId as text and no status.
    Json list = Json::array({order("a"), order("b"), Json{{"orderId", "c"}, {"skuId", "3"}}, order("d")});
    Json firstBad = Json::array({Json::array(), order("a")});
    // The six replies answer the six queryOrderList calls below in order.
    service.script(OrderServer::kListPath,
                   {ServiceReply::ok(list), ServiceReply::ok(firstBad), ServiceReply::ok(Json::array({order("a")})),
                    ServiceReply::ok(), refused(5000), ServiceReply::ok(Json{{"orders", Json::array()}})});
    const auto idsOf = [](const std::vector<VipOrderInfo> &orders) {
        std::vector<QString> ids;
        for (const VipOrderInfo &info : orders)
            ids.push_back(info.orderId.value_or(QString()));
        return ids;
    };

    // The third element's skuId is a text: the two before it.
    const auto partial = runSync(server->queryOrderList());
    // Reading stops at the third element: a and b are kept, c and d are dropped, and the code
    // marks the list as unreadable rather than successful.
    EXPECT_EQ(partial.code, OrderServer::kUnreadableListCode);
    EXPECT_FALSE(partial.isSuccess());
    ASSERT_TRUE(partial.data.has_value());
    EXPECT_EQ(idsOf(*partial.data), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // When the first element is not an order, nothing is kept, but data is still present and
    // empty.
    const auto none = runSync(server->queryOrderList());
    ASSERT_TRUE(none.data.has_value());
    EXPECT_TRUE(none.data->empty());

    const auto whole = runSync(server->queryOrderList());
    EXPECT_TRUE(whole.isSuccess());
    EXPECT_EQ(whole.data->size(), 1u);
    // A success without data reads as a successful, empty list.
    const auto noData = runSync(server->queryOrderList());
    EXPECT_TRUE(noData.isSuccess());
    EXPECT_TRUE(noData.data->empty());
    const auto refusedList = runSync(server->queryOrderList());
    // A refusal passes the service's code through with no data at all.
    EXPECT_EQ(refusedList.code, 5000);
    EXPECT_FALSE(refusedList.data.has_value());
    // Data that is not a list: no orders.
    const auto object = runSync(server->queryOrderList());
    EXPECT_EQ(object.code, OrderServer::kUnreadableListCode);
    ASSERT_TRUE(object.data.has_value());
    EXPECT_TRUE(object.data->empty());
}

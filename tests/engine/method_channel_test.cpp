/*
 * Tests method channels over a MessengerHub, with one channel on the program side and one on the
 * app side sharing the name "test/channel". Calls go from one side, the other side's handler
 * answers through a MethodResult, and the answer comes back to the caller's callback, with Qt's
 * event loop pumped by QTest::qWaitFor. The tests cover every kind of answer, handlers that keep
 * or drop their result, notifications without a reply, undecodable calls and replies, and a send
 * from another thread.
 */
#include "engine/messenger_hub.h"
#include "engine/method_channel.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

using namespace vrel::engine;

namespace {

class MethodChannelTest : public ::testing::Test {
protected:
    MessengerHub hub;
    // Both channels use the same name on opposite sides of one hub, so a call from either reaches
    // the other's handler.
    MethodChannel program{hub.programSide(), "test/channel"};
    MethodChannel app{hub.appSide(), "test/channel"};

    // Calls from the app side and waits for the program side's answer.
    MethodResponse call(const std::string &method, const EncodableValue &args = {})
    {
        std::optional<MethodResponse> response;
        EXPECT_TRUE(app.invokeMethod(method, args, [&](const MethodResponse &r) { response = r; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 2000));
        // If no answer came within the wait, an error with code TIMEOUT is returned so the test's
        // checks fail instead of reading an empty value.
        return response.value_or(MethodResponse::error("TIMEOUT"));
    }
};

TEST_F(MethodChannelTest, AnswersSuccessErrorAndNotImplemented)
{
    program.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == "echo")
            result->success(call.arguments);
        else if (call.method == "fail")
            result->error("BAD", "不行", EncodableValue(int32_t(7)));
        else
            result->notImplemented();
    });

    MethodResponse echo = call("echo", EncodableValue("hi"));
    ASSERT_TRUE(echo.isSuccess());
    EXPECT_EQ(echo.value, EncodableValue("hi"));

    MethodResponse fail = call("fail");
    ASSERT_TRUE(fail.isError());
    EXPECT_EQ(fail.code, "BAD");
    EXPECT_EQ(fail.message, "不行");
    EXPECT_EQ(fail.details, EncodableValue(int32_t(7)));

    // Any method the handler does not know is answered as not implemented.
    EXPECT_TRUE(call("other").isNotImplemented());
}

TEST_F(MethodChannelTest, NoHandlerMeansNotImplemented)
{
    EXPECT_TRUE(call("anything").isNotImplemented());
    program.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> r) { r->success(); });
    EXPECT_TRUE(call("anything").isSuccess());
    // Setting a null handler removes the earlier one, so calls are again answered as not
    // implemented.
    program.setMethodCallHandler(nullptr);
    EXPECT_TRUE(call("anything").isNotImplemented());
}

TEST_F(MethodChannelTest, OnlyTheFirstAnswerCounts)
{
    // The handler answers three times; only the first success may reach the caller, and the later
    // answers are dropped.
    program.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) {
        result->success(EncodableValue(int32_t(1)));
        result->error("LATE");
        result->success(EncodableValue(int32_t(2)));
    });
    int replies = 0;
    std::optional<MethodResponse> first;
    app.invokeMethod("x", {}, [&](const MethodResponse &r) {
        ++replies;
        first = r;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return replies > 0; }, 2000));
    // The short wait gives any late answer time to arrive before the reply count is checked.
    QTest::qWait(20);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(first->value, EncodableValue(int32_t(1)));
}

TEST_F(MethodChannelTest, ResultKeptForLaterAnswersWhenAnsweredAsynchronously)
{
    std::unique_ptr<MethodResult> held;
    program.setMethodCallHandler(
        [&](const MethodCall &, std::unique_ptr<MethodResult> result) { held = std::move(result); });
    std::optional<MethodResponse> response;
    app.invokeMethod("later", {}, [&](const MethodResponse &r) { response = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, 2000));
    EXPECT_FALSE(response.has_value());
    held->success(EncodableValue(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 2000));
    EXPECT_EQ(response->value, EncodableValue(true));
}

TEST_F(MethodChannelTest, DroppedResultStillAnswers)
{
    // The result is destroyed without an answer, and the caller still gets a reply: not
    // implemented.
    program.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult>) {});
    EXPECT_TRUE(call("dropped").isNotImplemented());
}

TEST_F(MethodChannelTest, NotificationsNeedNoReply)
{
    std::vector<std::string> seen;
    app.setMethodCallHandler([&](const MethodCall &c, std::unique_ptr<MethodResult> r) {
        seen.push_back(c.method);
        r->success();
    });
    // invokeMethod without a callback sends a notification; the handler's answer has no callback
    // to reach, and calls arrive in the order sent.
    EXPECT_TRUE(program.invokeMethod("first"));
    EXPECT_TRUE(program.invokeMethod("second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 2000));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(MethodChannelTest, MalformedCallIsAnsweredAsAnError)
{
    bool handled = false;
    program.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) {
        handled = true;
        r->success();
    });
    std::optional<MethodResponse> response;
    // The raw bytes are a text of claimed length 9 with one byte present, so decoding the call
    // fails before the handler runs and the error code is kMalformedCall.
    hub.appSide()->send("test/channel", ByteBuffer{7, 9, 'x'}, [&](const ByteBuffer &reply) {
        response = StandardMethodCodec::instance().decodeResponse(reply);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 2000));
    EXPECT_FALSE(handled);
    ASSERT_TRUE(response->isError());
    EXPECT_EQ(response->code, StandardMethodCodec::kMalformedCall);
}

TEST_F(MethodChannelTest, MalformedReplyReachesTheCallerAsAnError)
{
    hub.programSide()->setMessageHandler("test/raw", [](const ByteBuffer &, BinaryReply reply) {
        // A success envelope followed by a text that claims 40 bytes but has none, which the
        // caller's side cannot decode.
        reply(ByteBuffer{0, 7, 40});
    });
    MethodChannel raw(hub.appSide(), "test/raw");
    std::optional<MethodResponse> response;
    raw.invokeMethod("x", {}, [&](const MethodResponse &r) { response = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return response.has_value(); }, 2000));
    ASSERT_TRUE(response->isError());
    EXPECT_EQ(response->code, StandardMethodCodec::kMalformedReply);
}

TEST_F(MethodChannelTest, SendFromAnotherThreadIsRefused)
{
    bool sent = true;
    // invokeMethod is called off the thread the channel belongs to and must return false; sent
    // starts true so that a refusal changes it.
    std::unique_ptr<QThread> worker(QThread::create([&] { sent = app.invokeMethod("x"); }));
    worker->start();
    worker->wait();
    EXPECT_FALSE(sent);
}

} // namespace

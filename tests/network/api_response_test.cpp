// ApiResponse and the two envelope parses (calls and uploads).

#include "api_test_support.h"
#include "network/api_response.h"
#include "network/http_utils.h"
#include "network/http_utils_no_encrypt.h"

#include <gtest/gtest.h>

namespace {

// Builds a 200 answer whose rawBody is always the given text. The body is the parsed JSON when
// parsing succeeds. Otherwise non-empty text becomes a JSON string holding it, so "oops" reaches
// the parser as a string rather than an object. Empty text that does not parse leaves the body as
// HttpResponse default-constructs it.
HttpResponse answerOf(const char *json)
{
    HttpResponse response;
    response.statusCode = 200;
    response.rawBody = json;
    if (auto parsed = vrel::json::parse(QByteArray(json)))
        response.body = *parsed;
    else if (*json != '\0')
        response.body = Json(std::string(json));
    return response;
}

// The expected outcome of one parse. data is JSON text that expectParsed parses and dumps before
// comparing, so spacing in the literal does not matter, but key order does, because Json keeps
// insertion order.
struct Parsed {
    qint64 code;
    QString message; // a message starting with "响应解析失败: " is matched by its start
    std::optional<const char *> data;
    std::optional<QString> timestamp;
};

// The code must match exactly. The message matches exactly unless the expected one starts with the
// unreadable prefix; then only that prefix is required, whatever detail the parser appends.
// Presence of data must agree, and its dump is compared only when both sides have it. The optional
// timestamp is compared with its absence included.
void expectParsed(const ApiResponse<> &actual, const Parsed &e)
{
    EXPECT_EQ(actual.code, e.code);
    if (e.message.startsWith(QStringLiteral("响应解析失败: "))) {
        EXPECT_TRUE(actual.message.startsWith(e.message)) << actual.message.toStdString();
    } else {
        EXPECT_EQ(actual.message, e.message);
    }
    EXPECT_EQ(actual.data.has_value(), e.data.has_value());
    if (actual.data && e.data) {
        EXPECT_EQ(actual.data->dump(), Json::parse(*e.data).dump());
    }
    EXPECT_EQ(actual.timestamp, e.timestamp);
}

// The expected message prefix of every envelope the parser cannot read; in the tables it always
// goes with code -2.
const QString kUnreadable = QStringLiteral("响应解析失败: ");

TEST(ApiResponseParse, CallEnvelopes)
{
    struct Case {
        const char *name;
        const char *body;
        Parsed expected;
    };
    // Defaults read off the table: a missing code reads as -1 and a missing message as "success".
    // The timestamp survives only on code 0, and 200 and 4601 drop it. A non-text timestamp fails
    // the parse on code 0 but is ignored on code 1. Data is kept on failures (4601 keeps 7), and a
    // JSON null counts as no data. Any field of the wrong type, including code "0" or 0.0, gives
    // -2.
    const Case cases[] = {
        {"success keeps data and timestamp",
         R"({"code":0,"message":"ok","timestamp":"t1","data":{"a":1}})",
         {0, QStringLiteral("ok"), R"({"a":1})", QStringLiteral("t1")}},
        {"no message reads as success", R"({"code":0})", {0, QStringLiteral("success"), {}, {}}},
        {"no code reads as -1", R"({"message":"m","data":[1]})", {-1, QStringLiteral("m"), "[1]", {}}},
        {"empty object", R"({})", {-1, QStringLiteral("success"), {}, {}}},
        {"200 keeps data, drops timestamp",
         R"({"code":200,"timestamp":"t1","data":{"a":1}})",
         {200, QStringLiteral("success"), R"({"a":1})", {}}},
        {"server code keeps data, drops timestamp",
         R"({"code":4601,"message":"x","timestamp":"t","data":7})",
         {4601, QStringLiteral("x"), "7", {}}},
        {"null data is no data", R"({"code":0,"data":null})", {0, QStringLiteral("success"), {}, {}}},
        {"timestamp of a failure is not read", R"({"code":1,"timestamp":5})", {1, QStringLiteral("success"), {}, {}}},
        {"code as text", R"({"code":"0"})", {-2, kUnreadable, {}, {}}},
        {"code as fraction", R"({"code":0.0})", {-2, kUnreadable, {}, {}}},
        {"message not text", R"({"code":0,"message":5})", {-2, kUnreadable, {}, {}}},
        {"timestamp not text on success", R"({"code":0,"timestamp":5})", {-2, kUnreadable, {}, {}}},
        {"list", R"([1])", {-2, kUnreadable, {}, {}}},
        {"text", R"(oops)", {-2, kUnreadable, {}, {}}},
        {"nothing", "", {-2, kUnreadable, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE tags each failure with the case name, since all cases share one loop.
        expectParsed(HttpUtils::_parseResponse(answerOf(c.body)), c.expected);
    }
}

// Unlike the call envelope above, where 4601 kept its data, this client drops data when the code
// is a failure such as 4001. On code 0 it keeps both data and timestamp.
TEST(ApiResponseParse, PlainClientDropsTheDataOfFailures)
{
    expectParsed(
        HttpUtilsNoEncryptTestAccess::parseResponse(answerOf(R"({"code":4001,"message":"bad","data":{"x":1}})")),
        {4001, QStringLiteral("bad"), {}, {}});
    expectParsed(HttpUtilsNoEncryptTestAccess::parseResponse(answerOf(R"({"code":0,"timestamp":"t","data":{"x":1}})")),
                 {0, QStringLiteral("success"), R"({"x":1})", QStringLiteral("t")});
}

TEST(ApiResponseParse, UploadEnvelopes)
{
    const QString ts = QStringLiteral("1700000000777777");
    // The upload payload is encrypted with ts, so the envelope's timestamp has to equal ts for the
    // parser to recover {"fileUrl":...}.
    const std::string data = FakeService::encrypt(R"({"fileUrl":"https://cdn/x.png"})", ts).toStdString();
    // Every envelope shares the same tail: timestamp ts and the encrypted data string. Only the
    // head with code and message differs.
    auto body = [&](const std::string &head) {
        return head + R"("timestamp":"1700000000777777","data":")" + data + "\"}";
    };
    const std::string noCode = body("{");
    const std::string code0 = body(R"({"code":0,"message":"ok",)");
    const std::string code200 = body(R"({"code":200,)");
    const std::string failure = body(R"({"code":4001,"message":"too big",)");
    // Same ciphertext, but the timestamp is one higher (…778 instead of …777), so the payload was
    // encrypted under a different timestamp than the one the envelope carries, and the parse
    // yields -2.
    const std::string wrongTs = R"({"code":0,"timestamp":"1700000000777778","data":")" + data + "\"}";
    struct Case {
        const char *name;
        std::string body;
        Parsed expected;
    };
    const char *file = R"({"fileUrl":"https://cdn/x.png"})";
    // Here a missing code reads as 0, not -1 as in call envelopes. Code 200 keeps its data but not
    // its timestamp, and a failure keeps neither.
    const Case cases[] = {
        {"no code reads as success", noCode, {0, QStringLiteral("success"), file, ts}},
        {"code 0", code0, {0, QStringLiteral("ok"), file, ts}},
        {"code 200 is a success with its data", code200, {200, QStringLiteral("success"), file, {}}},
        {"a failure has no data", failure, {4001, QStringLiteral("too big"), {}, {}}},
        {"data under another key", wrongTs, {-2, kUnreadable, {}, {}}},
        {"data not text", R"({"code":0,"timestamp":"1700000000777777","data":{"a":1}})", {-2, kUnreadable, {}, {}}},
        {"no timestamp", R"({"code":0,"data":"QUJD"})", {-2, kUnreadable, {}, {}}},
        {"no envelope", "[]", {-2, kUnreadable, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectParsed(HttpUtilsTestAccess::parseUpLoadResponse(answerOf(c.body.c_str())), c.expected);
    }
}

// A minimal data type for as<Node>(). fromJson gives nullopt unless "id" reads as a string, so
// {"id":3} cannot convert.
struct Node {
    QString id;
    static std::optional<Node> fromJson(const Json &json)
    {
        auto id = vrel::json::readString(json, "id");
        if (!id.ok())
            return std::nullopt;
        return Node{*id.value};
    }
    Json toJson() const { return Json{{"id", id.toStdString()}}; }
};

// as<T>() carries code and timestamp over and converts data through the target type. An object
// read as QString, or an id that is not text, turns the answer into -2 with the unreadable prefix.
// An error without data keeps its own code (-1005) and stays without data.
TEST(ApiResponseParse, DataOfTheWrongTypeIsUnreadable)
{
    ApiResponse<> answer{0, QStringLiteral("ok"), Json::parse(R"({"id":"n1"})"), QStringLiteral("t")};
    ApiResponse<Node> node = answer.as<Node>();
    EXPECT_EQ(node.code, 0);
    ASSERT_TRUE(node.data.has_value());
    EXPECT_EQ(node.data->id, QStringLiteral("n1"));
    EXPECT_EQ(node.timestamp, QStringLiteral("t"));

    ApiResponse<QString> text = answer.as<QString>();
    EXPECT_EQ(text.code, -2);
    EXPECT_TRUE(text.message.startsWith(kUnreadable));
    ApiResponse<Node> wrong = ApiResponse<>{0, {}, Json::parse(R"({"id":3})"), {}}.as<Node>();
    EXPECT_EQ(wrong.code, -2);
    ApiResponse<qint64> none = ApiResponse<>::error(-1005, QStringLiteral("x")).as<qint64>();
    EXPECT_EQ(none.code, -1005);
    EXPECT_FALSE(none.data.has_value());
}

// toJson writes code, message, timestamp and data in that order. A failure leaves data out but
// writes the timestamp as null. toString masks the token: here the 12-character "abcdefghijkl"
// keeps its first and last four characters around "****". isSuccess holds for 0 and 200 and not
// for -1006.
TEST(ApiResponseParse, JsonAndLogText)
{
    ApiResponse<> full = ApiResponse<>::success(Json::parse(R"({"token":"abcdefghijkl","n":1})"), QStringLiteral("ok"),
                                                QStringLiteral("1700000000000000"));
    EXPECT_TRUE(full.isSuccess());
    EXPECT_EQ(full.toJson().dump(),
              R"({"code":0,"message":"ok","timestamp":"1700000000000000","data":{"token":"abcdefghijkl","n":1}})");
    EXPECT_EQ(full.toString(),
              QStringLiteral(R"(ApiResponse{code: 0, message: "ok", )"
                             R"(data: "{"token":"abcd****ijkl","n":1}", timestamp:"1700000000000000"})"));

    ApiResponse<> failure = ApiResponse<>::error(-1006, QStringLiteral("请求已取消"));
    EXPECT_FALSE(failure.isSuccess());
    EXPECT_EQ(failure.toJson().dump(), R"({"code":-1006,"message":"请求已取消","timestamp":null})");
    EXPECT_EQ(failure.toString(),
              QStringLiteral(R"(ApiResponse{code: -1006, message: "请求已取消", data: "null", timestamp:"null"})"));
    EXPECT_TRUE((ApiResponse<>{200, {}, {}, {}}.isSuccess()));
}

} // namespace

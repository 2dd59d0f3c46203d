// The message center's models and calls: the strict reading of a message, a
// page, the unread totals and a feedback reply (one bad message rejects its
// page), the times in local time, and the six calls against the fake service
// with the one mapping of their answers.

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_service.h"
#include "features_shared/message/message_service.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using Json = nlohmann::ordered_json;

namespace {

Json message(Json id = 42, const char *category = "system")
{
    return Json{{"id", id},
                {"category", category},
                {"category_name", "系统通知"},
                {"event_key", "123"},
                {"title", "标题"},
                {"content", "内容"},
                {"sendTime", "2025-05-02T09:03:00+08:00"},
                {"isRead", 0},
                {"badgeMode", 1}};
}

Json unreadJson(qint64 count = 3, bool dot = true)
{
    return Json{{"numberCount", count},
                {"hasDot", dot},
                {"system", {{"numberCount", 1}, {"dotCount", 0}}},
                {"other", {{"numberCount", 2}, {"dotCount", 1}}}};
}

Json feedbackJson()
{
    return Json{{"id", 9},
                {"createTime", "2025-01-05 03:04:05"},
                {"status", 1},
                {"concat", "qq"},
                {"content", "提交的内容"},
                {"files", Json::array()},
                {"reply", "已处理"},
                {"replyTime", "2025-01-06T10:00:00Z"},
                {"evaluate", 0}};
}

// Local time at UTC+8 for the tests that show times, the zone restored after.
class ShanghaiTime {
public:
    ShanghaiTime()
    {
        if (const char *before = std::getenv("TZ"))
            _before = before;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
    ~ShanghaiTime()
    {
        if (_before)
            setenv("TZ", _before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> _before;
};

} // namespace

TEST(MessageItemTest, IdsMustBePositiveDecimalsInAnyJsonForm)
{
    struct Case {
        const char *name;
        std::optional<Json> id; // nullopt: the key is left out
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"number", Json(42), QStringLiteral("42")},  {"string", Json("42"), QStringLiteral("42")},
        {"leading zero", Json("042"), std::nullopt}, {"zero", Json(0), std::nullopt},
        {"negative", Json(-1), std::nullopt},        {"not a number", Json("4a"), std::nullopt},
        {"empty", Json(""), std::nullopt},           {"null", Json(nullptr), std::nullopt},
        {"fraction", Json(42.0), std::nullopt},      {"missing", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        Json json = message();
        if (c.id)
            json["id"] = *c.id;
        else
            json.erase("id");
        QString reason;
        const std::optional<MessageItem> item = MessageItem::fromJson(json, &reason);
        ASSERT_EQ(item.has_value(), c.expected.has_value()) << c.name;
        if (item) {
            EXPECT_EQ(item->id, *c.expected) << c.name;
            EXPECT_EQ(item->key(), QStringLiteral("system-42")) << c.name;
        } else {
            EXPECT_EQ(reason, QStringLiteral("无效消息 ID")) << c.name;
        }
    }
}

TEST(MessageItemTest, CategoriesReadFlagAndRequiredKeys)
{
    struct Case {
        const char *category;
        std::optional<MessageCategory> expected;
    };
    for (const Case &c : std::vector<Case>{{"system", MessageCategory::system},
                                           {"trial", MessageCategory::mine},
                                           {"feedback", MessageCategory::mine},
                                           {"member_service", MessageCategory::mine},
                                           {"other", std::nullopt}}) {
        QString reason;
        const std::optional<MessageItem> item = MessageItem::fromJson(message(7, c.category), &reason);
        ASSERT_EQ(item.has_value(), c.expected.has_value()) << c.category;
        if (item) {
            EXPECT_EQ(item->category, *c.expected) << c.category;
            EXPECT_EQ(item->key(), QString::fromLatin1(c.category) + QStringLiteral("-7"));
        } else {
            EXPECT_EQ(reason, QStringLiteral("无效消息类别"));
        }
    }

    // Read only for the integer 1.
    for (const auto &[value, read] : std::vector<std::pair<Json, bool>>{
             {Json(1), true}, {Json(0), false}, {Json(true), false}, {Json("1"), false}}) {
        Json json = message();
        json["isRead"] = value;
        EXPECT_EQ(MessageItem::fromJson(json)->isRead, read) << value.dump();
    }
    Json noRead = message();
    noRead.erase("isRead");
    EXPECT_FALSE(MessageItem::fromJson(noRead)->isRead);

    // A required key missing, null or of another type; empty texts are fine.
    for (const char *key : {"category_name", "event_key", "title", "content", "sendTime", "badgeMode"}) {
        Json missing = message();
        missing.erase(key);
        EXPECT_FALSE(MessageItem::fromJson(missing)) << key;
        Json null = message();
        null[key] = nullptr;
        EXPECT_FALSE(MessageItem::fromJson(null)) << key;
    }
    Json textBadge = message();
    textBadge["badgeMode"] = "1";
    EXPECT_FALSE(MessageItem::fromJson(textBadge));
    Json emptyTitle = message();
    emptyTitle["title"] = "";
    EXPECT_TRUE(MessageItem::fromJson(emptyTitle));
}

TEST(MessageItemTest, TimesAreShownInLocalTime)
{
    ShanghaiTime zone;
    struct Case {
        const char *text;
        std::optional<const char *> shown;
    };
    const std::vector<Case> cases = {
        {"2025-01-05T03:04:00Z", "2025-01-05 11:04"},
        {"2025-01-05T03:04:00", "2025-01-05 03:04"},
        {"2025-01-05 03:04", "2025-01-05 03:04"},
        {"2025-01-05", "2025-01-05 00:00"},
        {"2025-01-05T03:04:05.123456Z", "2025-01-05 11:04"},
        {"2025-01-05T03:04:00+09:30", "2025-01-05 01:34"},
        {"2025-05-02T09:03", "2025-05-02 09:03"},
        {"2025-02-30T03:04:00", std::nullopt},
        {"2025-01-05T25:00", std::nullopt},
        {"05/01/2025", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        Json json = message();
        json["sendTime"] = c.text;
        const std::optional<MessageItem> item = MessageItem::fromJson(json);
        ASSERT_EQ(item.has_value(), c.shown.has_value()) << c.text;
        if (item) {
            EXPECT_EQ(item->time(), QString::fromLatin1(*c.shown)) << c.text;
        }
    }
}

TEST(MessageItemTest, FeedbackIdOnlyForFeedbackRepliesWithADecimalKey)
{
    struct Case {
        const char *category;
        const char *eventKey;
        std::optional<qint64> expected;
    };
    const std::vector<Case> cases = {
        {"feedback", "123", 123},          {"feedback", "0123", std::nullopt},
        {"feedback", "abc", std::nullopt}, {"feedback", "1234567890123456789012345", std::nullopt},
        {"system", "123", std::nullopt},
    };
    for (const Case &c : cases) {
        Json json = message(5, c.category);
        json["event_key"] = c.eventKey;
        const std::optional<MessageItem> item = MessageItem::fromJson(json);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->feedbackId(), c.expected) << c.category << " " << c.eventKey;
        EXPECT_EQ(item->isFeedback(), std::string(c.category) == "feedback");
    }
}

TEST(MessageModelsTest, PagesUnreadTotalsAndFeedbackDetails)
{
    ShanghaiTime zone;
    const Json page{{"list", {message(1), message(2)}}, {"nextCursor", ""}};
    const std::optional<MessagePage> read = MessagePage::fromJson(page, MessageCategory::system);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->list.size(), 2u);
    EXPECT_EQ(read->nextCursor, QString());

    QString reason;
    EXPECT_FALSE(MessagePage::fromJson(page, MessageCategory::mine, &reason));
    EXPECT_EQ(reason, QStringLiteral("消息类别不匹配"));
    for (const Json &cursor : {Json(nullptr), Json(3)}) {
        Json bad = page;
        bad["nextCursor"] = cursor;
        EXPECT_FALSE(MessagePage::fromJson(bad, MessageCategory::system)) << cursor.dump();
    }
    Json noCursor = page;
    noCursor.erase("nextCursor");
    EXPECT_FALSE(MessagePage::fromJson(noCursor, MessageCategory::system));
    Json oneBad = page;
    oneBad["list"][1]["id"] = "042";
    EXPECT_FALSE(MessagePage::fromJson(oneBad, MessageCategory::system));

    EXPECT_EQ(MessageUnread::fromJson(unreadJson(3, true)), (MessageUnread{3, true}));
    for (const char *key : {"system", "other", "hasDot", "numberCount"}) {
        Json bad = unreadJson();
        bad.erase(key);
        EXPECT_FALSE(MessageUnread::fromJson(bad)) << key;
    }
    Json textDot = unreadJson();
    textDot["hasDot"] = 1;
    EXPECT_FALSE(MessageUnread::fromJson(textDot));
    Json badCategory = unreadJson();
    badCategory["other"].erase("dotCount");
    EXPECT_FALSE(MessageUnread::fromJson(badCategory));

    const std::optional<FeedbackDetail> detail = FeedbackDetail::fromJson(feedbackJson());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->formattedCreateTime(), QStringLiteral("2025-01-05 03:04"));
    EXPECT_EQ(detail->formattedReplyTime(), QStringLiteral("2025-01-06 18:00"));
    EXPECT_TRUE(detail->hasReply());
    Json noReply = feedbackJson();
    noReply["reply"] = "";
    noReply["replyTime"] = nullptr;
    const std::optional<FeedbackDetail> waiting = FeedbackDetail::fromJson(noReply);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting->hasReply());
    EXPECT_FALSE(waiting->formattedReplyTime());
    noReply.erase("replyTime");
    EXPECT_TRUE(FeedbackDetail::fromJson(noReply));
    for (const char *key : {"id", "createTime", "status", "concat", "content", "files", "reply", "evaluate"}) {
        Json bad = feedbackJson();
        bad[key] = nullptr;
        EXPECT_FALSE(FeedbackDetail::fromJson(bad)) << key;
    }
}

namespace {

class MessageServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
    }

    Json lastBody(const QString &path) const
    {
        const std::vector<ServiceRequest> requests = service.received(path);
        return requests.empty() || !requests.back().plain ? Json() : *requests.back().plain;
    }

    FakeService service;
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    MessageService messages;
};

} // namespace

TEST_F(MessageServiceTest, AnswersAreMappedOneWay)
{
    const QString path = FakeMessages::kSystemListPath;
    const Json page{{"list", {message(1)}}, {"nextCursor", "c2"}};
    struct Case {
        const char *name;
        ServiceReply reply;
        qint64 code;
        QString message;
        bool data;
    };
    ServiceReply twoHundred = ServiceReply::ok(page);
    twoHundred.code = 200;
    twoHundred.message = QStringLiteral("好的");
    const std::vector<Case> cases = {
        {"success", ServiceReply::ok(page), 0, QStringLiteral("success"), true},
        {"200 is success", twoHundred, 0, QStringLiteral("好的"), true},
        {"service code", ServiceReply::withCode(5001, QStringLiteral("稍后再试")), 5001, QStringLiteral("稍后再试"),
         false},
        {"no data", ServiceReply::ok(), -2, QStringLiteral("响应解析失败"), false},
        {"data not an object", ServiceReply::ok(Json::array()), -2, QStringLiteral("响应解析失败"), false},
        {"a feedback in the system list",
         ServiceReply::ok(Json{{"list", {message(1, "feedback")}}, {"nextCursor", ""}}), -2,
         QStringLiteral("响应解析失败"), false},
    };
    for (const Case &c : cases) {
        service.script(path, {c.reply});
        const ApiResponse<MessagePage> answer = runSync(messages.list(MessageCategory::system, QStringLiteral("c1")));
        EXPECT_EQ(answer.code, c.code) << c.name;
        EXPECT_EQ(answer.message, c.message) << c.name;
        EXPECT_EQ(answer.data.has_value(), c.data) << c.name;
    }
    const Json body = lastBody(path);
    EXPECT_EQ(body.value("limit", 0), 20);
    EXPECT_EQ(body.value("cursor", ""), "c1");
}

TEST_F(MessageServiceTest, EachCallSendsItsBody)
{
    service.script(FakeMessages::kReadPath, {ServiceReply::ok(unreadJson(2, false))});
    service.script(FakeMessages::kDeletePath, {ServiceReply::ok(unreadJson(1, false))});
    service.script(FakeMessages::kUnreadPath, {ServiceReply::ok(unreadJson(5, true))});
    service.script(FakeMessages::kFeedbackInfoPath, {ServiceReply::ok(feedbackJson())});
    service.script(FakeMessages::kMineListPath, {ServiceReply::ok(Json{{"list", Json::array()}, {"nextCursor", ""}})});
    const MessageItem trial = *MessageItem::fromJson(message(42, "trial"));

    EXPECT_EQ(runSync(messages.read(trial)).data, (MessageUnread{2, false}));
    Json body = lastBody(FakeMessages::kReadPath);
    EXPECT_EQ(body["category"], "trial");
    EXPECT_EQ(body["ids"], Json::array({"42"}));

    runSync(messages.readAll());
    EXPECT_EQ(lastBody(FakeMessages::kReadPath)["all"], true);

    EXPECT_EQ(runSync(messages.remove(trial)).data, (MessageUnread{1, false}));
    body = lastBody(FakeMessages::kDeletePath);
    EXPECT_EQ(body["category"], "trial");
    EXPECT_EQ(body["id"], "42");

    EXPECT_EQ(runSync(messages.unread()).data, (MessageUnread{5, true}));

    const ApiResponse<FeedbackDetail> detail = runSync(messages.feedbackInfo(123));
    ASSERT_TRUE(detail.data);
    EXPECT_EQ(detail.data->reply, QStringLiteral("已处理"));
    EXPECT_EQ(lastBody(FakeMessages::kFeedbackInfoPath)["id"], 123);

    const ApiResponse<MessagePage> empty = runSync(messages.list(MessageCategory::mine, QString()));
    ASSERT_TRUE(empty.data);
    EXPECT_TRUE(empty.data->list.empty());
    EXPECT_EQ(lastBody(FakeMessages::kMineListPath)["cursor"], "");
}

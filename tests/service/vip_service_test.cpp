// The package catalogue against the fake service (answers, the failure event,
// a list with an element that is not a package: the reading stops there) and
// the package records: the strict typing of their keys, the promotion and
// payList views, the secondary price line and the log form.

#include "fakes/fake_store.h"
#include "service/vip_service.h"
#include "support/async_support.h"
#include "support/log_capture.h"
#include "support/seam_fakes.h"
#include "utils/utils_support.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// This package reads successfully: an integer id, a showName built from the id, type 1, integer
// fee 25 and payList [1, 2].
Json package(qint64 id)
{
    return Json{{"id", id}, {"showName", "套餐" + std::to_string(id)}, {"type", 1}, {"fee", 25}, {"payList", {1, 2}}};
}

// Ids are collected in order, with -1 for a package that has none, so a comparison also shows
// position.
std::vector<qint64> idsOf(const std::vector<VipSkuModel> &packages)
{
    std::vector<qint64> ids;
    for (const VipSkuModel &sku : packages)
        ids.push_back(sku.id.value_or(-1));
    return ids;
}

} // namespace

TEST(VipServiceTest, AnswersTable)
{
    ScopedStore store{memoryStore()};
    FakeService service;
    ASSERT_TRUE(service.start());
    // events records each event with its parameters, so the failure event can be checked per case.
    auto events = std::make_shared<RecordingEvents>();
    VipService catalogue(HttpUtils::withBaseUrl(service.origin()), events);
    // This is the failure event's parameter when the data does not read: error code -1 with the
    // generic description. A refusal carries the service's own code and message instead, as in the
    // last case.
    const QString malformed = QStringLiteral(R"({"error_code":-1,"error_description":"获取VIP套餐信息异常"})");

    struct Case {
        const char *name;
        ServiceReply reply;
        std::vector<qint64> ids;
        bool answered;
        QStringList failures; // vip_load_fail parameters
        QStringList unread;   // the error line naming the element that did not read
    };
    // withBadThird has its third id as text. twoBad has an array as its second element and a text
    // fee in its fourth. badFirst has a text payList in its first.
    Json withBadThird = Json::array({package(1), package(2), package(3), package(4)});
    withBadThird[2]["id"] = "3";
    Json twoBad = Json::array({package(1), Json::array(), package(3), package(4)});
    twoBad[3]["fee"] = "25";
    Json badFirst = Json::array({package(1), package(2)});
    badFirst[0]["payList"] = "1,2";
    // answered is true whenever data is an array, even if reading stopped early; null or object
    // data is unanswered. Packages before the first bad element are kept and later ones are
    // dropped, so twoBad keeps only id 1 and never reports its fourth element. The error line
    // counts elements from 1 and prints the id as JSON text, or none for an element that is not an
    // object.
    const std::vector<Case> cases = {
        {"packages", ServiceReply::ok(Json::array({package(1), package(2)})), {1, 2}, true, {}, {}},
        {"an empty list", ServiceReply::ok(Json::array()), {}, true, {}, {}},
        {"data null", ServiceReply::ok(Json(nullptr)), {}, false, {malformed}, {}},
        {"data an object", ServiceReply::ok(Json::object()), {}, false, {malformed}, {}},
        // The reading stops at the first element that does not read.
        {"the third id as text",
         ServiceReply::ok(withBadThird),
         {1, 2},
         true,
         {malformed},
         {QStringLiteral(R"(获取VIP套餐信息失败: element 3 of the list (id "3") does not read: wrong type of id)")}},
        {"the second not an object, the fourth with a text fee",
         ServiceReply::ok(twoBad),
         {1},
         true,
         {malformed},
         {QStringLiteral("获取VIP套餐信息失败: element 2 of the list (id none) does not read: not an object")}},
        {"the first with a text payList",
         ServiceReply::ok(badFirst),
         {},
         true,
         {malformed},
         {QStringLiteral("获取VIP套餐信息失败: element 1 of the list (id 1) does not read: wrong type of payList")}},
        {"a refusal",
         ServiceReply::withCode(500, QStringLiteral("服务繁忙")),
         {},
         false,
         {QStringLiteral(R"({"error_code":500,"error_description":"服务繁忙"})")},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Events are cleared for each case, and each case gets its own LogCapture.
        events->events.clear();
        service.script(VipService::kSkuListPath, {c.reply});
        LogCapture log;
        const VipSkuFetch fetch = runSync(catalogue.getVipSkuInfo());
        EXPECT_EQ(idsOf(fetch.packages), c.ids);
        EXPECT_EQ(fetch.answered, c.answered);
        // isUsable needs an answer and at least one package, so an answered empty list is not
        // usable.
        EXPECT_EQ(fetch.isUsable(), c.answered && !c.ids.empty());
        EXPECT_EQ(events->paramsOf(QStringLiteral("vip_load_fail")), c.failures);
        EXPECT_EQ(log.lines.filter(QStringLiteral("does not read")), c.unread);
    }
    // The catalogue sends no body of its own: the device map alone.
    const ServiceRequest last = service.received(VipService::kSkuListPath).back();
    ASSERT_TRUE(last.plain.has_value());
    EXPECT_FALSE(last.plain->contains("skuId"));
}

TEST(VipSkuModelTest, StrictTypesOfEveryKey)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
    };
    // A null counts as absent for each key tried here. fee may be integer or real, but id must be
    // an integer: 1.0 fails. A payList element may be null but not text. activity must be an
    // object whose countdown is an integer, while its activityFee may be real.
    const std::vector<Case> cases = {
        {"empty", Json::object(), true},
        {"nulls are absent", Json{{"id", nullptr}, {"fee", nullptr}, {"payList", nullptr}, {"activity", nullptr}},
         true},
        {"an integer fee", Json{{"fee", 25}}, true},
        {"a real fee", Json{{"fee", 25.5}}, true},
        {"a real id", Json{{"id", 1.0}}, false},
        {"a text type", Json{{"type", "2"}}, false},
        {"a number as name", Json{{"showName", 5}}, false},
        {"a payList with a text", Json{{"payList", {1, "2"}}}, false},
        {"a payList that is an object", Json{{"payList", Json::object()}}, false},
        {"a payList with a null", Json{{"payList", {1, nullptr}}}, true},
        {"an activity that is a list", Json{{"activity", Json::array()}}, false},
        {"an activity with a text countdown", Json{{"activity", {{"discountTimeCountdown", "60"}}}}, false},
        {"an activity with a real activityFee", Json{{"activity", {{"activityFee", 48.5}}}}, true},
        {"not an object", Json::array(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // The reader's error text is printed when a case fails, to show which key broke the read.
        EXPECT_EQ(VipSkuModel::fromJson(c.json, &error).has_value(), c.readable) << error.toStdString();
    }
}

TEST(VipSkuModelTest, PromotionPayListAndLogForm)
{
    // A null activity and a missing activity read the same.
    const VipSkuModel nullActivity = *VipSkuModel::fromJson(Json{{"id", 1}, {"activity", nullptr}});
    const VipSkuModel noActivity = *VipSkuModel::fromJson(Json{{"id", 1}});
    for (const VipSkuModel &sku : {nullActivity, noActivity}) {
        EXPECT_FALSE(sku.activity.has_value());
        EXPECT_FALSE(sku.toJson().contains("activity"));
        EXPECT_FALSE(sku.payments().has_value());
        // toJson writes every key except activity when it is absent, one fewer than kKeyCount.
        EXPECT_EQ(sku.toJson().size(), static_cast<size_t>(VipSkuModel::kKeyCount - 1));
    }
    // An empty payList gives empty payments, not nullopt, which is what a missing payList gives.
    EXPECT_TRUE(VipSkuModel::fromJson(Json{{"payList", Json::array()}})->payments()->empty());
    // payments keeps order, duplicates and nulls. Each number becomes a platformId with no
    // channelId, and a null leaves both unset. toJson writes channelId as an explicit null.
    const std::vector<VipPayment> payments = *VipSkuModel::fromJson(Json{{"payList", {1, nullptr, 1, 9}}})->payments();
    ASSERT_EQ(payments.size(), 4u);
    EXPECT_EQ(payments[0], (VipPayment{1, std::nullopt}));
    EXPECT_EQ(payments[1], (VipPayment{std::nullopt, std::nullopt}));
    EXPECT_EQ(payments[2], (VipPayment{1, std::nullopt}));
    EXPECT_EQ(payments[3], (VipPayment{9, std::nullopt}));
    EXPECT_EQ(payments[3].toJson().dump(), R"({"platformId":9,"channelId":null})");

    // The activity has type 1 and discount time type 2, but no countdown.
    const Json full{{"id", 3},
                    {"fee", 68},
                    {"payList", {2, 1}},
                    {"activity", {{"activityId", 31}, {"activityType", 1}, {"discountTimeType", 2}}}};
    // Both promotion checks hold here even though the activity has no countdown.
    const VipSkuModel sku = *VipSkuModel::fromJson(full);
    EXPECT_TRUE(sku.hasPriceCut());
    EXPECT_TRUE(sku.hasTimedPromotion());
    EXPECT_FALSE(sku.activity->discountTimeCountdown.has_value());
    // toJson writes all kKeyCount keys in a fixed order: id first, payList at index 21, activity
    // last. Absent fields such as createTime are written as null, and reading the result back
    // gives an equal model.
    const Json written = sku.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : written.items())
        keys.push_back(key);
    ASSERT_EQ(keys.size(), static_cast<size_t>(VipSkuModel::kKeyCount));
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys[21], "payList");
    EXPECT_EQ(keys.back(), "activity");
    EXPECT_EQ(written["createTime"], nullptr);
    EXPECT_EQ(written["payList"], Json::array({2, 1}));
    EXPECT_EQ(written["activity"].size(), static_cast<size_t>(VipSkuActivity::kKeyCount));
    EXPECT_EQ(written["activity"]["activityId"], 31);
    EXPECT_EQ(*VipSkuModel::fromJson(written), sku);
}

TEST(VipSkuModelTest, SecondaryPriceLine)
{
    struct Case {
        const char *name;
        // A null activity means no activity key is written at all.
        Json activity; // null: none
        std::optional<qint64> style;
        std::optional<QString> text;
    };
    const std::optional<QString> own = QStringLiteral("原价￥68");
    const std::optional<QString> promotion = QStringLiteral("活动价说明");
    // The package itself has style 1 and its own text. With no activity, both come from the
    // package. An activity without a style takes the package's style 1 and its own text, or no
    // text if it has none. Activity style 0 gives the package's text, style 3 gives no text, and
    // style 1 gives the activity's text.
    const std::vector<Case> cases = {
        {"no promotion", nullptr, 1, own},
        {"promotion without a style: the package's style, the promotion's text", Json{{"priceOrgText", "活动价说明"}},
         1, promotion},
        {"promotion without a style or a text", Json::object(), 1, std::nullopt},
        {"style 0: the package's text", Json{{"priceOrgStyle", 0}, {"priceOrgText", "活动价说明"}}, 0, own},
        {"style 3: no text", Json{{"priceOrgStyle", 3}, {"priceOrgText", "活动价说明"}}, 3, std::nullopt},
        {"style 1: the promotion's", Json{{"priceOrgStyle", 1}, {"priceOrgText", "活动价说明"}}, 1, promotion},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json json{{"priceOrgStyle", 1}, {"priceOrgText", "原价￥68"}};
        if (!c.activity.is_null())
            json["activity"] = c.activity;
        const VipSkuModel sku = *VipSkuModel::fromJson(json);
        EXPECT_EQ(sku.priceOrgLineStyle(), c.style);
        EXPECT_EQ(sku.priceOrgLineText(), c.text);
    }
}

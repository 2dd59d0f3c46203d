// The payment channels and results, and the order records: the channel of a
// platform id with its code and labels, a result's extra data and log form,
// the order creation answer (the Alipay sign-up address, the in-app payment
// fields read and type-checked, then dropped) and an order's rules.

#include "models/pay_result.h"
#include "models/vip_order_info.h"
#include "models/vip_pay_info.h"
#include "models/vrel_pay_type.h"
#include "models/wechat_param.h"
#include "models/wechat_subscribe.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

// Each platform id goes through payTypeOfPlatform, and every derived value of the resulting
// channel is checked in one pass. A row therefore states the whole contract of one id: ids 1 to 4
// map to their own channel with the same code. Ids 0 and -1, and a missing id, all collapse to
// unknown with code -1 and the generic event label.
TEST(PayTypeTest, PlatformIdToChannelCodeAndLabels)
{
    struct Case {
        std::optional<qint64> id;
        VrelPayType type;
        qint64 code;
        const char *label;
        const char *eventLabel;
        // Only WeChat and Alipay are expected to be payable on this client. Apple and the Huawei
        // wallet still get their own labels and codes.
        bool payable;
    };
    const std::vector<Case> cases = {
        {1, VrelPayType::wx, 1, "微信", "微信支付", true},
        {2, VrelPayType::ali, 2, "支付宝", "支付宝支付", true},
        {3, VrelPayType::apple, 3, "苹果", "苹果支付", false},
        {4, VrelPayType::hw, 4, "华为钱包", "其他", false},
        {0, VrelPayType::unknown, -1, "未知", "其他", false},
        {-1, VrelPayType::unknown, -1, "未知", "其他", false},
        {std::nullopt, VrelPayType::unknown, -1, "未知", "其他", false},
    };
    for (const Case &c : cases) {
        // A missing id is traced as -99 so that a failing row can still be told apart. No row uses
        // -99 as an id.
        SCOPED_TRACE(c.id.value_or(-99));
        const VrelPayType type = payTypeOfPlatform(c.id);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(payTypeCode(type), c.code);
        EXPECT_EQ(payTypeLabel(type), QString::fromUtf8(c.label));
        EXPECT_EQ(payPlatformEventLabel(type), QString::fromUtf8(c.eventLabel));
        EXPECT_EQ(canPayOnThisClient(type), c.payable);
    }
    // The channel's log form embeds its label and code. PayResult::toString below carries this
    // same text inside its payType field.
    EXPECT_EQ(toString(VrelPayType::ali), QStringLiteral("VrelPayType(name=支付宝, code=2)}"));
}

// Each named constructor of PayResult gives a fixed code, with the channel passed in as a separate
// argument. Every result carries a non-empty description, and none starts with extra data.
TEST(PayResultTest, CodesExtraDataAndLogForm)
{
    struct Case {
        PayResult result;
        qint64 code;
    };
    const VrelPayType wx = VrelPayType::wx;
    const std::vector<Case> cases = {
        {PayResult::orderSuccess(wx), 2010},        {PayResult::typeError(wx), -1000},
        {PayResult::orderOrCodeEmpty(wx), -1002},   {PayResult::orderUrlEmpty(wx), -1003},
        {PayResult::orderOrCodeDeleted(wx), -1004}, {PayResult::orderPending(wx), -2011},
        {PayResult::orderFailed(wx), -2012},        {PayResult::orderNotPay(wx), -2013},
        {PayResult::clientCancel(wx), -2102},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.result.code, c.code);
        // In this table the success flag follows the code: it must be true for 2010 and false for
        // every other code.
        EXPECT_EQ(c.result.isSuccess, c.code == 2010);
        EXPECT_FALSE(c.result.desc.isEmpty());
        EXPECT_FALSE(c.result.extraData.has_value());
    }

    PayResult plain = PayResult::orderFailed(VrelPayType::ali);
    // With no extra data, the JSON form is a null QString. The log form then ends with an empty
    // extraData field.
    EXPECT_EQ(plain.extraDataJson(), QString());
    // The expected log form pins the field order, the osName value and the nested channel text. A
    // change to any of them breaks this line.
    EXPECT_EQ(plain.toString(), QStringLiteral("PayResult{code=-2012, desc=查询订单为支付失败, isSuccess=false, "
                                               "osName=windows, payType=VrelPayType(name=支付宝, code=2)}, "
                                               "extraData=}"));
    // putExtraData(bool) writes the isSubscription flag into the extra data, creating the object
    // when the result had none.
    plain.putExtraData(true);
    EXPECT_EQ(plain.extraDataJson(), QStringLiteral(R"({"isSubscription":true})"));
    EXPECT_TRUE(plain.toString().endsWith(QStringLiteral(R"(extraData={"isSubscription":true}})")));

    // The service's message stays, first, beside the flag.
    PayResult notPaid = PayResult::orderNotPay(VrelPayType::wx, Json{{"showMessage", "已签约，请完成首次支付"}});
    // ordered_json keeps insertion order, so the flag is appended after the service's showMessage
    // rather than placed ahead of it.
    notPaid.putExtraData(false);
    EXPECT_EQ(notPaid.extraDataJson(),
              QStringLiteral(R"({"showMessage":"已签约，请完成首次支付","isSubscription":false})"));
}

// fromJson gives either a whole record or nothing. A field of the wrong type rejects the entire
// payload, while a missing or null field only leaves that member empty.
TEST(VipPayInfoTest, ReadingTable)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
        std::optional<QString> aliOrderStr;
        std::optional<QString> wechatUrl;
    };
    const std::optional<QString> none;
    // For Alipay, a non-null alipaySubscribe object replaces aliOrderStr with its payUrl, even
    // when payUrl is missing (giving none) or empty (giving an empty string). A null
    // alipaySubscribe leaves the one-off string in place.
    const std::vector<Case> cases = {
        {"a one-off Alipay order", Json{{"orderId", "o"}, {"aliOrderStr", "y"}}, true, QStringLiteral("y"), none},
        {"an Alipay sign-up address replaces it",
         Json{{"orderId", "o"}, {"aliOrderStr", "y"}, {"alipaySubscribe", {{"payUrl", "z"}}}}, true,
         QStringLiteral("z"), none},
        // An Alipay sign-up's page is the address, also when it names none.
        {"an Alipay sign-up without an address",
         Json{{"orderId", "o"}, {"aliOrderStr", "y"}, {"alipaySubscribe", {{"externalAgreementNo", "x"}}}}, true, none,
         none},
        {"an Alipay sign-up with an empty address",
         Json{{"orderId", "o"}, {"aliOrderStr", "y"}, {"alipaySubscribe", {{"payUrl", ""}}}}, true, QString(), none},
        {"an Alipay sign-up that is null", Json{{"orderId", "o"}, {"aliOrderStr", "y"}, {"alipaySubscribe", nullptr}},
         true, QStringLiteral("y"), none},
        {"a WeChat order", Json{{"orderId", "o"}, {"wechatNativeParam", {{"url", "weixin://pay"}}}}, true, none,
         QStringLiteral("weixin://pay")},
        // The in-app payment fields are read and type-checked, then dropped.
        {"in-app payment fields as the service sends them",
         Json{{"orderId", "o"},
              {"aliOrderStr", "y"},
              {"wechatParam", {{"prepayid", "p"}, {"noncestr", "n"}, {"timestamp", "1"}, {"sign", "s"}}},
              {"wechatSubscribe", {{"preEntrustwebId", "e"}, {"piniprogramUsername", "u"}, {"piniprogramPath", "/p"}}},
              {"appAccountToken", "t"}},
         true, QStringLiteral("y"), none},
        {"in-app payment fields that are null",
         Json{{"orderId", "o"}, {"wechatParam", nullptr}, {"wechatSubscribe", nullptr}, {"appAccountToken", nullptr}},
         true, none, none},
        {"a WeChat in-app parameter that is a text", Json{{"orderId", "o"}, {"wechatParam", "x"}}, false, none, none},
        {"a WeChat in-app timestamp that is a number", Json{{"orderId", "o"}, {"wechatParam", {{"timestamp", 1}}}},
         false, none, none},
        {"a WeChat sign-up that is a number", Json{{"orderId", "o"}, {"wechatSubscribe", 5}}, false, none, none},
        {"a WeChat sign-up path that is a list",
         Json{{"orderId", "o"}, {"wechatSubscribe", {{"piniprogramPath", Json::array()}}}}, false, none, none},
        {"an account token that is a list", Json{{"orderId", "o"}, {"appAccountToken", Json::array()}}, false, none,
         none},
        {"an order id that is a number", Json{{"orderId", 5}}, false, none, none},
        {"a WeChat parameter that is a text", Json{{"orderId", "o"}, {"wechatNativeParam", "u"}}, false, none, none},
        {"a sign-up address that is a number", Json{{"alipaySubscribe", {{"payUrl", 1}}}}, false, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VipPayInfo> info = VipPayInfo::fromJson(c.json);
        // ASSERT ends the row on a readability mismatch, so the field checks below never read an
        // empty optional.
        ASSERT_EQ(info.has_value(), c.readable);
        if (!info)
            continue;
        EXPECT_EQ(info->aliOrderStr, c.aliOrderStr);
        // A record without wechatNativeParam is compared as none, the same as a record whose url
        // is absent.
        EXPECT_EQ(info->wechatNativeParam ? info->wechatNativeParam->url : none, c.wechatUrl);
    }
}

// The in-app records round-trip: reading a payload and writing it back yields the same keys and
// values.
TEST(VipPayInfoTest, InAppPaymentRecordsWriteTheKeysTheyRead)
{
    const Json wechat{{"prepayid", "p"}, {"noncestr", "n"}, {"timestamp", "1"}, {"sign", "s"}};
    EXPECT_EQ(WechatParam::fromJson(wechat)->toJson(), wechat);
    // Comparing dumped text checks the key order of the written object, not only its keys. A
    // default record writes all four keys as null.
    EXPECT_EQ(WechatParam().toJson().dump(), R"({"prepayid":null,"noncestr":null,"timestamp":null,"sign":null})");
    const Json subscribe{{"preEntrustwebId", "e"}, {"piniprogramUsername", "u"}, {"piniprogramPath", "/p"}};
    EXPECT_EQ(WechatSubscribe::fromJson(subscribe)->toJson(), subscribe);
    QString error;
    // The optional error out-parameter receives a message when the payload is not an object, as
    // with this array.
    EXPECT_FALSE(WechatSubscribe::fromJson(Json::array(), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

TEST(VipOrderInfoTest, RulesAndLogForm)
{
    // showType 2 marks a sign-up that is signed but unpaid, and it is accepted as an integer or a
    // float. Any other number, or no showType at all, does not count.
    EXPECT_TRUE(VipOrderInfo::fromJson(Json{{"showType", 2.0}})->isSubscriptButNotPay());
    EXPECT_TRUE(VipOrderInfo::fromJson(Json{{"showType", 2}})->isSubscriptButNotPay());
    EXPECT_FALSE(VipOrderInfo::fromJson(Json{{"showType", 1}})->isSubscriptButNotPay());
    EXPECT_FALSE(VipOrderInfo::fromJson(Json::object())->isSubscriptButNotPay());
    // A showType given as text rejects the whole record rather than reading as false.
    EXPECT_FALSE(VipOrderInfo::fromJson(Json{{"showType", "2"}}).has_value());

    // Record type 2 gives the fixed free-claim label and ignores the discount. Record type 3
    // returns the discount text itself.
    EXPECT_EQ(VipOrderInfo::fromJson(Json{{"recordType", 2}, {"discount", "X"}})->recordMethod(),
              QStringLiteral("免费领取"));
    EXPECT_EQ(VipOrderInfo::fromJson(Json{{"recordType", 3}, {"discount", "VREL2026"}})->recordMethod(),
              QStringLiteral("VREL2026"));

    const VipOrderInfo order =
        *VipOrderInfo::fromJson(Json{{"status", 2}, {"showType", 2}, {"showMessage", "m"}, {"duration", "31天"}});
    // toJson leaves out showType and showMessage. It starts with status and ends with duration,
    // writing 18 keys in all, so adding or dropping a written field changes this count.
    const Json written = order.toJson();
    EXPECT_FALSE(written.contains("showType"));
    EXPECT_FALSE(written.contains("showMessage"));
    EXPECT_EQ(written.begin().key(), "status");
    EXPECT_EQ((--written.end()).key(), "duration");
    EXPECT_EQ(written.size(), 18u);
}

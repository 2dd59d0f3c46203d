/*
 * Builds each payment outcome through one helper that fixes the code, the description and the
 * success flag together, and adds the subscription mark and the text forms used for logging.
 */
#include "models/pay_result.h"

#include "utils/json_reader.h"

namespace {

PayResult make(qint64 code, const char *desc, VrelPayType payType, std::optional<PayResult::Json> extraData = {})
{
    // isSuccess is derived from the code, so 2010 from orderSuccess is the only result that reads
    // as a success; every other code gives false.
    return PayResult{code, QString::fromUtf8(desc), code == 2010, payType, std::move(extraData)};
}

} // namespace

PayResult PayResult::orderSuccess(VrelPayType payType)
{
    return make(2010, "查询订单为支付成功", payType);
}

PayResult PayResult::typeError(VrelPayType payType)
{
    return make(-1000, "支付类型不支持", payType);
}

PayResult PayResult::orderOrCodeEmpty(VrelPayType payType)
{
    return make(-1002, "订单号或支付code为空", payType);
}

PayResult PayResult::orderUrlEmpty(VrelPayType payType)
{
    return make(-1003, "支付链接为空", payType);
}

PayResult PayResult::orderOrCodeDeleted(VrelPayType payType)
{
    return make(-1004, "支付查询异常-订单号或code已被删除（空订单查询，需要客户端修改代码bug）", payType);
}

PayResult PayResult::orderPending(VrelPayType payType)
{
    return make(-2011, "查询订单为待支付", payType);
}

PayResult PayResult::orderFailed(VrelPayType payType)
{
    return make(-2012, "查询订单为支付失败", payType);
}

PayResult PayResult::orderNotPay(VrelPayType payType, std::optional<Json> extraData)
{
    return make(-2013, "查询订单为签约成功但未支付", payType, std::move(extraData));
}

PayResult PayResult::clientCancel(VrelPayType payType)
{
    return make(-2102, "客户端取消支付", payType);
}

void PayResult::putExtraData(bool isSubscription)
{
    // A missing value, or one that is not an object such as a list, is replaced by an empty
    // object, dropping the old value, so the key can be set.
    if (!extraData || !extraData->is_object())
        extraData = Json::object();
    (*extraData)["isSubscription"] = isSubscription;
}

QString PayResult::extraDataJson() const
{
    return extraData ? vrel::json::dump(*extraData) : QString();
}

QString PayResult::toString() const
{
    // osName is always written as windows; extraData prints as an empty text when there is none.
    return QStringLiteral("PayResult{code=") + QString::number(code) + QStringLiteral(", desc=") + desc +
           QStringLiteral(", isSuccess=") + (isSuccess ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", osName=windows, payType=") + ::toString(payType) + QStringLiteral(", extraData=") +
           extraDataJson() + QStringLiteral("}");
}

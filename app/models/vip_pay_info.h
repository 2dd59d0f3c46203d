#pragma once

// VipPayInfo: the answer of an order creation, as far as this client pays
// with it: `orderId` (for a subscription, the sign-up code), `aliOrderStr`
// (the Alipay payment page's address) and `wechatNativeParam` (the WeChat
// code to scan).
//
// When the answer carries an Alipay sign-up (alipaySubscribe), its payUrl is
// the Alipay address, also when it is empty or absent. The answer's in-app
// payment fields (wechatParam, wechatSubscribe, appAccountToken) are of no use
// to a client that pays by a scanned code: they are read and type-checked like
// the rest (a malformed one makes the answer unreadable) and then dropped.

#include "models/wechat_native_param.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct VipPayInfo {
    std::optional<QString> orderId;
    std::optional<QString> aliOrderStr;
    std::optional<WechatNativeParam> wechatNativeParam;

    // nullopt for a value that is not an object or a read key of another JSON
    // type (`error` then names it).
    static std::optional<VipPayInfo> fromJson(const nlohmann::ordered_json &json, QString *error = nullptr);
    // {"orderId", "aliOrderStr", "wechatNativeParam"}, null for an absent value.
    nlohmann::ordered_json toJson() const;

    bool operator==(const VipPayInfo &) const = default;
};

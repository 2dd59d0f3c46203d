#pragma once

// VrelPayType: the payment channel of a purchase. Its code is the payment
// platform id the service uses in a package's payList and in an order's
// platformId: wx 1 "微信", ali 2 "支付宝", apple 3 "苹果", hw 4 "华为钱包",
// unknown -1 "未知" (every other id maps to unknown, -1 included: the store's
// id while no channel is chosen).
//
// This client pays only by a scanned code, so only wx and ali can be
// completed here (canPayOnThisClient); a store offers no other channel.

#include <QString>

#include <optional>

enum class VrelPayType { wx, ali, apple, hw, unknown };

VrelPayType payTypeOfPlatform(std::optional<qint64> platformId);
qint64 payTypeCode(VrelPayType type);
QString payTypeLabel(VrelPayType type);
// The `pay_platform` of the purchase events: "微信支付", "支付宝支付",
// "苹果支付", "其他" for hw and unknown.
QString payPlatformEventLabel(VrelPayType type);
bool canPayOnThisClient(VrelPayType type);
// "VrelPayType(name=微信, code=1)}" (log lines).
QString toString(VrelPayType type);

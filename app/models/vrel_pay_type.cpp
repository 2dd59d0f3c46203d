/*
 * Maps the service's payment platform ids to VrelPayType and back, and gives each channel its
 * display label, its purchase-event label, whether this client can complete it, and a log form.
 */
#include "models/vrel_pay_type.h"

VrelPayType payTypeOfPlatform(std::optional<qint64> platformId)
{
    // An absent id becomes -1, which no case matches, so it maps to unknown like any id outside 1
    // to 4; for example, nullopt and 7 both give unknown.
    switch (platformId.value_or(-1)) {
    case 1:
        return VrelPayType::wx;
    case 2:
        return VrelPayType::ali;
    case 3:
        return VrelPayType::apple;
    case 4:
        return VrelPayType::hw;
    default:
        return VrelPayType::unknown;
    }
}

qint64 payTypeCode(VrelPayType type)
{
    switch (type) {
    case VrelPayType::wx:
        return 1;
    case VrelPayType::ali:
        return 2;
    case VrelPayType::apple:
        return 3;
    case VrelPayType::hw:
        return 4;
    // unknown leaves the switch for the shared -1 below, so
    // payTypeOfPlatform(payTypeCode(unknown)) gives unknown again.
    case VrelPayType::unknown:
        break;
    }
    return -1;
}

QString payTypeLabel(VrelPayType type)
{
    switch (type) {
    case VrelPayType::wx:
        return QStringLiteral("微信");
    case VrelPayType::ali:
        return QStringLiteral("支付宝");
    case VrelPayType::apple:
        return QStringLiteral("苹果");
    case VrelPayType::hw:
        return QStringLiteral("华为钱包");
    case VrelPayType::unknown:
        break;
    }
    return QStringLiteral("未知");
}

QString payPlatformEventLabel(VrelPayType type)
{
    switch (type) {
    case VrelPayType::wx:
        return QStringLiteral("微信支付");
    case VrelPayType::ali:
        return QStringLiteral("支付宝支付");
    case VrelPayType::apple:
        return QStringLiteral("苹果支付");
    // hw falls through with unknown to the generic event label, while payTypeLabel gives it a name
    // of its own.
    case VrelPayType::hw:
    case VrelPayType::unknown:
        break;
    }
    return QStringLiteral("其他");
}

bool canPayOnThisClient(VrelPayType type)
{
    return type == VrelPayType::wx || type == VrelPayType::ali;
}

QString toString(VrelPayType type)
{
    return QStringLiteral("VrelPayType(name=") + payTypeLabel(type) + QStringLiteral(", code=") +
           QString::number(payTypeCode(type)) + QStringLiteral(")}");
}

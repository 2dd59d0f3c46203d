#pragma once

// MembershipDialogs: the dialogs the membership store shows over its page:
//  - showCoupon(activity): the discount-coupon reveal of a price-cut
//    promotion; completes when it has closed;
//  - showExitRetention(): the exit retention of the pushed store page;
//    completes with how it closed (confirm: leave, cancel: stay and buy).

#include "common/dialog/dialog_dismiss_area.h"
#include "models/vip_sku_activity.h"

#include <QCoroTask>

class MembershipDialogs {
public:
    virtual ~MembershipDialogs() = default;
    virtual QCoro::Task<> showCoupon(VipSkuActivity activity) = 0;
    virtual QCoro::Task<DialogDismissArea> showExitRetention() = 0;
};

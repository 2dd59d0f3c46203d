#pragma once

// MembershipDialogLaunchers: the store's dialogs through the dialog catalogue's
// launchers (showMembershipCouponDialog, showMembershipExitDialog), whose
// bodies the store registers with the feature dialogs.

#include "pages/membership/membership_dialogs.h"

class MembershipDialogLaunchers final : public MembershipDialogs {
public:
    QCoro::Task<> showCoupon(VipSkuActivity activity) override;
    QCoro::Task<DialogDismissArea> showExitRetention() override;
};

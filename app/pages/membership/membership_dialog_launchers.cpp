/*
 * Shows the store's coupon and exit dialogs through the common dialog catalogue, wrapping the
 * activity in a QVariant and returning the exit dialog's dismiss area.
 */
#include "pages/membership/membership_dialog_launchers.h"

#include "common/dialog/common_dialog_catalogue.h"

QCoro::Task<> MembershipDialogLaunchers::showCoupon(VipSkuActivity activity)
{
    co_await CommonDialogCatalogue::showMembershipCouponDialog(QVariant::fromValue(std::move(activity)));
}

QCoro::Task<DialogDismissArea> MembershipDialogLaunchers::showExitRetention()
{
    co_return co_await CommonDialogCatalogue::showMembershipExitDialog();
}

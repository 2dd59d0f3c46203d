#pragma once

// PaymentScreenLaunchers: the payment service's screen through the shell: the
// QR dialog (a code to scan, or the provider's page in the dialog's small
// embedded view), closed through its own entry so that a dialog that came on
// top of it meanwhile stays open; the loading overlay; a toast at the bottom
// of the window. Main thread only.

#include "common/dialog/overlay_service.h"
#include "service/payment_screen.h"

#include <QPointer>

class PaymentScreenLaunchers final : public PaymentScreen {
public:
    void showCode(PaymentCode code, std::function<void()> closed) override;
    void closeCode() override;
    void showLoading() override;
    void dismissLoading() override;
    void showBottomToast(const QString &text) override;

private:
    QPointer<OverlayEntry> _code;
};

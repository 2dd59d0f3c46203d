/*
 * Shows the payment service's screens through the common dialogs and toasts. It keeps a guarded
 * pointer to the QR dialog's own entry, so closeCode() closes that entry and no dialog opened on
 * top of it.
 */
#include "features_shared/membership/payment_screen_launchers.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "features_shared/qr_code/qr_code_type.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

namespace {

// A dialog that failed to open, or is already gone, runs the callback at once instead of never.
QCoro::Task<> whenClosed(QPointer<OverlayEntry> entry, std::function<void()> closed)
{
    if (!entry.isNull())
        co_await entry->result();
    closed();
}

} // namespace

void PaymentScreenLaunchers::showCode(PaymentCode code, std::function<void()> closed)
{
    // A web payment page gets the urlPayWeb type; every other code is shown as a code to scan.
    const QRCodeType kind = code.webPage ? QRCodeType::urlPayWeb : QRCodeType::qrCodePay;
    _code = CommonDialogCatalogue::openQRCodeHandle(code.title, code.subtitle, code.address, QVariant::fromValue(kind));
    // Waiting for the close runs detached; an exception from the callback is logged only.
    vrel::async::startDetached(whenClosed(_code, std::move(closed)), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[AppPurChaseService] 支付弹窗关闭处理失败: ") + vrel::async::describeError(e));
    });
}

void PaymentScreenLaunchers::closeCode()
{
    // An entry already closing is not closed a second time; the pointer is cleared in every case.
    if (!_code.isNull() && !_code->isClosing())
        _code->closeWithoutResult();
    _code.clear();
}

void PaymentScreenLaunchers::showLoading()
{
    CommonDialog::showLoadingDialog();
}

void PaymentScreenLaunchers::dismissLoading()
{
    CommonDialog::dismissLoading();
}

void PaymentScreenLaunchers::showBottomToast(const QString &text)
{
    ToastUtils::showToast(text, 2, QPointF(0, 1));
}

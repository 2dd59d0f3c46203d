/*
 * Each override forwards to CommonDialog, CommonDialogCatalogue, CommonDialogErrorRetry or
 * ToastUtils, awaiting the dialog where there is one and returning its answer unchanged. Nothing
 * is kept between calls here; the retry counts live under their flags in CommonDialogErrorRetry,
 * which resetRetryCount() clears.
 */
#include "features_shared/membership/purchase_dialogs.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"

namespace {

// A task that completes with an empty optional, given to showRetry as its first argument by both
// retry methods.
template<typename T>
QCoro::Task<std::optional<T>> nothing()
{
    co_return std::nullopt;
}

} // namespace

QCoro::Task<bool> OverlayPurchaseDialogs::askConsent()
{
    // True only when the agreement is accepted, as showAgreement() answers.
    co_return co_await CommonDialogCatalogue::showAgreement();
}

QCoro::Task<DialogDismissArea> OverlayPurchaseDialogs::ask(QString confirm, QString title, SyncDialogOptions options)
{
    // The area the user dismissed the dialog with is passed back for the flow to branch on.
    co_return co_await CommonDialog::showSyncBaseDialog(confirm, title, std::move(options));
}

QCoro::Task<bool> OverlayPurchaseDialogs::askAutoRenewal()
{
    // The argument true is passed as given; the answer is returned unchanged.
    co_return co_await CommonDialogCatalogue::showSubscription(true);
}

QCoro::Task<QVariantMap> OverlayPurchaseDialogs::askPayConfirm(QString priceText)
{
    // The map the dialog closes with is passed back as is; the flow reads its "click" key.
    co_return co_await CommonDialogCatalogue::showPayConfirm(std::move(priceText));
}

void OverlayPurchaseDialogs::showLoading()
{
    CommonDialog::showLoadingDialog();
}

void OverlayPurchaseDialogs::dismissLoading()
{
    CommonDialog::dismissLoading();
}

void OverlayPurchaseDialogs::showToast(const QString &text)
{
    ToastUtils::showToast(text);
}

QCoro::Task<> OverlayPurchaseDialogs::showContact(QString title)
{
    co_await CommonDialogErrorRetry::showErrorContactDialog(std::move(title));
}

// showRetry is instantiated for std::optional<VipPayInfo>, so an abandoned prompt surfaces as an
// empty optional.
QCoro::Task<std::optional<VipPayInfo>> OverlayPurchaseDialogs::retryOrder(QString flag, Retry<VipPayInfo> retry,
                                                                          QString title, Prompt<VipPayInfo> options)
{
    co_return co_await CommonDialogErrorRetry::showRetry<std::optional<VipPayInfo>>(
        &nothing<VipPayInfo>, std::move(flag), std::move(retry), std::move(title), std::move(options));
}

// The same retry prompt as retryOrder, for a payment query's result.
QCoro::Task<std::optional<PayResult>> OverlayPurchaseDialogs::retryPayQuery(QString flag, Retry<PayResult> retry,
                                                                            QString title, Prompt<PayResult> options)
{
    co_return co_await CommonDialogErrorRetry::showRetry<std::optional<PayResult>>(
        &nothing<PayResult>, std::move(flag), std::move(retry), std::move(title), std::move(options));
}

void OverlayPurchaseDialogs::resetRetryCount(const QString &flag)
{
    // Clears the count under `flag`, so the next failure starts its prompts from the beginning.
    CommonDialogErrorRetry::resetRetryCount(flag);
}

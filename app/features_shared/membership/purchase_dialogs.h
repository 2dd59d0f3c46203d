#pragma once

// PurchaseDialogs: what the purchase flow shows the user, each call a dialog
// (awaited for its answer), the loading overlay or a toast:
//  - askConsent: the consent (true: agreed);
//  - ask: a dialog with a confirm button, a title and its options;
//  - askAutoRenewal: the auto-renewal agreement (true: "开通");
//  - askPayConfirm: the content notice with the price ({"click": "1"} goes on);
//  - showContact: the contact dialog with its title;
//  - retryOrder / retryPayQuery: the retry prompt counted under `flag`,
//    which runs `retry` until it succeeds or the prompts are used up (then
//    the contact dialog); none when the user gives up;
//  - resetRetryCount: drops the count of `flag`.
// OverlayPurchaseDialogs shows them on the screens' overlay.

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "models/pay_result.h"
#include "models/vip_pay_info.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class PurchaseDialogs {
public:
    template<typename T>
    using Retry = std::function<QCoro::Task<std::optional<T>>()>;
    template<typename T>
    using Prompt = RetryOptions<std::optional<T>>;

    virtual ~PurchaseDialogs() = default;
    virtual QCoro::Task<bool> askConsent() = 0;
    virtual QCoro::Task<DialogDismissArea> ask(QString confirm, QString title, SyncDialogOptions options) = 0;
    virtual QCoro::Task<bool> askAutoRenewal() = 0;
    virtual QCoro::Task<QVariantMap> askPayConfirm(QString priceText) = 0;
    virtual void showLoading() = 0;
    virtual void dismissLoading() = 0;
    virtual void showToast(const QString &text) = 0;
    virtual QCoro::Task<> showContact(QString title) = 0;
    virtual QCoro::Task<std::optional<VipPayInfo>> retryOrder(QString flag, Retry<VipPayInfo> retry, QString title,
                                                              Prompt<VipPayInfo> options) = 0;
    virtual QCoro::Task<std::optional<PayResult>> retryPayQuery(QString flag, Retry<PayResult> retry, QString title,
                                                                Prompt<PayResult> options) = 0;
    virtual void resetRetryCount(const QString &flag) = 0;
};

class OverlayPurchaseDialogs final : public PurchaseDialogs {
public:
    QCoro::Task<bool> askConsent() override;
    QCoro::Task<DialogDismissArea> ask(QString confirm, QString title, SyncDialogOptions options) override;
    QCoro::Task<bool> askAutoRenewal() override;
    QCoro::Task<QVariantMap> askPayConfirm(QString priceText) override;
    void showLoading() override;
    void dismissLoading() override;
    void showToast(const QString &text) override;
    QCoro::Task<> showContact(QString title) override;
    QCoro::Task<std::optional<VipPayInfo>> retryOrder(QString flag, Retry<VipPayInfo> retry, QString title,
                                                      Prompt<VipPayInfo> options) override;
    QCoro::Task<std::optional<PayResult>> retryPayQuery(QString flag, Retry<PayResult> retry, QString title,
                                                        Prompt<PayResult> options) override;
    void resetRetryCount(const QString &flag) override;
};

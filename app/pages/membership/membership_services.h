#pragma once

// MembershipServices: the membership store's part of the process, made once by
// the composition root: the package catalogue (VipService) and the order
// service (OrderServer) on the API client, the refund API clients of the
// refund screens, and what a store controller is made with. It is the registry's MembershipStore:
//  - openSecondaryPage(from): a store controller that exists takes `from` as
//    the visit's source and serves the pushed page; the page is pushed with
//    {"isJump": true}, so a controller the page creates serves it with no
//    source; the dialogs take the store's colours.
//  - refreshSkuList(): a store controller that exists and is not closed
//    fetches its packages again.
//
// It is the registry's StoreRecords (the orders and the refund requests) and
// its Purchases too: the payment of an order
// (AppPurChaseService, on the shell's QR dialog, loading overlay and toasts),
// the recovery of a payment left pending (PendingPaymentRecovery, which
// refreshes the user through the registry's ServiceInit) and the purchase
// flow every store controller runs (PurchaseFlow).
//
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/membership.h"
#include "core/seams/usage_events.h"
#include "network/http_utils.h"
#include "pages/membership/membership_controller.h"
#include "pages/membership/membership_dialog_bodies.h"
#include "pages/membership/membership_dialog_launchers.h"
#include "pages/membership/payment_screen_launchers.h"
#include "pages/membership/purchase_flow.h"
#include "service/app_pur_chase_service.h"
#include "service/order_server.h"
#include "service/pending_payment_recovery.h"
#include "service/refund_request_service.h"
#include "service/vip_service.h"

#include <memory>

class AppLifecycle;
class AppPopService;
class SPStore;

class MembershipServices final : public MembershipStore, public Purchases, public StoreRecords {
public:
    struct Collaborators {
        HttpUtils api;
        std::shared_ptr<EventReporter> events;
        SPStore *store = nullptr;
        vrel::async::Clock *clock = nullptr;
        AppPopService *popups = nullptr;
        AppLifecycle *lifecycle = nullptr;
        // Where the store controller, the main shell and the network check
        // are found.
        DependencyRegistry *registry = nullptr;
    };

    explicit MembershipServices(Collaborators collaborators);

    VipService &catalogue() { return _catalogue; }
    OrderServer &orders() override { return _orders; }
    // A client of the refund API on the same API client.
    RefundRequestService refunds() const override { return RefundRequestService(_with.api); }
    AppPurChaseService &payments() { return _payments; }
    PendingPaymentRecovery &recovery() { return _recovery; }
    PurchaseFlow &purchase() { return _purchase; }
    // The bodies of the store's dialogs and of the membership reminders.
    std::shared_ptr<MembershipDialogBodies> dialogBodies() const { return _bodies; }

    // A new store controller's parts (MembershipController::Parts::fromRegistry).
    MembershipController::Parts controllerParts();

    void openSecondaryPage(const QString &from) override;
    void refreshSkuList() override;

    // Purchases.
    QCoro::Task<> initPurchaseService() override;
    QCoro::Task<> checkPaymentStatus() override;

private:
    // The store controller when one exists and is not closed.
    MembershipController *_liveController() const;

    Collaborators _with;
    VipService _catalogue;
    OrderServer _orders;
    PaymentScreenLaunchers _paymentScreen;
    AppPurChaseService _payments;
    PendingPaymentRecovery _recovery;
    OverlayPurchaseDialogs _purchaseDialogs;
    PurchaseFlow _purchase;
    MembershipDialogLaunchers _dialogs;
    std::shared_ptr<MembershipDialogBodies> _bodies;
};

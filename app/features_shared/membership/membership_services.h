#pragma once

// MembershipServices: the membership store's part of the process, made once by
// the composition root: the package catalogue (VipService) and the order
// service (OrderServer) on the API client, the refund API clients of the
// refund screens. It is the
// registry's MembershipStore, which reaches the store's controller while one
// is open (OpenStore):
//  - openSecondaryPage(from): a store controller that is open takes `from` as
//    the visit's source and serves the pushed page; the page is pushed with
//    {"isJump": true}, so a controller the page creates serves it with no
//    source; the dialogs take the store's colours.
//  - refreshSkuList(): a store controller that is open fetches its packages
//    again.
//
// It is the registry's StoreRecords (the orders and the refund requests) and
// its Purchases too: the payment of an order
// (AppPurChaseService, on the shell's QR dialog, loading overlay and toasts),
// the recovery of a payment left pending (PendingPaymentRecovery, which
// refreshes the user through the ServiceInit it is handed) and the purchase
// flow every store controller runs (PurchaseFlow).
//
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/membership.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/membership/payment_screen_launchers.h"
#include "features_shared/membership/purchase_dialogs.h"
#include "features_shared/membership/purchase_flow.h"
#include "network/http_utils.h"
#include "service/app_pur_chase_service.h"
#include "service/order_server.h"
#include "service/pending_payment_recovery.h"
#include "service/refund_request_service.h"
#include "service/vip_service.h"

#include <memory>

class SPStore;
class UserManager;

class MembershipServices final : public MembershipStore, public Purchases, public StoreRecords {
public:
    // What the services ask at each use (the composition root's
    // `membershipLookups`), each answering none while there is none.
    struct Lookups {
        // The store's controller while one is open: nothing is served or
        // refreshed without one.
        Lookup<OpenStore> openStore;
        // The user a purchase is for; none: a guest.
        Lookup<UserManager> users;
        // The help page of a blocked account; none: nothing opens.
        Lookup<SupportPages> support;
    };

    struct Collaborators {
        HttpUtils api;
        std::shared_ptr<EventReporter> events;
        SPStore *store = nullptr;
        vrel::async::Clock *clock = nullptr;
        // The user's refresh after a payment; none: not refreshed.
        ServiceInit *init = nullptr;
        // What is asked at each use; each none: its fallback.
        Lookups finds;
    };

    explicit MembershipServices(Collaborators collaborators);

    VipService &catalogue() { return _catalogue; }
    OrderServer &orders() override { return _orders; }
    // A client of the refund API on the same API client.
    RefundRequestService refunds() const override { return RefundRequestService(_with.api); }
    AppPurChaseService &payments() { return _payments; }
    PendingPaymentRecovery &recovery() { return _recovery; }
    PurchaseFlow &purchase() { return _purchase; }

    void openSecondaryPage(const QString &from) override;
    void refreshSkuList() override;

    // Purchases.
    QCoro::Task<> initPurchaseService() override;
    QCoro::Task<> checkPaymentStatus() override;

private:
    Collaborators _with;
    VipService _catalogue;
    OrderServer _orders;
    PaymentScreenLaunchers _paymentScreen;
    AppPurChaseService _payments;
    PendingPaymentRecovery _recovery;
    OverlayPurchaseDialogs _purchaseDialogs;
    PurchaseFlow _purchase;
};

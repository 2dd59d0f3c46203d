#pragma once

// The membership subsystem as other parts reach it.
//  - Purchases: the membership purchase services: the purchase listener
//    started after the first frames, and the check of a pending payment.
//    None: neither runs.
//  - MembershipStore: the store as the other screens reach it, whether or not
//    its controller exists: openSecondaryPage(from) pushes the store page
//    "/membership" ({"isJump": true}), and a store controller that exists
//    serves it with `from` as the source of the visit; refreshSkuList() has a
//    store controller that exists fetch its packages again (after a login or
//    a logout). None: the store page is pushed as it is, and nothing is
//    refreshed.
//  - StoreRecords: the store's order service and its refund requests, for the
//    order history, the profile tab and the refund screens. None: those
//    screens have neither (each its own fallback).
//  - OpenStore: the store's controller while one exists and is not closed
//    (never created for this), as MembershipStore reaches it: the pushed
//    page's visit entered from `from`, its packages fetched again. None:
//    neither happens.

#include <QCoroTask>
#include <QString>

class OrderServer;
class RefundRequestService;

class Purchases {
public:
    virtual ~Purchases() = default;
    virtual QCoro::Task<> initPurchaseService() = 0;
    virtual QCoro::Task<> checkPaymentStatus() = 0;
};

class MembershipStore {
public:
    virtual ~MembershipStore() = default;
    virtual void openSecondaryPage(const QString &from) = 0;
    virtual void refreshSkuList() = 0;
};

class OpenStore {
public:
    virtual ~OpenStore() = default;
    virtual void enterSecondaryPage(const QString &from) = 0;
    virtual QCoro::Task<> refreshSkuList() = 0;
};

class StoreRecords {
public:
    virtual ~StoreRecords() = default;
    virtual OrderServer &orders() = 0;
    virtual RefundRequestService refunds() const = 0;
};

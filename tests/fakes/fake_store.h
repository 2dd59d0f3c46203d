#pragma once

// FakeStore: the membership store endpoints of the service on a FakeService,
// over packages as set and orders kept in memory (state()/restoreState() for
// a service that keeps them across runs):
//  - /s/v1/sku/list: the packages (setPackages: a JSON list, or any other data
//    to send as it is; or setPackageSource: the packages as they are at each
//    request).
//  - /s/v1/order/place {skuId, platformId, activityId}: a one-off order of a
//    listed package on a platform its payList offers. The answer:
//    {"orderId", and the order's payment page as "wechatNativeParam": {"url"}
//    (platform 1) or "aliOrderStr" (platform 2)}. Refused: a body without
//    integer ids kBadRequest, a package it does not list kUnknownSku, a
//    platform the package does not list kUnsupportedPlatform, an activity
//    other than the package's (0 for none) kExpiredActivity.
//  - /s/v1/order/pc/prepare: the same checks for a subscription package
//    (type 2; another kNotSubscription): a sign-up {"code", "url": its
//    payment page}, which is also an order (orderId = the code).
//  - /s/v1/order/info {orderId}: the order's record; kUnknownOrder for an id
//    it never gave.
//  - /s/v1/order/pc/sign/check {code}: {"status": 1 waiting, 4 once paid};
//    kUnknownOrder for a code it never gave.
//  - /s/v1/order/list/v2: the orders made with the request's login token
//    and the records added for it (addRecord), newest first.
// The payment page of an order is kPayPagePath?id=<orderId> on the service's
// origin: the package, the price and a button that confirms the payment (a
// POST of id=<orderId> to kConfirmPath), which marks the order paid (status 2,
// payTime; a sign-up's state 4) and tells the paid observer once; kPayPagePath
// alone lists the orders still waiting. Nothing there moves money.
//
// The price of an order is the package's fee, or its promotion's activityFee
// under a price-cut promotion (type 1). Answers queued for a path go out
// first, in order.

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class FakeStore {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kSkuListPath = QStringLiteral("/s/v1/sku/list");
    static inline const QString kPlacePath = QStringLiteral("/s/v1/order/place");
    static inline const QString kPreparePath = QStringLiteral("/s/v1/order/pc/prepare");
    static inline const QString kInfoPath = QStringLiteral("/s/v1/order/info");
    static inline const QString kSignCheckPath = QStringLiteral("/s/v1/order/pc/sign/check");
    static inline const QString kListPath = QStringLiteral("/s/v1/order/list/v2");
    static inline const QString kPayPagePath = QStringLiteral("/pay");
    static inline const QString kConfirmPath = QStringLiteral("/pay/confirm");
    static constexpr qint64 kBadRequest = 4000;
    static constexpr qint64 kUnknownSku = 4301;
    static constexpr qint64 kUnsupportedPlatform = 4302;
    static constexpr qint64 kExpiredActivity = 4413;
    static constexpr qint64 kNotSubscription = 4401;
    static constexpr qint64 kUnknownOrder = 4404;

    // Told once when an order has been paid: its record and the login token
    // it was made with.
    using PaidObserver = std::function<void(const Json &order, const QString &token)>;
    // Told of every change of the orders.
    using StateObserver = std::function<void()>;

    explicit FakeStore(FakeService &service);

    using PackageSource = std::function<Json()>;

    void setPackages(Json packages) { _packages = std::move(packages); }
    void setPackageSource(PackageSource source) { _source = std::move(source); }
    Json packages() const { return _source ? _source() : _packages; }
    void setPaidObserver(PaidObserver observer) { _paidObserver = std::move(observer); }
    void setStateObserver(StateObserver observer) { _stateObserver = std::move(observer); }
    void queue(const QString &path, std::vector<ServiceReply> replies);

    // The order's record (null for an id it never gave).
    Json order(const QString &orderId) const;
    // The payment page of an order on `origin`.
    static QString payPageUrl(const QString &origin, const QString &orderId);
    // Pays an order as its payment page does; false for an unknown id or one
    // already paid.
    bool pay(const QString &orderId);
    // Adds a record to the order list of `token` (a trial claim or a
    // redemption, recordType 2 or 3): its orderId given, or made like an
    // order's; nothing is paid on it. Gives the record's id.
    QString addRecord(const QString &token, Json record);
    // The orders waiting for their payment, oldest first.
    std::vector<QString> waitingOrders() const;
    // The records of the orders made with `token` and added for it, oldest
    // first.
    std::vector<Json> ordersOf(const QString &token) const;
    // Sets an order's status (3 in after-sales, 4 after-sales done, back to 2
    // paid); false for an id it never gave.
    bool setStatus(const QString &orderId, qint64 status);

    Json state() const;
    void restoreState(const Json &state);

private:
    struct Order {
        Json record;
        QString token;
        bool subscription = false;
    };

    ServiceReply _answer(const QString &path, const ServiceRequest &request);
    ServiceReply _create(const ServiceRequest &request, bool subscription);
    ServiceReply _info(const ServiceRequest &request);
    ServiceReply _signCheck(const ServiceRequest &request);
    ServiceReply _list(const ServiceRequest &request);
    FakeReply _payPage(const FakeRequest &request);
    FakeReply _confirm(const FakeRequest &request);
    static std::optional<Json> _package(const Json &packages, qint64 skuId);
    void _changed();

    FakeService &_service;
    Json _packages = Json::array();
    PackageSource _source;
    std::map<QString, Order> _orders;
    std::vector<QString> _sequence; // order ids, oldest first
    qint64 _next = 1;
    std::map<QString, std::deque<ServiceReply>> _queued;
    PaidObserver _paidObserver;
    StateObserver _stateObserver;
};

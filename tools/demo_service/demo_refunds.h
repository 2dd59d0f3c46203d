#pragma once

// DemoRefunds: the demo's refunds on the refund fake (FakeRefunds) and its
// store (FakeStore). The orders an account may ask a refund for are its paid
// store orders (status 2, a one-off order or a sign-up) of the last
// kRefundDays days; a request puts its order in after-sales (status 3), an
// approval ends the after-sales (4), a rejection makes it paid again (2).
// The review page kReviewPath lists the requests under review (order, reason,
// description, number of attachments) with a reply box and the buttons
// "通过" and "驳回", which POST id=<id>&decision=approved|rejected&reply=<text>
// to kDecidePath. Nothing there moves money.

#include "fakes/fake_refunds.h"
#include "fakes/fake_service.h"
#include "fakes/fake_store.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

class DemoRefunds {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kReviewPath = QStringLiteral("/refund/review");
    static inline const QString kDecidePath = QStringLiteral("/refund/review/decide");
    static constexpr int kRefundDays = 90;

    DemoRefunds(FakeService &service, FakeStore &store, FakeRefunds &refunds);

    // The orders among `records` (a store's, of one account) that a refund
    // may be asked for at `now`, newest first.
    static std::vector<FakeRefunds::Order> eligibleOrders(const std::vector<Json> &records, const QDateTime &now);

private:
    FakeReply _review(const QString &notice = QString(), int status = 200) const;
    FakeReply _decide(const FakeRequest &request);

    FakeStore &_store;
    FakeRefunds &_refunds;
};

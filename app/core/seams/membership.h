#pragma once

// Purchases: the membership purchase services: the purchase listener started
// after the first frames, and the check of a pending payment. None: neither
// runs.

#include <QCoroTask>

class Purchases {
public:
    virtual ~Purchases() = default;
    virtual QCoro::Task<> initPurchaseService() = 0;
    virtual QCoro::Task<> checkPaymentStatus() = 0;
};

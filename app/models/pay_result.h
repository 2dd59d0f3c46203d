#pragma once

// PayResult: the outcome of one payment attempt, as the payment service
// reports it to the purchase flow. Made only by the named constructors, each
// with its fixed code and description; only extraData changes afterwards.
//
//   orderSuccess        2010  the order is paid or the subscription signed
//                             and paid (the only success)
//   typeError          -1000  a channel this client cannot pay with
//   orderOrCodeEmpty   -1002  the order carries no order id or sign-up code
//   orderUrlEmpty      -1003  the order carries no payment address
//   orderOrCodeDeleted -1004  a result query started with an empty id or code
//   orderPending       -2011  still unpaid or unconfirmed when polling ended
//   orderFailed        -2012  the payment failed or was cancelled
//   orderNotPay        -2013  a subscription signed but not paid
//   clientCancel       -2102  the user declined to query again
//
// extraData is a JSON object kept in the order its keys were added.

#include "models/vrel_pay_type.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct PayResult {
    using Json = nlohmann::ordered_json;

    qint64 code = 0;
    QString desc;
    bool isSuccess = false;
    VrelPayType payType = VrelPayType::unknown;
    std::optional<Json> extraData;

    static PayResult orderSuccess(VrelPayType payType);
    static PayResult typeError(VrelPayType payType);
    static PayResult orderOrCodeEmpty(VrelPayType payType);
    static PayResult orderUrlEmpty(VrelPayType payType);
    static PayResult orderOrCodeDeleted(VrelPayType payType);
    static PayResult orderPending(VrelPayType payType);
    static PayResult orderFailed(VrelPayType payType);
    static PayResult orderNotPay(VrelPayType payType, std::optional<Json> extraData = std::nullopt);
    static PayResult clientCancel(VrelPayType payType);

    // Stores `isSubscription` under "isSubscription", making the map first
    // when there is none; the keys already there stay.
    void putExtraData(bool isSubscription);
    // "" without extra data, else its JSON text.
    QString extraDataJson() const;
    // "PayResult{code=…, desc=…, isSuccess=…, osName=windows, payType=…,
    // extraData=…}" (log lines).
    QString toString() const;
};

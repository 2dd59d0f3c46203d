#pragma once

// OrderServer: the client of the service's order API. It creates one-off
// orders and subscription sign-ups, reads the state of one order or one
// sign-up, and lists the user's orders. Nothing here throws or shows
// anything: every outcome is a value, and the callers decide what the user
// sees. Log lines begin with "[PayService] ".
//
//  - createCommonOrder: /s/v1/order/place {skuId, platformId, activityId}.
//  - createPCSubscribeQrCode: /s/v1/order/pc/prepare with the same body; the
//    refusals 4001, 4301, 4401 and 4413 come back at once as they are.
//  - queryOrderInfo: /s/v1/order/info {orderId}.
//  - querySubscribeStatusPC: /s/v1/order/pc/sign/check {code}.
//  - queryOrderList: /s/v1/order/list/v2; the reading stops at an element
//    that is not an order and gives the orders before it.
//
// A creation the service refused is sent again at once, up to 3 more times
// (4 requests) per call. A creation that failed on the client's side (a
// negative code) is not sent again: after a time-out, or an answer that could
// not be read, the service may have made the order already, and a request that
// never reached the service has been tried on the other origin by the API
// client. An answer that cannot be read is not sent again either.
//
// The API client is handed in; the composition root holds the process's one.
// Main thread only.

#include "models/order_subscribe_status_model.h"
#include "models/pc_subscribe_info_model.h"
#include "models/vip_order_info.h"
#include "models/vip_pay_info.h"
#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class OrderServer {
public:
    static inline const QString kPlacePath = QStringLiteral("/s/v1/order/place");
    static inline const QString kPreparePath = QStringLiteral("/s/v1/order/pc/prepare");
    static inline const QString kInfoPath = QStringLiteral("/s/v1/order/info");
    static inline const QString kSignCheckPath = QStringLiteral("/s/v1/order/pc/sign/check");
    static inline const QString kListPath = QStringLiteral("/s/v1/order/list/v2");
    // Creations sent again after the first one was refused.
    static constexpr int kMaxRetries = 3;
    // The code of an order list that held an element that is not an order.
    static constexpr qint64 kUnreadableListCode = -1;

    explicit OrderServer(HttpUtils api);

    // The order to pay; none when the creation failed.
    QCoro::Task<std::optional<VipPayInfo>> createCommonOrder(qint64 skuId, qint64 activityId, qint64 platformId);
    // Code 0 with the sign-up (no data when the service gave none); one of the
    // four refusals with its message; none for any other failure.
    QCoro::Task<std::optional<ApiResponse<PCSubscribeInfoModel>>>
    createPCSubscribeQrCode(qint64 skuId, qint64 activityId, qint64 platformId);
    // None when the order could not be read.
    QCoro::Task<std::optional<VipOrderInfo>> queryOrderInfo(QString orderId);
    // None when the state could not be read.
    QCoro::Task<std::optional<OrderSubscribeStatusModel>> querySubscribeStatusPC(QString code);
    // Code 0 with every order; the service's code and message (no orders) when
    // it refused; kUnreadableListCode with no orders when the data is not a
    // list, and with the orders before the first element that is not an
    // order when the list holds one.
    QCoro::Task<ApiResponse<std::vector<VipOrderInfo>>> queryOrderList();

    // Whether a failed creation is sent again: only one the service refused.
    static bool mayRepeatCreation(qint64 code) { return code > 0; }
    // The refusals of a sign-up that come back without a retry.
    static bool isFinalSignUpRefusal(qint64 code);

private:
    static HttpUtils::Json orderBody(qint64 skuId, qint64 activityId, qint64 platformId);

    HttpUtils _api;
};

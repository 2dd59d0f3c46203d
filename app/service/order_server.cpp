/*
 * Wraps the order endpoints of the handed-in API client, turns each answer into a model or an
 * empty value, and logs every step with masked data. The two creation calls loop up to kMaxRetries
 * + 1 times. They post the same body again after a service refusal and stop at the first success,
 * client-side failure or unreadable answer. The query calls post once and never retry.
 * queryOrderList alone returns an ApiResponse, so it can carry orders read so far together with an
 * error code.
 */
#include "service/order_server.h"

#include "network/log_masking.h"
#include "utils/json_reader.h"
#include "utils/log.h"

using Json = HttpUtils::Json;

namespace {

// The prefix of every log line this file writes.
const QString kOrderServerTag = QStringLiteral("[PayService] ");

// Masks the body before it reaches the log; an absent body is written as null.
QString dataText(const std::optional<Json> &data)
{
    return data ? vrel::json::dump(vrel::maskBodyForLog(*data, false)) : QStringLiteral("null");
}

// Formats the order values for the start log. For example, 5, 0 and 2 give " skuId=5,
// activityId=0, platformId=2".
QString valuesText(qint64 skuId, qint64 activityId, qint64 platformId)
{
    return QStringLiteral(" skuId=") + QString::number(skuId) + QStringLiteral(", activityId=") +
           QString::number(activityId) + QStringLiteral(", platformId=") + QString::number(platformId);
}

} // namespace

OrderServer::OrderServer(HttpUtils api) : _api(std::move(api)) {}

// These refusal codes are positive. createPCSubscribeQrCode must therefore test them before
// mayRepeatCreation, or they would be sent again.
bool OrderServer::isFinalSignUpRefusal(qint64 code)
{
    return code == 4001 || code == 4301 || code == 4401 || code == 4413;
}

// Built afresh for each attempt, so every retry posts the same three values.
Json OrderServer::orderBody(qint64 skuId, qint64 activityId, qint64 platformId)
{
    Json body = Json::object();
    body["skuId"] = skuId;
    body["platformId"] = platformId;
    body["activityId"] = activityId;
    return body;
}

QCoro::Task<std::optional<VipPayInfo>> OrderServer::createCommonOrder(qint64 skuId, qint64 activityId,
                                                                      qint64 platformId)
{
    Log::i(kOrderServerTag + QStringLiteral("开始创建订单") + valuesText(skuId, activityId, platformId));
    // attempt runs from 0 to 3. A service that refuses with, say, code 500 every time receives
    // four requests, and the call ends empty after the loop. A code of -1 stops after the first
    // request.
    for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
        const ApiResponse<Json> response = co_await _api.post(kPlacePath, orderBody(skuId, activityId, platformId));
        // A success with absent or unreadable data returns empty at once, without a retry. error
        // starts with a text so that a missing body still logs a reason.
        if (response.isSuccess()) {
            QString error = QStringLiteral("data is missing");
            std::optional<VipPayInfo> info =
                response.data ? VipPayInfo::fromJson(*response.data, &error) : std::nullopt;
            if (!info) {
                Log::e(kOrderServerTag + QStringLiteral("创建订单异常：") + error);
                co_return std::nullopt;
            }
            Log::i(kOrderServerTag + QStringLiteral("创建订单成功：") + dataText(response.data));
            co_return info;
        }
        Log::e(kOrderServerTag + QStringLiteral("创建订单失败：") + response.message + QStringLiteral(" (code=") +
               QString::number(response.code) + QStringLiteral(")"));
        if (!mayRepeatCreation(response.code))
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ApiResponse<PCSubscribeInfoModel>>>
OrderServer::createPCSubscribeQrCode(qint64 skuId, qint64 activityId, qint64 platformId)
{
    Log::i(kOrderServerTag + QStringLiteral("PC端获取订阅二维码链接") + valuesText(skuId, activityId, platformId));
    for (int retryCount = 0; retryCount <= kMaxRetries; ++retryCount) {
        const ApiResponse<Json> response = co_await _api.post(kPreparePath, orderBody(skuId, activityId, platformId));
        if (response.isSuccess()) {
            std::optional<PCSubscribeInfoModel> model;
            // A success with absent or null data is still a success, carrying no model. Only data
            // that is present but unreadable makes the call fail.
            if (response.data && !response.data->is_null()) {
                QString error;
                model = PCSubscribeInfoModel::fromJson(*response.data, &error);
                if (!model) {
                    Log::e(kOrderServerTag + QStringLiteral("PC端获取订阅二维码链接异常：") + error);
                    co_return std::nullopt;
                }
            }
            Log::i(kOrderServerTag + QStringLiteral("PC端获取订阅二维码链接成功：") + dataText(response.data));
            co_return ApiResponse<PCSubscribeInfoModel>::success(std::move(model));
        }
        Log::e(kOrderServerTag + QStringLiteral("PC端获取订阅二维码链接失败：code=") + QString::number(response.code) +
               QStringLiteral("，message=") + response.message);
        // A final refusal is returned as an error response carrying the service's code and
        // message. Other failures give an empty value instead, so callers can tell the two apart.
        if (isFinalSignUpRefusal(response.code))
            co_return ApiResponse<PCSubscribeInfoModel>::error(response.code, response.message);
        if (!mayRepeatCreation(response.code))
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Posts once. A refusal and unreadable data both give empty, so callers cannot tell them apart.
QCoro::Task<std::optional<VipOrderInfo>> OrderServer::queryOrderInfo(QString orderId)
{
    Json body = Json::object();
    body["orderId"] = orderId.toStdString();
    const ApiResponse<Json> response = co_await _api.post(kInfoPath, std::move(body));
    if (!response.isSuccess()) {
        Log::e(kOrderServerTag + QStringLiteral("查询订单详情失败：") + response.message);
        co_return std::nullopt;
    }
    Log::i(kOrderServerTag + QStringLiteral("查询订单详情成功：") + dataText(response.data));
    QString error = QStringLiteral("data is missing");
    std::optional<VipOrderInfo> order =
        response.data && !response.data->is_null() ? VipOrderInfo::fromJson(*response.data, &error) : std::nullopt;
    if (!order)
        Log::e(kOrderServerTag + QStringLiteral("查询订单详情失败：") + error);
    co_return order;
}

QCoro::Task<std::optional<OrderSubscribeStatusModel>> OrderServer::querySubscribeStatusPC(QString code)
{
    Json body = Json::object();
    body["code"] = code.toStdString();
    const ApiResponse<Json> response = co_await _api.post(kSignCheckPath, std::move(body));
    if (!response.isSuccess()) {
        Log::e(kOrderServerTag + QStringLiteral("查询PC端订阅二维码支付结果失败：") + response.message);
        co_return std::nullopt;
    }
    Log::i(kOrderServerTag + QStringLiteral("查询PC端订阅二维码支付结果成功：") + dataText(response.data));
    // Only an object is handed to the model. An empty result from fromJson itself is passed on
    // without a log line.
    if (!response.data || !response.data->is_object()) {
        Log::e(kOrderServerTag + QStringLiteral("查询PC端订阅二维码支付结果失败：data格式异常"));
        co_return std::nullopt;
    }
    co_return OrderSubscribeStatusModel::fromJson(*response.data);
}

// Posts once. Absent or null data is a success with no orders; data that is not a list is
// kUnreadableListCode with no orders.
QCoro::Task<ApiResponse<std::vector<VipOrderInfo>>> OrderServer::queryOrderList()
{
    using Answer = ApiResponse<std::vector<VipOrderInfo>>;
    const ApiResponse<Json> response = co_await _api.post(kListPath);
    if (!response.isSuccess()) {
        Log::e(kOrderServerTag + QStringLiteral("查询订单失败：") + response.message);
        co_return Answer::error(response.code, response.message);
    }
    std::vector<VipOrderInfo> orders;
    if (!response.data || response.data->is_null()) {
        Log::i(kOrderServerTag + QStringLiteral("查询订单成功：") + dataText(response.data));
        co_return Answer::success(std::move(orders));
    }
    if (!response.data->is_array()) {
        Log::e(kOrderServerTag + QStringLiteral("查询订单失败：data is not a list"));
        co_return Answer::error(kUnreadableListCode, QStringLiteral("订单列表格式异常"), std::move(orders));
    }
    // The reading stops at the first element that is not an order: the
    // orders before it are given.
    bool unreadable = false;
    for (const Json &element : *response.data) {
        QString error;
        std::optional<VipOrderInfo> order = VipOrderInfo::fromJson(element, &error);
        if (!order) {
            unreadable = true;
            Log::e(kOrderServerTag + QStringLiteral("查询订单失败：") + error);
            break;
        }
        orders.push_back(std::move(*order));
    }
    // Orders read before the bad element are returned under the error code. A caller that checks
    // only success sees a failure.
    if (unreadable)
        co_return Answer::error(kUnreadableListCode, QStringLiteral("订单列表格式异常"), std::move(orders));
    Log::i(kOrderServerTag + QStringLiteral("查询订单成功：") + dataText(response.data));
    co_return Answer::success(std::move(orders));
}

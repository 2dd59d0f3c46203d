/*
 * Implements the refund API calls. Each builds its JSON body, posts it through the API client and
 * passes the raw answer to map, which turns it into the typed record or an error value.
 * fromRegistry collects what the refund screens need from the dependency registry.
 */
#include "service/refund_request_service.h"

#include "core/dependency_registry.h"
#include "core/seams/membership.h"
#include "core/seams/usage_events.h"

QCoro::Task<ApiResponse<RefundEligibility>> RefundRequestService::orders() const
{
    const ApiResponse<Json> answer = co_await _api.post(kOrdersPath);
    co_return map<RefundEligibility>(answer);
}

QCoro::Task<ApiResponse<RefundRecordPageData>> RefundRequestService::list(int page, int pageSize) const
{
    Json body = Json::object();
    body["page"] = page;
    body["pageSize"] = pageSize;
    const ApiResponse<Json> answer = co_await _api.post(kListPath, std::move(body));
    co_return map<RefundRecordPageData>(answer);
}

QCoro::Task<ApiResponse<RefundDetailModel>> RefundRequestService::info(qint64 id) const
{
    Json body = Json::object();
    body["id"] = id;
    const ApiResponse<Json> answer = co_await _api.post(kInfoPath, std::move(body));
    co_return map<RefundDetailModel>(answer);
}

QCoro::Task<ApiResponse<RefundDetailModel>> RefundRequestService::create(Json body) const
{
    const ApiResponse<Json> answer = co_await _api.post(kCreatePath, std::move(body));
    co_return map<RefundDetailModel>(answer);
}

QCoro::Task<ApiResponse<RefundUploadSignature>> RefundRequestService::uploadSignature(QString filename,
                                                                                      bool isVideo) const
{
    Json body = Json::object();
    body["filename"] = filename.toStdString();
    // Only the path tells a video grant from an image grant; the body is the same {filename} for
    // both.
    const QString path = isVideo ? kVideoGrantPath : kImageGrantPath;
    const ApiResponse<Json> answer = co_await _api.post(path, std::move(body));
    co_return map<RefundUploadSignature>(answer);
}

RefundScreenParts RefundScreenParts::fromRegistry(DependencyRegistry &registry)
{
    RefundScreenParts parts;
    // Without a registered StoreRecords, refunds stays empty and the screens fetch nothing.
    if (StoreRecords *store = registry.find<StoreRecords>())
        parts.refunds = store->refunds();
    // Null when no EventReporter is registered, so usage events are not reported.
    parts.events = registry.find<EventReporter>();
    return parts;
}

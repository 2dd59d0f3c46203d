#pragma once

// RefundRequestService: the client of the service's refund API. Each screen
// and the profile tab's refund entry make their own; it keeps no state but
// its API client.
//  - orders():                  /s/v1/refund/request/orders -> RefundEligibility
//  - list(page, pageSize):      /s/v1/refund/request/list {page, pageSize}
//  - info(id):                  /s/v1/refund/request/info {id}
//  - create(body):              /s/v1/refund/request/create (the form's body)
//  - uploadSignature(name, v):  /s/v1/refund/request/upload/video or /image {filename}
// Every answer is a value (never thrown): a refusal or a client failure comes
// back with its code and message and no record; data that is not an object,
// or an object with a value of the wrong type, gives code -2 "响应解析失败";
// a success has code 0 (also when the service said 200).
//
// create() is sent once per call: the caller decides about another attempt.
// Main thread only.

#include "models/refund_apply_model.h"
#include "models/refund_detail_model.h"
#include "models/refund_record_model.h"
#include "models/refund_upload_model.h"
#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class DependencyRegistry;
class EventReporter;

class RefundRequestService {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kOrdersPath = QStringLiteral("/s/v1/refund/request/orders");
    static inline const QString kListPath = QStringLiteral("/s/v1/refund/request/list");
    static inline const QString kInfoPath = QStringLiteral("/s/v1/refund/request/info");
    static inline const QString kCreatePath = QStringLiteral("/s/v1/refund/request/create");
    static inline const QString kImageGrantPath = QStringLiteral("/s/v1/refund/request/upload/image");
    static inline const QString kVideoGrantPath = QStringLiteral("/s/v1/refund/request/upload/video");
    static constexpr qint64 kParseFailure = -2;

    explicit RefundRequestService(HttpUtils api) : _api(std::move(api)) {}

    QCoro::Task<ApiResponse<RefundEligibility>> orders() const;
    QCoro::Task<ApiResponse<RefundRecordPageData>> list(int page, int pageSize) const;
    QCoro::Task<ApiResponse<RefundDetailModel>> info(qint64 id) const;
    QCoro::Task<ApiResponse<RefundDetailModel>> create(Json body) const;
    QCoro::Task<ApiResponse<RefundUploadSignature>> uploadSignature(QString filename, bool isVideo) const;

    // The typed answer of a raw one.
    template<typename T>
    static ApiResponse<T> map(const ApiResponse<Json> &answer)
    {
        if (!answer.isSuccess())
            return ApiResponse<T>::error(answer.code, answer.message);
        if (!answer.data || !answer.data->is_object())
            return parseFailure<T>();
        std::optional<T> record = T::fromJson(*answer.data);
        if (!record)
            return parseFailure<T>();
        return ApiResponse<T>::success(std::move(record), answer.message);
    }

private:
    template<typename T>
    static ApiResponse<T> parseFailure()
    {
        return ApiResponse<T>::error(kParseFailure, QStringLiteral("响应解析失败"));
    }

    HttpUtils _api;
};

// What the refund screens (the records and one request's detail) work with:
// the store's refund API (none: nothing is fetched and the screen stays
// empty) and the usage events (none: not reported).
struct RefundScreenParts {
    std::optional<RefundRequestService> refunds;
    EventReporter *events = nullptr;

    // The store's refund API and the usage events the registry holds.
    static RefundScreenParts fromRegistry(DependencyRegistry &registry);
};

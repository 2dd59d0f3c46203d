#pragma once

// OwnerKetraInterceptor: the application's request recorder stage, which every
// service API client carries (after the envelope stage). It stamps each
// request with the time it entered the stage; at each answer and failure it
// reads the inspector's settings (stored settings become current, and the
// inspector's texts follow their language), and while a switch of the
// registry's inspector (the application's ketra_owner::SharedPreferencesManager)
// is on it stores the exchange as an inspector record: the answer's body as
// the client delivered it (decoded JSON, else its text), or for a failure its
// answer's text decoded as a JSON object (else an empty object); the request's
// data, a multipart form as one single-entry object per field {name: value}
// and then per file {field name: file name}. The switches are off in the
// client, so it stores nothing there.
//
// Whatever fails in its own work (unreadable stored settings or records, the
// store) is logged and the answer or failure passes on unchanged: the stage
// never changes what the caller gets. Records never hold a secret in the
// clear: the Authorization and timestamp headers are "***" (the timestamp
// is what the envelope's body key is made from), and the storage masks the
// bodies' secrets as the logs do (network/ketra_owner/app_inspector.h).

#include "my_http_client/ketra_owner/api_response.h"
#include "network/http_client.h"

class OwnerKetraInterceptor : public Interceptor {
public:
    // The name the records give as the HTTP client library.
    static constexpr const char *kClientLibrary = "QtNetwork";
    // The answer type every client of the library expects: JSON (an answer
    // that is not JSON is delivered as its text).
    static constexpr const char *kResponseType = "json";

    // `limits`: the time limits of the client the stage is attached to, as
    // the records show them.
    explicit OwnerKetraInterceptor(HttpLimits limits = {});

    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override;
    QCoro::Task<ErrorStep> onError(HttpFailure failure) override;

    // The record of one exchange: the request, its status (-1 for none) and
    // the body to keep.
    ketra_owner::ApiResponse record(const HttpRequest &request, int statusCode,
                                    const nlohmann::ordered_json &body) const;

private:
    QCoro::Task<> _recordExchange(const HttpRequest *request, int statusCode, nlohmann::ordered_json body);

    HttpLimits _limits;
};

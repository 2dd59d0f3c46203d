#pragma once

// HttpUtilsNoEncrypt: posts a JSON map to the service API in plain form (no
// envelope, no timestamp, no token, no device map, no token refresh); used for
// the network-failure report. Same origin choice and one failover repeat as
// HttpUtils (diagnosis source "no_encrypt"); a failure answer's data is
// dropped; nothing is logged. Make one per report.

#include "network/api_response.h"
#include "network/http_client.h"

#include <QCoroTask>

#include <memory>

class HttpUtilsNoEncrypt {
public:
    using Json = nlohmann::ordered_json;

    HttpUtilsNoEncrypt();

    template<typename T = Json>
    QCoro::Task<ApiResponse<T>> post(QString path, Json data) const
    {
        ApiResponse<Json> answer = co_await _request(_client, std::move(path), std::move(data));
        co_return answer.template as<T>();
    }

private:
    friend class HttpUtilsNoEncryptTestAccess;

    static ApiResponse<Json> _parseResponse(const HttpResponse &response);
    static QCoro::Task<ApiResponse<Json>> _request(std::shared_ptr<HttpClient> client, QString path, Json data);
    static QCoro::Task<HttpOutcome> _requestOnce(std::shared_ptr<HttpClient> client, QString path, QString base,
                                                 Json data);
    static bool _canFailover(const HttpFailure &failure);

    std::shared_ptr<HttpClient> _client;
};

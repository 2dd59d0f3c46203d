#pragma once

// RedemptionApi: redeeming a code for membership time.
//  - redeem(code): POST /s/v1/redeem {code}; the answer tells the hours
//    granted.
// The answers are the client's own (ApiResponse, never thrown). Holds no
// state but its client; main thread only.

#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

class RedemptionApi {
public:
    using Json = nlohmann::ordered_json;

    explicit RedemptionApi(HttpUtils client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse<Json>> redeem(QString code) const;

private:
    HttpUtils _client;
};

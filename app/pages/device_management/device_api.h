#pragma once

// DeviceApi: the service's list of the devices signed in to an account.
//  - list(): POST /s/v1/user/device/list; the answer's data is the list;
//  - kick(id): POST /s/v1/user/kick {userExtId}, signs out the device of
//    that sign-in record.
// The client decides whose account: the user's, or a refused login's token
// (HttpUtils::withLoginToken). The answers are the client's own
// (ApiResponse, never thrown). Holds no state but its client; main thread
// only.

#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>

class DeviceApi {
public:
    using Json = nlohmann::ordered_json;

    explicit DeviceApi(HttpUtils client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse<Json>> list() const;
    QCoro::Task<ApiResponse<Json>> kick(qint64 id) const;

private:
    HttpUtils _client;
};

#pragma once

// SmsCodeApi: the service's SMS verification codes, for the login and the
// phone screens.
//  - send(phone, purpose): POST /s/v1/sms/send {phone, type}; type 1 signs
//    in, type 2 proves a number of the account (binding or changing it);
//  - verify(phone, code): POST /s/v1/sms/verify {phone, code}; for a login
//    the answer is the signed-in account.
// The answers are the client's own (ApiResponse, never thrown). Holds no
// state but its client; main thread only.

#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

class SmsCodeApi {
public:
    using Json = nlohmann::ordered_json;

    enum class Purpose { login = 1, accountPhone = 2 };

    explicit SmsCodeApi(HttpUtils client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse<Json>> send(QString phone, Purpose purpose) const;
    QCoro::Task<ApiResponse<Json>> verify(QString phone, QString code) const;

private:
    HttpUtils _client;
};

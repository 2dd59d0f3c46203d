#pragma once

// AccountApi: the service's requests about the signed-in account.
//  - bindPhone(phone, code): POST /s/v1/user/mobile/bind {type 1, phone,
//    code}; the answer is the account with the number;
//  - bindWeChat(code, state): POST /s/v1/user/wechat/bind/pc {code, state},
//    the WeChat login page's callback; the answer is the account;
//  - unbind(method): POST /s/v1/user/unbind {type}: 1 the phone number, 2
//    WeChat;
//  - cancel(): POST /s/v1/user/cancel, deletes the account; the answer names
//    the guest that follows;
//  - logout(): POST /s/v1/user/logout; the answer names the guest that
//    follows.
// The answers are the client's own (ApiResponse, never thrown). Holds no
// state but its client; main thread only.

#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

class AccountApi {
public:
    using Json = nlohmann::ordered_json;

    enum class Method { phone = 1, weChat = 2 };

    explicit AccountApi(HttpUtils client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse<Json>> bindPhone(QString phone, QString code) const;
    QCoro::Task<ApiResponse<Json>> bindWeChat(QString code, QString state) const;
    QCoro::Task<ApiResponse<Json>> unbind(Method method) const;
    QCoro::Task<ApiResponse<Json>> cancel() const;
    QCoro::Task<ApiResponse<Json>> logout() const;

private:
    HttpUtils _client;
};

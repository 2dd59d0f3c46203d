#pragma once

// WeChatLoginApi: the service's WeChat sign-in.
//  - loginPage(): POST /s/v1/wechat/login/url; the answer's `url` is the
//    WeChat login page to show as a QR code;
//  - login(code, state): POST /s/v1/wechat/login/pc {code, state}, the login
//    page's callback; the answer is the signed-in account.
// Binding WeChat to an account is AccountApi's. The answers are the client's
// own (ApiResponse, never thrown). Holds no state but its client; main
// thread only.

#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

class WeChatLoginApi {
public:
    using Json = nlohmann::ordered_json;

    explicit WeChatLoginApi(HttpUtils client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse<Json>> loginPage() const;
    QCoro::Task<ApiResponse<Json>> login(QString code, QString state) const;

private:
    HttpUtils _client;
};

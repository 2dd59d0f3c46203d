/*
 * Fetches the WeChat login page address, then exchanges its callback's code and state for a login,
 * each through a copy of the stored client.
 */
#include "features_shared/api/we_chat_login_api.h"

namespace {

const QString kLoginPagePath = QStringLiteral("/s/v1/wechat/login/url");
const QString kLoginPath = QStringLiteral("/s/v1/wechat/login/pc");

} // namespace

QCoro::Task<ApiResponse<WeChatLoginApi::Json>> WeChatLoginApi::loginPage() const
{
    const HttpUtils client = _client;
    // A bare POST with no body.
    co_return co_await client.post(kLoginPagePath);
}

QCoro::Task<ApiResponse<WeChatLoginApi::Json>> WeChatLoginApi::login(QString code, QString state) const
{
    const HttpUtils client = _client;
    Json body{{"code", code.toStdString()}, {"state", state.toStdString()}};
    co_return co_await client.post(kLoginPath, std::move(body));
}

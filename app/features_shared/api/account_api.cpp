/*
 * Builds the request bodies for the account endpoints and posts each one through a copy of the
 * stored client, returning the client's answer as it came without reading it.
 */
#include "features_shared/api/account_api.h"

namespace {

const QString kBindPhonePath = QStringLiteral("/s/v1/user/mobile/bind");
const QString kBindWeChatPath = QStringLiteral("/s/v1/user/wechat/bind/pc");
const QString kUnbindPath = QStringLiteral("/s/v1/user/unbind");
const QString kCancelPath = QStringLiteral("/s/v1/user/cancel");
const QString kLogoutPath = QStringLiteral("/s/v1/user/logout");

} // namespace

QCoro::Task<ApiResponse<AccountApi::Json>> AccountApi::bindPhone(QString phone, QString code) const
{
    // The client is copied into the coroutine frame before the first suspension, so the request
    // does not read this object once the await begins.
    const HttpUtils client = _client;
    // type is fixed at 1 for this endpoint; phone and code go out as UTF-8 strings through
    // toStdString.
    Json body{{"type", 1}, {"phone", phone.toStdString()}, {"code", code.toStdString()}};
    co_return co_await client.post(kBindPhonePath, std::move(body));
}

QCoro::Task<ApiResponse<AccountApi::Json>> AccountApi::bindWeChat(QString code, QString state) const
{
    const HttpUtils client = _client;
    Json body{{"code", code.toStdString()}, {"state", state.toStdString()}};
    co_return co_await client.post(kBindWeChatPath, std::move(body));
}

QCoro::Task<ApiResponse<AccountApi::Json>> AccountApi::unbind(Method method) const
{
    const HttpUtils client = _client;
    // The enum's value is the wire code: Method::phone sends type 1 and Method::weChat sends type
    // 2.
    Json body{{"type", static_cast<int>(method)}};
    co_return co_await client.post(kUnbindPath, std::move(body));
}

QCoro::Task<ApiResponse<AccountApi::Json>> AccountApi::cancel() const
{
    const HttpUtils client = _client;
    // A bare POST with no body; logout below works the same way.
    co_return co_await client.post(kCancelPath);
}

QCoro::Task<ApiResponse<AccountApi::Json>> AccountApi::logout() const
{
    const HttpUtils client = _client;
    co_return co_await client.post(kLogoutPath);
}

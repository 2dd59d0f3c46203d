/*
 * Sends and checks SMS codes by posting small JSON bodies through a copy of the stored client, and
 * returns the answers unread.
 */
#include "features_shared/api/sms_code_api.h"

namespace {

const QString kSendPath = QStringLiteral("/s/v1/sms/send");
const QString kVerifyPath = QStringLiteral("/s/v1/sms/verify");

} // namespace

QCoro::Task<ApiResponse<SmsCodeApi::Json>> SmsCodeApi::send(QString phone, Purpose purpose) const
{
    const HttpUtils client = _client;
    // The Purpose value is sent as type, so login sends 1 and accountPhone sends 2.
    Json body{{"phone", phone.toStdString()}, {"type", static_cast<int>(purpose)}};
    co_return co_await client.post(kSendPath, std::move(body));
}

QCoro::Task<ApiResponse<SmsCodeApi::Json>> SmsCodeApi::verify(QString phone, QString code) const
{
    const HttpUtils client = _client;
    Json body{{"phone", phone.toStdString()}, {"code", code.toStdString()}};
    co_return co_await client.post(kVerifyPath, std::move(body));
}

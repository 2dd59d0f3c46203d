/*
 * Sends a redemption code as a JSON body to the fixed redeem path through the held HTTP client and
 * returns its answer.
 */
#include "pages/redemption/redemption_api.h"

namespace {

const QString kRedeemPath = QStringLiteral("/s/v1/redeem");

} // namespace

QCoro::Task<ApiResponse<RedemptionApi::Json>> RedemptionApi::redeem(QString code) const
{
    const HttpUtils client = _client;
    Json body{{"code", code.toStdString()}};
    co_return co_await client.post(kRedeemPath, std::move(body));
}

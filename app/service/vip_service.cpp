#include "service/vip_service.h"

#include "utils/json_reader.h"
#include "utils/log.h"

using Json = HttpUtils::Json;

VipService::VipService(HttpUtils api, std::shared_ptr<EventReporter> events)
    : _api(std::move(api)), _events(std::move(events))
{
}

void VipService::_reportFailure(qint64 code, const QString &description)
{
    if (_events)
        _events->report(EventConst::vipLoadFail,
                        Json{{"error_code", code}, {"error_description", description.toStdString()}}, false);
}

QCoro::Task<VipSkuFetch> VipService::getVipSkuInfo()
{
    VipSkuFetch fetch;
    Log::i(QStringLiteral("获取VIP套餐信息"));
    const ApiResponse<Json> response = co_await _api.post(kSkuListPath);
    Log::i(QStringLiteral("获取VIP套餐信息: ") +
           (response.data ? vrel::json::dump(*response.data) : QStringLiteral("null")));
    if (!response.isSuccess()) {
        Log::e(QStringLiteral("获取VIP套餐信息失败: ") + response.message);
        _reportFailure(response.code, response.message);
        co_return fetch;
    }
    Log::i(QStringLiteral("获取VIP套餐信息成功"));
    if (!response.data || !response.data->is_array()) {
        Log::e(QStringLiteral("获取VIP套餐信息失败: data is not a list"));
        _reportFailure(-1, kMalformedDescription);
        co_return fetch;
    }
    fetch.complete = true;
    for (const Json &element : *response.data) {
        QString error;
        if (std::optional<VipSkuModel> package = VipSkuModel::fromJson(element, &error)) {
            fetch.packages.push_back(std::move(*package));
        } else {
            fetch.complete = false;
            Log::e(QStringLiteral("获取VIP套餐信息失败: ") + error);
        }
    }
    if (!fetch.complete)
        _reportFailure(-1, kMalformedDescription);
    co_return fetch;
}

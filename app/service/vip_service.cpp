/*
 * Fetches the membership package catalogue. getVipSkuInfo posts to the list path and reports each
 * failure as a vip_load_fail event through _reportFailure. It reads the answer's elements in order
 * into a VipSkuFetch. answered is set only once the data is a list, so an empty package list can
 * still tell an empty catalogue from a failed request.
 */
#include "service/vip_service.h"

#include "utils/json_reader.h"
#include "utils/log.h"

using Json = HttpUtils::Json;

namespace {

// "element 3 of the list (id "3") does not read: <why>", the place counted
// from 1.
QString unreadElementText(size_t index, const Json &element, const QString &error)
{
    // A non-object element, or one without "id", is named "none". For example, index 2 holding
    // {"id":7} gives "element 3 of the list (id 7) does not read: ...".
    const auto id = element.is_object() ? element.find("id") : element.end();
    const QString idText = id != element.end() ? vrel::json::dump(*id) : QStringLiteral("none");
    return QStringLiteral("element %1 of the list (id %2) does not read: %3").arg(index + 1).arg(idText, error);
}

} // namespace

VipService::VipService(HttpUtils api, std::shared_ptr<EventReporter> events)
    : _api(std::move(api)), _events(std::move(events))
{
}

void VipService::_reportFailure(qint64 code, const QString &description)
{
    // Without a reporter a failure is only logged by the caller.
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
    // A successful answer whose data is missing or not a list is still a failure, reported with
    // code -1 and the fixed description.
    if (!response.data || !response.data->is_array()) {
        Log::e(QStringLiteral("获取VIP套餐信息失败: data is not a list"));
        _reportFailure(-1, kMalformedDescription);
        co_return fetch;
    }
    // Set before the elements are read, so a list whose first element is unreadable is answered
    // yet yields no packages.
    fetch.answered = true;
    // The reading stops at the first element that is not a package: the
    // packages before it are the catalogue.
    for (size_t index = 0; index < response.data->size(); ++index) {
        const Json &element = (*response.data)[index];
        QString error;
        std::optional<VipSkuModel> package = VipSkuModel::fromJson(element, &error);
        if (!package) {
            Log::e(QStringLiteral("获取VIP套餐信息失败: ") + unreadElementText(index, element, error));
            _reportFailure(-1, kMalformedDescription);
            break;
        }
        fetch.packages.push_back(std::move(*package));
    }
    co_return fetch;
}

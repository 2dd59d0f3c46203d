/*
 * Fetches the home banners and posts a rating through a client held by value. requestBanner sends
 * the request, logs the raw data, and passes a successful answer's data to bannersOf, which turns
 * it into a list of BannerModel. Every failure, whether reported or thrown, ends as nullopt, so a
 * caller only has to test for presence. commitEvaluation only builds the body and returns the
 * answer unread.
 */
#include "features_shared/activity/app_activity_service.h"

#include "core/dependency_registry.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/errors.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[AppActivityService] ");

} // namespace

AppActivityService::AppActivityService(HttpUtils api) : _api(std::move(api)) {}

AppActivityService &AppActivityService::instance()
{
    // The registry owns the object; this looks it up on each call and keeps no static of its own.
    return DependencyRegistry::instance().required<AppActivityService>();
}

std::optional<std::vector<BannerModel>> AppActivityService::bannersOf(const std::optional<Json> &data)
{
    // Absent and JSON null both mean "no banners", so the result is a valid empty list rather than
    // nullopt.
    if (!data || data->is_null())
        return std::vector<BannerModel>{};
    if (!data->is_array()) {
        Log::e(kTag + QStringLiteral("banner 数据不是列表: ") + vrel::json::dump(*data));
        return std::nullopt;
    }
    std::vector<BannerModel> banners;
    for (const Json &element : *data) {
        if (std::optional<BannerModel> banner = BannerModel::fromJson(element)) {
            banners.push_back(std::move(*banner));
            continue;
        }
        // One bad banner must not cost the user the others.
        Log::e(kTag + QStringLiteral("banner 数据解析失败，已丢弃: ") + vrel::json::dump(element));
    }
    return banners;
}

QCoro::Task<std::optional<std::vector<BannerModel>>> AppActivityService::requestBanner()
{
    std::optional<std::vector<BannerModel>> banners;
    try {
        const ApiResponse<Json> response = co_await _api.post(kBannerPath);
        Log::i(kTag + QStringLiteral("获取哦到的banner信息：") +
               (response.data ? vrel::json::dump(*response.data) : QStringLiteral("null")));
        // The code is checked only after logging, so the data of a refused answer still reaches
        // the log.
        if (!response.isSuccess())
            co_return std::nullopt;
        banners = bannersOf(response.data);
    } catch (...) {
        Log::e(kTag + QStringLiteral("获取banner失败: ") + vrel::async::describeError(std::current_exception()));
        co_return std::nullopt;
    }
    co_return banners;
}

QCoro::Task<ApiResponse<Json>> AppActivityService::commitEvaluation(int emojiId, QStringList tagLi, QString content)
{
    // Each tag becomes a JSON string in the caller's order; an empty list still sends "tagLi" as
    // [].
    Json tags = Json::array();
    for (const QString &tag : tagLi)
        tags.push_back(vrel::json::fromQString(tag));
    const Json body{{"emojiId", emojiId}, {"tagLi", std::move(tags)}, {"content", vrel::json::fromQString(content)}};
    co_return co_await _api.post(kCommentPath, body);
}

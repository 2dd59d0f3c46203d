/*
 * Posts the feedback form and its attachments through a copy of the stored client. upload sends
 * one file per call, and submit takes the addresses that those uploads returned.
 */
#include "features_shared/api/feedback_api.h"

namespace {

const QString kFeedbackPath = QStringLiteral("/s/v1/feedback");

} // namespace

QCoro::Task<ApiResponse<FeedbackApi::Json>> FeedbackApi::upload(QString filePath) const
{
    const HttpUtils client = _client;
    co_return co_await client.upload(std::move(filePath));
}

QCoro::Task<ApiResponse<FeedbackApi::Json>> FeedbackApi::submit(QString content, QString contact,
                                                                QStringList fileUrls) const
{
    const HttpUtils client = _client;
    Json body{{"content", content.toStdString()}};
    // Optional parts are left out instead of being sent empty: no contact omits "concat", and no
    // files omits "files".
    if (!contact.isEmpty())
        body["concat"] = contact.toStdString();
    if (!fileUrls.isEmpty()) {
        Json files = Json::array();
        for (const QString &url : fileUrls)
            files.push_back(url.toStdString());
        body["files"] = std::move(files);
    }
    co_return co_await client.post(kFeedbackPath, std::move(body));
}

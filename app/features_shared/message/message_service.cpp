/*
 * Sends each message-center call as one POST through the shared HttpUtils instance and turns the
 * raw JSON answer into a model with mapAnswer. The list, unread and feedback calls await the post
 * themselves. The read, readAll and remove calls pass a path and body to postForUnread, which
 * awaits the post and reads the unread totals it returns.
 */
#include "features_shared/message/message_service.h"

#include "network/http_utils.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kSystemListPath = QStringLiteral("/s/v1/message/system/list");
const QString kMineListPath = QStringLiteral("/s/v1/message/other/list");
const QString kUnreadPath = QStringLiteral("/s/v1/message/unread");
const QString kReadPath = QStringLiteral("/s/v1/message/read");
const QString kDeletePath = QStringLiteral("/s/v1/message/delete");
const QString kFeedbackInfoPath = QStringLiteral("/s/v1/feedback/info");
const QString kUnreadable = QStringLiteral("响应解析失败");

// The order of checks matters. A failed answer keeps its own code and message. Only a successful
// answer whose data is missing, is not an object, or is rejected by `parse` becomes -2 with
// kUnreadable. A success is rebuilt with code 0 whatever success code arrived, and it keeps the
// message and timestamp.
template<typename T, typename Parse>
ApiResponse<T> mapAnswer(const ApiResponse<Json> &answer, Parse parse)
{
    if (!answer.isSuccess())
        return ApiResponse<T>::error(answer.code, answer.message);
    if (!answer.data || !answer.data->is_object())
        return ApiResponse<T>::error(-2, kUnreadable);
    std::optional<T> model = parse(*answer.data);
    if (!model)
        return ApiResponse<T>::error(-2, kUnreadable);
    return ApiResponse<T>{0, answer.message, std::move(model), answer.timestamp};
}

// The path and body are taken by value, so they belong to the coroutine frame while the post is
// awaited.
QCoro::Task<ApiResponse<MessageUnread>> postForUnread(QString path, Json body)
{
    const ApiResponse<Json> answer = co_await HttpUtils::instance().post(std::move(path), std::move(body));
    co_return mapAnswer<MessageUnread>(answer, [](const Json &data) { return MessageUnread::fromJson(data); });
}

} // namespace

QCoro::Task<ApiResponse<MessagePage>> MessageService::list(MessageCategory category, QString cursor) const
{
    // The cursor is always sent, as an empty string for the first page; the limit is kPageSize, 20
    // messages.
    const Json body{{"limit", kPageSize}, {"cursor", cursor.toStdString()}};
    const ApiResponse<Json> answer = co_await HttpUtils::instance().post(
        category == MessageCategory::system ? kSystemListPath : kMineListPath, body);
    // The category is captured so that MessagePage::fromJson rejects the whole page when any
    // message belongs to the other category.
    co_return mapAnswer<MessagePage>(answer,
                                     [category](const Json &data) { return MessagePage::fromJson(data, category); });
}

QCoro::Task<ApiResponse<MessageUnread>> MessageService::unread() const
{
    const ApiResponse<Json> answer = co_await HttpUtils::instance().post(kUnreadPath);
    co_return mapAnswer<MessageUnread>(answer, [](const Json &data) { return MessageUnread::fromJson(data); });
}

QCoro::Task<ApiResponse<MessageUnread>> MessageService::read(const MessageItem &item) const
{
    // Marks a single message: the body gives its category code and a one-element ids array.
    const Json body{{"category", item.categoryCode.toStdString()}, {"ids", Json::array({item.id.toStdString()})}};
    return postForUnread(kReadPath, body);
}

QCoro::Task<ApiResponse<MessageUnread>> MessageService::readAll() const
{
    // The body carries no category, so all messages are marked at once.
    return postForUnread(kReadPath, Json{{"all", true}});
}

QCoro::Task<ApiResponse<MessageUnread>> MessageService::remove(const MessageItem &item) const
{
    const Json body{{"category", item.categoryCode.toStdString()}, {"id", item.id.toStdString()}};
    return postForUnread(kDeletePath, body);
}

QCoro::Task<ApiResponse<FeedbackDetail>> MessageService::feedbackInfo(qint64 id) const
{
    const Json body{{"id", id}};
    const ApiResponse<Json> answer = co_await HttpUtils::instance().post(kFeedbackInfoPath, body);
    co_return mapAnswer<FeedbackDetail>(answer, [](const Json &data) { return FeedbackDetail::fromJson(data); });
}

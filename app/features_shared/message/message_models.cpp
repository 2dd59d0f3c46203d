/*
 * Turns message-centre JSON into message items, pages, unread counts and feedback details, and
 * also parses and formats their timestamps. Each fromJson returns none at the first missing or
 * malformed field and writes a reason text through the optional reason pointer. Fields are read
 * with the json_reader helpers, wrapped here in required readers that turn an absent or wrongly
 * typed field into a failure. Category codes reach the two categories through messageCategoryOf.
 * Times are parsed by parseIsoDateTime and shown in local time by messageTimeText.
 */
#include "features_shared/message/message_models.h"

#include "utils/json_reader.h"

#include <QRegularExpression>
#include <QTimeZone>

using Json = nlohmann::ordered_json;
using namespace vrel::json;

namespace {

// Matches only digit strings without a leading zero. "42" passes, while "0", "042", "-1" and ""
// all fail.
bool isPositiveDecimal(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]*$"));
    return pattern.match(text).hasMatch();
}

// The reason is written only when the caller passed a pointer. The return value is always none, so
// callers can return it directly.
template<typename T>
std::optional<T> fail(QString *reason, const QString &why)
{
    if (reason != nullptr)
        *reason = why;
    return std::nullopt;
}

// A required text: present, not null, a JSON string (it may be empty).
std::optional<QString> requiredText(const Json &json, std::string_view key, QString *reason)
{
    const Field<QString> field = readString(json, key);
    if (!field.ok())
        return fail<QString>(reason, QStringLiteral("缺少文本字段 ") + QString::fromUtf8(key.data(), key.size()));
    return field.value;
}

std::optional<qint64> requiredInt(const Json &json, std::string_view key, QString *reason)
{
    const Field<qint64> field = readInt(json, key);
    if (!field.ok())
        return fail<qint64>(reason, QStringLiteral("缺少整数字段 ") + QString::fromUtf8(key.data(), key.size()));
    return field.value;
}

// When the text itself is missing, requiredText has already written the reason.
std::optional<QDateTime> requiredTime(const Json &json, std::string_view key, QString *reason)
{
    const std::optional<QString> text = requiredText(json, key, reason);
    if (!text)
        return std::nullopt;
    std::optional<QDateTime> time = parseIsoDateTime(*text);
    if (!time)
        return fail<QDateTime>(reason, QStringLiteral("无效时间 ") + *text);
    return time;
}

// The text form of any JSON value: a string as it is, anything else as JSON.
QString textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return dump(value);
}

} // namespace

QString messageCategoryLabel(MessageCategory category)
{
    return category == MessageCategory::system ? QStringLiteral("系统消息") : QStringLiteral("我的消息");
}

// Three codes fold into mine. Any unknown code returns none, which rejects the whole item.
std::optional<MessageCategory> messageCategoryOf(const QString &code)
{
    if (code == QLatin1String("system"))
        return MessageCategory::system;
    if (code == QLatin1String("trial") || code == QLatin1String("feedback") || code == QLatin1String("member_service"))
        return MessageCategory::mine;
    return std::nullopt;
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    // Accepts a bare date, or a date followed by T or a space, HH:mm, optional seconds, an
    // optional fraction after "." or ",", and an optional Z or ±hh:mm. For example, "2024-03-05
    // 08:09:10.5+08:00" matches.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                       "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?(Z|[+-]\\d{2}:\\d{2})?)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The regex checks only the digit counts; QDate rejects impossible dates such as month 13 or
    // February 30.
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (match.hasCaptured(4)) {
        // The fraction to milliseconds: "5" is 500 ms, "123456" is 123 ms.
        const QString fraction = match.captured(7);
        const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.hasCaptured(6) ? match.captured(6).toInt() : 0, ms);
        // This rejects times such as 25:00 or 60 seconds, which the regex lets through.
        if (!time.isValid())
            return std::nullopt;
    }
    const QString zone = match.captured(8);
    // A time with no zone is taken as local time.
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    const int hours = zone.mid(1, 2).toInt();
    const int minutes = zone.mid(4, 2).toInt();
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    // "+08:00" gives 8×3600 = 28800 seconds; "-05:30" gives -(5×3600 + 30×60) = -19800.
    const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QString messageTimeText(const QDateTime &time)
{
    // The time is converted to local time first, so a UTC or offset time shows in the user's zone.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<qint64> MessageItem::feedbackId() const
{
    // An id exists only when isFeedback() holds and eventKey is a positive decimal. The ok flag
    // from toLongLong also rejects a number too long for qint64.
    if (!isFeedback() || !isPositiveDecimal(eventKey))
        return std::nullopt;
    bool ok = false;
    const qint64 value = eventKey.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<MessageItem> MessageItem::fromJson(const Json &json, QString *reason)
{
    if (!json.is_object())
        return fail<MessageItem>(reason, QStringLiteral("消息不是对象"));
    MessageItem item;
    const Field<QString> code = readString(json, "category");
    // code.value is dereferenced only after ok(), so a missing category fails as an invalid
    // category.
    const std::optional<MessageCategory> category = code.ok() ? messageCategoryOf(*code.value) : std::nullopt;
    if (!category)
        return fail<MessageItem>(reason, QStringLiteral("无效消息类别"));
    item.category = *category;
    // categoryCode keeps the raw code, for example "trial", while category folds three codes into
    // mine.
    item.categoryCode = *code.value;

    const auto id = json.find("id");
    // A missing or null id becomes an empty string, which then fails the positive-decimal check.
    item.id = id == json.end() || id->is_null() ? QString() : textForm(*id);
    if (!isPositiveDecimal(item.id))
        return fail<MessageItem>(reason, QStringLiteral("无效消息 ID"));

    std::optional<QString> text;
    if (!(text = requiredText(json, "category_name", reason)))
        return std::nullopt;
    item.categoryName = *text;
    if (!(text = requiredText(json, "event_key", reason)))
        return std::nullopt;
    item.eventKey = *text;
    if (!(text = requiredText(json, "title", reason)))
        return std::nullopt;
    item.title = *text;
    if (!(text = requiredText(json, "content", reason)))
        return std::nullopt;
    item.content = *text;
    const std::optional<QDateTime> sent = requiredTime(json, "sendTime", reason);
    if (!sent)
        return std::nullopt;
    item.sendTime = *sent;
    // Read only when the value is the integer 1.
    item.isRead = readInt(json, "isRead").value == 1;
    // badgeMode must be an integer, but its value is not stored in the item.
    if (!requiredInt(json, "badgeMode", reason))
        return std::nullopt;
    return item;
}

std::optional<MessagePage> MessagePage::fromJson(const Json &json, MessageCategory category, QString *reason)
{
    const Field<const Json *> list = readArray(json, "list");
    if (!list.ok())
        return fail<MessagePage>(reason, QStringLiteral("缺少消息列表"));
    MessagePage page;
    // One invalid item fails the whole page with that item's reason.
    for (const Json &element : **list.value) {
        std::optional<MessageItem> item = MessageItem::fromJson(element, reason);
        if (!item)
            return std::nullopt;
        page.list.push_back(std::move(*item));
    }
    // The category is checked only after every item has parsed. An empty list passes, and a single
    // item from the other category rejects the page.
    for (const MessageItem &item : page.list) {
        if (item.category != category)
            return fail<MessagePage>(reason, QStringLiteral("消息类别不匹配"));
    }
    // nextCursor must be present but may be an empty string.
    const std::optional<QString> cursor = requiredText(json, "nextCursor", reason);
    if (!cursor)
        return std::nullopt;
    page.nextCursor = *cursor;
    return page;
}

std::optional<MessageCategoryUnread> MessageCategoryUnread::fromJson(const Json &json, QString *reason)
{
    MessageCategoryUnread unread;
    const std::optional<qint64> number = requiredInt(json, "numberCount", reason);
    // dotCount is read only when numberCount succeeded, so the reason names the first field that
    // was missing.
    const std::optional<qint64> dots = number ? requiredInt(json, "dotCount", reason) : std::nullopt;
    if (!dots)
        return std::nullopt;
    unread.numberCount = *number;
    unread.dotCount = *dots;
    return unread;
}

std::optional<MessageUnread> MessageUnread::fromJson(const Json &json, QString *reason)
{
    MessageUnread unread;
    const std::optional<qint64> number = requiredInt(json, "numberCount", reason);
    if (!number)
        return std::nullopt;
    unread.numberCount = *number;
    const Field<bool> dot = readBool(json, "hasDot");
    if (!dot.ok())
        return fail<MessageUnread>(reason, QStringLiteral("缺少 hasDot"));
    unread.hasDot = *dot.value;
    // Both category objects must be present and valid. Their counts are only checked here and are
    // not kept in the result.
    for (const char *key : {"system", "other"}) {
        const Field<const Json *> category = readObject(json, key);
        if (!category.ok())
            return fail<MessageUnread>(reason, QStringLiteral("缺少分类未读数 ") + QString::fromLatin1(key));
        if (!MessageCategoryUnread::fromJson(**category.value, reason))
            return std::nullopt;
    }
    return unread;
}

std::optional<QString> FeedbackDetail::formattedReplyTime() const
{
    if (!replyTime)
        return std::nullopt;
    return messageTimeText(*replyTime);
}

std::optional<FeedbackDetail> FeedbackDetail::fromJson(const Json &json, QString *reason)
{
    FeedbackDetail detail;
    // id, status, concat and evaluate are only checked for type; their values are not stored in
    // the detail.
    if (!requiredInt(json, "id", reason))
        return std::nullopt;
    const std::optional<QDateTime> created = requiredTime(json, "createTime", reason);
    if (!created)
        return std::nullopt;
    detail.createTime = *created;
    if (!requiredInt(json, "status", reason) || !requiredText(json, "concat", reason))
        return std::nullopt;
    std::optional<QString> text = requiredText(json, "content", reason);
    if (!text)
        return std::nullopt;
    detail.content = *text;
    // files must be an array, but its elements are not read.
    if (!readArray(json, "files").ok())
        return fail<FeedbackDetail>(reason, QStringLiteral("缺少 files"));
    if (!(text = requiredText(json, "reply", reason)))
        return std::nullopt;
    detail.reply = *text;
    const Field<QString> replyTime = readString(json, "replyTime");
    // replyTime is optional. If it is missing or null, replyTime stays empty; a string must parse
    // as a time, and any other type fails.
    if (replyTime.ok()) {
        detail.replyTime = parseIsoDateTime(*replyTime.value);
        if (!detail.replyTime)
            return fail<FeedbackDetail>(reason, QStringLiteral("无效时间 ") + *replyTime.value);
    } else if (!replyTime.missing() && !replyTime.isNull()) {
        return fail<FeedbackDetail>(reason, QStringLiteral("replyTime 类型错误"));
    }
    if (!requiredInt(json, "evaluate", reason))
        return std::nullopt;
    return detail;
}

#pragma once

// The models of the message center, read strictly from the service's
// answers: one message (MessageItem), a page of one category's list
// (MessagePage), the account's unread totals (MessageUnread) and a submitted
// feedback with the service's reply (FeedbackDetail).
//
// Each fromJson gives its model or nothing, with the reason in `reason` when
// one is asked for. One bad message rejects its whole page.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

enum class MessageCategory { system, mine };

// "系统消息" / "我的消息".
QString messageCategoryLabel(MessageCategory category);
// "system" → system; "trial", "feedback", "member_service" → mine; else none.
std::optional<MessageCategory> messageCategoryOf(const QString &code);

// An ISO 8601 date and time: a date alone, or a date and a time separated by
// "T" or a blank, with optional seconds and fraction and an optional "Z" or
// ±hh:mm zone; without a zone the value is local time. Nothing for other text.
std::optional<QDateTime> parseIsoDateTime(const QString &text);
// Local time as yyyy-MM-dd HH:mm.
QString messageTimeText(const QDateTime &time);

struct MessageItem {
    using Json = nlohmann::ordered_json;

    QString id;
    MessageCategory category = MessageCategory::system;
    QString categoryCode;
    QString categoryName;
    QString eventKey;
    QString title;
    QString content;
    QDateTime sendTime;
    bool isRead = false; // changed only by the message store

    // categoryCode, "-" and id: how the store and the screens name a message.
    QString key() const { return categoryCode + QLatin1Char('-') + id; }
    QString time() const { return messageTimeText(sendTime); }
    bool isFeedback() const { return categoryCode == QLatin1String("feedback"); }
    // The feedback this message replies to, when it is a feedback reply.
    std::optional<qint64> feedbackId() const;

    static std::optional<MessageItem> fromJson(const Json &json, QString *reason = nullptr);
};

struct MessagePage {
    using Json = nlohmann::ordered_json;

    std::vector<MessageItem> list;
    QString nextCursor;

    // Every message must belong to `category`.
    static std::optional<MessagePage> fromJson(const Json &json, MessageCategory category, QString *reason = nullptr);
};

// Validated only; the client uses neither count.
struct MessageCategoryUnread {
    using Json = nlohmann::ordered_json;

    qint64 numberCount = 0;
    qint64 dotCount = 0;

    static std::optional<MessageCategoryUnread> fromJson(const Json &json, QString *reason = nullptr);
};

struct MessageUnread {
    using Json = nlohmann::ordered_json;

    qint64 numberCount = 0;
    bool hasDot = false;

    bool operator==(const MessageUnread &) const = default;

    static std::optional<MessageUnread> fromJson(const Json &json, QString *reason = nullptr);
};

struct FeedbackDetail {
    using Json = nlohmann::ordered_json;

    QDateTime createTime;
    QString content;
    QString reply;
    std::optional<QDateTime> replyTime;

    QString formattedCreateTime() const { return messageTimeText(createTime); }
    std::optional<QString> formattedReplyTime() const;
    bool hasReply() const { return !reply.isEmpty(); }

    static std::optional<FeedbackDetail> fromJson(const Json &json, QString *reason = nullptr);
};

#pragma once

// MessageService: the six calls of the message center, the one owner of
// their paths (/s/v1/message/system/list and /s/v1/message/other/list, the
// pages of a category; /s/v1/message/unread, /read and /delete;
// /s/v1/feedback/info, a feedback with its reply). Every answer is
// mapped the same way and never thrown: a service code other than 0/200 comes
// back with its message; data that is not an object, or that its model does
// not read, gives -2 "响应解析失败"; a success always has code 0. Holds no
// state: each user makes its own. Main thread only.

#include "features_shared/message/message_models.h"
#include "network/api_response.h"

#include <QCoroTask>

class MessageService {
public:
    static constexpr int kPageSize = 20;

    // One page of a category; the first with the cursor "".
    QCoro::Task<ApiResponse<MessagePage>> list(MessageCategory category, QString cursor) const;
    QCoro::Task<ApiResponse<MessageUnread>> unread() const;
    // The totals after the change.
    QCoro::Task<ApiResponse<MessageUnread>> read(const MessageItem &item) const;
    QCoro::Task<ApiResponse<MessageUnread>> readAll() const;
    QCoro::Task<ApiResponse<MessageUnread>> remove(const MessageItem &item) const;
    QCoro::Task<ApiResponse<FeedbackDetail>> feedbackInfo(qint64 id) const;
};
